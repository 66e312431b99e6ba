// Image files as the converter takes them. Checks before Qt decodes them:
// Qt's readers report a cut PNG or PPM, but decode a cut BMP from memory
// they never filled, and a cut GIF or JPEG with made-up pixels; the printer
// must never get those. And the read itself, at 8 bits a channel, shared
// with the colour window's samples.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QImage>
#include <QImageReader>

namespace cli {

// Why the bytes of a BMP, GIF or JPEG file end before their image does
// ("the pixel data ends at byte 6236 of 9354", ...), or nothing when the
// file is whole or of another format, which its reader checks itself.
std::optional<std::string> TruncationOf(std::string_view bytes);

// The image of `reader` with at most 8 bits a channel; a null image when it
// cannot be read (why: reader.errorString()). Qt decodes a 16-bit PNG or
// TIFF at 16 bits a channel, so its allocation limit
// (QImageReader::allocationLimit, 128 MB) would refuse one at half the
// pixels of an 8-bit image. Such an image is read up to the size that the
// limit allows its 8-bit form, and converted to that form.
QImage ReadEightBitImage(QImageReader& reader);

}  // namespace cli
