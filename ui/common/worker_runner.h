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
//
// RunEach is printer work on several printers at once (the batch send):
// under the same one guard, so that nothing else starts printer work
// meanwhile, with a worker per printer inside it. Jobs of one printer (two
// queues of one device) run one after the other: a printer never has two
// jobs at once.
//
// Two other modes serve work the operator did not start:
// - kQuiet: work beside the printer's (the printer list): nothing shown or
//   disabled, no other runner told, and not one at a time with printer work
//   (only with its own runner's).
// - kDetachable: printer work that repeats while a window is open (sensor
//   readings): nothing shown. When the runner goes while the work runs, the
//   work runs on to its end, its result dropped, and holds the printer until
//   then; other windows disable their printer controls meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace ui {

enum class RunnerMode { kShown, kQuiet, kDetachable };

class WorkerRunner : public QObject {
  Q_OBJECT

 public:
  // `window` gets the busy cursor; its QStatusBar (for a QMainWindow) is the
  // status line unless SetStatusLine names another.
  explicit WorkerRunner(QWidget* window, RunnerMode mode = RunnerMode::kShown);
  // Waits for a running workflow; a detachable one is left to end alone.
  ~WorkerRunner() override;

  // Where the status text goes (empty text: clear it).
  void SetStatusLine(std::function<void(const QString&)> show);
  // Disabled while a workflow runs, then given back their former state.
  void SetControls(QList<QWidget*> controls);

  template <typename Result>
  bool Run(const QString& status, std::function<Result()> work, std::function<void(Result)> done);

  // One job per entry of `printers` (the key that tells printers apart),
  // work(i) on its worker. On the window thread: started(i) as job i
  // begins, each(i, result) as it ends (in the order they end), then done().
  template <typename Result>
  bool RunEach(const QString& status, const std::vector<std::string>& printers,
               std::function<Result(std::size_t)> work, std::function<void(std::size_t)> started,
               std::function<void(std::size_t, Result)> each, std::function<void()> done);

  bool busy() const { return job_ != nullptr; }
  // True while any runner of the process (or work left by one) has printer
  // work under way.
  static bool AnyBusy();
  // Blocks until the running workflow (if any) has ended and `done` has run.
  void Wait();
  // Blocks until the work left running by detachable runners has ended.
  static void WaitForDetached();

  struct Job;

 signals:
  void finished();  // after `done` ran

 private:
  bool Shown() const { return mode_ == RunnerMode::kShown; }
  bool Printer() const { return mode_ != RunnerMode::kQuiet; }
  bool Begin(const QString& status);
  void Launch(std::function<void()> work, std::function<void()> complete);
  bool LaunchEach(const QString& status, const std::vector<std::string>& printers,
                  std::function<void(std::size_t)> work, std::function<void(std::size_t)> started,
                  std::function<void(std::size_t)> ended, std::function<void()> complete);
  void End();
  // Another runner's work began (true) or ended.
  void OtherWork(const WorkerRunner* runner, bool busy, const QString& status);
  void DisableControls();
  void RestoreControls();

  QWidget* window_;
  RunnerMode mode_;
  std::function<void(const QString&)> status_;
  QList<QPointer<QWidget>> controls_;
  QList<bool> enabled_before_;
  std::shared_ptr<Job> job_;  // the work under way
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

template <typename Result>
bool WorkerRunner::RunEach(const QString& status, const std::vector<std::string>& printers,
                           std::function<Result(std::size_t)> work,
                           std::function<void(std::size_t)> started,
                           std::function<void(std::size_t, Result)> each,
                           std::function<void()> done) {
  // One slot per job, each written by its own worker only.
  auto results = std::make_shared<std::vector<std::optional<Result>>>(printers.size());
  return LaunchEach(
      status, printers,
      [work = std::move(work), results](std::size_t i) { (*results)[i].emplace(work(i)); },
      std::move(started),
      [each = std::move(each), results](std::size_t i) { each(i, std::move(*(*results)[i])); },
      std::move(done));
}

}  // namespace ui
