#pragma once
// The dBase module: the office's tables are dBase files, read and written here
// byte for byte so that backups, older workstations and other dBase readers
// keep working on them.
//
// Files already present keep their level (version byte, field list, language
// driver); new files are plain dBase III+ files. Text is CP1250 on disk and
// UTF-8 in memory. Every change is crash safe: an append writes the records
// and the end marker before the new record count, and packing or adding
// fields writes a new file that replaces the old one in a single rename.
#include <QVariant>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dbf {

namespace fs = std::filesystem;

// C character, N numeric (with decimals), D date, L logical, F float (foreign files).
struct Field {
  std::string name;  // upper case as stored, at most 10 characters
  char type = 'C';
  int length = 0;
  int decimals = 0;
};

// A file that cannot be read or written; the message names the file.
class Error : public std::runtime_error {
 public:
  Error(const fs::path& file, const std::string& what);
  const fs::path& file() const { return file_; }

 private:
  fs::path file_;
};

// The language driver byte written into new files: Windows Central European (1250).
constexpr uint8_t kLanguageDriverCp1250 = 0xC8;

// Finds `fileName` in `dir` without regard to case ("Log.dbf" finds "LOG.DBF").
// Returns an empty path when there is none.
fs::path findNoCase(const fs::path& dir, std::string_view fileName);

// Reads the field list; throws Error on a damaged header.
std::vector<Field> readFields(const fs::path& file);

// Creates a new, empty dBase III+ table. Fails when the file exists.
void createFile(const fs::path& file, const std::vector<Field>& fields);

// Adds fields at the end of the record, keeping every row (new fields blank).
// The file keeps its level; the rewrite replaces the file atomically.
void addFields(const fs::path& file, const std::vector<Field>& extra);
// Adds those of `extra` that the file lacks, decided under the file's
// exclusive lock; returns the names added (none when all are there).
std::vector<std::string> addMissingFields(const fs::path& file, const std::vector<Field>& extra);

// Removes the rows marked as deleted; the rewrite replaces the file atomically.
void pack(const fs::path& file);

// Values as QVariant: null for blank fields; qlonglong for N/F without
// decimals; double for N/F with decimals; QString for C; QDate for D; bool for L.
struct Rows {
  std::vector<Field> fields;
  std::vector<std::vector<QVariant>> rows;
};
// Reads every live row (under a shared lock). A damaged value throws Error
// naming the record and the field.
Rows readAll(const fs::path& file);

// Appends rows under an exclusive lock, in one crash-safe step. Each row has
// one value per field, in field order; a value that does not fit its field
// throws Error and nothing is appended.
void appendRows(const fs::path& file, const std::vector<std::vector<QVariant>>& rows);

// Field formatting and parsing, shared by the SQL engine and the tools.
// `out` receives exactly field.length bytes. Throws std::invalid_argument with a
// Romanian message when the value does not fit.
void formatField(const Field& field, const QVariant& value, char* out);
// A value that is neither blank nor one of the field's type (a "1,50", an
// overflow "***", a date "20241399") reads as null and sets *damaged.
QVariant parseField(const Field& field, const char* bytes, bool* damaged = nullptr);

// Formats a number with exactly `decimals` decimals, halves away from zero,
// from the shortest text that reads back as the same double (so 2.675 gives
// "2.68", never a binary-float residue).
std::string formatDecimal(double value, int decimals);

}  // namespace dbf
