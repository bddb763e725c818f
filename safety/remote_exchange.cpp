/*
 * Carries one request to the remote backup service and brings its reply back as a file, announcing
 * the outcome through the finished signal. The request is first built whole on disk, then the
 * service's address is fetched over HTTP, a connection is made (TLS first, plain TCP as a
 * fallback), and the login, the offer, the data and the reply follow as packets. A single state
 * variable decides which packets mean something at each moment, and callbacks check it before they
 * act. One timer limits the waits for an answer, while a repeating ping watches the connection
 * once the login is accepted. Endings after the address lookup begins run through one closing
 * routine, which stops the timers and releases the socket.
 */
#include "remote_exchange.h"

#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include "datastore.h"
#include "http_get.h"
#include "settings.h"

namespace remote {

const char kNoInternet[] = "Nu aveti internet!";
const char kWaitTooLong[] = "Timp de asteptare prea mare!";
const char kNoAnswer[] = "Serverul nu raspunde!";
const char kTransferError[] = "Eroare la transmisie.";
const char kForcedStop[] = "Oprire fortata.";

namespace {

const QString kTlsKey = QStringLiteral("REMOTETLS");
const QString kCaKey = QStringLiteral("REMOTECA");

// Only a whole number above zero replaces the default: "1500" gives 1500, while an unset variable,
// "0", "-5" or "abc" gives the fallback.
int EnvMs(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok && value > 0 ? value : fallback;
}

// The setting holds host:port keys separated by spaces, so "a:1 b:2" knows a:1 and b:2. Whole
// entries are compared, hence a:1 does not match a:10.
bool KnownTls(const QString& key) {
  return core::ReadMachineSetting(kTlsKey).split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(key);
}

void RememberTls(const QString& key) {
  QStringList known = core::ReadMachineSetting(kTlsKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Returning early keeps the list free of duplicates and spares a write of the setting on each
  // later connection.
  if (known.contains(key)) return;
  known << key;
  core::WriteMachineSetting(kTlsKey, known.join(QLatin1Char(' ')));
}

}  // namespace

// Without the environment variables a wait lasts 60 seconds and pings go out every 30 seconds.
Timing DefaultTiming() {
  return {EnvMs("SALUBRITATE_REMOTE_WAIT_MS", 60000), EnvMs("SALUBRITATE_REMOTE_PING_MS", 30000)};
}

// Lower case makes "Host" and "host" the same entry. The port is part of the key, so two services
// on one machine are remembered separately.
QString TlsSettingKey(const QString& host, int port) { return host.toLower() + QStringLiteral(":%1").arg(port); }

Exchange::Exchange(QObject* parent) : QObject(parent), timing_(DefaultTiming()) {
  // The wait fires once per start, whereas the ping timer keeps repeating until it is stopped.
  wait_.setSingleShot(true);
  connect(&wait_, &QTimer::timeout, this, &Exchange::waitTimedOut);
  connect(&ping_, &QTimer::timeout, this, &Exchange::pingTick);
}

// Destroying a running exchange closes it silently: finished is not emitted. The files go too,
// except a reply that was already delivered successfully.
Exchange::~Exchange() {
  drop();
  dropFiles();
}

// Resets what the previous run left, writes the request file and moves on to the address lookup.
// The outcome arrives later through finished; error_ and replyPath_ are cleared here, so results
// of an earlier exchange must be taken before the next start.
void Exchange::start(const QStringList& lines, const QStringList& attachments, const QString& user,
                     const QString& room) {
  error_.clear();
  succeeded_ = false;
  user_ = user;
  room_ = room;
  triedPlain_ = certificateProblem_ = encrypted_ = false;
  replyPath_.clear();
  // 1. The request body, whole on disk before anything is sent.
  requestPath_ = core::NewTempFile(QStringLiteral("Comanda"), QStringLiteral(".cmd"));
  std::vector<Attachment> present;
  QStringList files;
  for (const QString& file : attachments) {
    QFileInfo info(file);
    // An attachment that is missing or is not a regular file is left out without failing the
    // exchange. The two lists grow together, because the head describes the attachments in the
    // order in which their bytes are appended below.
    if (!info.isFile()) continue;
    present.push_back({info.fileName(), info.size()});
    files << file;
  }
  bool written = false;
  if (!requestPath_.isEmpty()) {
    QFile out(requestPath_);
    if (out.open(QIODevice::WriteOnly)) {
      written = out.write(BodyHead(lines, present)) >= 0;
      for (const QString& file : files) {
        QFile in(file);
        if (!written || !in.open(QIODevice::ReadOnly)) {
          written = false;
          break;
        }
        // Copying in pieces of 1 MiB keeps memory use constant however large the archive is.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
          const qint64 got = in.read(buffer.data(), buffer.size());
          if (got < 0) written = false;
          if (got <= 0) break;
          if (out.write(buffer.constData(), got) != got) {
            written = false;
            break;
          }
        }
      }
      // The flush stands first so that it runs even after an earlier error, and its own failure,
      // such as a full disk, counts as well.
      written = out.flush() && written;
      requestSize_ = out.size();
    }
  }
  // The offer carries the size in 32 bits, so a body over 4294967295 bytes cannot be announced and
  // is turned down before any connection is made.
  if (!written || requestSize_ > 0xFFFFFFFFLL) {
    state_ = State::Ended;
    dropFiles();
    error_ = QString::fromLatin1(kTransferError);
    // Emitted from the event loop, so the caller gets back from start before its finished handler
    // runs.
    QTimer::singleShot(0, this, [this] { emit finished(false); });
    return;
  }
  fetchAddress();
}

void Exchange::fetchAddress() {
  // 2. The service's address, read afresh from the web server every time.
  state_ = State::Address;
  emit progressText(QStringLiteral("Verific conexiunea..."));
  addressPath_ = core::NewTempFile(QStringLiteral("Down"), QStringLiteral(".txt"));
  HttpGetToFileAsync(WebServerUrl() + QStringLiteral("/demo/BackUpS/adr.txt"), addressPath_, this, [this](int code) {
    QByteArray body;
    if (code == 0) {
      QFile file(addressPath_);
      if (file.open(QIODevice::ReadOnly)) body = file.read(4096);
    }
    QFile::remove(addressPath_);
    addressPath_.clear();
    // The exchange may have been stopped while the download ran; its outcome has then been
    // reported already and this late answer must not revive it. The temporary file is removed
    // before this check so that it goes in both cases.
    if (state_ != State::Address) return;
    const std::optional<ServiceAddress> address = code == 0 ? ParseServiceAddress(body) : std::nullopt;
    // A failed download and an answer that cannot be parsed as an address end with the same text.
    if (!address) return fail(QString::fromLatin1(kNoInternet));
    host_ = address->host;
    port_ = address->port;
    // A service once seen inside TLS is never spoken to in the clear again.
    connectTo(true);
  });
}

// Runs once for TLS and possibly a second time for plain TCP, each time with a new socket and a
// fresh wait. With the default timing the two attempts together can therefore take up to about 120
// seconds.
void Exchange::connectTo(bool tls) {
  // 3. Connect and wait for the login to be accepted.
  state_ = State::Connecting;
  emit progressText(QStringLiteral("Conectare Server..."));
  // Bytes left from an earlier connection would otherwise be parsed as the start of a packet on
  // the new one.
  reader_ = PacketReader();
  pingOutstanding_ = false;
  if (socket_) {
    // Disconnecting the signals before the abort keeps the old socket from reporting its own end
    // as a failure of the new attempt.
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
  }
  QTcpSocket* socket = nullptr;
  if (tls) {
    auto* ssl = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = core::ReadMachineSetting(kCaKey).trimmed();
    if (!caFile.isEmpty()) {
      // An office's own service: its certificate (or its authority) from a file.
      QList<QSslCertificate> cas = config.caCertificates();
      // Added to the default authorities, not put in their place, so publicly certified services
      // still verify.
      cas << QSslCertificate::fromPath(caFile, QSsl::Pem);
      config.setCaCertificates(cas);
    }
    ssl->setSslConfiguration(config);
    // The errors are only noted, not ignored, so Qt still ends the handshake. The flag then keeps
    // the exchange from falling back to plain TCP after a certificate problem.
    connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>&) { certificateProblem_ = true; });
    connect(ssl, &QSslSocket::encrypted, this, [this] {
      encrypted_ = true;
      RememberTls(TlsSettingKey(host_, port_));
    });
    socket = ssl;
  } else {
    socket = new QTcpSocket(this);
  }
  // Limits what Qt holds in memory for unread input to 256 KiB; beyond that the sender is slowed
  // by TCP itself.
  socket->setReadBufferSize(256 * 1024);
  socket_ = socket;
  connect(socket, &QTcpSocket::readyRead, this, &Exchange::readable);
  // A handshake that failed without a word about the certificate is a
  // service that does not speak TLS; one that is known to is not retried.
  auto lost = [this, tls, socket](bool refused) {
    // One failure can raise both errorOccurred and disconnected, and a replaced socket may still
    // have a signal under way. Only the current socket may decide the outcome.
    if (socket != socket_) return;
    // Plain TCP is tried at most once per exchange, and only while the TLS handshake has not
    // completed. A refused connection or an unknown host is excluded because a second attempt
    // would meet the same obstacle.
    if (tls && state_ == State::Connecting && !encrypted_ && !certificateProblem_ && !triedPlain_ && !refused &&
        !KnownTls(TlsSettingKey(host_, port_))) {
      triedPlain_ = true;
      socket->disconnect(this);
      // Deferred because connectTo aborts and discards the very socket whose signal is being
      // handled here. The state is checked again since a stop or a timeout may come in between.
      QTimer::singleShot(0, this, [this] {
        if (state_ == State::Connecting) connectTo(false);
      });
      return;
    }
    connectionEnded();
  };
  connect(socket, &QTcpSocket::disconnected, this, [lost] { lost(false); });
  connect(socket, &QTcpSocket::errorOccurred, this, [lost](QAbstractSocket::SocketError error) {
    lost(error == QAbstractSocket::ConnectionRefusedError || error == QAbstractSocket::HostNotFoundError);
  });
  // One wait covers the connection, the handshake and the login; it is stopped only when the login
  // is accepted.
  wait_.start(timing_.waitMs);
  if (tls)
    static_cast<QSslSocket*>(socket)->connectToHostEncrypted(host_, static_cast<quint16>(port_));
  else
    socket->connectToHost(host_, static_cast<quint16>(port_));
}

