#pragma once
// The tables of an agricultural-register backup come from another program: a
// dBase III, IV or FoxPro file, in the Windows code page or in the DOS one,
// with file and field names in any letter case. The import reads them with the
// program's own engine; what the engine does not read as it is (a FoxPro level,
// a memo or binary field, DOS text) is first turned into a plain dBase III+
// copy that holds the same rows.
#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace reg::ra {

namespace fs = std::filesystem;

enum class CodePage { Cp1250, Cp852 };

// The code page a table's language driver byte stands for. The ANSI drivers
// mean the Windows code page of the machine that wrote the file, which in a
// Romanian office is CP1250; so is a file without a driver byte.
CodePage CodePageOfDriver(uint8_t driver);
// The language driver byte a table in that code page carries.
uint8_t DriverOfCodePage(CodePage page);

QString Decode(std::string_view bytes, CodePage page);
// Characters the code page cannot hold become '?' (ș and ț become ş and ţ first).
std::string Encode(const QString& text, CodePage page);

// Puts the table `source` at `target` in a form the engine reads: the file
// itself (moved) when the engine reads it as it is, else a dBase III+ copy with
// its character, numeric, date and logical fields (integers, doubles and
// currency become numbers; memo, general and time fields are left out) and its
// texts in CP1250. Throws dbf::Error, naming the file, when the file is not a
// readable dBase table.
void PrepareForeignTable(const fs::path& source, const fs::path& target);

}  // namespace reg::ra
