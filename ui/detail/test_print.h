// The test print: the page set up from the print queue's default page, the
// built-in test pattern, and the settings as text lines over as many pages
// as they need, through Qt PrintSupport on the chosen queue.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QFont>
#include <QImage>
#include <QObject>
#include <QStringList>

#include "link/messages.h"
#include "protocol/print_lines.h"
#include "protocol/setting_data.h"

class QPrinter;
class QThread;

namespace ui {

// The lines of the test print for `record`: both windows' settings, with
// the paper and ribbons the detail window would offer for it (see
// ChooseEnergy).
QStringList TestPrintLines(const protocol::CSettingData& record,
                           const protocol::EnergyNames& energy);

// The pattern: 1920 x 64 dots, one bit per dot (see test_print.cpp).
QImage TestPattern();
inline constexpr double kPatternDpi = 305.0;

// "MS UI Gothic", 9 points; where that family is missing, the Japanese
// Gothic that fontconfig offers.
QFont TestPrintFont();

// Puts `printer` on its queue's default page (portrait); a printer without
// a queue (a file) keeps its page.
void UseDefaultPage(QPrinter& printer);

// Page set-up in hundredths of an inch: a custom page "test_print" as large
// as the printable area of the queue's default page (each side cut to a
// whole number), left and right margins (width - 630) / 2 when above 0,
// top 10, bottom 0, portrait. A queue that takes no page of that size
// prints on its default page with the same area inside the margins.
void SetUpTestPage(QPrinter& printer);

struct TestPrintOutcome {
  bool printed = false;
  int pages = 0;
  std::optional<printer_link::Message> message;  // why nothing was printed
};

// Prints the pattern at the top of the first page, then the lines, as many
// as fit per page. A page on which no line fits prints nothing and says so
// (before anything is spooled, so no box opens while spooling).
TestPrintOutcome PrintTestPage(QPrinter& printer, const QStringList& lines);

struct JobWatchOptions {
  // How long a job may wait in the queue before the operator is told.
  std::chrono::milliseconds bound = std::chrono::seconds(30);
  std::chrono::milliseconds step = std::chrono::milliseconds(200);  // between looks
};

// After the test page went to a print queue: watches its job, on a thread
// of its own, until the spooler has taken it up (processing or completed)
// or has not: a job canceled, aborted or stopped, held, waiting on a
// stopped queue, still waiting at the bound, or no job at all (the queue
// refused it). Then `finished` comes on the window thread, with the
// message that says so and gives the spooler's reason, or none. A spooler
// that cannot be asked ends the watch without a message (debug output).
class TestJobWatch : public QObject {
  Q_OBJECT

 public:
  explicit TestJobWatch(QObject* parent = nullptr);
  ~TestJobWatch() override;  // ends a running watch and waits for it

  // Watches the running user's newest job on `queue` if its id is above
  // `after` (the newest before the page was spooled).
  void Start(const std::string& queue, int after, JobWatchOptions options = {});
  bool busy() const { return thread_ != nullptr; }
  const std::optional<printer_link::Message>& message() const { return message_; }

 signals:
  void finished();

 private:
  QThread* thread_ = nullptr;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::optional<printer_link::Message> message_;
};

}  // namespace ui
