/*
 * Lets a second start find the first through a local socket whose name both work out alike.
 * AskOtherToShow must come before Listen, because Listen removes a socket that stands in its way.
 * After that, connections carrying the show message run the callback until Release or the
 * destructor closes the server.
 */
#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace app {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");

}  // namespace

SingleInstance::SingleInstance(const QString& programDir, QObject* parent)
    : QObject(parent), key_(KeyFor(programDir)) {}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::KeyFor(const QString& programDir) {
  // The cleaned absolute path makes "/opt/x/" and "/opt/y/../x" one key; symbolic links are not
  // resolved. Cutting the hash to 16 digits keeps the socket name short for long paths.
  const QByteArray dir = QDir::cleanPath(QDir(programDir).absolutePath()).toUtf8();
  const QByteArray hash = QCryptographicHash::hash(dir, QCryptographicHash::Sha1).toHex().left(16);
  return QStringLiteral("salubritate-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool SingleInstance::AskOtherToShow() {
  QLocalSocket socket;
  socket.connectToServer(key_);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kShow);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::Listen(std::function<void()> onShow) {
  onShow_ = std::move(onShow);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(key_)) {
    // A socket left by a program that did not end cleanly: nobody answered
    // on it (AskOtherToShow came first), so it can go.
    QLocalServer::removeServer(key_);
    if (!server_->listen(key_)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto read = [this, socket] {
        if (socket->readAll().contains(kShow.trimmed()) && onShow_) onShow_();
      };
      connect(socket, &QLocalSocket::readyRead, this, read);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // The message may have arrived before readyRead was connected, and that signal would not be
      // repeated for it.
      if (socket->bytesAvailable() > 0) read();
    }
  });
  return true;
}

void SingleInstance::Release() {
  if (!server_) return;
  server_->close();
  delete server_;
  server_ = nullptr;
}

}  // namespace app
