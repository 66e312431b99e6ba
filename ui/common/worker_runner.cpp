#include "ui/common/worker_runner.h"

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QStatusBar>
#include <QThread>
#include <QWidget>

namespace ui {

// One worker thread and the runner that waits for it; no runner once it
// was left to end alone. Touched on the window thread only.
struct WorkerRunner::Job {
  QThread* thread = nullptr;
  WorkerRunner* owner = nullptr;
};

namespace {
// Printer work under way in the process: the one guard of every runner.
std::atomic<bool> g_printer_busy{false};

// Tells every runner of the window thread when one of them begins or ends
// its work, and keeps the work left running by detachable runners.
class Activity : public QObject {
  Q_OBJECT

 public:
  static Activity& Instance() {
    static Activity activity;
    return activity;
  }

  std::vector<std::shared_ptr<WorkerRunner::Job>> detached;

 signals:
  void changed(const ui::WorkerRunner* runner, bool busy, const QString& status);
};

void JoinThread(WorkerRunner::Job& job) {
  job.thread->wait();
  delete job.thread;
  job.thread = nullptr;
}

// The end of work whose runner went first: the printer is free again.
void EndDetached(const std::shared_ptr<WorkerRunner::Job>& job) {
  JoinThread(*job);
  auto& detached = Activity::Instance().detached;
  std::erase(detached, job);
  g_printer_busy = false;
  emit Activity::Instance().changed(nullptr, false, QString());
}

}  // namespace

WorkerRunner::WorkerRunner(QWidget* window, RunnerMode mode)
    : QObject(window), window_(window), mode_(mode) {
  if (mode_ == RunnerMode::kQuiet) return;
  connect(&Activity::Instance(), &Activity::changed, this, &WorkerRunner::OtherWork);
  if (auto* main = qobject_cast<QMainWindow*>(window); main != nullptr && Shown()) {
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
  if (job_ == nullptr) return;
  std::shared_ptr<Job> job = std::move(job_);
  job->owner = nullptr;
  if (mode_ == RunnerMode::kDetachable) {
    // Runs on without us; other windows wait for the printer meanwhile.
    Activity::Instance().detached.push_back(job);
    emit Activity::Instance().changed(this, true, QString());
    return;
  }
  JoinThread(*job);
  if (Shown()) QApplication::restoreOverrideCursor();
  if (Printer()) g_printer_busy = false;
  if (Shown()) emit Activity::Instance().changed(this, false, QString());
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
  if (job_ != nullptr) return false;
  bool expected = false;
  if (Printer() && !g_printer_busy.compare_exchange_strong(expected, true)) return false;
  if (Shown()) {
    DisableControls();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (status_) status_(status);
    emit Activity::Instance().changed(this, true, status);
  }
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
  if (runner == this || job_ != nullptr || busy == others_busy_) return;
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
  job_ = std::make_shared<Job>();
  job_->owner = this;
  job_->thread = QThread::create(std::move(work));
  // finished is emitted on the worker thread; the queued call lands on the
  // window thread, also once this runner is gone.
  connect(
      job_->thread, &QThread::finished, &Activity::Instance(),
      [job = job_] {
        if (job->thread == nullptr) return;  // joined by the runner's end
        if (job->owner != nullptr) {
          job->owner->End();
        } else {
          EndDetached(job);
        }
      },
      Qt::QueuedConnection);
  job_->thread->start();
}

bool WorkerRunner::LaunchEach(const QString& status, const std::vector<std::string>& printers,
                              std::function<void(std::size_t)> work,
                              std::function<void(std::size_t)> started,
                              std::function<void(std::size_t)> ended,
                              std::function<void()> complete) {
  if (!Begin(status)) return false;
  // The jobs of each printer in their order: one worker per printer.
  std::vector<std::vector<std::size_t>> lanes;
  std::map<std::string, std::size_t> lane_of;
  for (std::size_t i = 0; i < printers.size(); ++i) {
    auto [at, added] = lane_of.try_emplace(printers[i], lanes.size());
    if (added) lanes.emplace_back();
    lanes[at->second].push_back(i);
  }
  // Posted to the runner, so that they land on the window thread before
  // the end of the work (posted later) and never after the runner is gone
  // (which waits for the workers first).
  auto post = [this](std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  };
  struct Calls {
    std::function<void(std::size_t)> work, started, ended;
  };
  auto calls =
      std::make_shared<Calls>(Calls{std::move(work), std::move(started), std::move(ended)});
  Launch(
      [lanes = std::move(lanes), calls, post] {
        std::vector<std::thread> workers;
        workers.reserve(lanes.size());
        for (const std::vector<std::size_t>& lane : lanes) {
          workers.emplace_back([&lane, calls, post] {
            for (std::size_t i : lane) {
              post([calls, i] { calls->started(i); });
              calls->work(i);
              post([calls, i] { calls->ended(i); });
            }
          });
        }
        for (std::thread& worker : workers) worker.join();
      },
      std::move(complete));
  return true;
}

void WorkerRunner::End() {
  std::shared_ptr<Job> job = std::move(job_);
  JoinThread(*job);
  if (Shown()) {
    RestoreControls();
    QApplication::restoreOverrideCursor();
    if (status_) status_(QString());
  }
  if (Printer()) g_printer_busy = false;
  if (Shown()) emit Activity::Instance().changed(this, false, QString());
  auto complete = std::move(complete_);
  complete_ = nullptr;
  complete();
  emit finished();
}

void WorkerRunner::Wait() {
  if (job_ == nullptr) return;
  QEventLoop loop;
  connect(this, &WorkerRunner::finished, &loop, &QEventLoop::quit);
  if (job_ != nullptr) loop.exec();
}

void WorkerRunner::WaitForDetached() {
  const auto detached = Activity::Instance().detached;  // EndDetached takes them out
  for (const auto& job : detached) EndDetached(job);
}

}  // namespace ui

#include "worker_runner.moc"
