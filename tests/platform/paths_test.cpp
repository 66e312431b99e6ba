#include "platform/paths.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, then puts the
// old value back.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied before setenv or unsetenv runs, since either may invalidate the
    // pointer from getenv. An unset variable leaves old_ empty, which the destructor turns back
    // into unset rather than into an empty value.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  // Kept as a pointer, not a copy, so the name must outlive the guard; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run at the same time out of each other's tree.
    root_ = fs::temp_directory_path() / ("paths_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(program());
    fs::create_directories(home());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path program() const { return root_ / "lib" / "tessera"; }
  fs::path home() const { return root_ / "home"; }
  void MarkInstalled(const std::string& value = "XDG") const {
    // The stream is a temporary that closes at the end of this statement, so the marker is
    // complete on disk when the method returns.
    std::ofstream(program() / platform::kLayoutFile) << "[Layout]\r\nUserFiles=" << value << "\r\n";
  }
  fs::path root_;
};

TEST_F(UserFolders, BuiltTreeKeepsEverythingInTheProgramFolder) {
  EnvGuard dir("TESSERA_PROGRAM_DIR", program().string());
  // Set to a folder outside the program folder, so that a lookup which wrongly honoured it would
  // be noticed. The folder must not even be created.
  EnvGuard config("XDG_CONFIG_HOME", (root_ / "config").string());
  EXPECT_FALSE(platform::IsInstalledLayout());
  EXPECT_EQ(platform::UserConfigFolder(), program());
  EXPECT_EQ(platform::UserStateFolder(), program());
  EXPECT_FALSE(fs::exists(root_ / "config"));

  MarkInstalled("program folder");  // a marker that says something else
  EXPECT_FALSE(platform::IsInstalledLayout());
  EXPECT_EQ(platform::UserStateFolder(), program());
}

