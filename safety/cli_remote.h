#pragma once
// salubritate-cli remote ... and suggest ...: the remote backup window's
// operations and the suggestion sender without windows.
#include <QStringList>
#include <QTextStream>

namespace remote {

// remote info | upload [--remark T] [--archive FILE] | list |
//        download IDSTOC --out FILE | delete IDSTOC | email-pass | set-pass |
//        check-code CODE   [--email E]
// The password comes from SALUBRITATE_REMOTE_PASSWORD or the first line of
// standard input (set-pass: the new one from SALUBRITATE_REMOTE_NEW_PASSWORD
// or the next line). Status 0 done, 1 the exchange failed, 2 wrong usage.
int CliRemote(const QStringList& args, QTextStream& out, QTextStream& err);
// suggest --name N --locality L --phone P --email E --text T
int CliSuggest(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace remote
