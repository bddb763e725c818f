#pragma once
// The INI text of a settings file, as bytes in the Windows code page: finding
// one value and changing one value while every other byte of the file stays
// as it was (comments, unknown lines, key order, line endings). Pure
// functions, so that they are tested and fuzzed without touching files.
#include <QString>

#include <string>
#include <string_view>

namespace core::ini {

// The value of `key` in `section` (both compared without regard to case), with
// blanks around it removed; empty when the section or the key is missing.
// Keys before the first section header belong to no section and are never found.
QString Value(std::string_view bytes, const QString& section, const QString& key);
// True when the key is present (even with an empty value).
bool Has(std::string_view bytes, const QString& section, const QString& key);

// The file with `key` of `section` set to `value`: the first occurrence of the
// key is rewritten in place (keeping its spelling); a missing key is added
// after the last line of the section; a missing section is added at the end.
// Line breaks inside `value` become blanks, so a value never spills into a
// line of its own. New lines take the line ending of the file (CRLF in a new file).
std::string WithValue(std::string_view bytes, const QString& section, const QString& key,
                      const QString& value);

}  // namespace core::ini
