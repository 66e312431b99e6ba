// Printer work off the window thread. Run() starts a workflow on a worker
// thread and returns at once; while it runs the window shows a busy cursor
// and a status line, and the controls that would start other printer work
// are disabled. When the workflow ends, its result is handed to `done` on the
// window thread (where the window shows the messages and takes the record).
//
// One printer workflow runs at a time in the whole process (the printer link
// is process-wide): Run() refuses, returning false, while another runs.
// While a runner of another window has work under way, this runner's
// controls are disabled too and its status line shows that work's status,
// so that no window offers printer work that would only be refused.
// The work function must not touch widgets; it gets copies of what it needs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

class QWidget;

namespace ui {

class WorkerRunner : public QObject {
  Q_OBJECT

 public:
  // `window` gets the busy cursor; its QStatusBar (for a QMainWindow) is the
  // status line unless SetStatusLine names another.
  explicit WorkerRunner(QWidget* window);
  ~WorkerRunner() override;  // waits for a running workflow

  // Where the status text goes (empty text: clear it).
  void SetStatusLine(std::function<void(const QString&)> show);
  // Disabled while a workflow runs, then given back their former state.
  void SetControls(QList<QWidget*> controls);

  template <typename Result>
  bool Run(const QString& status, std::function<Result()> work, std::function<void(Result)> done);

  bool busy() const { return thread_ != nullptr; }
  // True while any runner of the process has a workflow under way.
  static bool AnyBusy();
  // Blocks until the running workflow (if any) has ended and `done` has run.
  void Wait();

 signals:
  void started();
  void finished();  // after `done` ran

 private:
  bool Begin(const QString& status);
  void Launch(std::function<void()> work, std::function<void()> complete);
  void End();
  // Another runner's work began (true) or ended.
  void OtherWork(const WorkerRunner* runner, bool busy, const QString& status);
  void DisableControls();
  void RestoreControls();

  QWidget* window_;
  std::function<void(const QString&)> status_;
  QList<QPointer<QWidget>> controls_;
  QList<bool> enabled_before_;
  QThread* thread_ = nullptr;
  bool others_busy_ = false;  // controls disabled for another runner's work
  std::function<void()> complete_;
};

template <typename Result>
bool WorkerRunner::Run(const QString& status, std::function<Result()> work,
                       std::function<void(Result)> done) {
  if (!Begin(status)) return false;
  auto result = std::make_shared<std::optional<Result>>();
  Launch([work = std::move(work), result] { result->emplace(work()); },
         [done = std::move(done), result] { done(std::move(**result)); });
  return true;
}

}  // namespace ui
