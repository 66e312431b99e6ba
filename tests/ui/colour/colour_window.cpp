// colour_window: the colour extraction window on its own, with the real
// message boxes and file dialogs, for end-to-end runs and screenshots (in
// the product the detail window opens it).
//
//   colour_window [--program-dir DIR] [--sample FILE | --sample-label OUT.png]
//                 [--zoom FACTOR [--at X,Y]] [--screenshot OUT.png]
//
// --program-dir  the folder with libTCX_x64.so and PrintingCondition.dat
//                (default: the build's bin folder)
// --sample       a sample image (or PDF) to open at once
// --sample-label writes the generated two-colour label to OUT.png and opens it
// --zoom         the preview's zoom (1 = one pixel a pixel)
// --at X,Y       with --zoom, the image point shown at the top left
// --screenshot   once the sample is shown, saves the window to OUT.png and
//                exits 1.5 s later
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "sample_label.h"
#include "ui/colour/RGBSettingForm.h"
#include "ui/colour/preview_canvas.h"
#include "ui/common/prompts.h"
#include "ui/main/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::SetUpLanguage();  // Qt's own buttons in Japanese, the Japanese font
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption program_dir(QStringLiteral("program-dir"),
                                       QStringLiteral("folder of libTCX_x64.so"),
                                       QStringLiteral("DIR"), QStringLiteral(PROJ_BIN_DIR));
  const QCommandLineOption sample(QStringLiteral("sample"), QStringLiteral("sample image"),
                                  QStringLiteral("FILE"));
  const QCommandLineOption label(QStringLiteral("sample-label"),
                                 QStringLiteral("write and open the generated label"),
                                 QStringLiteral("OUT.png"));
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("save the window and exit"),
                                      QStringLiteral("OUT.png"));
  const QCommandLineOption zoom(QStringLiteral("zoom"),
                                QStringLiteral("zoom of the preview (default: fit), top left"),
                                QStringLiteral("FACTOR"));
  const QCommandLineOption at(QStringLiteral("at"),
                              QStringLiteral("with --zoom: the image point at the top left"),
                              QStringLiteral("X,Y"), QStringLiteral("0,0"));
  parser.addOptions({program_dir, sample, label, screenshot, zoom, at});
  parser.process(app);

  const std::filesystem::path folder = parser.value(program_dir).toStdString();
  ui::QtPrompts prompts;
  ui::RGBSettingForm form(prompts, folder / "PrintingCondition.dat", folder / "libTCX_x64.so");
  form.resize(1200, 780);
  form.show();

  QString file = parser.value(sample);
  if (parser.isSet(label)) {
    file = parser.value(label);
    if (!colour_test::SampleLabel().save(file)) {
      std::fprintf(stderr, "colour_window: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  if (parser.isSet(zoom)) {
    const double factor = parser.value(zoom).toDouble();
    const QStringList point = parser.value(at).split(u',');
    const QPoint corner(point.value(0).toInt(), point.value(1).toInt());
    QObject::connect(&form, &ui::RGBSettingForm::SampleReady, &form, [&form, factor, corner] {
      auto* canvas = form.findChild<colour::PreviewCanvas*>(QStringLiteral("Preview_Canvas"));
      canvas->SetZoom(factor, QPoint(0, 0));
      auto* area = form.findChild<QScrollArea*>(QStringLiteral("Preview_Area"));
      area->horizontalScrollBar()->setValue(static_cast<int>(corner.x() * factor));
      area->verticalScrollBar()->setValue(static_cast<int>(corner.y() * factor));
    });
  }
  if (parser.isSet(screenshot)) {
    const QString out = parser.value(screenshot);
    QObject::connect(&form, &ui::RGBSettingForm::SampleReady, &form, [&form, out](bool ok) {
      // Two turns of the event loop: the fitted zoom's repaint lands first.
      QTimer::singleShot(300, &form, [&form, out, ok] {
        const bool saved = form.grab().save(out);
        // Stays a moment, so that a script can take the X server's view too.
        QTimer::singleShot(1500, &form, [ok, saved] { QApplication::exit(ok && saved ? 0 : 1); });
      });
    });
  }
  if (!file.isEmpty()) form.OpenSample(file);
  QObject::connect(&form, &QDialog::finished, &app, &QApplication::quit);
  return app.exec();
}
