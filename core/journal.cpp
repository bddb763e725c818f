// The journal of before-images that makes a change of several tables atomic.
//
// A transaction writes into its journal, for every table it is about to change,
// the file's original size and header and the old bytes of every record it
// changes in place, and syncs the journal before the table is touched. Deleting
// the journal is the commit. A journal left behind by a workstation that died
// (nobody holds its lock) is hot: the next workstation that opens one of its
// tables, or starts, puts the old bytes back, so the tables show all of the
// change or none of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>

#include "dbf_internal.h"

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

struct TableEntry {
  std::string name;
  uint64_t origSize = 0;
  std::string header;
  std::vector<std::pair<uint64_t, std::string>> images;
};

// Reads the complete entries of a journal; a torn last entry (the journal was
// being written when the workstation died, so its table was not touched yet)
// ends the list.
std::map<uint32_t, TableEntry> parseJournal(const std::string& bytes) {
  std::map<uint32_t, TableEntry> tables;
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return tables;
  size_t pos = sizeof kMagic;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  while (pos + 9 <= bytes.size()) {
    const char type = static_cast<char>(b[pos]);
    const uint32_t len = get32(b + pos + 1);
    if (len > bytes.size() || pos + 5 + len + 4 > bytes.size()) break;
    const uLong crc = crc32(0L, b + pos, static_cast<uInt>(5 + len));
    if (get32(b + pos + 5 + len) != static_cast<uint32_t>(crc)) break;
    const unsigned char* p = b + pos + 5;
    if (type == 'T' && len >= 16) {
      const uint32_t no = get32(p);
      const uint64_t size = get64(p + 4);
      const uint32_t hlen = get32(p + 12);
      if (16 + uint64_t(hlen) > len) break;
      TableEntry& t = tables[no];
      t.origSize = size;
      t.header.assign(reinterpret_cast<const char*>(p + 16), hlen);
      t.name.assign(reinterpret_cast<const char*>(p + 16 + hlen), len - 16 - hlen);
    } else if (type == 'R' && len >= 12) {
      const uint32_t no = get32(p);
      auto it = tables.find(no);
      if (it == tables.end()) break;
      it->second.images.emplace_back(get64(p + 4), std::string(reinterpret_cast<const char*>(p + 12), len - 12));
    } else {
      break;
    }
    pos += 5 + len + 4;
  }
  return tables;
}

}  // namespace

Journal::Journal(const fs::path& dir) : dir_(dir) {}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::open() {
  std::random_device rd;
  std::mt19937_64 gen((uint64_t(rd()) << 32) ^ rd() ^ uint64_t(::getpid()));
  for (int i = 0; i < 100; ++i) {
    char id[24];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(gen()));
    const fs::path tmp = dir_ / (std::string(".") + kPrefix + id + ".new");
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw Error(tmp, std::string("nu pot crea jurnalul operatiei: ") + std::strerror(errno));
    }
    // Locked before it gets its final name, so no other workstation can take
    // a live journal for a hot one.
    if (!lockFd(fd, true) || !writeAllFd(fd, kMagic, sizeof kMagic, 0)) {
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

void RollBackJournal(const fs::path& file) {
  int jfd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) return;
  const auto tables = parseJournal(readWhole(jfd));
  ::close(jfd);
  const fs::path dir = file.parent_path();
  for (const auto& [no, t] : tables) {
    const fs::path path = dir / t.name;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (!lockFd(fd, true)) {
      ::close(fd);
      throw Error(path, "nu pot bloca tabela pentru refacere");
    }
    bool ok = true;
    for (const auto& [offset, bytes] : t.images) ok = ok && writeAllFd(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    ok = ok && ::ftruncate(fd, static_cast<off_t>(t.origSize)) == 0;
    ok = ok && writeAllFd(fd, t.header.data(), t.header.size(), 0);
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!ok) throw Error(path, std::string("nu pot reface tabela dupa o operatie intrerupta: ") + std::strerror(errno));
  }
  ::unlink(file.c_str());
}

int RecoverHotJournals(const fs::path& dir) {
  int recovered = 0;
  std::error_code ec;
  std::vector<fs::path> journals;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (isJournalName(it->path().filename().string())) journals.push_back(it->path());
  for (const auto& j : journals) {
    int fd = ::open(j.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (!lockFd(fd, false)) {  // its workstation is still at work
      ::close(fd);
      continue;
    }
    struct stat a {}, b {};
    // Another workstation may have rolled it back and removed it meanwhile.
    if (::fstat(fd, &a) == 0 && ::stat(j.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
      RollBackJournal(j);
      ++recovered;
    }
    ::close(fd);
  }
  return recovered;
}

}  // namespace dbf::internal
