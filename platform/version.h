// The versions every program prints with --version: the package's (the
// build's TESSERA_VERSION, from the CMake project and debian/changelog) and
// the setting tool's, which the main window's title carries.
#pragma once

#include "platform/language.h"

namespace platform {

// The fixed start of the main window's title; the energy table's revision
// and the limit set's name follow it there. The window shows it through Tr;
// --version prints it as it stands.
inline constexpr const char* kToolVersion = N_("PLM730Kプリンタ設定ツール Ver1.7");

// Where the installed README, the JSON documents of tessera-cli and the
// changelog lie.
inline constexpr char kDocumentationDir[] = "/usr/share/doc/tessera/";

}  // namespace platform
