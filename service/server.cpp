/*
 * Runs the backup exchange over TCP or TLS and, if a port is given, two small HTTP endpoints.
 * Server accepts connections within its limits and hands each to a Session, which owns the socket
 * and moves through fixed states: login, offer, data in, processing, offer back, data out. The
 * client's whole request arrives first; the password is checked only then, in process(), and one
 * reply stream goes back. Failed login delays are kept in Server, so they hold across sessions.
 * Session code runs on the event loop, and only the copying and checking of an archive goes to a
 * worker thread.
 */
#include "server.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

#include "dbf.h"
#include "packet_framing.h"
#include "stoppoint.h"

namespace service {

namespace {

// A reply or request head is small; everything past this in an oversized
// stream is read and dropped.
constexpr qint64 kHeadKeep = 1 << 20;
// Bytes the service will hold queued for one client before it gives up on it.
constexpr qint64 kMaxQueued = 1 << 20;
// Counted per clock second: the 21st ping within the same second ends the session.
constexpr int kMaxPingsPerSecond = 20;

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A check of shape, not a full parse: "a@b" passes, "@b" and "a@" do not. Blanks and control
// characters are refused, which keeps line breaks out of an address later given to the mailer.
bool PlausibleEmail(const QString& email) {
  if (email.size() < 3 || email.size() > 100) return false;
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  if (at <= 0 || at == email.size() - 1) return false;
  for (QChar c : email)
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

// Copies the attachment out of the request file into its own file and checks
// it is a whole archive. Runs on a worker thread.
bool CopyAndCheck(const QString& request, qint64 offset, qint64 size, const QString& part,
                  std::shared_ptr<std::atomic<bool>> cancelled) {
  {
    // The inner block closes both files before IsWholeArchive() opens the part by its name.
    QFile in(request);
    QFile out(part);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(offset) || !out.open(QIODevice::WriteOnly)) return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 left = size;
    while (left > 0) {
      // Looked at once per MiB, so a session that ends stops the worker soon.
      if (*cancelled) return false;
      const qint64 got = in.read(buffer.data(), qMin<qint64>(left, buffer.size()));
      // A read of 0 bytes while some are still due means the request is shorter than its stated
      // sizes, and the copy fails.
      if (got <= 0 || out.write(buffer.constData(), got) != got) return false;
      left -= got;
    }
    // QFile buffers its writes, so a full disk may show only here; the closing destructor reports
    // nothing.
    if (!out.flush()) return false;
  }
  return !*cancelled && IsWholeArchive(part);
}

}  // namespace

// One client connection. The server is its QObject parent, and it reports its end there once,
// either through end() or after the final receipt in handle().
class Session : public QObject {
 public:
  Session(QTcpSocket* socket, Server* server, bool tls) : QObject(server), socket_(socket), server_(server) {
    socket_->setParent(this);
    // With a limit on unread bytes, TCP slows a fast sender down instead of letting its data pile
    // up in memory.
    socket_->setReadBufferSize(256 * 1024);
    peer_ = socket_->peerAddress();
    idle_.setSingleShot(true);
    idle_.setInterval(server_->options().idleMs);
    connect(&idle_, &QTimer::timeout, this, [this] { end(); });
    connect(socket_, &QTcpSocket::readyRead, this, &Session::readable);
    connect(socket_, &QTcpSocket::disconnected, this, &Session::end);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { end(); });
    idle_.start();
    // The service speaks first. A TLS socket still in its handshake gets the login request once it
    // is encrypted, other sockets get it at once.
    auto* ssl = qobject_cast<QSslSocket*>(socket_);
    if (tls && ssl && !ssl->isEncrypted())
      connect(ssl, &QSslSocket::encrypted, this, [this] { send(remote::kLoginRequest); });
    else
      send(remote::kLoginRequest);
  }

  // Also reached when the server is destroyed with sessions still open; end() has not run then, so
  // the worker is cancelled and the files are removed here.
  ~Session() override {
    if (cancelled_) *cancelled_ = true;
    dropFiles();
  }

  // Remembered from the constructor, because the socket no longer knows its peer once it is
  // disconnected and sessionEnded() still needs it.
  const QHostAddress& peer() const { return peer_; }