TEST_F(UserFolders, InstalledLayoutUsesTheXdgFolders) {
  // Lower case works as well as the default "XDG". The marker is also the single entry that the
  // count at the end of the test allows in the program folder.
  MarkInstalled("xdg");
  EnvGuard dir("TESSERA_PROGRAM_DIR", program().string());
  EnvGuard home_var("HOME", home().string());
  struct Case {
    std::optional<std::string> config, state;
    fs::path want_config, want_state;
  };
  const Case cases[] = {
      {root_ / "c", root_ / "s", root_ / "c" / "tessera", root_ / "s" / "tessera"},
      {std::nullopt, std::nullopt, home() / ".config/tessera", home() / ".local/state/tessera"},
      // Relative and empty values are to be ignored.
      {"rel/c", "", home() / ".config/tessera", home() / ".local/state/tessera"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so both variables are put back before the next row sets its own.
    EnvGuard config("XDG_CONFIG_HOME", c.config);
    EnvGuard state("XDG_STATE_HOME", c.state);
    EXPECT_TRUE(platform::IsInstalledLayout());
    EXPECT_EQ(platform::UserConfigFolder(), c.want_config);
    EXPECT_EQ(platform::UserStateFolder(), c.want_state);
    struct stat info {};
    ASSERT_EQ(stat(c.want_state.c_str(), &info), 0) << c.want_state;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Asking for a folder also creates it, with access for its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  // Nothing of it lands in the program folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(program()), fs::directory_iterator()), 1);
}

// The setting-file dialogs start in the built tree's Data/, and in an
// installation in the documents folder that xdg-user-dirs names.
TEST_F(UserFolders, DefaultDataFolderFollowsTheLayoutAndUserDirs) {
  EnvGuard dir("TESSERA_PROGRAM_DIR", program().string());
  EnvGuard home_var("HOME", home().string());
  EnvGuard config("XDG_CONFIG_HOME", (root_ / "c").string());
  EXPECT_EQ(platform::DefaultDataFolder(program()), program() / "Data");

  MarkInstalled();
  struct Case {
    std::optional<std::string> user_dirs;    // the documents line of user-dirs.dirs
    std::optional<std::string> environment;  // XDG_DOCUMENTS_DIR
    fs::path want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, home() / "Documents/Tessera"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", std::nullopt, home() / "Dokumente/Tessera"},
      {"  XDG_DOCUMENTS_DIR=\"/srv/docs\"  ", "/elsewhere", "/srv/docs/Tessera"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My\\ Files\"", std::nullopt, home() / "My Files/Tessera"},
      // The home folder itself: the documents folder is switched off.
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", std::nullopt, home() / "Tessera"},
      {"XDG_DOCUMENTS_DIR=$HOME/bare", "/env/docs", home() / "bare/Tessera"},
      // Relative values, other names and comments count for nothing.
      {"XDG_DOCUMENTS_DIR=\"\"", "/env/docs", "/env/docs/Tessera"},
      {"XDG_DOCUMENTS_DIR=\"docs\"", "relative", home() / "Documents/Tessera"},
      {"#XDG_DOCUMENTS_DIR=\"/no\"\nXDG_DOWNLOAD_DIR=\"/no\"", std::nullopt,
       home() / "Documents/Tessera"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/no\"", std::nullopt, home() / "Documents/Tessera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_dirs.value_or("(no file)"));
    fs::remove_all(root_ / "c");
    if (c.user_dirs) {
      fs::create_directories(root_ / "c");
      std::ofstream(root_ / "c" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    << *c.user_dirs << "\n";
    }
    EnvGuard documents("XDG_DOCUMENTS_DIR", c.environment);
    EXPECT_EQ(platform::DefaultDataFolder(program()), c.want);
    EXPECT_FALSE(fs::exists(c.want));  // made when the dialogs first use it
  }
}

// What lasts until logout goes to the runtime folder, but only to one that
// is the user's own and closed to others; else to the state folder.
TEST_F(UserFolders, RuntimeFolderOnlyWhenItIsPrivate) {
  EnvGuard dir("TESSERA_PROGRAM_DIR", program().string());
  EnvGuard state("XDG_STATE_HOME", (root_ / "s").string());
  EnvGuard unset("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(platform::UserRuntimeFolder(), program());  // a built tree

  MarkInstalled();
  const fs::path fallback = root_ / "s" / "tessera";
  struct Case {
    std::optional<std::string> runtime;
    mode_t mode;  // of the folder it names
    fs::path want;
  };
  const Case cases[] = {
      {(root_ / "run").string(), 0700, root_ / "run" / "tessera"},
      {std::nullopt, 0700, fallback},
      {"", 0700, fallback},
      {"run", 0700, fallback},  // relative
      {(root_ / "run").string(), 0755, fallback},
      {(root_ / "missing").string(), 0700, fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("<unset>") + " " + std::to_string(c.mode));
    // The folder outlives a row, so its mode is set anew each time. chmod is used because the
    // umask would filter a mode given at creation. The 0755 row names the same folder as the first
    // one and falls back because of the mode alone.
    fs::create_directories(root_ / "run");
    ASSERT_EQ(chmod((root_ / "run").c_str(), c.mode), 0);
    EnvGuard runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(platform::UserRuntimeFolder(), c.want);
    struct stat info {};
    ASSERT_EQ(stat(c.want.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

}  // namespace

namespace {

// The single-instance folder: the runtime folder when it is private and
// ours, else tessera-<uid> in the temporary folder, which must be a real
// folder of ours that no one else may enter.
TEST_F(UserFolders, PrivateRuntimeFolder) {
  EnvGuard temp("TMPDIR", (root_ / "tmp").string());
  fs::create_directories(root_ / "tmp");
  fs::create_directories(root_ / "run");
  ASSERT_EQ(chmod((root_ / "run").c_str(), 0700), 0);
  const fs::path own = root_ / "tmp" / ("tessera-" + std::to_string(geteuid()));
  {
    EnvGuard runtime("XDG_RUNTIME_DIR", (root_ / "run").string());
    EXPECT_EQ(platform::PrivateRuntimeFolder().value(), root_ / "run");
  }
  EnvGuard runtime("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(platform::PrivateRuntimeFolder().value(), own);
  struct stat info {};
  ASSERT_EQ(lstat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  EXPECT_EQ(info.st_uid, geteuid());

  struct Case {
    const char* name;
    void (*make)(const fs::path& folder, const fs::path& root);
  } refused[] = {
      {"open to others", [](const fs::path& f, const fs::path&) { chmod(f.c_str(), 0755); }},
      {"a link",
       [](const fs::path& f, const fs::path& root) {
         fs::remove(f);
         fs::create_symlink(root / "run", f);
       }},
      {"another user's",
       [](const fs::path& f, const fs::path&) {
         if (chown(f.c_str(), 65534, 65534) != 0) std::abort();
       }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's" && geteuid() != 0) continue;
    fs::remove_all(own);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    c.make(own, root_);
    auto folder = platform::PrivateRuntimeFolder();
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, platform::Errc::kInvalidInput);
    EXPECT_NE(folder.error().detail.find(own.string()), std::string::npos) << folder.error().detail;
  }
  // Another user's runtime folder (su keeps it in the environment) is
  // passed over.
  if (geteuid() == 0) {
    fs::remove_all(own);
    ASSERT_EQ(chown((root_ / "run").c_str(), 65534, 65534), 0);
    EnvGuard theirs("XDG_RUNTIME_DIR", (root_ / "run").string());
    EXPECT_EQ(platform::PrivateRuntimeFolder().value(), own);
  }
}

// What opens a gate counts only from a file others cannot change; in an
// installation only from root's.
TEST_F(UserFolders, ProtectedFileFollowsTheLayout) {
  EnvGuard dir("TESSERA_PROGRAM_DIR", program().string());
  const fs::path file = program() / "Limit.ini";
  std::ofstream(file) << "[LimitRange]\n";
  ASSERT_EQ(chmod(program().c_str(), 0755), 0);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  EXPECT_TRUE(platform::ProtectedFile(file).ok());
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  EXPECT_FALSE(platform::ProtectedFile(file).ok());
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  if (geteuid() != 0) return;
  // A file of an ordinary user: good enough for a built tree that user
  // runs, never in an installation.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(platform::ProtectedFile(file).ok());  // not the running user's
  auto as_user = platform::TrustedFile(file, platform::TrustOwner::kRootOnly);
  ASSERT_FALSE(as_user.ok());
  EXPECT_NE(as_user.error().detail.find("does not belong to root"), std::string::npos);
  ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
  MarkInstalled();
  EXPECT_TRUE(platform::ProtectedFile(file).ok());
}

}  // namespace
