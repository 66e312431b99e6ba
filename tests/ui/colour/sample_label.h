// A two-colour label drawn by code, for the colour window's tests, the
// benchmark and screenshots: black text and a barcode, a red logo and red
// rules, all anti-aliased on white, as a label design exported from a layout
// program looks.
#pragma once

#include <QImage>
#include <QSize>

namespace colour_test {

// The label at `size` (1920 x 3000 is a full label at 300 dpi); everything
// scales with the width.
QImage SampleLabel(QSize size = QSize(1920, 3000));

}  // namespace colour_test
