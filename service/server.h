#pragma once
// The service's listening side: the remote backup exchange on its TCP port
// (inside TLS when a certificate is given) and the two HTTP endpoints.
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

#include "store.h"

class QTcpServer;
class QHttpServer;

namespace service {

struct Options {
  QString dir;
  QHostAddress address = QHostAddress::Any;
  int port = 1235;
  int httpPort = -1;  // -1: no HTTP; 0: any free port
  QString publicHost;  // the host "adr.txt" names; default the request's own
  QString tlsCert, tlsKey;
  QString outbox;  // default DIR/outbox
  QString sendmail;
  qint64 maxCopyBytes = 2LL << 30;
  int maxCopies = 30;
  int maxClients = 200;
  int maxPerAddress = 20;
  int idleMs = 120000;       // no packet for this long ends a connection
  int loginDelayMs = 1000;   // first delay after a failed login; doubles, capped
  int loginDelayMaxMs = 60000;
};

class Session;

class Server : public QObject {
  Q_OBJECT
 public:
  explicit Server(Options options, QObject* parent = nullptr);
  ~Server() override;
  // Starts listening; false with `error` set when a port cannot be taken.
  bool start(QString* error);
  int port() const;
  int httpPort() const;

  // Failed-login slowdown: the time until which a check of this account or
  // address waits, and the bookkeeping of outcomes.
  qint64 waitUntil(const QString& email, const QHostAddress& from) const;
  void loginFailed(const QString& email, const QHostAddress& from);
  void loginSucceeded(const QString& email, const QHostAddress& from);

  Store& store() { return store_; }
  Mailer& mailer() { return mailer_; }
  const Options& options() const { return options_; }

 private:
  void accept();
  void sessionEnded(Session* session);

  struct Failures {
    int count = 0;
    qint64 until = 0;  // ms since the epoch
  };
  void fail(Failures& f);

  Options options_;
  Store store_;
  Mailer mailer_;
  QTcpServer* tcp_ = nullptr;
  std::unique_ptr<QHttpServer> http_;
  int httpPort_ = 0;
  QHash<QString, Failures> byAccount_;
  QHash<QString, Failures> byAddress_;
  QHash<QString, int> perAddress_;
  int clients_ = 0;
  friend class Session;
};

}  // namespace service
