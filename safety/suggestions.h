#pragma once
// The checks and the request of the suggestion sender, shared with the
// remote backup window (the e-mail check) and the command-line tool.
#include <QString>

namespace remote {

// At least 3 characters before the first "@" and 5 after it, all letters,
// digits, "-", "." or "_"; after the first "." of the domain 2 or 3 characters.
bool IsValidEmail(const QString& text);
// Exactly 10 digits once everything else is dropped, starting 07, 03, 02 or 01.
bool IsValidPhone(const QString& text);

// A value for the URL query: blank as "+", letters, digits, "-", "_", ".",
// "~" as they are, every other byte of its UTF-8 form as "%XX".
QString EncodeQueryValue(const QString& value);

struct Suggestion {
  QString name, locality, phone, email, text;
};
// The full URL: web server, "/sugestii.php?nume=..&comuna=..&telefon_fax=..
// &mail=..&produs=" + "Salubritate: " + text + CR LF. Values are cleaned first.
QString SuggestionUrl(const Suggestion& s);

// Sends it (HttpGetToFile into a fresh "Rez" file, deleted after): true when
// the answer's body holds "SUCCES".
bool SendSuggestion(const Suggestion& s);

}  // namespace remote
