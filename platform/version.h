// The versions every program prints with --version: the package's (the
// build's TESSERA_VERSION, from the CMake project and debian/changelog) and
// the setting tool's, which the main window's title carries.
#pragma once

namespace platform {

// The fixed start of the main window's title; the energy table's revision
// and the limit set's name follow it there.
inline constexpr char kToolVersion[] = "PLM730Kプリンタ設定ツール Ver1.7";

// Where the installed README, the JSON documents of tessera-cli and the
// changelog lie.
inline constexpr char kDocumentationDir[] = "/usr/share/doc/tessera/";

}  // namespace platform
