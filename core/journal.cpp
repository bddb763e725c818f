// The journal of before-images that makes a change of several tables atomic.
//
// A transaction writes into its journal, for every table it is about to change,
// the file's original size and header and the old bytes of every record it
// changes in place, and syncs the journal before the table is touched. Deleting
// the journal is the commit. A journal left behind by a workstation that died
// (nobody holds its lock) is hot: the next workstation that opens one of its
// tables, or starts, puts the old bytes back, so the tables show all of the
// change or none of it.
//
// Recovery is exclusive and may be cut and run again: one workstation holds
// the journal's lock while it rolls back, every other that meets the flag
// waits for it; the old bytes go only onto a table that still carries the
// flag with this journal's tag, so a stale journal never touches a table that
// moved on since.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "dbf_internal.h"
#include "stoppoint.h"
#include "tablenames.h"

namespace dbf::internal {

namespace {

constexpr char kMagic[8] = {'S', 'A', 'L', 'J', 'R', 'N', 'L', '1'};
constexpr const char* kPrefix = "~Salubritate-";
constexpr const char* kSuffix = ".jrn";

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t get64(const unsigned char* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

void appendEntry(std::string& out, char type, const std::string& payload) {
  std::string e;
  e.push_back(type);
  put32(e, static_cast<uint32_t>(payload.size()));
  e += payload;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.data()), static_cast<uInt>(e.size()));
  put32(e, static_cast<uint32_t>(crc));
  out += e;
}

bool lockFd(int fd, bool wait) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EINVAL) return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0;
    return false;
  }
}

bool writeAllFd(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

std::string readWhole(int fd) {
  std::string out;
  char buf[1 << 16];
  off_t off = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    off += n;
  }
  return out;
}

bool isJournalName(const std::string& name) {
  if (name.size() < std::strlen(kPrefix) + std::strlen(kSuffix)) return false;
  if (name.compare(0, std::strlen(kPrefix), kPrefix) != 0) return false;
  std::string tail = name.substr(name.size() - std::strlen(kSuffix));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == kSuffix;
}

// Tries the lock once (wait false) or until the lock timeout; on timeout
// throws Error naming `what`.
bool lockFdTimed(int fd, short type, const fs::path& what, const char* busy) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(LockTimeoutMs());
  int sleepUs = 200;
  for (;;) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd, F_SETLK, &fl);
    if (rc == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) throw Error(what, std::string(busy) + ": " + std::strerror(errno));
    if (clock::now() >= deadline) throw Error(what, busy);
    std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    sleepUs = std::min(sleepUs * 2, 20000);
  }
}