// Closes the connection without its signals: the caller names the outcome.
void Exchange::drop() {
  // The socket object is kept after the abort; finish or the next connectTo discards it.
  if (!socket_) return;
  socket_->disconnect(this);
  socket_->abort();
}

void Exchange::send(uint32_t kind, const QByteArray& payload) {
  if (socket_) socket_->write(EncodePacket(kind, payload));
}

// TCP does not keep packet borders, so the bytes are fed to the reader, which yields a packet only
// when it is complete. Both loops ask again whether the exchange is running, because handling a
// packet can end it and release the socket.
void Exchange::readable() {
  while (socket_ && running() && socket_->bytesAvailable() > 0) {
    reader_.feed(socket_->read(128 * 1024));
    while (running()) {
      std::optional<Packet> p = reader_.next();
      if (!p) break;
      handle(*p);
    }
    if (reader_.failed() && running()) {
      drop();
      return fail(state_ == State::Connecting ? QString::fromLatin1(kNoAnswer) : QString::fromLatin1(kTransferError));
    }
  }
}

// Pings and closing notices are dealt with first, whatever the state. Other packets count only in
// the state that expects them and are otherwise ignored.
void Exchange::handle(const Packet& p) {
  switch (p.kind) {
    case kPing:
      return send(kPong);
    case kPong:
      pingOutstanding_ = false;
      return;
    case kStopReceiving:
    case kStopSending:
    case kDisconnected1:
    case kDisconnected2:
    case kKicked:
    case kNameInUse:
    case kNotLetIn:
      // Closing first silences the socket's own disconnected signal, so the end is reported once.
      // connectionEnded then judges it by the state: after a complete reply even such a notice
      // means success.
      drop();
      return connectionEnded();
    default:
      break;
  }
  switch (state_) {
    case State::Connecting:
      if (p.kind == kLoginRequest) {
        send(kLogin, EncodeLoginString(user_) + EncodeLoginString(room_));
      } else if (p.kind == kLoginAccepted) {
        wait_.stop();
        state_ = State::Accepted;
        pingOutstanding_ = false;
        ping_.start(timing_.pingMs);
        // 4. Offer the request.
        emit progressText(QStringLiteral("Transmit comanda..."));
        emit progressRange(requestSize_);
        emit progressValue(0);
        requestFile_ = std::make_unique<QFile>(requestPath_);
        if (!requestFile_->open(QIODevice::ReadOnly)) return fail(QString::fromLatin1(kTransferError));
        sent_ = 0;
        state_ = State::Sending;
        // EncodeOffer returns a packet with its header, while send puts a header on whatever it is
        // given; the first kHeaderSize bytes are cut off to avoid sending two.
        send(kOffer, EncodeOffer(static_cast<uint32_t>(requestSize_), QByteArrayLiteral("\"trimit\"")).mid(kHeaderSize));
      }
      return;
    case State::Sending:
      // The service sets the pace: each accept or request for more releases one piece of the file.
      if (p.kind == kAccepted || p.kind == kNeedMore) return sendNextData();
      if (p.kind == kReceived) {
        // 5. The service has the request: wait for its reply.
        requestFile_.reset();
        QFile::remove(requestPath_);
        requestPath_.clear();
        state_ = State::Sent;
        emit progressText(QStringLiteral("Astept raspuns..."));
        // The wait was off during the upload, where only the pings watched the connection; it
        // starts again for the time the service needs to prepare its reply.
        wait_.start(timing_.waitMs);
        return;
      }
      if (p.kind == kRefused) {
        drop();
        return fail(QString::fromLatin1(kTransferError));
      }
      return;
    case State::Sent:
      if (p.kind == kOffer) {
        // 6. The reply: checked before a byte of it is taken.
        const std::optional<uint32_t> size = OfferSize(p.payload);
        // The announced size is tested before a file is created, so an empty or oversized reply
        // costs no disk space.
        if (!size || *size == 0 || *size > kMaxReply) {
          send(kRefused);
          drop();
          return fail(QString::fromLatin1(kTransferError));
        }
        wait_.stop();
        offered_ = *size;
        got_ = 0;
        replyPath_ = core::NewTempFile(QStringLiteral("Primit"), QStringLiteral(".cmd"));
        replyFile_ = std::make_unique<QFile>(replyPath_);
        if (replyPath_.isEmpty() || !replyFile_->open(QIODevice::WriteOnly)) {
          drop();
          return fail(QString::fromLatin1(kTransferError));
        }
        state_ = State::Receiving;
        emit progressText(QStringLiteral("Primesc raspunsul..."));
        emit progressRange(offered_);
        emit progressValue(0);
        send(kAccepted);  // asks for the first packet
        asked_ = 1;
        // asked_ counts the data packets requested but not yet received, starting with the one
        // asked for by the accept. Asking for several ahead avoids a full round trip for each
        // packet.
        for (int n = AsksDue(0, offered_, asked_); n > 0; --n, ++asked_) send(kNeedMore);
      }
      return;
    case State::Receiving:
      if (p.kind == kData) {
        // Data beyond the announced size ends the transfer, so the file cannot grow past offered_.
        // For an offer of 1000 bytes with 900 received, a packet of 101 bytes fails and one of 100
        // completes the reply.
        if (got_ + p.payload.size() > offered_ || replyFile_->write(p.payload) != p.payload.size()) {
          drop();
          return fail(QString::fromLatin1(kTransferError));
        }
        got_ += p.payload.size();
        emit progressValue(got_);
        if (got_ < offered_) {
          // The packet just received settles one request; the floor of zero covers data that
          // arrived without being asked for.
          asked_ = qMax(0, asked_ - 1);
          for (int n = AsksDue(got_, offered_, asked_); n > 0; --n, ++asked_) send(kNeedMore);
          return;
        }
        // The flush result is taken before the file is closed, so a write error that appears late
        // still fails the exchange and the service is not told that the reply arrived.
        const bool flushed = replyFile_->flush();
        replyFile_.reset();
        if (!flushed) return fail(QString::fromLatin1(kTransferError));
        state_ = State::Received;
        send(kReceived);
        // 7. The service closes the connection now.
        wait_.start(timing_.waitMs);
      }
      return;
    default:
      return;
  }
}

