#pragma once
// Reading the service's reply and what the client remembers of the login.
#include <QString>
#include <QStringList>

#include <optional>

namespace remote {

struct ReplyResult {
  bool readable = true;     // false: the body does not hold together
  bool passWrong = false;   // "/PASS NO": nothing after it was read
  std::optional<bool> codeButton;  // "/CODCONF": NO shows the code button
  QString dataIn;           // "/DATAIN"
  QStringList messages;     // "/MSG_DLG", in order
  QStringList written;      // attachments written into `tempDir`
};

// Reads the reply body in `replyFile`, writes its attachments into `tempDir`
// under their bare names (each through a file beside it and a rename, so an
// older file of that name is replaced whole or not at all), and deletes the
// reply file.
ReplyResult ReadReply(const QString& replyFile, const QString& tempDir);

// --- Remembered login ---

// Each byte as three decimal digits ("A" is "065"), and back (nothing when
// the text is not in that form).
QString DigitsEncode(const QString& text);
std::optional<QString> DigitsDecode(const QString& digits);

// Local.set EM and PS, data setting MEMOPASS. The password is kept in the
// desktop's secret store when there is one, else sealed with a key file of
// the user's own (readable by that user alone); PS then holds only a marker
// or the sealed text. A PS in the old three-digit form is read and replaced
// at once.
void RememberLogin(const QString& email, const QString& password);
void ForgetLoginFlag();  // MEMOPASS "NU"; EM and PS stay
struct Login {
  bool remembered = false;
  QString email, password;
};
Login RecallLogin();

}  // namespace remote
