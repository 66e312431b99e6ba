// Diagnostic lines for developers and service staff: written to stderr when
// the environment variable TESSERA_DEBUG is set (and not "0"), silent
// otherwise. Never part of the user interface.
#pragma once

#include <string_view>

namespace platform {

bool DebugEnabled();
void Debug(std::string_view line);

}  // namespace platform
