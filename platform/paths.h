// The program folder: where the program's own files lie (libWirelet.so,
// wirelet.ini, PrintEnergyTable.bin, Limit.ini, SettingTool.dat,
// PrintingCondition.dat, ErrorData/).
#pragma once

#include <filesystem>

namespace platform {

// Folder of the running executable (/proc/self/exe, symlinks resolved).
// The environment variable TESSERA_PROGRAM_DIR, when set and not empty,
// takes its place, so that tests and tools can point a program at a
// prepared folder.
std::filesystem::path ProgramFolder();

// Folder of the shared object (or executable) that contains `address`
// (dladdr), symlinks resolved; empty when it cannot be found.
std::filesystem::path ModuleFolder(const void* address);

}  // namespace platform