 private:
  // Each state accepts only its own packet kinds, besides ping and pong; anything else ends the
  // session. In Processing no other packet is accepted at all. Nothing leaves Ended.
  enum class State { Login, Offer, Receiving, Processing, Offering, Sending, Done, Ended };

  // May itself end the session when the client does not read and over 1 MiB is queued, so the
  // state can be Ended on return.
  void send(uint32_t kind, const QByteArray& payload = {}) {
    if (state_ == State::Ended) return;
    socket_->write(remote::EncodePacket(kind, payload));
    if (socket_->bytesToWrite() > kMaxQueued) end();
  }

  // The state is set before anything else because abort() signals the disconnect at once and so
  // calls end() again; without the guard the server would count this session out twice. abort()
  // also throws away bytes not yet sent.
  void end() {
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    idle_.stop();
    if (cancelled_) *cancelled_ = true;
    dropFiles();
    socket_->abort();
    server_->sessionEnded(this);
  }

  // Can run more than once, since the paths are cleared. The reply file is closed first because it
  // may be the temporary file about to be removed.
  void dropFiles() {
    if (requestFile_.isOpen()) requestFile_.close();
    if (!requestPath_.isEmpty()) QFile::remove(requestPath_);
    requestPath_.clear();
    replyFile_.close();
    if (!replyTemp_.isEmpty()) QFile::remove(replyTemp_);
    replyTemp_.clear();
  }

  // Takes the socket empty in pieces of 64 KiB; one piece may hold several packets or part of one.
  // Handling a packet can end the session, so both loops look at the state again.
  void readable() {
    while (state_ != State::Ended && socket_->bytesAvailable() > 0) {
      reader_.feed(socket_->read(64 * 1024));
      while (state_ != State::Ended) {
        std::optional<remote::Packet> packet = reader_.next();
        if (!packet) break;
        // While a request is processed the client is waiting for the service, so the idle timer
        // stays stopped and even a ping does not start it.
        if (state_ != State::Processing) idle_.start();
        handle(*packet);
      }
      if (reader_.failed()) end();
    }
  }

  // Pings are answered in any state before Ended, then the packet is judged by the current state.
  void handle(const remote::Packet& p) {
    if (p.kind == remote::kPing) {
      const qint64 second = NowMs() / 1000;
      if (second != pingSecond_) {
        pingSecond_ = second;
        pings_ = 0;
      }
      if (++pings_ > kMaxPingsPerSecond) return end();
      return send(remote::kPong);
    }
    if (p.kind == remote::kPong) return;
    switch (state_) {
      case State::Login:
        if (p.kind != remote::kLogin) return end();
        return login(p.payload);
      case State::Offer:
        if (p.kind != remote::kOffer) return end();
        return offered(p.payload);
      case State::Receiving:
        if (p.kind != remote::kData) return end();
        return received(p.payload);
      case State::Offering:
        // Accepting the offer counts as the first request for data; each kNeedMore after it asks
        // for one more packet.
        if (p.kind == remote::kAccepted) {
          state_ = State::Sending;
          return sendNext();
        }
        return end();
      case State::Sending:
        if (p.kind == remote::kNeedMore) return sendNext();
        return end();
      case State::Done:
        // The orderly end. It does not go through end(), whose abort() would cut the connection;
        // disconnectFromHost() sends what is queued first. The state is set before that, so the
        // disconnect signal finds nothing left to do.
        if (p.kind == remote::kReceived) {
          state_ = State::Ended;
          idle_.stop();
          dropFiles();
          socket_->disconnectFromHost();
          server_->sessionEnded(this);
          return;
        }
        return end();
      default:
        return end();
    }
  }

  void login(const QByteArray& payload) {
    const std::optional<QStringList> strings = remote::DecodeLoginStrings(payload, 1024);
    if (!strings || !(*strings)[0].startsWith(QLatin1String("088")) ||
        !PlausibleEmail((*strings)[0].mid(3).trimmed())) {
      send(remote::kNotLetIn);
      // end() drops queued bytes, so the refusal is pushed out first.
      socket_->flush();
      return end();
    }
    email_ = (*strings)[0].mid(3).trimmed();
    password_ = remote::RoomPassword((*strings)[1]);
    state_ = State::Offer;
    send(remote::kLoginAccepted);
    socket_->flush();
    core::StopPoint("service.after-login");
  }

