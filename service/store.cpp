/*
 * Keeps accounts in one JSON document and each account's archives in a directory of its own,
 * listed by an index file there. Nothing is cached: an operation reads the JSON, changes it in
 * memory and replaces the whole file through WriteWhole, so these rounds rely on running one after
 * another. The copy counter sits in the accounts document beside the accounts and serves them all.
 * An archive is meant to pass IsWholeArchive before addCopy moves it in. Mailer shares only
 * WriteWhole, for messages that go to the outbox.
 */
#include "store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <sodium.h>
#include <zlib.h>

#include <stdexcept>

namespace service {

namespace {

const QString kAccounts = QStringLiteral("accounts.json");

// Names an account's directory by the first 32 hex digits (128 bits) of a SHA-256. Lower-casing
// first makes A@x and a@x share one directory, and hex digits keep characters of the address out
// of the path. A different derivation would no longer find the directories already on disk.
QString Key(const QString& email) {
  return QString::fromLatin1(
      QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Day 0 of `dataora`, in local time like the clock addCopy compares it with. Noon on 1 January
// 1900 is 2.5.
QDateTime Epoch1899() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

// The key names must match those in FromJson. Qt::ISODate drops the milliseconds of `created`.
QJsonObject ToJson(const Account& a) {
  return QJsonObject{{QStringLiteral("email"), a.email},
                     {QStringLiteral("hash"), a.hash},
                     {QStringLiteral("oneTimeHash"), a.oneTimeHash},
                     {QStringLiteral("confirmed"), a.confirmed},
                     {QStringLiteral("code"), a.code},
                     {QStringLiteral("created"), a.created.toString(Qt::ISODate)},
                     {QStringLiteral("lastPasswordMail"), a.lastPasswordMail}};
}

// A key that is absent reads as an empty text, false, 0 or an invalid date, so a record lacking
// some fields still loads.
Account FromJson(const QJsonObject& o) {
  Account a;
  a.email = o.value(QStringLiteral("email")).toString();
  a.hash = o.value(QStringLiteral("hash")).toString();
  a.oneTimeHash = o.value(QStringLiteral("oneTimeHash")).toString();
  a.confirmed = o.value(QStringLiteral("confirmed")).toBool();
  a.code = o.value(QStringLiteral("code")).toString();
  a.created = QDateTime::fromString(o.value(QStringLiteral("created")).toString(), Qt::ISODate);
  a.lastPasswordMail = o.value(QStringLiteral("lastPasswordMail")).toInteger();
  return a;
}

}  // namespace

QString HashPassword(const QString& password) {
  const QByteArray bytes = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  // The result is a terminated ASCII string holding the algorithm, salt and cost limits, so
  // VerifyPassword needs no other parameters and hashes stay valid if the limits here change.
  if (crypto_pwhash_str_alg(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& hash, const QString& password) {
  // An empty hash means that no such password is set, as with an unused `oneTimeHash`; nothing may
  // match it, not even an empty password.
  if (hash.isEmpty()) return false;
  const QByteArray h = hash.toLatin1();
  const QByteArray p = password.toUtf8();
  return crypto_pwhash_str_verify(h.constData(), p.constData(), static_cast<unsigned long long>(p.size())) == 0;
}

// Draws evenly from 0 to 999999 and pads with zeros, so 42 becomes "000042".
QString RandomCode() { return QStringLiteral("%1").arg(randombytes_uniform(1000000), 6, 10, QLatin1Char('0')); }

QString RandomPassword() {
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  QString out;
  // The - 1 leaves out the terminating zero byte, so the draw covers exactly the 32 characters.
  for (int i = 0; i < 8; ++i) out += QLatin1Char(kChars[randombytes_uniform(sizeof kChars - 1)]);
  return out;
}

// The layout is a count, then per entry a name length, the name, the unpacked size and a zlib
// stream. No packed length is stored, so a stream has to be inflated to find where the next entry
// begins.
bool IsWholeArchive(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 total = file.size();
  // Little-endian and signed: 2C 01 00 00 gives 300, while a set top bit gives a negative number
  // that the range checks below refuse.
  auto readI32 = [&](qint64& out) {
    unsigned char b[4];
    if (file.read(reinterpret_cast<char*>(b), 4) != 4) return false;
    out = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
  };
  qint64 count = 0;
  if (!readI32(count) || count < 1 || count > 100000) return false;
  std::vector<char> in(1 << 16), out(1 << 16);
  for (qint64 i = 0; i < count; ++i) {
    qint64 nameLength = 0, size = 0;
    // The length comes from the file itself, so it is bounded before that many bytes are read.
    if (!readI32(nameLength) || nameLength < 1 || nameLength > 1024) return false;
    if (file.read(nameLength).size() != nameLength) return false;
    if (!readI32(size) || size < 1) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    qint64 produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        const qint64 got = file.read(in.data(), static_cast<qint64>(in.size()));
        // At the end of the file `rc` is still Z_OK, which the check after the loop reports as a
        // cut-off stream.
        if (got <= 0) break;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(got);
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) break;
      produced += static_cast<qint64>(out.size()) - z.avail_out;
      // Stops once the output exceeds the declared size, so a small stream that expands enormously
      // is not unpacked to its end.
      if (produced > size) break;
    }
    // Input is read in blocks of 65536 bytes, which may run into the next entry. If 100 bytes are
    // left when the stream ends, the file position goes back by 100. The count is taken before
    // inflateEnd, which runs however the loop ended.
    const qint64 unused = z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != size) return false;
    // Give back what was read past the stream's end.
    if (!file.seek(file.pos() - unused)) return false;
  }
  return file.pos() == total;
}

// The directory must exist already, as QSaveFile does not create it; hence the mkpath calls in the
// constructor, addCopy and Mailer::send.
void WriteWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(("cannot write " + path).toStdString());
}

Store::Store(const QString& dir) : root_(dir) {
  for (const char* sub : {"copies", "tmp", "suggestions"}) root_.mkpath(QString::fromLatin1(sub));
}

QString Store::tmpDir() const { return root_.filePath(QStringLiteral("tmp")); }
QString Store::suggestionsDir() const { return root_.filePath(QStringLiteral("suggestions")); }

// A missing file gives an empty object, which is how a new directory starts out.
QJsonObject Store::load() const {
  QFile file(root_.filePath(kAccounts));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

void Store::write(const QJsonObject& all) {
  WriteWhole(root_.filePath(kAccounts), QJsonDocument(all).toJson());
}

std::optional<Account> Store::find(const QString& email) const {
  const QJsonObject accounts = load().value(QStringLiteral("accounts")).toObject();
  const auto it = accounts.find(email.toLower());
  if (it == accounts.end()) return std::nullopt;
  return FromJson(it->toObject());
}

// Changes the loaded document rather than building a new one, so `nextCopyId` survives. The inner
// object is a copy and has to be inserted back.
void Store::save(const Account& account) {
  QJsonObject all = load();
  QJsonObject accounts = all.value(QStringLiteral("accounts")).toObject();
  accounts.insert(account.email.toLower(), ToJson(account));
  all.insert(QStringLiteral("accounts"), accounts);
  write(all);
}

// `nextCopyId` stays as it is, so the ids of the removed copies are not given out again.
bool Store::remove(const QString& email) {
  QJsonObject all = load();
  QJsonObject accounts = all.value(QStringLiteral("accounts")).toObject();
  if (!accounts.contains(email.toLower())) return false;
  accounts.remove(email.toLower());
  all.insert(QStringLiteral("accounts"), accounts);
  write(all);
  QDir(accountDir(email)).removeRecursively();
  return true;
}

std::vector<Account> Store::accounts() const {
  std::vector<Account> out;
  const QJsonObject accounts = load().value(QStringLiteral("accounts")).toObject();
  for (auto it = accounts.begin(); it != accounts.end(); ++it) out.push_back(FromJson(it->toObject()));
  return out;
}

QString Store::accountDir(const QString& email) const {
  return root_.filePath(QStringLiteral("copies/") + Key(email));
}

std::vector<CopyInfo> Store::readIndex(const QString& email) const {
  std::vector<CopyInfo> out;
  QFile file(accountDir(email) + QStringLiteral("/index.json"));
  if (!file.open(QIODevice::ReadOnly)) return out;
  for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array()) {
    const QJsonObject o = v.toObject();
    out.push_back({o.value(QStringLiteral("id")).toInteger(), o.value(QStringLiteral("dataora")).toDouble(),
                   o.value(QStringLiteral("remark")).toString(), o.value(QStringLiteral("size")).toInteger()});
  }
  return out;
}

void Store::writeIndex(const QString& email, const std::vector<CopyInfo>& list) {
  QJsonArray array;
  for (const CopyInfo& c : list)
    array.append(QJsonObject{{QStringLiteral("id"), c.id},
                             {QStringLiteral("dataora"), c.dataora},
                             {QStringLiteral("remark"), c.remark},
                             {QStringLiteral("size"), c.size}});
  WriteWhole(accountDir(email) + QStringLiteral("/index.json"), QJsonDocument(array).toJson());
}

// Leaves out index entries whose file is gone.
std::vector<CopyInfo> Store::copies(const QString& email) const {
  std::vector<CopyInfo> out;
  for (const CopyInfo& c : readIndex(email))
    if (QFile::exists(copyFile(email, c.id))) out.push_back(c);
  return out;
}

// Only builds the path; whether the file exists is for the caller to check.
QString Store::copyFile(const QString& email, qint64 id) const {
  return accountDir(email) + QStringLiteral("/%1.tmv").arg(id);
}

qint64 Store::addCopy(const QString& email, const QString& file, const QString& remark) {
  QJsonObject all = load();
  // A missing counter reads as 0 and is raised to 1, so the first copy gets id 1 and 2 is stored.
  const qint64 id = qMax<qint64>(1, all.value(QStringLiteral("nextCopyId")).toInteger());
  all.insert(QStringLiteral("nextCopyId"), id + 1);
  write(all);  // the number is spent before the copy appears, never handed out twice
  QDir().mkpath(accountDir(email));
  const QString target = copyFile(email, id);
  // QFile::rename does not overwrite an existing target. On failure the id stays spent and the
  // index is untouched.
  if (!QFile::rename(file, target)) throw std::runtime_error("cannot move the copy into place");
  std::vector<CopyInfo> list = readIndex(email);
  const QDateTime now = QDateTime::currentDateTime();
  // Milliseconds per day turn the distance into days, so a quarter of a day adds 0.25.
  const double days = Epoch1899().msecsTo(now) / 86400000.0;
  list.push_back({id, days, remark, QFileInfo(target).size()});
  writeIndex(email, list);
  return id;
}

bool Store::removeCopy(const QString& email, qint64 id) {
  std::vector<CopyInfo> list = readIndex(email);
  const auto it = std::find_if(list.begin(), list.end(), [&](const CopyInfo& c) { return c.id == id; });
  if (it == list.end()) return false;
  list.erase(it);
  writeIndex(email, list);  // unlisted first: a stop in between leaves a file no one sees
  QFile::remove(copyFile(email, id));
  return true;
}

bool Mailer::send(const QString& to, const QString& subject, const QString& body) {
  // The C locale keeps day and month names English, as mail headers require, whatever the system
  // language.
  const QString date = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
  // The four texts are replaced in a single pass, so a "%1" inside the subject or body stays as
  // written.
  const QByteArray message = QStringLiteral(
                                 "From: Salubritate <noreply@localhost>\r\nTo: %1\r\nSubject: %2\r\nDate: %3\r\n"
                                 "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n\r\n%4\r\n")
                                 .arg(to, subject, date, body)
                                 .toUtf8();
  if (!sendmail_.isEmpty()) {
    QProcess process;
    // With -t the recipient is taken from the To header; -i keeps a line holding a single dot from
    // ending the message.
    process.start(sendmail_, {QStringLiteral("-t"), QStringLiteral("-i")});
    if (!process.waitForStarted(10000)) return false;
    process.write(message);
    // sendmail reads until end of input, so it would keep waiting without this.
    process.closeWriteChannel();
    // Blocks the caller for up to 30 seconds, after up to 10 for the start.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }
  QDir().mkpath(outbox_);
  // UTC time first makes the names sort by age; the eight random digits separate messages of the
  // same millisecond.
  const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz-")) +
                       QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".eml");
  try {
    WriteWhole(QDir(outbox_).filePath(name), message);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace service
