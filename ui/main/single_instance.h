// One Tessera per user. The first instance holds an exclusive flock() on
// "tessera.lock" in the user's private runtime folder
// (platform::PrivateRuntimeFolder), which the kernel releases however the
// process ends, and listens on the local socket "tessera.sock" beside it. A
// later start finds the lock taken, asks the first instance over the socket
// to bring its window (or the modal dialog it has open) to the front, and
// then ends. Both ends talk only to a peer of the same user (SO_PEERCRED).
#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;

namespace ui {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    kFirst,   // this process runs the tool
    kSecond,  // another instance runs; it was asked to come forward
    kFailed,  // the lock could not be created (no runtime folder, no rights)
  };

  // `folder`: where the lock and socket live (the runtime folder).
  explicit SingleInstance(QString folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the lock or, when another instance holds it, asks that one to
  // come forward (waiting up to about 2 s for it to answer).
  Role Acquire();
  // What the first instance does when asked (raise its windows).
  void SetRaiseHandler(std::function<void()> raise) { raise_ = std::move(raise); }

  QString socket_path() const;

 private:
  void Serve();
  bool AskFirstToRaise();

  QString folder_;
  int lock_fd_ = -1;
  QLocalServer* server_ = nullptr;
  std::function<void()> raise_;
};

// True when the peer of the connected local socket `fd` runs as this user.
bool PeerIsThisUser(qintptr fd);

// Brings the application's modal dialog, or else `window`, to the front.
void RaiseToFront(class QWidget* window);

}  // namespace ui
