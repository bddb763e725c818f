#pragma once
// What salubritate-service keeps on disk under its directory:
//   accounts.json        the accounts (Argon2id hashes, never a password)
//   copies/<key>/        each account's copies (<IDSTOC>.tmv) and index.json
//   tmp/                 streams being received and replies being built
//   suggestions/         one file per suggestion received over HTTP
//   outbox/              e-mails as .eml files when no sendmail is configured
// Every file is written beside its place and renamed over it when complete,
// so a stop at any moment leaves the previous state or the new one.
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace service {

struct Account {
  QString email;  // as given at creation; looked up without regard to case
  QString hash;   // crypto_pwhash_str (Argon2id)
  QString oneTimeHash;  // a password sent by e-mail, valid until used or replaced
  bool confirmed = false;
  QString code;  // six digits while not confirmed
  QDateTime created;
  qint64 lastPasswordMail = 0;  // seconds since the epoch
};

struct CopyInfo {
  qint64 id = 0;
  double dataora = 0;  // days since 30.12.1899, time as fraction
  QString remark;
  qint64 size = 0;
};

// Argon2id through libsodium. HashPassword throws std::runtime_error when
// libsodium cannot allocate its memory.
QString HashPassword(const QString& password);
bool VerifyPassword(const QString& hash, const QString& password);
// Random texts: six digits; eight characters of upper-case letters and digits
// without the ones that read alike (the client's password field is upper case).
QString RandomCode();
QString RandomPassword();

// Checks that `file` is a whole backup archive: every entry's counts fit,
// its zlib stream inflates to exactly its size, and nothing follows the last.
bool IsWholeArchive(const QString& file);

class Store {
 public:
  explicit Store(const QString& dir);

  QString dir() const { return root_.path(); }
  QString tmpDir() const;

  std::optional<Account> find(const QString& email) const;
  void save(const Account& account);  // adds or replaces
  bool remove(const QString& email);  // with its copies
  std::vector<Account> accounts() const;

  std::vector<CopyInfo> copies(const QString& email) const;
  QString copyFile(const QString& email, qint64 id) const;  // empty when none
  // Moves the checked archive `file` in as a new copy; returns its id.
  qint64 addCopy(const QString& email, const QString& file, const QString& remark);
  bool removeCopy(const QString& email, qint64 id);

  QString suggestionsDir() const;

 private:
  QJsonObject load() const;
  void write(const QJsonObject& all);
  QString accountDir(const QString& email) const;
  std::vector<CopyInfo> readIndex(const QString& email) const;
  void writeIndex(const QString& email, const std::vector<CopyInfo>& list);

  QDir root_;
};

// Writes `bytes` to `path` through a file beside it and a rename; throws
// std::runtime_error on failure.
void WriteWhole(const QString& path, const QByteArray& bytes);

// E-mails: handed to `sendmail -t -i` when a program is named, else written
// to the outbox as an .eml file. False when neither worked.
class Mailer {
 public:
  Mailer(QString outbox, QString sendmail) : outbox_(std::move(outbox)), sendmail_(std::move(sendmail)) {}
  bool send(const QString& to, const QString& subject, const QString& body);

 private:
  QString outbox_;
  QString sendmail_;
};

}  // namespace service
