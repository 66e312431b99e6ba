// The program folder: where the program's own files lie (libWirelet.so,
// wirelet.ini, PrintEnergyTable.bin, Limit.ini, PrintingCondition.dat), and
// the folders of the files each user writes (SettingTool.dat, ErrorData/,
// audit files).
//
// A built tree keeps everything in the program folder. An installation
// (cmake --install, the Debian packages) marks its program folder with
// "layout.ini" ([Layout] UserFiles=XDG): nothing is written there at run
// time, and each user's files go to the XDG folders instead.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Folder of the running executable (/proc/self/exe, symlinks resolved).
// The environment variable TESSERA_PROGRAM_DIR, when set and not empty,
// takes its place, so that tests, tools and portable installations can
// point a program at a prepared folder. Code is loaded from there only
// through TrustedFile.
std::filesystem::path ProgramFolder();

// Folder of the shared object (or executable) that contains `address`
// (dladdr), symlinks resolved; empty when it cannot be found.
std::filesystem::path ModuleFolder(const void* address);

// `file` with symlinks resolved, when no other user can change what it
// holds: the file and every folder above it belong to root or to the user
// running the program, and neither group nor others may write them (a
// folder with the sticky bit, such as /tmp, is no danger to what belongs to
// us inside it; nor is the group when it is the user's private group). kNotFound when the file does
// not exist; kInvalidInput, naming the first file or folder at fault, otherwise. For code that is
// about to be loaded (libWirelet.so): load the returned path, not the given
// one, so that a link cannot be changed between the check and the load.
//
// `owners` kRootOnly narrows "root or the user" to root alone: for what an
// installation's administrator decides for every user.
enum class TrustOwner { kRootOrUser, kRootOnly };
Result<std::filesystem::path> TrustedFile(const std::filesystem::path& file,
                                          TrustOwner owners = TrustOwner::kRootOrUser);

// A file that opens a gate for the operator (Limit.ini's PasswordSkip, the
// access codes) and so must be out of reach of ordinary users: in an
// installation TrustedFile(file, kRootOnly) (/etc/tessera), in a built tree
// TrustedFile(file), the rule of the program folder.
Result<std::filesystem::path> ProtectedFile(const std::filesystem::path& file);

// The access code store, one for every user of the program folder.
inline constexpr char kAccessCodeFile[] = "AccessCode.dat";
// kAccessCodeFile in the program folder; in an installation a link into
// the configuration folder (/etc/tessera).
std::filesystem::path AccessCodeStore();

// Makes `file` (no link) with exactly `mode` and `bytes`; kIo when it
// exists already or cannot be made.
Result<void> CreateWithMode(const std::filesystem::path& file, std::string_view bytes,
                            unsigned mode);
// Gives the existing `file` exactly `mode`.
Result<void> KeepMode(const std::filesystem::path& file, unsigned mode);

// The marker file of an installed program folder.
inline constexpr char kLayoutFile[] = "layout.ini";

// True when the program folder is an installed one (see above).
bool IsInstalledLayout();

// Where a user's settings go (SettingTool.dat, its last-used folders):
// the program folder in a built tree; $XDG_CONFIG_HOME/tessera (by default
// ~/.config/tessera) when installed.
std::filesystem::path UserConfigFolder();

// The user's documents folder as xdg-user-dirs names it: XDG_DOCUMENTS_DIR
// in $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an absolute path,
// quoted), else that variable of the environment when absolute, else
// ~/Documents. Not created.
std::filesystem::path DocumentsFolder();

// Where the setting-file dialogs start while no folder is remembered:
// "Data" in `config_folder` in a built tree; "Tessera" in DocumentsFolder()
// when installed, a place the user sees rather than a hidden configuration
// folder. Not created here.
std::filesystem::path DefaultDataFolder(const std::filesystem::path& config_folder);

// Where what a user's runs leave behind goes (the communication log
// ErrorData/RecvData.dat, audit files): the program folder in a built tree;
// $XDG_STATE_HOME/tessera (by default ~/.local/state/tessera) when
// installed.
//
// Both create the XDG folder (mode 0700) when it is missing; a folder that
// cannot be created is still returned, and the write that follows reports
// the failure.
std::filesystem::path UserStateFolder();

// Where what a user's runs know only until logout goes (what each printer
// may still have waiting, see link/settle_record.h): the program folder in
// a built tree; $XDG_RUNTIME_DIR/tessera when installed, provided that
// folder is an absolute path to a folder of this user that no one else may
// enter (else UserStateFolder()). Creates the folder as UserStateFolder()
// does.
std::filesystem::path UserRuntimeFolder();

// Where the single-instance lock and socket go, in either layout:
// $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user
// that no one else may enter; else "tessera-<uid>" in $TMPDIR (when
// absolute) or /tmp, created with mode 0700. That folder must be a real
// folder (no link) of this user that no one else may enter; kInvalidInput
// naming it when it is not (another user may have made it first), kIo when
// it cannot be made.
Result<std::filesystem::path> PrivateRuntimeFolder();

}  // namespace platform
