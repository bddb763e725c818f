#pragma once
// Text is CP1250 on disk (tables, settings files, archive names) and UTF-8 in
// memory; every conversion between the two goes through these functions.
#include <QString>
#include <string>
#include <string_view>

namespace core {

// UTF-8 -> CP1250. ș and ț (comma below) become ş and ţ, which is how the
// office's old data holds them; any other character CP1250 cannot hold becomes '?'.
std::string toCp1250(std::string_view utf8);
std::string toCp1250(const QString& text);

// CP1250 -> UTF-8 (every byte has a meaning, so this never fails).
std::string fromCp1250(std::string_view bytes);
QString fromCp1250ToQString(std::string_view bytes);
// CP1250 -> UTF-8 into `out` (replacing its contents), without a QString in
// between: the engine converts millions of text fields this way.
void Cp1250ToUtf8(std::string_view bytes, std::string& out);

// True when every character of the text can be stored in CP1250 (after the
// comma-below letters are mapped). Dialogs refuse other characters where typed.
bool fitsCp1250(const QString& text);

}  // namespace core
