/*
 * Checks contact data, turns a suggestion into a GET address and sends it. The text travels
 * entirely in the query, so each value is cleaned and percent-encoded before it is joined to the
 * address. SendSuggestion does not run the e-mail and phone checks itself; a caller that wants
 * them applies them first.
 */
#include "suggestions.h"

#include <QFile>

#include "common.h"
#include "datastore.h"
#include "http_get.h"

namespace remote {

namespace {

bool EmailChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
         u == '_';
}

}  // namespace

bool IsValidEmail(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  if (at < 0) return false;
  const QString before = text.left(at), after = text.mid(at + 1);
  if (before.size() < 3 || after.size() < 5) return false;
  for (QChar c : before + after)
    if (!EmailChar(c)) return false;
  const qsizetype dot = after.indexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  const qsizetype tail = after.size() - dot - 1;
  return tail == 2 || tail == 3;
}

// "0722-123 456" passes as 0722123456; "+40722123456" has 11 digits and fails.
bool IsValidPhone(const QString& text) {
  QString digits;
  for (QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  if (digits.size() != 10) return false;
  for (const char* start : {"07", "03", "02", "01"})
    if (digits.startsWith(QLatin1String(start))) return true;
  return false;
}

QString EncodeQueryValue(const QString& value) {
  QString out;
  for (unsigned char b : value.toUtf8()) {
    if (b == ' ')
      out += QLatin1Char('+');
    else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
             b == '.' || b == '~')
      out += QLatin1Char(static_cast<char>(b));
    else
      out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

QString SuggestionUrl(const Suggestion& s) {
  auto v = [](const QString& text) { return EncodeQueryValue(core::CleanText(text)); };
  // CR LF is added after the cleaning and arrives encoded as "%0D%0A".
  const QString text = QStringLiteral("Salubritate: ") + core::CleanText(s.text) + QStringLiteral("\r\n");
  return WebServerUrl() + QStringLiteral("/sugestii.php?nume=") + v(s.name) + QStringLiteral("&comuna=") +
         v(s.locality) + QStringLiteral("&telefon_fax=") + v(s.phone) + QStringLiteral("&mail=") + v(s.email) +
         QStringLiteral("&produs=") + EncodeQueryValue(text);
}

bool SendSuggestion(const Suggestion& s) {
  const QString file = core::NewTempFile(QStringLiteral("Rez"), QStringLiteral(".txt"));
  if (file.isEmpty()) return false;
  // Code 0 only says that the transfer worked; the body must also hold "SUCCES", in capitals.
  bool ok = HttpGetToFile(SuggestionUrl(s), file) == 0;
  if (ok) {
    QFile in(file);
    ok = in.open(QIODevice::ReadOnly) && in.readAll().contains("SUCCES");
  }
  QFile::remove(file);
  return ok;
}

}  // namespace remote