bool sameFile(int fd, const fs::path& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The header bytes of a table as they are now (read without a lock: only
// the flag and the tag are looked at, and those change under an exclusive lock).
bool readHead(int fd, unsigned char (&hdr)[32]) {
  return ::pread(fd, hdr, 32, 0) == 32;
}

bool flaggedWith(const unsigned char (&hdr)[32], uint32_t tag) {
  return hdr[kTxFlagOffset] != 0 && get32(hdr + kTxTagOffset) == tag;
}

// A journal entry that fits the table it is to be rolled back onto: the same
// record layout, an original size the table still covers, before-images of
// whole records inside it. Anything else is not this table's journal.
bool fits(const JournalTable& t, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (t.header.size() < 32 || t.origSize < t.header.size() || t.origSize > uint64_t(st.st_size)) return false;
  const auto* h = reinterpret_cast<const unsigned char*>(t.header.data());
  const uint32_t hlen = uint32_t(h[8]) | (uint32_t(h[9]) << 8);
  const uint32_t reclen = uint32_t(h[10]) | (uint32_t(h[11]) << 8);
  if (hlen != t.header.size() || reclen == 0) return false;
  std::string now(hlen, '\0');
  if (::pread(fd, now.data(), hlen, 0) != static_cast<ssize_t>(hlen)) return false;
  // The layout (field descriptors) must be the one the journal saw.
  if (now.compare(8, 4, t.header, 8, 4) != 0 || now.compare(32, std::string::npos, t.header, 32, std::string::npos) != 0)
    return false;
  for (const auto& [offset, bytes] : t.images)
    if (offset < hlen || bytes.size() != reclen || offset + bytes.size() > t.origSize || (offset - hlen) % reclen != 0)
      return false;
  return true;
}

struct OpenTable {
  fs::path path;
  int fd = -1;
  int rank = 0;
  const JournalTable* entry = nullptr;
};

// The fixed order of the table list; other tables after them by name.
bool lockOrder(const OpenTable& a, const OpenTable& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  return a.path.filename() < b.path.filename();
}

// Rolls back the journal open as `jfd` (its lock held by the caller).
void rollBack(const fs::path& file, int jfd) {
  const std::vector<JournalTable> tables = ParseJournal(readWhole(jfd));
  core::StopPoint("recovery.after-journal-lock");
  const fs::path dir = file.parent_path();
  std::vector<OpenTable> open;
  struct Closer {
    std::vector<OpenTable>& v;
    ~Closer() {
      for (auto& t : v)
        if (t.fd >= 0) ::close(t.fd);
    }
  } closer{open};
  for (const JournalTable& t : tables) {
    const fs::path path = JournalTableFile(dir, t.name);
    if (path.empty()) continue;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    std::string stem = path.stem().string();
    const int rank = core::TableRank(stem);
    open.push_back({path, fd, rank < 0 ? int(core::kTableNames.size()) : rank, &t});
  }
  std::stable_sort(open.begin(), open.end(), lockOrder);
  for (OpenTable& t : open) {
    unsigned char hdr[32];
    // Not flagged with this journal's tag: the change never reached the
    // table, or the table moved on since (rolled back, repaired, replaced).
    if (!readHead(t.fd, hdr) || !flaggedWith(hdr, t.entry->tag)) continue;
    lockFdTimed(t.fd, F_WRLCK, t.path, "tabela este folosita de alt calculator; incercati din nou peste cateva momente");
    if (!readHead(t.fd, hdr) || !flaggedWith(hdr, t.entry->tag) || !fits(*t.entry, t.fd)) continue;
    core::StopPoint("recovery.before-restore");
    RestoreTable(t.fd, t.path, t.entry->images, t.entry->origSize, t.entry->header, t.entry->tag);
  }
  core::StopPoint("recovery.before-remove");
  ::unlink(file.c_str());
}

// Locks and rolls back one journal. `wait`: wait for a recovery already at
// work (up to the lock timeout); else leave a locked journal alone.
bool recoverJournal(const fs::path& j, bool wait) {
  const int fd = ::open(j.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  if (wait) {
    if (!lockFd(fd, false)) core::StopPoint("recovery.wait-journal");
    lockFdTimed(fd, F_WRLCK, j,
                "o operatie intrerupta a altui calculator este inca refacuta; incercati din nou peste cateva momente");
  } else if (!lockFd(fd, false)) {
    return false;  // its workstation is still at work, or another one rolls it back
  }
  // Another workstation may have rolled it back and removed it meanwhile.
  if (!sameFile(fd, j)) return false;
  rollBack(j, fd);
  return true;
}

std::vector<fs::path> journalsIn(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> journals;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (isJournalName(it->path().filename().string())) journals.push_back(it->path());
  std::sort(journals.begin(), journals.end());
  return journals;
}

// The new file of a journal cut before it got its name: ".~Salubritate-<id>.new".
bool isCutJournalName(const std::string& name) {
  const std::string prefix = std::string(".") + kPrefix;
  return name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - 4, 4, ".new") == 0;
}

}  // namespace

std::vector<JournalTable> ParseJournal(std::string_view bytes) {
  std::vector<JournalTable> tables;
  std::map<uint32_t, size_t> byNo;
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return tables;
  size_t pos = sizeof kMagic;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  while (pos + 9 <= bytes.size()) {
    const char type = static_cast<char>(b[pos]);
    const uint32_t len = get32(b + pos + 1);
    if (len > bytes.size() || pos + 5 + uint64_t(len) + 4 > bytes.size()) break;
    const uLong crc = crc32(0L, b + pos, static_cast<uInt>(5 + len));
    if (get32(b + pos + 5 + len) != static_cast<uint32_t>(crc)) break;
    const unsigned char* p = b + pos + 5;
    if (type == 'T' && len >= 16) {
      const uint32_t no = get32(p);
      const uint64_t size = get64(p + 4);
      const uint32_t hlen = get32(p + 12);
      if (16 + uint64_t(hlen) > len || byNo.count(no)) break;
      JournalTable t;
      t.origSize = size;
      t.header.assign(reinterpret_cast<const char*>(p + 16), hlen);
      t.name.assign(reinterpret_cast<const char*>(p + 16 + hlen), len - 16 - hlen);
      byNo[no] = tables.size();
      tables.push_back(std::move(t));
    } else if (type == 'U' && len == 8) {
      auto it = byNo.find(get32(p));
      if (it == byNo.end()) break;
      tables[it->second].tag = get32(p + 4);
    } else if (type == 'R' && len >= 12) {
      auto it = byNo.find(get32(p));
      if (it == byNo.end()) break;
      tables[it->second].images.emplace_back(get64(p + 4),
                                             std::string(reinterpret_cast<const char*>(p + 12), len - 12));
    } else {
      break;
    }
    pos += 5 + len + 4;
  }
  return tables;
}

fs::path JournalTableFile(const fs::path& dir, const std::string& name) {
  if (name.empty() || name.size() > 80 || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return {};
  const fs::path p(name);
  if (p.has_parent_path() || p.is_absolute() || lower(p.extension().string()) != ".dbf") return {};
  if (!core::IsPlainName(p.stem().string())) return {};
  const fs::path found = findNoCase(dir, name);
  std::error_code ec;
  if (found.empty() || !fs::is_regular_file(fs::symlink_status(found, ec))) return {};
  return found;
}

Journal::Journal(const fs::path& dir) : dir_(dir) {}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::open() {
  std::random_device rd;
  std::mt19937_64 gen((uint64_t(rd()) << 32) ^ rd() ^ uint64_t(::getpid()));
  for (int i = 0; i < 100; ++i) {
    const uint64_t raw = gen();
    char id[24];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(raw));
    const fs::path tmp = dir_ / (std::string(".") + kPrefix + id + ".new");
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw Error(tmp, std::string("nu pot crea jurnalul operatiei: ") + std::strerror(errno));
    }
    // Locked before it gets its final name, so no other workstation can take
    // a live journal for a hot one.
    if (!lockFd(fd, false) || !writeAllFd(fd, kMagic, sizeof kMagic, 0)) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw Error(tmp, "nu pot pregati jurnalul operatiei");
    }
    const fs::path final = dir_ / (std::string(kPrefix) + id + kSuffix);
    if (::rename(tmp.c_str(), final.c_str()) != 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw Error(final, std::string("nu pot crea jurnalul operatiei: ") + std::strerror(errno));
    }
    fd_ = fd;
    path_ = final;
    pending_.clear();
    tag_ = static_cast<uint32_t>(raw ^ (raw >> 32));
    if (tag_ == 0) tag_ = 1;
    return;
  }
  throw Error(dir_, "nu pot crea jurnalul operatiei");
}

