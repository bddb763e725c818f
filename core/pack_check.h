#pragma once
// Which tables the weekly pack has work in, told without reading them.
//
// The writers of this program count the rows they mark as deleted in header
// bytes 30..31 of the table file (reserved by dBase; 16..23 hold the change
// counters and 24..27 the tag of a transaction in progress): the low 15 bits
// are the rows marked since the last pack (held at 32767 past that: only
// "some" matters), the top bit says the count is kept at all. A file
// packed by an older program, or whose header another program rewrote, has
// the bit clear and is packed. A program that marks rows without counting
// them is noticed by the note of the file each weekly check leaves (the file
// changed while the change counter did not); its deleted rows are packed at
// the next weekly check, never kept for good.
#include <cstdint>
#include <filesystem>
#include <string>

namespace dbf::internal {
class DbfFile;
}

namespace core {

namespace fs = std::filesystem;

constexpr int kDeletedRowsOffset = 30;
constexpr uint32_t kDeletedRowsKept = 0x8000u;

// Adds `rows` newly deleted rows to the count of `file` (held exclusively).
void AddDeletedRows(dbf::internal::DbfFile& file, uint32_t rows);

// Sets the count of a header being written by a pack: none left, kept.
void ClearDeletedRows(std::string& header);

// True when the weekly pack must pack `file`: it may hold deleted rows, or it
// was changed by a program that does not keep the counters since the last
// check, or there is no note of it yet, or it cannot be told (a missing or
// unreadable file: packing then reports the problem as before).
bool TableNeedsPacking(const fs::path& file, const fs::path& noteDir);

// Leaves the note (in `noteDir`, the workstation's own) that the next weekly
// check compares with.
void NoteTableChecked(const fs::path& file, const fs::path& noteDir);

}  // namespace core
