#include "ui/detail/test_print.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>

#include "platform/debug.h"
#include "platform/spooler.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"

namespace ui {

QStringList TestPrintLines(const protocol::CSettingData& record,
                           const protocol::EnergyNames& energy) {
  QStringList lines;
  for (const std::string& line : protocol::PrintLines(record, energy)) lines << Q(line);
  return lines;
}

// Upper 32 rows: 4 x 4 squares, the top-left one black; the last row of each
// row of squares has its first eight dots inverted (row 32 its first four),
// a mark that shows whether the first dots of a line print. Lower 32 rows:
// 16 x 16 squares, the top-left one white.
QImage TestPattern() {
  QImage image(1920, 64, QImage::Format_MonoLSB);
  image.setColor(0, qRgb(255, 255, 255));
  image.setColor(1, qRgb(0, 0, 0));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 1920; ++x) {
      bool black = y < 32 ? ((x / 4 + y / 4) % 2 == 0) : ((x / 16 + (y - 32) / 16) % 2 == 1);
      if (y < 32 && (y + 1) % 4 == 0 && x < (y == 31 ? 4 : 8)) black = !black;
      image.setPixel(x, y, black ? 1U : 0U);
    }
  }
  return image;
}

QFont TestPrintFont() {
  static const QString family = [] {
    const QString wanted = QStringLiteral("MS UI Gothic");
    if (QFontDatabase::hasFamily(wanted)) return wanted;
    for (const char* gothic : {"Noto Sans CJK JP", "Noto Sans JP", "IPAGothic", "IPAexGothic",
                               "VL Gothic", "TakaoGothic"}) {
      if (QFontDatabase::hasFamily(QString::fromUtf8(gothic))) return QString::fromUtf8(gothic);
    }
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    return japanese.isEmpty() ? wanted : japanese.front();
  }();
  QFont font(family, 9);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void UseDefaultPage(QPrinter& printer) {
  // A new QPrinter keeps the print system's default page (A4) when it is
  // pointed at a queue; the queue's own default is a label.
  const QPrinterInfo queue(printer);
  if (queue.isNull() || !queue.defaultPageSize().isValid()) return;
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageSize(queue.defaultPageSize());
}

void SetUpTestPage(QPrinter& printer) {
  // The printable area of the queue's default page, in hundredths of an
  // inch, whatever page the print dialog left behind.
  UseDefaultPage(printer);
  QPageLayout page = printer.pageLayout();
  page.setUnits(QPageLayout::Point);
  const QRectF full = page.fullRectPoints();
  const QMarginsF unprintable = page.minimumMargins();
  const int width =
      static_cast<int>((full.width() - unprintable.left() - unprintable.right()) * 100.0 / 72.0);
  const int height =
      static_cast<int>((full.height() - unprintable.top() - unprintable.bottom()) * 100.0 / 72.0);
  const int side = width - 630 > 0 ? (width - 630) / 2 : 0;
  const QMarginsF margins(side / 100.0, 10 / 100.0, side / 100.0, 0.0);
  // A queue whose sizes hold one of the same size in whole points takes
  // that one, under its own name.
  const QPageSize size(QSizeF(width / 100.0, height / 100.0), QPageSize::Inch,
                       QStringLiteral("test_print"), QPageSize::ExactMatch);
  printer.setFullPage(true);
  QPageLayout custom(size, QPageLayout::Portrait, margins, QPageLayout::Inch, QMarginsF());
  custom.setMode(QPageLayout::FullPageMode);
  if (printer.setPageLayout(custom)) return;
  // A queue that takes no page of that size: its default page, the margins
  // moved in by its unprintable border, so the text lands where it would.
  QPageLayout fallback(page.pageSize(), QPageLayout::Portrait, margins + unprintable / 72.0,
                       QPageLayout::Inch, QMarginsF());
  fallback.setMode(QPageLayout::FullPageMode);
  if (!printer.setPageLayout(fallback)) {
    platform::Debug("test print: the queue kept its page " +
                    printer.pageLayout().pageSize().key().toStdString());
  }
}

TestPrintOutcome PrintTestPage(QPrinter& printer, const QStringList& lines) {
  TestPrintOutcome outcome;
  // Drawn as grey levels: PDF output writes one-bit images by their bits,
  // not by their colour table.
  const QImage pattern = TestPattern().convertToFormat(QImage::Format_Grayscale8);
  const QFont font = TestPrintFont();
  const double dpi = printer.resolution();
  // The margin bounds (in full-page mode the painter starts at the paper's
  // corner, and paintRect is the whole paper).
  const QPageLayout layout = printer.pageLayout();
  const QRectF bounds = QRectF(layout.fullRectPixels(static_cast<int>(dpi)))
                            .marginsRemoved(QMarginsF(layout.marginsPixels(static_cast<int>(dpi))));
  const QSizeF pattern_size(pattern.width() * dpi / kPatternDpi,
                            pattern.height() * dpi / kPatternDpi);
  const QFontMetricsF metrics(font, &printer);
  const double line_height = metrics.lineSpacing();
  const auto fitting = [&](double y) {
    return static_cast<int>(std::floor((bounds.height() - y) / line_height));
  };
  // Only the first page carries the pattern; every later one must take a line.
  const int first = std::max(0, fitting(pattern_size.height()));
  if (lines.size() > first && fitting(0) <= 0) {
    outcome.message = Message{TrS("TestPrint", "エラー"),
                              TrS("TestPrint",
                                  "テスト印字の行が用紙に入りません。\n"
                                  "用紙の設定を確認してください。"),
                              Icon::kError};
    return outcome;
  }

  QPainter painter;
  if (!painter.begin(&printer)) {
    outcome.message = Message{TrS("TestPrint", "エラー"),
                              TrS("TestPrint", "テスト印字を開始できませんでした。"), Icon::kError};
    return outcome;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setFont(font);
  painter.setPen(Qt::black);
  qsizetype next = 0;
  bool pattern_drawn = false;
  for (;;) {
    ++outcome.pages;
    double y = 0;
    if (!pattern_drawn) {
      painter.drawImage(QRectF(bounds.topLeft(), pattern_size), pattern);
      y = pattern_size.height();
      pattern_drawn = true;
    }
    const int count = std::max(0, fitting(y));
    for (int i = 0; i < count && next < lines.size(); ++i, ++next) {
      painter.drawText(
          QPointF(bounds.left(), bounds.top() + y + metrics.ascent() + i * line_height),
          lines[next]);
    }
    if (next >= lines.size()) break;
    printer.newPage();
  }
  outcome.printed = painter.end();
  return outcome;
}

namespace {

// The spooler's own words for the state: the messages, then the reason
// keywords; "" when it gives none.
std::string SpoolerReason(const platform::PrintJob& job) {
  std::vector<std::string> parts;
  auto add = [&parts](const std::string& text) {
    if (!text.empty() && std::find(parts.begin(), parts.end(), text) == parts.end()) {
      parts.push_back(text);
    }
  };
  add(job.printer_message);
  add(job.queue_message);
  std::string keywords;
  for (const std::string& reason : job.reasons) {
    keywords += (keywords.empty() ? "" : ", ") + reason;
  }
  add(keywords);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "\n") + part;
  return text;
}

Message JobMessage(const char* first, const platform::PrintJob& job) {
  const std::string reason = SpoolerReason(job);
  return Message{
      TrS("TestPrint", "エラー"),
      TrS("TestPrint", first) + (reason.empty() ? "" : TrS("TestPrint", "\n\n理由: ") + reason),
      Icon::kError};
}

constexpr char kNotTaken[] =
    QT_TRANSLATE_NOOP("TestPrint", "テスト印字はスプーラーに受け付けられませんでした。");
constexpr char kStopped[] =
    QT_TRANSLATE_NOOP("TestPrint", "テスト印字はスプーラーで中止されました。");
constexpr char kWaiting[] =
    QT_TRANSLATE_NOOP("TestPrint", "テスト印字がスプーラーで止まっています。");

std::optional<Message> WatchJob(const std::string& queue, int after, const JobWatchOptions& options,
                                const std::atomic<bool>& stop) {
  auto spooler_failed = [](const platform::Error& error) {
    platform::Debug("test print: " + error.detail);
    return std::nullopt;
  };
  const platform::Result<int> last = platform::LastJobId(queue);
  if (!last) return spooler_failed(last.error());
  if (*last <= after) {
    const platform::Result<platform::PrintJob> state = platform::GetPrintJob(queue, 0);
    if (!state) return spooler_failed(state.error());
    return JobMessage(kNotTaken, *state);
  }
  const auto deadline = std::chrono::steady_clock::now() + options.bound;
  while (!stop) {
    const platform::Result<platform::PrintJob> job = platform::GetPrintJob(queue, *last);
    if (!job) return spooler_failed(job.error());
    switch (job->state) {
      case 5:  // processing
      case 9:  // completed
        return std::nullopt;
      case 6:  // processing-stopped
      case 7:  // canceled
      case 8:  // aborted
        return JobMessage(kStopped, *job);
      case 4:  // held: it waits for someone to release it
        return JobMessage(kWaiting, *job);
      default:  // pending
        if (job->queue_state == 5 || std::chrono::steady_clock::now() >= deadline) {
          return JobMessage(kWaiting, *job);
        }
        break;
    }
    for (auto slept = std::chrono::milliseconds(0); slept < options.step && !stop;
         slept += std::chrono::milliseconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return std::nullopt;
}

}  // namespace

TestJobWatch::TestJobWatch(QObject* parent) : QObject(parent) {}

TestJobWatch::~TestJobWatch() {
  if (thread_ != nullptr) {
    *stop_ = true;
    thread_->wait();
    delete thread_;
  }
}

void TestJobWatch::Start(const std::string& queue, int after, JobWatchOptions options) {
  if (busy()) return;
  message_.reset();
  stop_ = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<std::optional<Message>>();
  thread_ = QThread::create([queue, after, options, stop = stop_, result] {
    *result = WatchJob(queue, after, options, *stop);
  });
  // finished comes on the watch's thread; the queued call lands on ours.
  connect(
      thread_, &QThread::finished, this,
      [this, result] {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
        message_ = *result;
        emit finished();
      },
      Qt::QueuedConnection);
  thread_->start();
}

}  // namespace ui
