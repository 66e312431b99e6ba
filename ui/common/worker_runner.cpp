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

// Tells every runner of the window thread when one of them begins or ends
// its work.
class Activity : public QObject {
  Q_OBJECT

 public:
  static Activity& Instance() {
    static Activity activity;
    return activity;
  }

 signals:
  void changed(const ui::WorkerRunner* runner, bool busy, const QString& status);
};

}  // namespace

WorkerRunner::WorkerRunner(QWidget* window) : QObject(window), window_(window) {
  connect(&Activity::Instance(), &Activity::changed, this, &WorkerRunner::OtherWork);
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
    emit Activity::Instance().changed(this, false, QString());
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
  if (thread_ != nullptr || !g_printer_busy.compare_exchange_strong(expected, true)) return false;
  DisableControls();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  if (status_) status_(status);
  emit Activity::Instance().changed(this, true, status);
  return true;
}

void WorkerRunner::DisableControls() {
  enabled_before_.clear();
  for (const QPointer<QWidget>& control : controls_) {
    enabled_before_.append(control != nullptr && control->isEnabled());
    if (control != nullptr) control->setEnabled(false);
  }
}

void WorkerRunner::RestoreControls() {
  for (qsizetype i = 0; i < controls_.size(); ++i) {
    if (controls_[i] != nullptr) controls_[i]->setEnabled(enabled_before_.value(i, true));
  }
}

void WorkerRunner::OtherWork(const WorkerRunner* runner, bool busy, const QString& status) {
  if (runner == this || thread_ != nullptr || busy == others_busy_) return;
  others_busy_ = busy;
  if (busy) {
    DisableControls();
  } else {
    RestoreControls();
  }
  if (status_) status_(busy ? status : QString());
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
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  RestoreControls();
  QApplication::restoreOverrideCursor();
  if (status_) status_(QString());
  g_printer_busy = false;
  emit Activity::Instance().changed(this, false, QString());
  auto complete = std::move(complete_);
  complete_ = nullptr;
  complete();
  emit finished();
}

void WorkerRunner::Wait() {
  if (thread_ == nullptr) return;
  QEventLoop loop;
  connect(this, &WorkerRunner::finished, &loop, &QEventLoop::quit);
  if (thread_ != nullptr) loop.exec();
}

}  // namespace ui

#include "worker_runner.moc"
