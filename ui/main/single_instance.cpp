#include "ui/main/single_instance.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include "platform/debug.h"

namespace ui {

namespace {
constexpr char kRaise[] = "raise\n";
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  // Closing the server removes its socket file, so this comes while the lock is still held;
  // afterwards it could delete the socket of a successor.
  if (server_ != nullptr) server_->close();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool PeerIsThisUser(qintptr fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (fd < 0 || getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return false;
  }
  return peer.uid == geteuid();
}

QString SingleInstance::socket_path() const {
  return QDir(folder_).filePath(QStringLiteral("tessera.sock"));
}

SingleInstance::Role SingleInstance::Acquire() {
  const QByteArray lock_path =
      QFile::encodeName(QDir(folder_).filePath(QStringLiteral("tessera.lock")));
  // The lock belongs to the open file description, so a child process inheriting it could keep the
  // lock alive; O_CLOEXEC prevents that across exec.
  lock_fd_ = ::open(lock_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    platform::Debug("single instance: cannot open " + lock_path.toStdString() + ": " +
                    std::strerror(errno));
    return Role::kFailed;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close() may change errno.
    const int error = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (error != EWOULDBLOCK) {
      platform::Debug(std::string("single instance: flock: ") + std::strerror(error));
      return Role::kFailed;
    }
    if (!AskFirstToRaise()) platform::Debug("single instance: the first instance did not answer");
    return Role::kSecond;
  }
  // We hold the lock, so a socket file left there belongs to a dead instance.
  QLocalServer::removeServer(socket_path());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A failed listen is logged but the role stays kFirst, since the lock has already decided it.
  if (!server_->listen(socket_path())) {
    platform::Debug("single instance: listen: " + server_->errorString().toStdString());
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Serve);
  return Role::kFirst;
}

void SingleInstance::Serve() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    // Only our own user may ask us to come forward.
    if (!PeerIsThisUser(peer->socketDescriptor())) {
      platform::Debug("single instance: a request of another user ignored");
      peer->abort();
      peer->deleteLater();
      continue;
    }
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      if (!peer->canReadLine()) return;
      if (peer->readLine() == kRaise && raise_) raise_();
      peer->write("ok\n");
      peer->flush();
    });
  }
}

bool SingleInstance::AskFirstToRaise() {
  // The first instance may be starting up itself: try for about 2 s.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 2000) {
    QLocalSocket socket;
    socket.connectToServer(socket_path());
    if (socket.waitForConnected(500)) {
      // A listener of another user is not ours to ask.
      if (!PeerIsThisUser(socket.socketDescriptor())) {
        platform::Debug("single instance: " + socket_path().toStdString() +
                        " is served by another user");
        return false;
      }
      socket.write(kRaise);
      if (socket.waitForBytesWritten(500) && socket.waitForReadyRead(1500)) return true;
      return false;
    }
    QThread::msleep(100);
  }
  return false;
}

void RaiseToFront(QWidget* window) {
  QWidget* target = QApplication::activeModalWidget();
  if (target == nullptr) target = window;
  if (target == nullptr) return;
  if (target->isMinimized()) target->showNormal();
  target->raise();
  target->activateWindow();
}

}  // namespace ui
