// Checks on image files before Qt decodes them. Qt's readers report a cut
// PNG or PPM, but decode a cut BMP from memory they never filled, and a cut
// GIF or JPEG with made-up pixels; the printer must never get those.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Why the bytes of a BMP, GIF or JPEG file end before their image does
// ("the pixel data ends at byte 6236 of 9354", ...), or nothing when the
// file is whole or of another format, which its reader checks itself.
std::optional<std::string> TruncationOf(std::string_view bytes);

}  // namespace cli
