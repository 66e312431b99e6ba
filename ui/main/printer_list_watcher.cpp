#include "ui/main/printer_list_watcher.h"

#include <utility>

#include "ui/common/worker_runner.h"

namespace ui {

PrinterListWatcher::PrinterListWatcher(QWidget* window, PrinterLister list, RefreshWatch watch,
                                       std::function<PrinterNames()> shown, Listed listed)
    : list_(std::move(list)),
      watch_(std::move(watch)),
      shown_(std::move(shown)),
      listed_(std::move(listed)),
      runner_(new WorkerRunner(window, RunnerMode::kQuiet)) {}

PrinterListWatcher::~PrinterListWatcher() {
  Cancel();
  delete runner_;
}

bool PrinterListWatcher::refreshing() const { return runner_->busy(); }

void PrinterListWatcher::Cancel() {
  if (cancel_) *cancel_ = true;
}

void PrinterListWatcher::DeviceChanged() {
  if (refreshing()) {
    // Not lost: one more refresh follows the one under way.
    pending_ = true;
    return;
  }
  Start();
}

void PrinterListWatcher::Start() {
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  RefreshWatch watch = watch_;
  watch.cancelled = [cancel = cancel_, outer = watch_.cancelled] {
    return cancel->load() || outer();
  };
  using Names = platform::Result<PrinterNames>;
  runner_->Run<Names>(
      QString(),
      [watch = std::move(watch), shown = shown_(), list = list_] {
        return WatchForChange(shown, list, watch);
      },
      [this](Names names) {
        listed_(names);
        if (pending_) {
          pending_ = false;
          Start();
        }
      });
}

}  // namespace ui
