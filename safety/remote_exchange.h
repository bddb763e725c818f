#pragma once
// One exchange with the remote backup service: fetch its address from the web
// server, connect (inside TLS when the service speaks it), log in, send the
// request body as one stream, receive the reply body as one stream. A state
// machine driven by the event loop: the caller starts it and gets finished();
// nothing here waits in a loop of its own, so a window stays responsive and
// can stop it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "packet_framing.h"

class QFile;
class QTcpSocket;
class QSslSocket;

namespace remote {

// The texts of the ways an exchange fails.
extern const char kNoInternet[];       // "Nu aveti internet!"
extern const char kWaitTooLong[];      // "Timp de asteptare prea mare!"
extern const char kNoAnswer[];         // "Serverul nu raspunde!"
extern const char kTransferError[];    // "Eroare la transmisie."
extern const char kForcedStop[];       // "Oprire fortata."

struct Timing {
  int waitMs = 60000;  // for the login, and for the reply after the upload
  int pingMs = 30000;
};
// 60 s and 30 s, or SALUBRITATE_REMOTE_WAIT_MS / SALUBRITATE_REMOTE_PING_MS
// (tests and demonstrations shorten them).
Timing DefaultTiming();

// The largest reply the client accepts (a copy of a large data directory
// fits many times over).
constexpr qint64 kMaxReply = 3LL << 30;

class Exchange : public QObject {
  Q_OBJECT
 public:
  enum class State { Idle, Address, Connecting, Accepted, Sending, Sent, Receiving, Received, Ended };

  explicit Exchange(QObject* parent = nullptr);
  ~Exchange() override;

  // Writes the request body (lines, an "#ATTACH" line for each file of
  // `attachments` that exists, "/END", their bytes) and starts. `user` and
  // `room` are the two login strings.
  void start(const QStringList& lines, const QStringList& attachments, const QString& user, const QString& room);
  // The window was closed: ends the exchange at once.
  void stop();

  State state() const { return state_; }
  bool running() const { return state_ != State::Idle && state_ != State::Ended; }
  QString error() const { return error_; }
  // The reply body's file after a success (the reader deletes it).
  QString replyFile() const { return replyPath_; }
  // Whether the last connection ran inside TLS.
  bool encrypted() const { return encrypted_; }

  void setTiming(Timing t) { timing_ = t; }

 signals:
  void progressText(const QString& text);
  void progressRange(qint64 maximum);
  void progressValue(qint64 value);
  void finished(bool ok);

 private:
  void fetchAddress();
  void connectTo(bool tls);
  void readable();
  void handle(const Packet& p);
  void sendNextData();
  void waitTimedOut();
  void pingTick();
  void connectionEnded();
  void fail(const QString& text);
  void finish(bool ok);
  void dropFiles();
  void send(uint32_t kind, const QByteArray& payload = {});
  void drop();
  bool streaming() const;

  State state_ = State::Idle;
  Timing timing_;
  QString user_, room_;
  QString host_;
  int port_ = kDefaultPort;
  bool triedPlain_ = false;
  bool certificateProblem_ = false;
  bool encrypted_ = false;
  bool succeeded_ = false;
  QString requestPath_, replyPath_, addressPath_;
  std::unique_ptr<QFile> requestFile_, replyFile_;
  qint64 sent_ = 0, requestSize_ = 0, offered_ = 0, got_ = 0;
  QPointer<QTcpSocket> socket_;
  PacketReader reader_;
  QTimer wait_, ping_;
  bool pingOutstanding_ = false;
  int asked_ = 0;  // data packets asked for and not yet arrived
  QString error_;
};

// The machine setting that remembers that a service (host:port) speaks TLS.
QString TlsSettingKey(const QString& host, int port);

}  // namespace remote
