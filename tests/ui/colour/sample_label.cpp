/*
 * Paints a label from fixed positions with one QPainter, from the logo at the top down to a
 * closing rule under the barcode. Pen, brush and font are state shared by the whole drawing: each
 * block sets what it needs and inherits the rest, so moving a block can change how it or the next
 * one looks. Positions are units of a grid that one scale call fits to the image width.
 */
#include "sample_label.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace colour_test {

// Drawing text needs a QGuiApplication, so one must exist before the call.
QImage SampleLabel(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so the white must be laid down before anything is drawn.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  // Lay out on a 1920-wide grid.
  const double unit = size.width() / 1920.0;
  // Line widths and font pixel sizes shrink along with the positions. The last rule ends at 2894
  // units, so a 960-wide image needs 1447 rows to show it.
  painter.scale(unit, unit);
  const QColor red(214, 28, 36), black(20, 20, 20);

  // The red logo: a ring with a leaf-like mark and the maker's name.
  painter.setPen(QPen(red, 28));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(140, 140, 420, 420));
  QPainterPath leaf;
  leaf.moveTo(350, 210);
  leaf.cubicTo(520, 300, 470, 470, 350, 490);
  leaf.cubicTo(230, 470, 180, 300, 350, 210);
  // Without this the ring's 28-unit pen would also outline the leaf and make it fatter.
  painter.setPen(Qt::NoPen);
  painter.setBrush(red);
  painter.drawPath(leaf);
  QFont logo(QStringLiteral("Noto Sans CJK JP"));
  logo.setPixelSize(170);
  logo.setBold(true);
  painter.setFont(logo);
  painter.setPen(red);
  painter.drawText(QRectF(620, 190, 1200, 240), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("NORV"));
  logo.setPixelSize(64);
  logo.setBold(false);
  painter.setFont(logo);
  painter.drawText(QRectF(630, 420, 1200, 100), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("フレッシュ デリカ"));
  painter.fillRect(QRectF(140, 640, 1640, 14), red);

  // Black text: product name, ingredients, dates.
  QFont text(QStringLiteral("Noto Sans CJK JP"));
  text.setPixelSize(120);
  text.setBold(true);
  painter.setFont(text);
  painter.setPen(black);
  painter.drawText(QRectF(140, 700, 1640, 180), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("特製 幕の内弁当"));
  text.setPixelSize(56);
  text.setBold(false);
  painter.setFont(text);
  const QString lines[] = {
      QStringLiteral("名称：弁当"),
      QStringLiteral("原材料名：ご飯（国産米）、鶏の唐揚げ、焼き鮭、玉子焼、"),
      QStringLiteral("煮物（人参、里芋、椎茸）、漬物、ごま／調味料（アミノ酸等）"),
      QStringLiteral("内容量：1 個　　保存方法：10℃以下で保存してください"),
      QStringLiteral("製造者：株式会社ノーヴ食品　東京都千代田区 1-2-3"),
  };
  double y = 930;
  for (const QString& line : lines) {
    painter.drawText(QRectF(140, y, 1640, 80), Qt::AlignLeft | Qt::AlignVCenter, line);
    // Five lines from 930 in steps of 96 put the last at 1314; it ends at 1394, clear of the box
    // at 1480.
    y += 96;
  }

  // The dates in a red box, the price in black.
  painter.setPen(QPen(red, 10));
  // The brush is still the leaf's solid red, which would fill the box and swallow the red date.
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(140, 1480, 1640, 360), 36, 36);
  text.setPixelSize(88);
  text.setBold(true);
  painter.setFont(text);
  painter.setPen(red);
  painter.drawText(QRectF(200, 1510, 1520, 140), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("消費期限 26.12.21 午前 6時"));
  painter.setPen(black);
  painter.drawText(QRectF(200, 1670, 1520, 140), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("加工日 26.12.20"));
  text.setPixelSize(200);
  painter.setFont(text);
  painter.drawText(QRectF(140, 1900, 1640, 300), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("¥598"));
  text.setPixelSize(60);
  text.setBold(false);
  painter.setFont(text);
  painter.drawText(QRectF(140, 1960, 800, 200), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("税込（本体 ¥554）"));

  // A barcode with its digits.
  const char* digits = "4901234567894";
  double x = 360;
  for (int i = 0; i < 95; ++i) {
    // A fixed bar pattern that looks like an EAN-13, not a valid one.
    const bool bar = ((i * 7 + (i / 3)) % 5) < 2 || i < 3 || i > 91 || (i >= 46 && i <= 48);
    if (bar) painter.fillRect(QRectF(x, 2300, 12, i < 3 || i > 91 ? 460 : 420), black);
    // The step is 0.6 wider than a bar, so neighbouring bars keep a hairline between them. The 95
    // steps end at 1557.
    x += 12.6;
  }
  text.setPixelSize(64);
  painter.setFont(text);
  painter.drawText(QRectF(300, 2740, 1300, 100), Qt::AlignHCenter | Qt::AlignVCenter,
                   QString::fromLatin1(digits));
  painter.fillRect(QRectF(140, 2880, 1640, 14), red);
  return image;
}

}  // namespace colour_test
