// The test print end to end: "テスト印字" in the real main window receives
// the virtual printer's settings (its model behind the link), and the page
// goes through Qt PrintSupport to a queue of a throwaway cupsd, whose
// backend keeps the job. The kept PDF is rendered and read back.
#include "ui/detail/test_print.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "cups_fixture.h"
#include "emulator/printer_model.h"
#include "link/workflows.h"
#include "platform/spooler.h"
#include "protocol/access_codes.h"
#include "protocol/fields.h"
#include "support/model_link.h"
#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "ui/detail/DetailForm.h"
#include "ui/main/MainForm.h"

namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

int Pages(const std::string& pdf) {
  const std::string info = Shell("pdfinfo '" + pdf + "' 2>/dev/null");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

// Page 1's size in points as pdfinfo reports it ("454 x 114").
std::string PageSize(const std::string& pdf) {
  const std::string info = Shell("pdfinfo -f 1 -l 1 '" + pdf + "' 2>/dev/null");
  const auto at = info.find("size:");
  const auto from = info.find_first_not_of(' ', at + 5);
  const auto end = info.find(" pts", at);
  if (at == std::string::npos || end == std::string::npos) return "";
  return info.substr(from, end - from);
}

// What the backend was handed with the job (job-N.info beside the
// document): "options", "title", ...
std::string JobInfo(const std::string& document, const std::string& key = "options") {
  std::ifstream info(fs::path(document).replace_extension(".info"));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

std::vector<std::string> TextLines(const std::string& pdf, int page) {
  std::istringstream text(Shell("pdftotext -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " '" + pdf + "' - 2>/dev/null"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (line.find(": ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The real main window on the printer's model, printing to a kept queue.
class TestPrintWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureApplication();
    auto& cups = testing_support::CupsSandbox::Get();
    folder_ = fs::path(TEST_TMP_DIR) / ("test-print-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "jobs");
    cups.AddQueue(testing_support::ModelLink::kQueue, "NORV PLM730K",
                  "usb://NORV/PLM730K?serial=TP0001");
    cups.KeepJobs(testing_support::ModelLink::kQueue, (folder_ / "jobs").string());
    ui_test::FillSampleTable(table_);
    codes_ = std::make_unique<protocol::AccessCodes>(folder_ / "SettingTool.dat");
    ui::MainFormServices services;
    services.prompts = &prompts_;
    services.link = &link_;
    services.access_codes = codes_.get();
    services.program_folder = folder_;
    services.config_folder = folder_;
    services.list_printers = [] {
      return platform::Result<std::vector<std::string>>(
          std::vector<std::string>{testing_support::ModelLink::kQueue});
    };
    services.watch_devices = false;
    window_ = std::make_unique<ui::MainForm>(table_, record_, std::move(services));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    window_.reset();
    fs::remove_all(folder_);
  }

  // "テスト印字" with the print dialog's OK: the kept job's text lines, every
  // page's in order, and the page's size.
  std::vector<std::string> Print(std::string* size = nullptr) {
    // Job numbers run on through the whole cupsd.
    const platform::Result<int> before = platform::LastJobId(testing_support::ModelLink::kQueue);
    EXPECT_TRUE(before) << before.error().detail;
    prompts_.print_answers = {true};
    auto* button = window_->findChild<QPushButton*>(QStringLiteral("Button_Test"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(ui_test::WaitFor([&] { return prompts_.print_dialogs == 1 && !window_->busy(); }));
    pdf_ = testing_support::CupsSandbox::WaitForJob((folder_ / "jobs").string(),
                                                    before.value_or(0) + 1);
    EXPECT_FALSE(pdf_.empty());
    if (size != nullptr) *size = PageSize(pdf_);
    std::vector<std::string> all;
    for (int page = 1; page <= Pages(pdf_); ++page) {
      auto lines = TextLines(pdf_, page);
      all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
  }

  fs::path folder_;
  energy::CPrintEnergyTable table_;
  protocol::CSettingData record_;
  emulator::PrinterModel printer_;
  testing_support::ModelLink link_{printer_};
  ui_test::ScriptedPrompts prompts_;
  std::unique_ptr<protocol::AccessCodes> codes_;
  std::unique_ptr<ui::MainForm> window_;
  std::string pdf_;
};

TEST_F(TestPrintWindow, PatternAndLinesReachTheQueue) {
  // An edit not yet sent stays in the window.
  record_.CutNumber = 77;
  window_->SetValue(record_);

  std::string size;
  const std::vector<std::string> all = Print(&size);
  ASSERT_FALSE(pdf_.empty());
  ASSERT_EQ(prompts_.shown.size(), 1U);
  EXPECT_EQ(prompts_.shown[0].text, "データの受信が正常に終了しました。");
  EXPECT_EQ(record_.CutNumber, 77);
  // The queue's label, not the print system's default page.
  EXPECT_EQ(size, "454 x 114");
  const std::string options = JobInfo(pdf_);
  EXPECT_NE(options.find("media=Label "), std::string::npos) << options;
  EXPECT_NE(options.find("PageSize=Label"), std::string::npos) << options;
  EXPECT_EQ(JobInfo(pdf_, "title"), "テスト印字");  // the job's name in the queue
  // Every line once, in order, the main window's first.
  ASSERT_EQ(all.size(), 56U);
  EXPECT_EQ(all[0], "センサー選択: 反射");
  EXPECT_EQ(all[3], "カット指定 枚数指定: 0");  // the printer's value, not the window's
  EXPECT_EQ(all[16], "プリンタモード: 連続印字");
  EXPECT_EQ(all[55], "予約 １６: 0");
}

// Ribbons of two papers: the paper and ribbons the detail window would
// offer, and what it would say about them.
TEST_F(TestPrintWindow, EnergyChoiceAsTheDetailWindowMakesIt) {
  protocol::CSettingData settings;
  settings.RibbonType_Head1 = 1;  // 標準ラベル, 黒リボン
  settings.RibbonType_Head2 = 3;  // 光沢ラベル, 黒リボン
  printer_link::EnergyFill(settings, table_);
  ASSERT_TRUE(printer_.SetSettings(settings.CreateSendData(), settings.CreateExtensionSendData()));

  const std::vector<std::string> all = Print();
  ASSERT_EQ(prompts_.shown.size(), 2U);
  EXPECT_EQ(prompts_.shown[1],
            (ui::Message{"エラー",
                         "一致するリボンがありません。\n使用ラベルと使用リボンを設定してください。",
                         ui::Icon::kError}));
  ASSERT_EQ(all.size(), 56U);
  // The values only: the PDF's text gives 用 as its radical form.
  auto value = [](const std::string& line) { return line.substr(line.find(": ") + 2); };
  EXPECT_EQ(value(all[26]), "標準ラベル");
  EXPECT_EQ(value(all[27]), "黒リボン/黒リボン");
}

// The print and the comparison name a choice by its row; the windows'
// buttons carry the same texts.
TEST_F(TestPrintWindow, ChoiceNamesAreTheButtonsTexts) {
  ui::DetailForm detail(record_, table_, prompts_);
  int checked = 0;
  for (const protocol::Field& field : protocol::Fields()) {
    if (field.view.control != protocol::Control::kRadio) continue;
    const QWidget* window = field.view.window == protocol::Window::kMain
                                ? static_cast<QWidget*>(window_.get())
                                : static_cast<QWidget*>(&detail);
    for (std::size_t i = 0; i < field.view.choices.size(); ++i) {
      const auto* button = window->findChild<QRadioButton*>(QLatin1String(field.view.choices[i]));
      ASSERT_NE(button, nullptr) << field.view.choices[i];
      EXPECT_EQ(button->text().toStdString(), field.choice_names[i]) << field.name;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 18);
}

// Queues whose label has an unprintable border: the page is the printable
// area where the queue takes such a size, else the label itself with the
// margins moved in by the border.
TEST(TestPrint, PageOnBorderedLabels) {
  ui_test::EnsureApplication();
  auto& cups = testing_support::CupsSandbox::Get();
  const auto border = [](std::string ppd) {
    const std::string area = "\"0 0 454 114\"";
    ppd.replace(ppd.find(area), area.size(), "\"9 9 445 105\"");
    return ppd;
  };
  const auto custom_sizes = [&](std::string ppd) {
    return border(ppd) +
           "*VariablePaperSize: True\n*MaxMediaWidth: \"482\"\n*MaxMediaHeight: \"1417\"\n"
           "*HWMargins: 9 9 9 9\n"
           "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox "
           "null>>setpagedevice\"\n"
           "*ParamCustomPageSize Width: 1 points 36 482\n"
           "*ParamCustomPageSize Height: 2 points 36 1417\n"
           "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
           "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
           "*ParamCustomPageSize Orientation: 5 int 0 0\n";
  };
  struct Case {
    const char* queue;
    std::function<std::string(std::string)> ppd;
    const char* size;   // pdfinfo, whole points as Qt writes them
    const char* media;  // the job option
    QMarginsF margins;  // inches
  };
  // Printable area 436 x 96 points: 605 x 133 hundredths, below 630, so no
  // side margins of its own.
  const std::vector<Case> cases = {
      {"PLM730K-border", border, "454 x 114", "media=Label ",
       QMarginsF(0.125, 0.225, 0.125, 0.125)},
      {"PLM730K-custom", custom_sizes, "436 x 96", "media=Custom.6.05x1.33in ",
       QMarginsF(0, 0.1, 0, 0)},
  };
  const QStringList lines = {QStringLiteral("行 1: 1"), QStringLiteral("行 2: 2")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const fs::path folder =
        fs::path(TEST_TMP_DIR) / (std::string(c.queue) + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    cups.AddQueue(c.queue, "NORV PLM730K", "usb://NORV/PLM730K?serial=TP0002", c.ppd);
    cups.KeepJobs(c.queue, folder.string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromUtf8(c.queue));
    ui::UseDefaultPage(printer);
    ui::SetUpTestPage(printer);
    const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Inch);
    EXPECT_NEAR(margins.left(), c.margins.left(), 1e-3);
    EXPECT_NEAR(margins.top(), c.margins.top(), 1e-3);
    EXPECT_NEAR(margins.right(), c.margins.right(), 1e-3);
    EXPECT_NEAR(margins.bottom(), c.margins.bottom(), 1e-3);
    ASSERT_TRUE(ui::PrintTestPage(printer, lines).printed);
    std::string pdf;
    for (int waited = 0; pdf.empty() && waited < 20000; waited += 50) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".pdf") pdf = entry.path().string();
      }
      if (pdf.empty()) QTest::qWait(50);
    }
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(PageSize(pdf), c.size);
    EXPECT_NE(JobInfo(pdf).find(c.media), std::string::npos) << JobInfo(pdf);
    cups.RemoveQueue(c.queue);
    fs::remove_all(folder);
  }
}

// A test page the spooler does not take up is reported with the
// spooler's reason; one it prints is not. The watch does not hold the
// window thread.
TEST(TestPrint, RefusedJobSaysWhy) {
  ui_test::EnsureApplication();
  auto& cups = testing_support::CupsSandbox::Get();
  const char* queue = "PLM730K-refusal";
  const fs::path folder = fs::path(TEST_TMP_DIR) / ("refusal-" + std::to_string(getpid()));
  const std::string not_taken = "テスト印字はスプーラーに受け付けられませんでした。";
  const std::string waiting = "テスト印字がスプーラーで止まっています。";
  struct Case {
    const char* name;
    std::string stage;  // shell command on the queue "Q"
    std::string first;  // the message's first line, "" for none
    std::string reason;
  } cases[] = {
      {"printed", "", "", ""},
      {"stopped queue", "/usr/sbin/cupsdisable -r 'Out of labels' Q", waiting, "Out of labels"},
      {"held job", "/usr/sbin/lpadmin -p Q -o job-hold-until-default=indefinite", waiting,
       "job-hold-until-specified"},
      {"queue refusing jobs", "/usr/sbin/cupsreject -r 'Closed for service' Q", not_taken,
       "Closed for service"},
  };
  const QStringList lines = {QStringLiteral("行 1: 1")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    cups.AddQueue(queue, "NORV PLM730K", "usb://NORV/PLM730K?serial=TP0003");
    cups.KeepJobs(queue, folder.string());
    if (!c.stage.empty()) {
      std::string command = c.stage;
      command.replace(command.find(" Q"), 2, std::string(" ") + queue);
      Shell(command + " 2>&1");
    }
    const platform::Result<int> before = platform::LastJobId(queue);
    ASSERT_TRUE(before) << before.error().detail;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromUtf8(queue));
    ui::UseDefaultPage(printer);
    ui::SetUpTestPage(printer);
    ui::PrintTestPage(printer, lines);
    ui::TestJobWatch watch;
    int finished = 0;
    QObject::connect(&watch, &ui::TestJobWatch::finished, [&] { ++finished; });
    ui::JobWatchOptions options;
    options.bound = std::chrono::seconds(20);
    watch.Start(queue, *before, options);
    EXPECT_TRUE(watch.busy());
    ASSERT_TRUE(ui_test::WaitFor([&] { return finished == 1; }, std::chrono::seconds(30)));
    if (c.first.empty()) {
      EXPECT_FALSE(watch.message().has_value()) << watch.message()->text;
    } else {
      ASSERT_TRUE(watch.message().has_value());
      EXPECT_EQ(watch.message()->title, "エラー");
      EXPECT_EQ(watch.message()->icon, ui::Icon::kError);
      EXPECT_EQ(watch.message()->text.rfind(c.first + "\n\n理由: ", 0), 0u)
          << watch.message()->text;
      EXPECT_NE(watch.message()->text.find(c.reason), std::string::npos) << watch.message()->text;
    }
    Shell(std::string("cancel -a ") + queue + " 2>&1");
    cups.RemoveQueue(queue);
  }
  fs::remove_all(folder);
}

// The page flow on a label-sized page (a PDF file, where any page size
// goes): the pattern and the first lines on page 1, the rest from the top
// of the next pages; the pattern's squares at 305 dpi, one pixel a dot.
TEST(TestPrint, LinesFlowOverLabelPages) {
  ui_test::EnsureApplication();
  const fs::path folder = fs::path(TEST_TMP_DIR) / ("test-flow-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string pdf = (folder / "flow.pdf").string();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  printer.setPageSize(QPageSize(QSizeF(700 / 100.0, 158 / 100.0), QPageSize::Inch));
  printer.setPageMargins(QMarginsF(), QPageLayout::Inch);
  ui::SetUpTestPage(printer);
  const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Inch);
  EXPECT_NEAR(margins.left(), 0.35, 1e-9);  // (700 - 630) / 2
  EXPECT_NEAR(margins.right(), 0.35, 1e-9);
  EXPECT_NEAR(margins.top(), 0.10, 1e-9);
  EXPECT_NEAR(margins.bottom(), 0.0, 1e-9);
  QStringList lines;
  for (int i = 1; i <= 56; ++i) lines << QStringLiteral("行 %1: %1").arg(i);
  const ui::TestPrintOutcome outcome = ui::PrintTestPage(printer, lines);
  ASSERT_TRUE(outcome.printed);
  ASSERT_FALSE(outcome.message.has_value());
  const int pages = Pages(pdf);
  EXPECT_EQ(pages, outcome.pages);
  ASSERT_GE(pages, 3);
  std::vector<size_t> per_page;
  size_t total = 0;
  for (int page = 1; page <= pages; ++page) {
    per_page.push_back(TextLines(pdf, page).size());
    total += per_page.back();
  }
  EXPECT_EQ(total, 56U);
  EXPECT_LT(per_page[0], per_page[1]);
  for (size_t page = 1; page + 1 < per_page.size(); ++page) EXPECT_EQ(per_page[page], per_page[1]);

  Shell("pdftoppm -r 305 -gray -f 1 -l 1 -png '" + pdf + "' '" + (folder / "page").string() + "'");
  QImage page;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".png")
      page.load(QString::fromStdString(entry.path().string()));
  }
  ASSERT_FALSE(page.isNull());
  // The pattern's top-left dot is black: find it, then read the squares
  // from there.
  int left = -1;
  int top = -1;
  for (int y = 0; y < page.height() / 2 && top < 0; ++y) {
    for (int x = 0; x < page.width() / 2; ++x) {
      if (qGray(page.pixel(x, y)) < 128) {
        left = x;
        top = y;
        break;
      }
    }
  }
  ASSERT_GE(top, 0);
  EXPECT_NEAR(left, 35 * 305 / 100.0, 12.0);  // inside the side margin
  auto black = [&](int x, int y) { return qGray(page.pixel(left + x, top + y)) < 128; };
  for (int square = 0; square < 40; ++square) {
    EXPECT_EQ(black(4 * square + 2, 2), square % 2 == 0) << "small square " << square;
    EXPECT_EQ(black(16 * square + 8, 40), square % 2 == 1) << "large square " << square;
  }
  EXPECT_FALSE(black(1, 3)) << "inverted start of row 4";

  // A page too low for any line below nothing: refused before spooling.
  QPrinter tiny(QPrinter::HighResolution);
  tiny.setOutputFormat(QPrinter::PdfFormat);
  tiny.setOutputFileName(QString::fromStdString((folder / "tiny.pdf").string()));
  tiny.setPageSize(QPageSize(QSizeF(6.3, 0.2), QPageSize::Inch));
  ui::SetUpTestPage(tiny);
  const ui::TestPrintOutcome refused = ui::PrintTestPage(tiny, lines);
  EXPECT_FALSE(refused.printed);
  ASSERT_TRUE(refused.message.has_value());
  EXPECT_EQ(refused.message->text,
            "テスト印字の行が用紙に入りません。\n用紙の設定を確認してください。");
  EXPECT_FALSE(fs::exists(folder / "tiny.pdf"));
  fs::remove_all(folder);
}

TEST(TestPrint, PatternDots) {
  const QImage pattern = ui::TestPattern();
  ASSERT_EQ(pattern.size(), QSize(1920, 64));
  auto black = [&](int x, int y) { return pattern.pixelIndex(x, y) == 1; };
  EXPECT_TRUE(black(0, 0));
  EXPECT_FALSE(black(4, 0));
  EXPECT_FALSE(black(0, 3));   // row 4: first eight dots inverted
  EXPECT_TRUE(black(8, 3));    // the ninth is not
  EXPECT_TRUE(black(3, 31));   // row 32: first four (a white square there)
  EXPECT_TRUE(black(4, 31));   // (square 1 of the last row is white, inverted: black)
  EXPECT_FALSE(black(0, 32));  // lower part: top-left square white
  EXPECT_TRUE(black(16, 32));
  EXPECT_TRUE(black(0, 48));
}

}  // namespace