  // The offer gives the exact length of the request stream; received() holds the client to it. A
  // length of 0 is refused.
  void offered(const QByteArray& payload) {
    const std::optional<uint32_t> size = remote::OfferSize(payload);
    if (!size || *size == 0) {
      send(remote::kRefused);
      return end();
    }
    offeredSize_ = *size;
    gotSize_ = 0;
    // Larger than any copy may be: read it, keep its head, answer with the limit.
    oversized_ = static_cast<qint64>(*size) > server_->options().maxCopyBytes + kHeadKeep;
    // The limit has 1 MiB to spare for the lines around the copy: with 2048 MiB allowed, a stream
    // counts as oversized above 2148532224 bytes. putFile() then holds the copy itself to the
    // exact limit. An oversized stream never gets a request file.
    if (!oversized_) {
      requestPath_ = server_->store().tmpDir() + QStringLiteral("/") +
                     QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".req");
      requestFile_.setFileName(requestPath_);
      if (!requestFile_.open(QIODevice::WriteOnly)) {
        send(remote::kRefused);
        return end();
      }
    }
    state_ = State::Receiving;
    send(remote::kAccepted);  // asks for the first packet
    // kAccepted above already asked for one packet, so counting starts at 1. The loop then asks
    // for as many more as AsksDue() finds due.
    asked_ = 1;
    for (int n = remote::AsksDue(0, offeredSize_, asked_); n > 0; --n, ++asked_) send(remote::kNeedMore);
  }

  void received(const QByteArray& data) {
    // An empty packet would bring no progress, and one past the offered length breaks the offer;
    // both end the session.
    if (data.isEmpty() || gotSize_ + data.size() > offeredSize_) return end();
    if (oversized_) {
      if (head_.size() < kHeadKeep) head_.append(data.left(kHeadKeep - head_.size()));
    } else if (requestFile_.write(data) != data.size()) {
      return end();
    }
    gotSize_ += data.size();
    core::StopPoint("service.data-in");
    if (gotSize_ < offeredSize_) {
      // One packet has arrived, so one fewer is awaited. The floor of 0 covers a client that sends
      // without being asked.
      asked_ = qMax(0, asked_ - 1);
      for (int n = remote::AsksDue(gotSize_, offeredSize_, asked_); n > 0; --n, ++asked_) send(remote::kNeedMore);
      return;
    }
    if (requestFile_.isOpen()) requestFile_.close();
    // Confirms that the stream arrived, before anything in it is judged.
    send(remote::kReceived);
    socket_->flush();
    core::StopPoint("service.before-reply");
    state_ = State::Processing;
    idle_.stop();
    // Earlier failed logins for this account or address are paid for here, before the password is
    // looked at. The timer belongs to this session, so it does not fire after the session is
    // deleted.
    const qint64 wait = server_->waitUntil(email_, peer_) - NowMs();
    if (wait > 0)
      QTimer::singleShot(wait, this, [this] { process(); });
    else
      process();
  }

  // Checks the login, then runs the request's lines in order and gathers their answers for one
  // reply. /PUT_FILE, /GET_STOC and a /GET_FILE that finds its copy send the reply themselves, so
  // lines after them are not run.
  void process() {
    // The session may have ended during the login delay without being deleted yet.
    if (state_ != State::Processing) return;
    QStringList lines;
    if (oversized_) {
      lines << QStringLiteral("/MSG_DLG Salvarea depaseste marimea admisa pe server (%1 MB).")
                   .arg(server_->options().maxCopyBytes >> 20);
      return reply(lines);
    }
    QFile file(requestPath_);
    std::optional<remote::Body> body;
    if (file.open(QIODevice::ReadOnly)) body = remote::ReadBody(file, false);
    file.close();
    if (!body) return reply({QStringLiteral("/MSG_DLG Cererea nu a putut fi citita.")});

    Store& store = server_->store();
    std::optional<Account> account = store.find(email_);
    // A request made only of /EMAIL_PASS lines is answered before the password check, as someone
    // who forgot the password cannot pass it. An empty request does not count as one.
    bool onlyMailPass = !body->lines.empty();
    for (const remote::Body::Line& l : body->lines)
      if (l.key != QLatin1String("/EMAIL_PASS")) onlyMailPass = false;
    if (onlyMailPass) return reply(mailPassword(account));

    if (!account) {
      // An unknown address with a password opens a new account, so without one there is nothing to
      // create.
      if (password_.isEmpty()) return reply({QStringLiteral("/PASS NO")});
      Account a;
      a.email = email_;
      a.hash = HashPassword(password_);
      a.code = RandomCode();
      a.created = QDateTime::currentDateTime();
      store.save(a);
      server_->mailer().send(a.email, QStringLiteral("Cod de verificare"),
                             QStringLiteral("Codul de verificare al contului dvs. este: %1\r\n").arg(a.code));
      // The lines of this same request go on with the new account.
      account = a;
      lines << QStringLiteral("/MSG_DLG Contul a fost creat. V-am trimis pe e-mail un cod de verificare.");
    } else if (VerifyPassword(account->oneTimeHash, password_)) {
      // The password sent by e-mail becomes the password once it is used.
      account->hash = account->oneTimeHash;
      account->oneTimeHash.clear();
      store.save(*account);
    } else if (!VerifyPassword(account->hash, password_)) {
      // Both the account and the address are charged, which delays the next request from either.
      server_->loginFailed(email_, peer_);
      return reply({QStringLiteral("/PASS NO")});
    }
    server_->loginSucceeded(email_, peer_);

    for (const remote::Body::Line& l : body->lines) {
      if (l.key == QLatin1String("/CHECKCOD")) {
        // The code works once: it is cleared as soon as it confirms the account.
        if (!account->confirmed && !account->code.isEmpty() && l.argument == account->code) {
          account->confirmed = true;
          account->code.clear();
          store.save(*account);
        } else if (!account->confirmed) {
          // A wrong code counts like a failed login, so the next try has to wait.
          server_->loginFailed(email_, peer_);
        }
      } else if (l.key == QLatin1String("/INFO")) {
        lines << QStringLiteral("/CODCONF ") + (account->confirmed ? QStringLiteral("DA") : QStringLiteral("NO"));
        lines << QStringLiteral("/DATAIN ") + account->created.toString(QStringLiteral("dd.MM.yyyy"));
      } else if (!account->confirmed) {
        // Stands after /CHECKCOD and /INFO, which an unconfirmed account may use. As the lines run
        // in order, a right /CHECKCOD lets later lines of the same request through.
        lines << QStringLiteral("/CODCONF NO")
              << QStringLiteral("/MSG_DLG Confirmati intai adresa de e-mail cu codul primit.");
        // Leaves only the loop; the answers gathered so far are still sent.
        break;
      } else if (l.key == QLatin1String("/SET_PASS")) {
        if (l.argument.isEmpty() || l.argument.size() > 40) {
          lines << QStringLiteral("/MSG_DLG Parola noua trebuie sa aiba intre 1 si 40 de caractere.");
        } else {
          account->hash = HashPassword(l.argument);
          // A password sent by e-mail and not yet used stops working once a new one is chosen.
          account->oneTimeHash.clear();
          store.save(*account);
          lines << QStringLiteral("/MSG_DLG Parola a fost schimbata.");
        }
      } else if (l.key == QLatin1String("/PUT_FILE")) {
        return putFile(*body, l.argument, lines);
      } else if (l.key == QLatin1String("/GET_STOC")) {
        return stockList(lines);
      } else if (l.key == QLatin1String("/GET_FILE")) {
        bool ok = false;
        const qint64 id = l.argument.toLongLong(&ok);
        // The lookup takes the address of the login, so an id is searched among this account's
        // copies only.
        const QString path = ok ? store.copyFile(email_, id) : QString();
        if (!ok || !QFile::exists(path)) {
          lines << QStringLiteral("/MSG_DLG Salvarea ceruta nu exista pe server.");
        } else {
          // The stored copy is sent straight from its place, under its id as the name. replyTemp_
          // stays empty, so dropFiles() does not delete it.
          return reply(lines, QString::number(id), path);
        }
      } else if (l.key == QLatin1String("/DEL")) {
        bool ok = false;
        const qint64 id = l.argument.toLongLong(&ok);
        lines << (ok && store.removeCopy(email_, id) ? QStringLiteral("/MSG_DLG Salvarea a fost stearsa.")
                                                     : QStringLiteral("/MSG_DLG Salvarea ceruta nu exista pe server."));
      }
    }
    reply(lines);
  }

  // Gives the same answer whether or not the account exists, so the reply does not show which
  // addresses are registered.
  QStringList mailPassword(std::optional<Account>& account) {
    const QString answer = QStringLiteral("/MSG_DLG Daca adresa are cont, v-am trimis pe e-mail o parola noua.");
    if (!account) return {answer};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // At most one mail a minute: a request 59 seconds after the last mail gets the usual answer
    // but sends nothing.
    if (now - account->lastPasswordMail < 60) return {answer};
    const QString fresh = RandomPassword();
    // Only the one-time hash changes, so the old password still works until the mailed one is
    // used. A second mail replaces the password of the first.
    account->oneTimeHash = HashPassword(fresh);
    account->lastPasswordMail = now;
    server_->store().save(*account);
    server_->mailer().send(account->email, QStringLiteral("Parola noua"),
                           QStringLiteral("Parola noua a contului dvs. este: %1\r\n"
                                          "Parola veche ramane valabila pana folositi parola noua.\r\n")
                               .arg(fresh));
    return {answer};
  }

  // Makes the cheap checks here, then leaves copying and testing to a worker; the reply follows
  // from the watcher's finished signal.
  void putFile(const remote::Body& body, QString remark, QStringList lines) {
    const Options& o = server_->options();
    const auto srv = std::find_if(body.attachments.begin(), body.attachments.end(),
                                  [](const remote::Attachment& a) { return a.name == QLatin1String("Srv"); });
    if (srv == body.attachments.end()) return reply(lines << QStringLiteral("/MSG_DLG Lipseste salvarea."));
    if (srv->size > o.maxCopyBytes)
      return reply(lines << QStringLiteral("/MSG_DLG Salvarea depaseste marimea admisa pe server (%1 MB).")
                                .arg(o.maxCopyBytes >> 20));
    if (static_cast<int>(server_->store().copies(email_).size()) >= o.maxCopies)
      return reply(lines << QStringLiteral("/MSG_DLG Aveti deja %1 salvari pe server. Stergeti o salvare veche.")
                                .arg(o.maxCopies));
    // Attachments lie one after another in the request. With a start of 100 and two of 20 and 30
    // bytes before "Srv", the copy begins at 150.
    qint64 offset = body.attachmentsStart;
    for (auto it = body.attachments.begin(); it != srv; ++it) offset += it->size;
    if (remark.isEmpty()) remark = QStringLiteral("***");
    const QString part = requestPath_ + QStringLiteral(".part");
    // Borrowed so that dropFiles() also removes the part file if the session ends during the
    // check.
    replyTemp_ = part;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    // A child of the session: if the session is deleted, the watcher goes with it and the function
    // below does not run.
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, part, remark, lines]() mutable {
      watcher->deleteLater();
      // The session may have ended while the worker ran and be waiting for its deletion.
      if (state_ != State::Processing) return;
      if (!watcher->result()) {
        QFile::remove(part);
        return reply(lines << QStringLiteral("/MSG_DLG Salvarea primita este deteriorata; nu a fost pastrata."));
      }
      try {
        // The remark is cut to 120 characters, the width of the OBS column in stockList().
        server_->store().addCopy(email_, part, remark.left(120));
        lines << QStringLiteral("/MSG_DLG Salvarea a fost pastrata pe server.");
      } catch (const std::exception&) {
        QFile::remove(part);
        lines << QStringLiteral("/MSG_DLG Salvarea nu a putut fi pastrata pe server.");
      }
      // The part file is settled by now, stored or removed, so dropFiles() must no longer look
      // after it.
      replyTemp_.clear();
      reply(lines);
    });
    // The worker gets copies of its arguments and never touches the session, which may be gone
    // before it finishes.
    watcher->setFuture(QtConcurrent::run(CopyAndCheck, requestPath_, offset, srv->size, part, cancelled_));
  }

  // Builds the list of copies as a temporary DBF table and sends it as Stoc.dbf. The file stays in
  // replyTemp_ and is removed when the session ends.
  void stockList(QStringList lines) {
    replyTemp_ = server_->store().tmpDir() + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::Id128) +
                 QStringLiteral(".dbf");
    try {
      const std::vector<dbf::Field> fields = {{"IDSTOC", 'N', 10, 0}, {"DATAORA", 'N', 18, 8}, {"OBS", 'C', 120, 0}};
      dbf::createFile(replyTemp_.toStdString(), fields);
      std::vector<std::vector<QVariant>> rows;
      for (const CopyInfo& c : server_->store().copies(email_)) {
        QString remark = c.remark;
        // Must be as wide as the OBS field. Each remark is tried on its own, so one that cannot be
        // written becomes "?" instead of spoiling the whole list.
        char probe[120];
        try {
          dbf::formatField(fields[2], remark, probe);
        } catch (const std::exception&) {
          remark = QStringLiteral("?");
        }
        rows.push_back({QVariant(c.id), QVariant(c.dataora), QVariant(remark)});
      }
      // An account with no copies gets a table without rows.
      if (!rows.empty()) dbf::appendRows(replyTemp_.toStdString(), rows);
    } catch (const std::exception&) {
      return reply(lines << QStringLiteral("/MSG_DLG Lista salvarilor nu poate fi facuta."));
    }
    reply(lines, QStringLiteral("Stoc.dbf"), replyTemp_);
  }

  // Prepares the single reply and offers its length; the data goes out in sendNext() once the
  // client accepts. If the attachment cannot be opened, the lines are sent without it.
  void reply(const QStringList& lines, const QString& name = {}, const QString& path = {}) {
    if (state_ != State::Processing) return;
    std::vector<remote::Attachment> attachments;
    qint64 attachmentSize = 0;
    if (!name.isEmpty()) {
      replyFile_.setFileName(path);
      if (replyFile_.open(QIODevice::ReadOnly)) {
        attachmentSize = replyFile_.size();
        attachments.push_back({name, attachmentSize});
      }
    }
    replyHead_ = remote::BodyHead(lines, attachments);
    replyTotal_ = replyHead_.size() + attachmentSize;
    // The offer carries the length in 32 bits, at most 4294967295 bytes. A longer reply is
    // replaced by a message of its own.
    if (replyTotal_ > 0xFFFFFFFFLL) {
      replyFile_.close();
      replyHead_ = remote::BodyHead({QStringLiteral("/MSG_DLG Salvarea este prea mare pentru a fi trimisa.")}, {});
      replyTotal_ = replyHead_.size();
    }
    replySent_ = 0;
    state_ = State::Offering;
    // From here the client has to act again, so its silence counts once more.
    idle_.start();
    socket_->write(remote::EncodeOffer(static_cast<uint32_t>(replyTotal_), QByteArrayLiteral("raspuns")));
  }

  // Sends one data packet per request. A packet may cross from head to file: with 100 bytes of
  // head left and 1000 wanted, it takes 100 from the head and 900 from the file.
  void sendNext() {
    if (replySent_ >= replyTotal_) return end();
    QByteArray chunk;
    const qint64 want = qMin<qint64>(remote::kMaxData, replyTotal_ - replySent_);
    if (replySent_ < replyHead_.size()) chunk = replyHead_.mid(replySent_, want);
    if (chunk.size() < want) {
      const QByteArray more = replyFile_.read(want - chunk.size());
      chunk += more;
    }
    // The file gave less than the offered length, so the stream can never be completed.
    if (chunk.isEmpty()) return end();
    replySent_ += chunk.size();
    send(remote::kData, chunk);
    core::StopPoint("service.data-out");
    // Everything offered is out; the client's receipt is the only step left.
    if (replySent_ >= replyTotal_) {
      replyFile_.close();
      state_ = State::Done;
    }
  }

  QTcpSocket* socket_;
  Server* server_;
  QHostAddress peer_;
  QTimer idle_;
  remote::PacketReader reader_;
  State state_ = State::Login;
  QString email_, password_;
  qint64 offeredSize_ = 0, gotSize_ = 0;
  bool oversized_ = false;
  QByteArray head_;
  QString requestPath_;
  QFile requestFile_;
  // The file to delete at the end, kept apart from replyFile_, which may have a stored copy open.
  QString replyTemp_;
  QFile replyFile_;
  QByteArray replyHead_;
  qint64 replyTotal_ = 0, replySent_ = 0;
  qint64 pingSecond_ = 0;
  int pings_ = 0;
  int asked_ = 0;  // data packets asked for and not yet arrived
  // Shared with the worker, which may still read the flag after the session is gone.
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The store and mailer are built from options_, because the parameter has been moved from;
// options_ therefore has to be declared before them in the class.
Server::Server(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      store_(options_.dir),
      mailer_(options_.outbox.isEmpty() ? options_.dir + QStringLiteral("/outbox") : options_.outbox,
              options_.sendmail) {
  // Streams cut by an earlier stop are never finished: nothing in tmp is wanted.
  QDir tmp(store_.tmpDir());
  // Takes every file there, so two services must not run on the same directory: the second to
  // start would remove streams the first is still receiving.
  for (const QString& name : tmp.entryList(QDir::Files)) tmp.remove(name);
}

Server::~Server() = default;

// Opens the exchange port and then, if wanted, the HTTP port. On failure it returns false with the
// reason in error.
bool Server::start(QString* error) {
  if (!options_.tlsCert.isEmpty()) {
    QFile certFile(options_.tlsCert), keyFile(options_.tlsKey);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("cannot read the certificate or key file");
      return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromDevice(&certFile, QSsl::Pem);
    QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
      // The RSA attempt has read the file to its end, so it is rewound before the key is tried as
      // an EC key.
      keyFile.seek(0);
      key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    }
    if (chain.isEmpty() || key.isNull()) {
      *error = QStringLiteral("the certificate or key file holds no usable PEM data");
      return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // Clients are not asked for a certificate; they prove themselves with the account password.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    auto* ssl = new QSslServer(this);
    ssl->setSslConfiguration(config);
    ssl->setHandshakeTimeout(options_.idleMs);
    tcp_ = ssl;
  } else {
    tcp_ = new QTcpServer(this);
  }
  tcp_->setMaxPendingConnections(64);
  connect(tcp_, &QTcpServer::pendingConnectionAvailable, this, &Server::accept);
  if (!tcp_->listen(options_.address, static_cast<quint16>(options_.port))) {
    *error = QStringLiteral("cannot listen on port %1: %2").arg(options_.port).arg(tcp_->errorString());
    return false;
  }
  if (options_.httpPort >= 0) {
    http_ = std::make_unique<QHttpServer>();
    // Tells the program where the exchange listens. The port in the Host header is the HTTP one
    // and is cut off; the exchange port is added only when it is not the default, so "srv:8080"
    // becomes "srv", or "srv:4000" with the exchange on 4000.
    http_->route(QStringLiteral("/demo/BackUpS/adr.txt"), [this](const QHttpServerRequest& request) {
      QString host = options_.publicHost;
      if (host.isEmpty()) {
        host = QString::fromLatin1(request.value("Host"));
        if (host.startsWith(QLatin1Char('['))) host = QStringLiteral("127.0.0.1");
        host = host.section(QLatin1Char(':'), 0, 0);
        if (host.isEmpty()) host = QStringLiteral("127.0.0.1");
      }
      const int p = port();
      const QString text = p == remote::kDefaultPort ? host : host + QStringLiteral(":%1").arg(p);
      return QHttpServerResponse("text/plain", (text + QStringLiteral("\r\n")).toUtf8());
    });
    http_->route(QStringLiteral("/sugestii.php"), [this](const QHttpServerRequest& request) {
      // Split while still percent-encoded, so an encoded "&" or "=" inside a value does not break
      // it apart.
      const QByteArray raw = request.url().query(QUrl::FullyEncoded).toLatin1();
      QByteArray stored;
      bool hasText = false;
      for (QByteArray pair : raw.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq <= 0) continue;
        QByteArray value = pair.mid(eq + 1);
        // Has to come before the percent-decoding, or a real plus would be lost: "a+b%2Bc" becomes
        // "a b+c".
        value.replace('+', ' ');
        const QByteArray key = QByteArray::fromPercentEncoding(pair.left(eq));
        if (key == "produs") hasText = true;
        stored += key + ": " + QByteArray::fromPercentEncoding(value) + "\n";
      }
      // A request without a "produs" pair, or with more than 1 MiB of text, is not stored.
      if (!hasText || stored.size() > (1 << 20)) return QHttpServerResponse("text/plain", QByteArray("EROARE"));
      try {
        // The UTC time keeps the files in order by name, and the random digits keep apart two that
        // arrive in the same millisecond.
        WriteWhole(store_.suggestionsDir() + QStringLiteral("/") +
                       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz-")) +
                       QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".txt"),
                   stored);
      } catch (const std::exception&) {
        return QHttpServerResponse("text/plain", QByteArray("EROARE"));
      }
      return QHttpServerResponse("text/plain", QByteArray("SUCCES"));
    });
    const quint16 got = http_->listen(options_.address, static_cast<quint16>(options_.httpPort));
    if (got == 0) {
      *error = QStringLiteral("cannot listen on HTTP port %1").arg(options_.httpPort);
      return false;
    }
    httpPort_ = got;
  }
  return true;
}

