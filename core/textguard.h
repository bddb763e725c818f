#pragma once
// Text the tables cannot hold is refused where it is typed: the tables are
// CP1250, so a Cyrillic letter, an Ñ or an emoji would be stored as "?". The
// character is taken out of the field again at once and a balloon names it;
// the comma-below ș and ț are let through (they are stored as ş and ţ).
#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace core {

// Watches every text field of the program from now on (fields made later too).
void InstallTextGuard();
// Watches one field (InstallTextGuard does this as each field gets the focus).
void GuardText(QLineEdit* edit);
void GuardText(QPlainTextEdit* edit);

// The hint for a character the tables cannot hold.
QString UnstorableHint(char32_t c);

}  // namespace core