// Sends at most kMaxData bytes per call and ignores requests that come after the whole file has
// gone out. An empty read before that point means the file could not be read to its announced
// size.
void Exchange::sendNextData() {
  if (!requestFile_ || sent_ >= requestSize_) return;
  const QByteArray chunk = requestFile_->read(kMaxData);
  if (chunk.isEmpty()) {
    drop();
    return fail(QString::fromLatin1(kTransferError));
  }
  sent_ += chunk.size();
  send(kData, chunk);
  emit progressValue(sent_);
}

bool Exchange::streaming() const { return state_ == State::Sending || state_ == State::Receiving; }

// Once the reply is complete only the closing by the service is missing, so a timeout there still
// counts as success. Before that, the text depends on whether the login had been accepted.
void Exchange::waitTimedOut() {
  if (!running()) return;
  drop();
  if (state_ == State::Received) return finish(true);
  if (state_ == State::Connecting) return fail(QString::fromLatin1(kWaitTooLong));
  fail(QString::fromLatin1(kNoAnswer));
}

// Each tick expects the previous ping to have been answered. At 30 seconds, a service that falls
// silent just after a pong gets a ping at the next tick and is given up one tick later, so within
// about 60 seconds.
void Exchange::pingTick() {
  if (!running()) return;
  if (pingOutstanding_) {
    // A silent service: the transfer counts as failed, and the connection
    // is closed here rather than left open with nobody on the other side.
    drop();
    if (state_ == State::Received) return finish(true);
    return fail(QString::fromLatin1(kTransferError));
  }
  pingOutstanding_ = true;
  send(kPing);
}

