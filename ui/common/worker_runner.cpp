/*
 * Runs work on a separate thread while the window waits with its controls disabled. Begin claims a
 * process-wide flag and changes the window's state, Launch starts the thread, and End, queued back
 * to the window thread, undoes both and then runs the completion.
 */
#include "ui/common/worker_runner.h"

#include <atomic>

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>

namespace ui {

namespace {
std::atomic<bool> g_printer_busy{false};
}  // namespace

WorkerRunner::WorkerRunner(QWidget* window) : QObject(window), window_(window) {
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    QStatusBar* bar = main->statusBar();
    status_ = [bar](const QString& text) {
      if (text.isEmpty()) {
        bar->clearMessage();
      } else {
        bar->showMessage(text);
      }
    };
  }
}

WorkerRunner::~WorkerRunner() {
  if (thread_ != nullptr) {
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    g_printer_busy = false;
  }
}

void WorkerRunner::SetStatusLine(std::function<void(const QString&)> show) {
  status_ = std::move(show);
}

void WorkerRunner::SetControls(QList<QWidget*> controls) {
  controls_.clear();
  for (QWidget* control : controls) controls_.append(control);
}

bool WorkerRunner::AnyBusy() { return g_printer_busy; }

bool WorkerRunner::Begin(const QString& status) {
  bool expected = false;
  // The exchange tests and sets the flag in one step, so of two runners that start together just
  // one gets true.
  if (thread_ != nullptr || !g_printer_busy.compare_exchange_strong(expected, true)) return false;
  enabled_before_.clear();
  for (const QPointer<QWidget>& control : controls_) {
    // A destroyed control still gets an entry, which keeps both lists paired by index for End.
    enabled_before_.append(control != nullptr && control->isEnabled());
    if (control != nullptr) control->setEnabled(false);
  }
  QApplication::setOverrideCursor(Qt::BusyCursor);
  if (status_) status_(status);
  return true;
}

void WorkerRunner::Launch(std::function<void()> work, std::function<void()> complete) {
  complete_ = std::move(complete);
  thread_ = QThread::create(std::move(work));
  // finished is emitted on the worker thread; the queued call lands on ours.
  connect(thread_, &QThread::finished, this, &WorkerRunner::End, Qt::QueuedConnection);
  thread_->start();
  emit started();
}

void WorkerRunner::End() {
  if (thread_ == nullptr) return;
  // The finished signal comes shortly before the thread has really ended, and a running QThread
  // must not be deleted.
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  for (qsizetype i = 0; i < controls_.size(); ++i) {
    if (controls_[i] != nullptr) controls_[i]->setEnabled(enabled_before_.value(i, true));
  }
  QApplication::restoreOverrideCursor();
  if (status_) status_(QString());
  g_printer_busy = false;
  // Moved out first, with the thread and flag already released, so that the completion may itself
  // call Run and store a new one.
  auto complete = std::move(complete_);
  complete_ = nullptr;
  complete();
  emit finished();
}

void WorkerRunner::Wait() {
  if (thread_ == nullptr) return;
  // End arrives as a queued call, so an event loop has to turn here; blocking on the thread alone
  // would leave the completion undelivered.
  QEventLoop loop;
  connect(this, &WorkerRunner::finished, &loop, &QEventLoop::quit);
  if (thread_ != nullptr) loop.exec();
}

}  // namespace ui
