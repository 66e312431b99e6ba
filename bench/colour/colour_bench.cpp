// The separation preview's refresh after a value change, on the generated
// 1920 x 3000 two-colour label: from setValue on a number box to the
// preview's next paint (fitted into the window, and at 100 %), and the
// parts of it: the conversion by the real library alone, the whole engine
// update (conversion, counts, drawing), and the counts.
//
//   build/release/bench/bench_colour
//
// Offscreen (QT_QPA_PLATFORM=offscreen unless set), so the paint lands in
// Qt's own backing store; a desktop adds only the compositor's copy.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "converter/client.h"
#include "sample_label.h"
#include "ui/colour/RGBSettingForm.h"
#include "ui/colour/conditions.h"
#include "ui/colour/preview_canvas.h"
#include "ui/colour/separation.h"
#include "ui/common/number_box.h"
#include "ui/common/prompts.h"

namespace {

namespace fs = std::filesystem;

// Answers nothing: the benchmark never opens a box.
class NoPrompts : public ui::Prompts {
 public:
  void Show(const ui::Message&, QWidget*) override {}
  bool Ask(const ui::Message&, QWidget*, bool) override { return false; }
  QString SaveFileName(const ui::FileDialogSpec&, QWidget*) override { return {}; }
  QString OpenFileName(const ui::FileDialogSpec&, QWidget*) override { return {}; }
  QString ExistingFolder(const QString&, const QString&, QWidget*) override { return {}; }
  bool Print(QPrinter&, QWidget*) override { return false; }
};

struct Fixture {
  Fixture() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_colour";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    sample = folder.filePath(QStringLiteral("label.png"));
    colour_test::SampleLabel().save(sample);
    const fs::path dir = folder.path().toStdString();
    form = std::make_unique<ui::RGBSettingForm>(prompts, dir / "PrintingCondition.dat",
                                                fs::path(TCX_LIBRARY_FILE));
    form->resize(1200, 780);
    form->show();
    form->OpenSample(sample);
    canvas = form->findChild<colour::PreviewCanvas*>(QStringLiteral("Preview_Canvas"));
    box = form->findChild<ui::NumberBox*>(QStringLiteral("Head1_R_Min"));
    QApplication::processEvents();
  }
  std::unique_ptr<QApplication> app;
  QTemporaryDir folder;
  QString sample;
  NoPrompts prompts;
  std::unique_ptr<ui::RGBSettingForm> form;
  colour::PreviewCanvas* canvas = nullptr;
  ui::NumberBox* box = nullptr;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// One change and everything up to the repainted preview.
void RefreshUntilPainted(benchmark::State& state, double zoom) {
  Fixture& f = Shared();
  if (zoom > 0) {
    f.canvas->SetZoom(zoom, QPoint(0, 0));
  } else {
    f.canvas->ZoomToFit();
  }
  QApplication::processEvents();
  int refreshed = 0;
  QObject::connect(f.form.get(), &ui::RGBSettingForm::PreviewRefreshed, f.form.get(),
                   [&refreshed] { ++refreshed; });
  for (auto _ : state) {
    const int value = f.box->IntValue() == 100 ? 101 : 100;
    const int before = refreshed;
    const int painted = f.canvas->paint_count();
    f.box->setValue(value);
    // The coalesced refresh runs from the event loop; then the paint. The
    // offscreen platform never delivers the window's update request to a
    // spinning loop, so the paint is forced there (the same work).
    while (refreshed == before) QApplication::processEvents();
    QApplication::processEvents();
    if (f.canvas->paint_count() == painted) f.canvas->repaint();
  }
  QObject::disconnect(f.form.get(), &ui::RGBSettingForm::PreviewRefreshed, nullptr, nullptr);
  state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * 1920 * 3000 / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_RefreshFitted(benchmark::State& state) { RefreshUntilPainted(state, 0); }
void BM_RefreshAt100(benchmark::State& state) { RefreshUntilPainted(state, 1); }

// The conversion alone: the condition file beside the private copy, then
// tcx_convert through the real library, as every refresh does.
void BM_ConversionOnly(benchmark::State& state) {
  Fixture& f = Shared();
  auto client = converter::Client::OpenPrivate(TCX_LIBRARY_FILE);
  const QImage& raster = f.form->separation()->raster();
  const RasterImage input{raster.constBits(), uint32_t(raster.width()), uint32_t(raster.height()),
                          1};
  colour::Conditions conditions;
  for (auto _ : state) {
    conditions.windows[0][0] = conditions.windows[0][0] == 100 ? 101 : 100;
    (void)(*client)->SetConditions(colour::WindowsText(conditions));
    auto planes = (*client)->Convert(input);
    benchmark::DoNotOptimize(planes);
  }
}

// The engine: conversion, counts and drawing the preview image.
void BM_EngineUpdate(benchmark::State& state) {
  Fixture& f = Shared();
  auto separation = colour::Separation::Create(TCX_LIBRARY_FILE);
  (void)(*separation)->SetImage(f.form->separation()->raster());
  colour::Conditions conditions;
  for (auto _ : state) {
    conditions.windows[0][0] = conditions.windows[0][0] == 100 ? 101 : 100;
    (void)(*separation)->Update(conditions);
  }
}

void BM_CountOnly(benchmark::State& state) {
  Fixture& f = Shared();
  const QImage& raster = f.form->separation()->raster();
  const RasterImage input{raster.constBits(), uint32_t(raster.width()), uint32_t(raster.height()),
                          1};
  const std::vector<uint8_t> ink = converter::InkMask(input);
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter::CountSeparation(f.form->separation()->planes(), ink));
  }
}

BENCHMARK(BM_RefreshFitted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshAt100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConversionOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