void Exchange::connectionEnded() {
  if (!running()) return;
  if (state_ == State::Received) return finish(true);
  // No connection exists yet while the address is being fetched; the download's callback decides
  // that step.
  if (state_ == State::Address) return;
  if (state_ == State::Connecting) return fail(QString::fromLatin1(kNoAnswer));
  if (streaming()) return fail(QString::fromLatin1(kTransferError));
  fail(QString::fromLatin1(kNoAnswer));
}

// Ends a running exchange as a failure, with finished emitted before this returns. A stop before
// the login is accepted gives the same text as a connection timeout.
void Exchange::stop() {
  if (!running()) return;
  drop();
  fail(state_ == State::Address || state_ == State::Connecting ? QString::fromLatin1(kWaitTooLong)
                                                                : QString::fromLatin1(kForcedStop));
}

// Deletes both the request and a partial reply, and clears the reply path so that no one opens a
// file that is gone. The path must be cleared after dropFiles, which needs it to find the file.
void Exchange::fail(const QString& text) {
  error_ = text;
  dropFiles();
  replyPath_.clear();
  finish(false);
}

// The state is set to Ended and the socket released before finished is emitted, so a handler finds
// the exchange already at rest. The socket goes through deleteLater because this often runs inside
// one of its own signals.
void Exchange::finish(bool ok) {
  succeeded_ = ok;
  wait_.stop();
  ping_.stop();
  state_ = State::Ended;
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  if (ok) {
    requestFile_.reset();
    if (!requestPath_.isEmpty()) QFile::remove(requestPath_);
    requestPath_.clear();
  }
  emit finished(ok);
}

// The files are closed before they are removed, since Windows does not delete a file that is still
// open this way.
void Exchange::dropFiles() {
  requestFile_.reset();
  replyFile_.reset();
  if (!requestPath_.isEmpty()) QFile::remove(requestPath_);
  // A reply that arrived whole belongs to its reader from then on.
  if (!replyPath_.isEmpty() && !succeeded_) QFile::remove(replyPath_);
  requestPath_.clear();
}

}  // namespace remote