int Journal::addTable(const DbfFile& file) {
  if (fd_ < 0) open();
  std::string payload;
  const int no = tables_++;
  put32(payload, static_cast<uint32_t>(no));
  put64(payload, file.fileSize());
  const std::string header = file.readHeaderBytes();
  put32(payload, static_cast<uint32_t>(header.size()));
  payload += header;
  payload += file.path().filename().string();
  appendEntry(pending_, 'T', payload);
  std::string tag;
  put32(tag, static_cast<uint32_t>(no));
  put32(tag, tag_);
  appendEntry(pending_, 'U', tag);
  return no;
}

void Journal::addBeforeImage(int table, uint64_t offset, const char* bytes, uint32_t size) {
  std::string payload;
  put32(payload, static_cast<uint32_t>(table));
  // The offset is stored whole so rollback needs nothing but the journal.
  put64(payload, offset);
  payload.append(bytes, size);
  appendEntry(pending_, 'R', payload);
}

void Journal::sync() {
  if (fd_ < 0) return;
  if (!pending_.empty()) {
    struct stat st {};
    ::fstat(fd_, &st);
    if (!writeAllFd(fd_, pending_.data(), pending_.size(), st.st_size))
      throw Error(path_, std::string("nu pot scrie jurnalul operatiei: ") + std::strerror(errno));
    pending_.clear();
  }
  if (::fdatasync(fd_) != 0) throw Error(path_, std::string("nu pot salva jurnalul operatiei: ") + std::strerror(errno));
}

