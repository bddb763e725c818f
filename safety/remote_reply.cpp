// GLib's headers use the word "signals", which Qt's headers make a keyword.
#ifdef SALUBRITATE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "remote_reply.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <sodium.h>
#include <sys/stat.h>

#include "packet_framing.h"
#include "settings.h"

namespace remote {

// Works in two passes: first the command lines fill the result, then the attachments are copied
// out one after another. The first attachment that fails clears `readable` and ends the copying,
// but those already written stay in `tempDir` and in `written`, so the caller has to look at
// `readable` before using them. The reply file is deleted on failure as well.
ReplyResult ReadReply(const QString& replyFile, const QString& tempDir) {
  ReplyResult result;
  QFile file(replyFile);
  std::optional<Body> body;
  if (file.open(QIODevice::ReadOnly)) body = ReadBody(file, true);
  if (!body) {
    result.readable = false;
    file.close();
    QFile::remove(replyFile);
    return result;
  }
  // Messages add up, while a repeated "/DATAIN" or "/CODCONF" keeps its last value. `codeButton`
  // stays unset when the reply has no "/CODCONF" line, which is different from false.
  for (const Body::Line& line : body->lines) {
    if (line.key == QLatin1String("/PASS") && line.argument.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0)
      result.passWrong = true;
    else if (line.key == QLatin1String("/CODCONF"))
      result.codeButton = line.argument == QLatin1String("NO");
    else if (line.key == QLatin1String("/DATAIN"))
      result.dataIn = line.argument;
    else if (line.key == QLatin1String("/MSG_DLG"))
      result.messages << line.argument;
  }
  // The attachments' bytes follow one another without a gap from this position. Each copy below
  // begins where the previous one stopped, so the list must be walked in order and each size read
  // in full.
  if (!file.seek(body->attachmentsStart)) result.readable = false;
  QDir().mkpath(tempDir);
  for (const Attachment& a : body->attachments) {
    if (!result.readable) break;
    const QString name = BareName(a.name);
    if (name.isEmpty()) {
      result.readable = false;
      break;
    }
    // Until commit() the bytes are in a temporary file; leaving the loop without it discards them
    // and keeps an older file of that name.
    QSaveFile out(QDir(tempDir).filePath(name));
    if (!out.open(QIODevice::WriteOnly)) {
      result.readable = false;
      break;
    }
    qint64 left = a.size;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (left > 0) {
      // Reads at most 1 MiB at a time and never past this attachment, since the next bytes belong
      // to the following one.
      const qint64 got = file.read(buffer.data(), qMin<qint64>(left, buffer.size()));
      if (got <= 0 || out.write(buffer.constData(), got) != got) break;
      left -= got;
    }
    // A reply that ends early leaves `left` above zero, so a shortened attachment is not
    // committed. An attachment of size 0 skips the loop and becomes an empty file.
    if (left != 0 || !out.commit()) {
      result.readable = false;
      break;
    }
    result.written << name;
  }
  file.close();
  QFile::remove(replyFile);
  return result;
}

// Works on the UTF-8 bytes, not on characters: "A@" becomes "065064", and a letter outside ASCII
// takes six digits or more.
QString DigitsEncode(const QString& text) {
  QString out;
  for (unsigned char byte : text.toUtf8()) out += QStringLiteral("%1").arg(byte, 3, 10, QLatin1Char('0'));
  return out;
}

std::optional<QString> DigitsDecode(const QString& digits) {
  // An empty text counts as not encoded, so the encoding of an empty string does not come back as
  // one; RecallLogin turns that case into an empty string itself.
  if (digits.isEmpty() || digits.size() % 3 != 0) return std::nullopt;
  QByteArray bytes;
  for (qsizetype i = 0; i < digits.size(); i += 3) {
    bool ok = false;
    const int value = digits.mid(i, 3).toInt(&ok);
    // toInt() also accepts a sign, so "+12" would pass as 12 without the digit checks. A group
    // such as "256" is refused because it does not fit in a byte.
    if (!ok || value > 255 || !digits[i].isDigit() || !digits[i + 1].isDigit() || !digits[i + 2].isDigit())
      return std::nullopt;
    bytes.append(static_cast<char>(value));
  }
  return QString::fromUtf8(bytes);
}

namespace {

const QString kSection = QStringLiteral("CONST");
const QString kSecretMarker = QStringLiteral("SECRETSERVICE");
const QString kSealedPrefix = QStringLiteral("K1:");

#ifdef SALUBRITATE_LIBSECRET
// The e-mail address is the single attribute, so the store holds one password per address. The
// schema is static because callers receive a pointer to it.
const SecretSchema* Schema() {
  static const SecretSchema schema = {"ro.salubritate.RemoteBackup",
                                      SECRET_SCHEMA_NONE,
                                      {{"email", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}
#endif

// The Secret Service is asked only inside a desktop session that has a bus.
bool HaveSecretService() {
#ifdef SALUBRITATE_LIBSECRET
  // A non-empty SALUBRITATE_NO_SECRET_SERVICE turns the store off, and passwords are then sealed
  // with the key file.
  return qEnvironmentVariableIsEmpty("SALUBRITATE_NO_SECRET_SERVICE") &&
         !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
#else
  return false;
#endif
}

bool SecretStore(const QString& email, const QString& password) {
#ifdef SALUBRITATE_LIBSECRET
  GError* error = nullptr;
  const QByteArray e = email.toUtf8(), p = password.toUtf8();
  // The closing nullptr ends the list of attribute names and values; without it the call would
  // read past its arguments.
  const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Salubritate: copie la distanta",
                                                 p.constData(), nullptr, &error, "email", e.constData(), nullptr);
  if (error) g_error_free(error);
  return ok;
#else
  return false;
#endif
}

std::optional<QString> SecretLookup(const QString& email) {
#ifdef SALUBRITATE_LIBSECRET
  GError* error = nullptr;
  const QByteArray e = email.toUtf8();
  gchar* value = secret_password_lookup_sync(Schema(), nullptr, &error, "email", e.constData(), nullptr);
  if (error) g_error_free(error);
  // A failed lookup and an address with no stored password both give null, and both come back as
  // nothing.
  if (!value) return std::nullopt;
  const QString out = QString::fromUtf8(value);
  secret_password_free(value);
  return out;
#else
  return std::nullopt;
#endif
}

// The user's own key: 32 random bytes in a file that only the user can read,
// made on first use.
std::optional<QByteArray> UserKey() {
  // sodium_init() may be called repeatedly and has to come before the random bytes are drawn. Seal
  // relies on this call too, as it draws its nonce after asking for the key.
  if (sodium_init() < 0) return std::nullopt;
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      QStringLiteral("/salubritate");
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/remote.key");
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray key = file.readAll();
    // A key file of the wrong length is not used: a new key takes its place, and text sealed with
    // an earlier key no longer opens.
    if (key.size() == crypto_secretbox_KEYBYTES) return key;
    file.close();
  }
  QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
  randombytes_buf(key.data(), static_cast<size_t>(key.size()));
  // The mask keeps group and others out from the moment the file is created, before
  // setPermissions() runs. It applies to the whole process, so it is put back straight after the
  // write, whether that worked or not.
  const mode_t old = ::umask(077);
  QSaveFile out(path);
  const bool ok = out.open(QIODevice::WriteOnly) && out.write(key) == key.size() && out.commit();
  ::umask(old);
  if (!ok) return std::nullopt;
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return key;
}

// The result is "K1:" and the base64 of nonce, authentication code and encrypted text. A password
// of 8 bytes gives 24 + 16 + 8 = 48 bytes, so 64 base64 characters after the prefix. The nonce is
// drawn anew each time, as one key must not use a nonce twice. Without a key the result is empty.
QString Seal(const QString& password) {
  const std::optional<QByteArray> key = UserKey();
  if (!key) return {};
  const QByteArray plain = password.toUtf8();
  QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
  randombytes_buf(nonce.data(), static_cast<size_t>(nonce.size()));
  QByteArray sealed(crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                        reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<unsigned long long>(plain.size()),
                        reinterpret_cast<const unsigned char*>(nonce.constData()),
                        reinterpret_cast<const unsigned char*>(key->constData()));
  return kSealedPrefix + QString::fromLatin1((nonce + sealed).toBase64());
}

std::optional<QString> Unseal(const QString& text) {
  const std::optional<QByteArray> key = UserKey();
  if (!key) return std::nullopt;
  const QByteArray all = QByteArray::fromBase64(text.mid(kSealedPrefix.size()).toLatin1());
  // Nonce and authentication code take 40 bytes together; anything shorter cannot be split, and
  // the size of `plain` below would go negative.
  if (all.size() < static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return std::nullopt;
  const QByteArray nonce = all.left(crypto_secretbox_NONCEBYTES);
  const QByteArray sealed = all.mid(crypto_secretbox_NONCEBYTES);
  QByteArray plain(sealed.size() - crypto_secretbox_MACBYTES, Qt::Uninitialized);
  // The authentication code is checked here, so altered text or another key gives nothing instead
  // of garbage.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 reinterpret_cast<const unsigned char*>(sealed.constData()),
                                 static_cast<unsigned long long>(sealed.size()),
                                 reinterpret_cast<const unsigned char*>(nonce.constData()),
                                 reinterpret_cast<const unsigned char*>(key->constData())) != 0)
    return std::nullopt;
  return QString::fromUtf8(plain);
}

// The marker is written only after the secret store has accepted the password. If the store is
// absent or refuses, the sealed text goes into PS instead, so PS tells RecallLogin where to look.
void StorePassword(const QString& email, const QString& password) {
  if (HaveSecretService() && SecretStore(email, password)) {
    core::WriteLocalSetting(kSection, QStringLiteral("PS"), kSecretMarker);
    return;
  }
  core::WriteLocalSetting(kSection, QStringLiteral("PS"), Seal(password));
}

}  // namespace

void RememberLogin(const QString& email, const QString& password) {
  core::WriteDataSetting(kSection, QStringLiteral("MEMOPASS"), QStringLiteral("DA"));
  core::WriteLocalSetting(kSection, QStringLiteral("EM"), DigitsEncode(email));
  StorePassword(email, password);
}

// RecallLogin tests this flag first, so the EM and PS left behind are not read while it says "NU".
void ForgetLoginFlag() { core::WriteDataSetting(kSection, QStringLiteral("MEMOPASS"), QStringLiteral("NU")); }

Login RecallLogin() {
  Login login;
  if (core::ReadDataSetting(kSection, QStringLiteral("MEMOPASS")).trimmed().toUpper() != QLatin1String("DA"))
    return login;
  login.remembered = true;
  // The address must be decoded first, because the lookup in the secret store goes by it.
  login.email = DigitsDecode(core::ReadLocalSetting(kSection, QStringLiteral("EM"))).value_or(QString());
  const QString ps = core::ReadLocalSetting(kSection, QStringLiteral("PS"));
  // The three forms of PS cannot be mixed up: the marker and the "K1:" prefix contain letters,
  // which the three-digit form does not allow. When none of them yields a password, `remembered`
  // stays true and the password is empty.
  if (ps == kSecretMarker) {
    login.password = SecretLookup(login.email).value_or(QString());
  } else if (ps.startsWith(kSealedPrefix)) {
    login.password = Unseal(ps).value_or(QString());
  } else if (const std::optional<QString> old = DigitsDecode(ps)) {
    // The old readable form: taken once, then kept protected.
    login.password = *old;
    StorePassword(login.email, login.password);
  }
  return login;
}

}  // namespace remote
