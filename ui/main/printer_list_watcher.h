// The printer list refresh after a device change, on a quiet worker (the
// spooler is asked, not the printer: printer work goes on meanwhile). One
// refresh at a time; a notice during a refresh runs one more after it, so
// that no change is lost.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/result.h"
#include "ui/main/printer_refresh.h"

class QWidget;

namespace ui {

class WorkerRunner;

class PrinterListWatcher {
 public:
  using Listed = std::function<void(const platform::Result<PrinterNames>&)>;

  // `shown`: the names the window lists now, asked at the start of each
  // refresh; `listed`: the refresh's result, on the window thread.
  PrinterListWatcher(QWidget* window, PrinterLister list, RefreshWatch watch,
                     std::function<PrinterNames()> shown, Listed listed);
  ~PrinterListWatcher();  // stops a running refresh and waits for it

  void DeviceChanged();
  // The window closes: a running refresh stops at its next look.
  void Cancel();
  bool refreshing() const;

 private:
  void Start();

  PrinterLister list_;
  RefreshWatch watch_;
  std::function<PrinterNames()> shown_;
  Listed listed_;
  WorkerRunner* runner_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool pending_ = false;
};

}  // namespace ui