// The port really bound, also when the system chose it; 0 before start().
int Server::port() const { return tcp_ ? tcp_->serverPort() : 0; }
int Server::httpPort() const { return httpPort_; }

// Takes all waiting connections, since one signal may stand for several.
void Server::accept() {
  while (tcp_->hasPendingConnections()) {
    QTcpSocket* socket = tcp_->nextPendingConnection();
    const QString from = socket->peerAddress().toString();
    if (clients_ >= options_.maxClients || perAddress_.value(from) >= options_.maxPerAddress) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Counted before the session is made, because its constructor already sends and could end it,
    // which counts it out again.
    ++clients_;
    ++perAddress_[from];
    new Session(socket, this, !options_.tlsCert.isEmpty());
  }
}

// Called from inside the session's own methods, so the object is deleted later, from the event
// loop. An address with no sessions left is removed to keep the map small.
void Server::sessionEnded(Session* session) {
  --clients_;
  const QString from = session->peer().toString();
  if (--perAddress_[from] <= 0) perAddress_.remove(from);
  session->deleteLater();
}

// The later of the two times counts. Addresses of accounts are compared in lower case, and value()
// adds no entry for an unknown one.
qint64 Server::waitUntil(const QString& email, const QHostAddress& from) const {
  return qMax(byAccount_.value(email.toLower()).until, byAddress_.value(from.toString()).until);
}

// The delay doubles with each failure: from 1000 ms it goes 2000, 4000, 8000, 16000, and then
// stays at 30000, the limit. Capping the count and the shift keeps the number from overflowing.
void Server::fail(Failures& f) {
  f.count = qMin(f.count + 1, 20);
  const qint64 delay = qMin<qint64>(options_.loginDelayMaxMs, qint64(options_.loginDelayMs) << qMin(f.count - 1, 16));
  f.until = NowMs() + delay;
}

// Charging both slows many tries on one account from different addresses as well as tries on many
// accounts from one address.
void Server::loginFailed(const QString& email, const QHostAddress& from) {
  fail(byAccount_[email.toLower()]);
  fail(byAddress_[from.toString()]);
}

// One good login clears the count of both the account and the address.
void Server::loginSucceeded(const QString& email, const QHostAddress& from) {
  byAccount_.remove(email.toLower());
  byAddress_.remove(from.toString());
}

}  // namespace service