void Journal::remove() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  tables_ = 0;
  pending_.clear();
}

void RestoreTable(int fd, const fs::path& path, const std::vector<std::pair<uint64_t, std::string>>& images,
                  uint64_t origSize, const std::string& origHeader, uint32_t keepTag) {
  unsigned char now[32];
  if (origHeader.size() < 32 || !readHead(fd, now)) throw Error(path, "nu pot citi antetul pentru refacere");
  bool ok = true;
  for (auto it = images.rbegin(); ok && it != images.rend(); ++it)
    ok = writeAllFd(fd, it->second.data(), it->second.size(), static_cast<off_t>(it->first));
  std::string header = origHeader;
  auto* h = reinterpret_cast<unsigned char*>(header.data());
  auto set32 = [](unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  };
  set32(h + kChangeCounterOffset, get32(now + kChangeCounterOffset) + 1);
  set32(h + kKeyCounterOffset, get32(now + kKeyCounterOffset) + 1);
  if (keepTag != 0) {
    // The old count with the flag still up: a cut before the end leaves a
    // table that opens (its count fits the file) and that is rolled back again.
    h[kTxFlagOffset] = 1;
    set32(h + kTxTagOffset, keepTag);
    ok = ok && writeAllFd(fd, header.data(), header.size(), 0) && ::fdatasync(fd) == 0;
  }
  ok = ok && ::ftruncate(fd, static_cast<off_t>(origSize)) == 0;
  h[kTxFlagOffset] = 0;
  set32(h + kTxTagOffset, 0);
  ok = ok && writeAllFd(fd, header.data(), header.size(), 0) && ::fdatasync(fd) == 0;
  if (!ok) throw Error(path, std::string("nu pot reface tabela dupa o operatie intrerupta: ") + std::strerror(errno));
}

void RollBackJournal(const fs::path& file) {
  const int jfd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (jfd < 0) return;
  try {
    rollBack(file, jfd);
  } catch (...) {
    ::close(jfd);
    throw;
  }
  ::close(jfd);
}

int RecoverHotJournals(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> cut;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (isCutJournalName(it->path().filename().string())) cut.push_back(it->path());
  for (const fs::path& c : cut) {
    // A journal still being made holds its lock until it has its name.
    const int fd = ::open(c.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (lockFd(fd, false) && sameFile(fd, c)) ::unlink(c.c_str());
    ::close(fd);
  }
  int recovered = 0;
  for (const fs::path& j : journalsIn(dir))
    if (recoverJournal(j, false)) ++recovered;
  return recovered;
}

bool RecoverFlaggedTable(const fs::path& table, uint32_t tag) {
  const fs::path dir = table.parent_path();
  const std::string name = lower(table.filename().string());
  for (const fs::path& j : journalsIn(dir)) {
    const int fd = ::open(j.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    const std::string bytes = readWhole(fd);
    ::close(fd);
    bool claims = false;
    for (const JournalTable& t : ParseJournal(bytes))
      if (t.tag == tag && lower(t.name) == name) claims = true;
    if (!claims) continue;
    recoverJournal(j, true);
    return true;
  }
  return false;
}

}  // namespace dbf::internal
