#include "pack_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "dbf_internal.h"
#include "index_cache.h"

namespace core {

namespace {

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// What the note says of a file: its identity, change counter, size and time.
struct State {
  unsigned long long ino = 0, size = 0;
  long long mtimeNs = 0;
  unsigned long counter = 0;
  unsigned long deleted = 0;
  bool operator==(const State&) const = default;
};

bool readState(const fs::path& file, State& s) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char hdr[32];
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, hdr, sizeof hdr, 0) == static_cast<ssize_t>(sizeof hdr);
  ::close(fd);
  if (!ok) return false;
  s.ino = static_cast<unsigned long long>(st.st_ino);
  s.size = static_cast<unsigned long long>(st.st_size);
  s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.counter = le32(hdr + dbf::internal::kChangeCounterOffset);
  s.deleted = le16(hdr + kDeletedRowsOffset);
  return true;
}

fs::path noteFile(const fs::path& dir, const fs::path& file) {
  if (dir.empty()) return {};
  return index_cache::NoteFile(dir, file, "pack");
}

bool readNote(const fs::path& dir, const fs::path& file, State& s) {
  const fs::path note = noteFile(dir, file);
  if (note.empty()) return false;
  std::ifstream in(note);
  return static_cast<bool>(in >> s.ino >> s.size >> s.mtimeNs >> s.counter >> s.deleted);
}

}  // namespace

void AddDeletedRows(dbf::internal::DbfFile& file, uint32_t rows) {
  if (rows == 0) return;
  unsigned char b[2];
  file.readAt(kDeletedRowsOffset, reinterpret_cast<char*>(b), 2);
  const uint32_t v = le16(b);
  // A count nobody keeps stays unknown: the file is packed anyway.
  if (!(v & kDeletedRowsKept)) return;
  const uint64_t n = uint64_t(v & ~kDeletedRowsKept) + rows;
  put16(b, kDeletedRowsKept | static_cast<uint32_t>(std::min<uint64_t>(n, kDeletedRowsKept - 1)));
  file.writeAt(kDeletedRowsOffset, reinterpret_cast<const char*>(b), 2);
}

void ClearDeletedRows(std::string& header) {
  if (header.size() < kDeletedRowsOffset + 2) return;
  put16(reinterpret_cast<unsigned char*>(header.data()) + kDeletedRowsOffset, kDeletedRowsKept);
}

bool TableNeedsPacking(const fs::path& file, const fs::path& noteDir) {
  State now;
  if (!readState(file, now)) return true;
  if (!(now.deleted & kDeletedRowsKept) || (now.deleted & ~kDeletedRowsKept) != 0) return true;
  // No note (the first weekly check on this workstation): nothing tells
  // whether another program marked rows, so the table is packed once.
  State noted;
  if (!readNote(noteDir, file, noted)) return true;
  // The same file, its counter unchanged, yet written to: by a program that
  // does not keep the counters, maybe deleting rows.
  return noted.counter == now.counter && !(noted == now);
}

void NoteTableChecked(const fs::path& file, const fs::path& noteDir) {
  const fs::path note = noteFile(noteDir, file);
  State now;
  if (note.empty() || !readState(file, now)) return;
  std::error_code ec;
  fs::create_directories(note.parent_path(), ec);
  const fs::path temp = note.string() + "." + std::to_string(::getpid()) + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << now.ino << ' ' << now.size << ' ' << now.mtimeNs << ' ' << now.counter << ' ' << now.deleted << '\n';
    if (!out) return;
  }
  fs::rename(temp, note, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace core
