/*
 * Reads and changes dBase tables that several workstations may share. DbfFile opens a table,
 * checks its header and then works under a whole-file lock; parseField and formatField translate
 * between record bytes and QVariant. Appending writes into the existing file, while packing and
 * adding fields stream the live records into a new file that AtomicWriter renames over the old
 * one. A waiting process may therefore hold a lock on a replaced file, so DbfFile::lock compares
 * file identities and opens the table again. It also settles a transaction flag left up in the
 * header before the caller reads any record.
 */
#include "dbf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDate>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "clock.h"
#include "cp1250.h"
#include "dbf_internal.h"
#include "stoppoint.h"
#include "pack_check.h"

namespace dbf {

using namespace internal;

Error::Error(const fs::path& file, const std::string& what)
    : std::runtime_error("Fisierul " + file.string() + ": " + what), file_(file) {}

namespace {

// Reads errno when called, so it has to run before another system call can change the value.
std::string sysError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The numbers are put together byte by byte, low byte first, so neither the byte order of the
// machine nor the alignment of p matters. Bytes 2C 01 00 00 give 0x2C + 0x01 * 256 = 300.
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
void put32(unsigned char* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
  p[2] = (v >> 16) & 0xFF;
  p[3] = (v >> 24) & 0xFF;
}
void put16(unsigned char* p, uint16_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}

// The casts to unsigned char matter: std::tolower is undefined for negative values, and a plain
// char above 127 may be negative.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// One pwrite may store just a part of the data, so the loop goes on from where it stopped and
// repeats a call interrupted by a signal. The offset is passed explicitly, so the file position of
// the descriptor plays no part.
void writeAll(int fd, const char* data, size_t size, uint64_t offset, const fs::path& file) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(file, sysError("nu pot scrie"));
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

void readAllAt(int fd, char* data, size_t size, uint64_t offset, const fs::path& file) {
  while (size > 0) {
    ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(file, sysError("nu pot citi"));
    }
    // A read of 0 bytes means the end of the file. Without this test the loop would spin forever
    // on a table shorter than its header says.
    if (n == 0) throw Error(file, "fisierul este mai scurt decat arata antetul");
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

// Whole-file OFD locks: they belong to the open file, so two tables of one
// process (or two data stores in one test) exclude each other like two
// workstations would.
bool tryLock(int fd, short type) {
  // The zero initialization is needed: an OFD lock request must have l_pid 0, or the kernel
  // refuses it with EINVAL.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 means up to the end of the file however far it grows, so appended records are covered
  // too.
  fl.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  // An interrupted call counts as "not yet"; waitLock simply tries again.
  if (errno == EAGAIN || errno == EACCES || errno == EINTR) return false;
  // A file system without OFD locks: fall back to classic record locks.
  if (errno == EINVAL) return ::fcntl(fd, F_SETLK, &fl) == 0;
  return false;
}

void waitLock(int fd, short type, const fs::path& file) {
  using clock = std::chrono::steady_clock;
  // The steady clock keeps the deadline right when the system time is changed during the wait.
  const auto deadline = clock::now() + std::chrono::milliseconds(LockTimeoutMs());
  // The pause doubles from 0.2 ms (0.4, 0.8, up to 12.8) and then stays at 20 ms: a short wait
  // ends quickly and a long one costs little work.
  int sleepUs = 200;
  while (!tryLock(fd, type)) {
    if (clock::now() >= deadline)
      throw Error(file, "tabela este folosita de alt calculator; incercati din nou peste cateva momente");
    std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    sleepUs = std::min(sleepUs * 2, 20000);
  }
}

void releaseLock(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  // Mirrors the fallback in tryLock: where OFD locks give EINVAL, the lock was taken as a classic
  // one and must be released the same way.
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINVAL) ::fcntl(fd, F_SETLK, &fl);
}

// Device and inode together name the file itself, not its path. A rename over the table puts
// another inode behind the same path, which is how DbfFile::lock notices a replacement.
FileIdentity identityOf(const struct stat& st) { return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}; }

// A rename survives a power cut only when the directory is on disk too. This is done as far as
// possible: a directory that cannot be opened is passed over. An empty path, the parent of a bare
// file name, stands for the current directory.
void syncDir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Streams a new file beside the target and renames it over the target.
class AtomicWriter {
 public:
  explicit AtomicWriter(const fs::path& target) : target_(target) {
    std::random_device rd;
    for (int i = 0; i < 50 && fd_ < 0; ++i) {
      // The new file lies in the directory of the target because rename works only within one file
      // system. For "a.dbf" the name is like ".a.dbf.new4711"; RemoveCutRewrites recognizes
      // leftovers by this pattern, so both must change together.
      tmp_ = target.parent_path() / ("." + target.filename().string() + ".new" + std::to_string(rd() % 100000));
      // O_EXCL makes the call fail when the name is taken, so the file of another writer is never
      // opened; the loop then draws another number, up to 50 times.
      fd_ = ::open(tmp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) throw Error(target, sysError("nu pot crea fisierul nou"));
    // Locked while it is written, so that a start on another workstation can
    // tell it from the leftover of a rewrite that was cut.
    tryLock(fd_, F_WRLCK);
  }
  // Runs its cleanup only when commit() was not reached or its fsync failed: the unfinished file
  // is removed and the target stays as it was.
  ~AtomicWriter() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(tmp_.c_str());
    }
  }
  void write(const char* data, size_t size) {
    writeAll(fd_, data, size, offset_, tmp_);
    offset_ += size;
  }
  void write(const std::string& s) { write(s.data(), s.size()); }
  void commit() {
    // The contents must be on disk before the rename; otherwise a power cut could leave the
    // table's name on a file with missing data.
    if (::fsync(fd_) != 0) throw Error(target_, sysError("nu pot salva"));
    ::close(fd_);
    // From here the destructor does nothing, so a failed rename has to remove the new file itself.
    fd_ = -1;
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
      // unlink may change errno, so the reason of the failed rename is kept for the message.
      int e = errno;
      ::unlink(tmp_.c_str());
      errno = e;
      throw Error(target_, sysError("nu pot inlocui fisierul"));
    }
    syncDir(target_.parent_path());
  }

 private:
  fs::path target_;
  fs::path tmp_;
  int fd_ = -1;
  uint64_t offset_ = 0;
};

// The year is stored in one byte as years since 1900: 2024 becomes 124. The clamp keeps years
// outside 1900 to 2155 from wrapping around.
void todayInHeader(unsigned char* hdr) {
  const QDate d = core::Today();
  hdr[1] = static_cast<unsigned char>(std::clamp(d.year() - 1900, 0, 255));
  hdr[2] = static_cast<unsigned char>(d.month());
  hdr[3] = static_cast<unsigned char>(d.day());
}

bool supportedVersion(unsigned char v) {
  // dBase III+, IV and V with or without memo, and FoxBASE+: all share the
  // 32-byte header and 32-byte field descriptors.
  switch (v) {
    case 0x03: case 0x83: case 0x8B: case 0x8E: case 0xF5: case 0x43: case 0x63: case 0xCB: case 0xE5:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace internal {

// atoi gives 0 for text that is no number, so an unset, unreadable, zero or negative setting falls
// back to 15 seconds.
int LockTimeoutMs() {
  const char* env = std::getenv("SALUBRITATE_LOCK_TIMEOUT_MS");
  const int v = env ? std::atoi(env) : 0;
  return v > 0 ? v : 15000;
}

// ---------------------------------------------------------------- DbfFile

DbfFile::DbfFile(const fs::path& path, bool writable) : path_(path), writable_(writable) {
  open();
  // The destructor does not run for an object whose constructor throws, so the descriptor must be
  // closed here.
  try {
    parseHeader();
  } catch (...) {
    close();
    throw;
  }
}

DbfFile::~DbfFile() { close(); }

void DbfFile::open() {
  fd_ = ::open(path_.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  // A table that may not be written is opened for reading instead. writable_ then turns false even
  // though the caller asked for writing, and the refusal comes later, from writeAt.
  if (fd_ < 0 && writable_ && (errno == EACCES || errno == EROFS)) {
    writable_ = false;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) throw Error(path_, sysError("nu pot deschide tabela"));
  struct stat st {};
  ::fstat(fd_, &st);
  // Remembers which file was really opened; lock() compares it with what the path names at that
  // time.
  identity_ = identityOf(st);
}

// Closing the descriptor also gives up its lock, so lock_ goes back to None with it. May be called
// twice: fd_ is -1 after the first call.
void DbfFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lock_ = Lock::None;
}

// Compares without regard to case and gives the position of the first match, or -1 when there is
// none.
int DbfFile::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (iequals(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

uint64_t DbfFile::fileSize() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw Error(path_, sysError("nu pot citi"));
  return static_cast<uint64_t>(st.st_size);
}

// Takes over the part of the header that other workstations change without altering the layout.
// Needs at least the first 32 header bytes.
void DbfFile::readCounters(const unsigned char* hdr) {
  recordCount_ = le32(hdr + 4);
  txFlag_ = hdr[kTxFlagOffset] != 0;
  changeCounter_ = le32(hdr + kChangeCounterOffset);
  keyCounter_ = le32(hdr + kKeyCounterOffset);
  txTag_ = le32(hdr + kTxTagOffset);
}

// Collects the layout in local variables and moves it into the members only after every check has
// passed, so a damaged header leaves the previous layout in place.
void DbfFile::parseHeader() {
  const uint64_t size = fileSize();
  if (size < 32) throw Error(path_, "antet trunchiat (fisierul nu este o tabela dBase)");
  unsigned char hdr[32];
  readAllAt(fd_, reinterpret_cast<char*>(hdr), 32, 0, path_);
  if (!supportedVersion(hdr[0])) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", hdr[0]);
    throw Error(path_, std::string("nivel dBase necunoscut sau nesuportat (") + buf + ")");
  }
  // For two fields of 10 and 8 characters the header is 32 + 2 * 32 + 1 = 97 bytes and the record
  // 1 + 10 + 8 = 19 bytes. 33 is the 32-byte start plus the terminator.
  const uint32_t headerLength = le16(hdr + 8);
  const uint32_t recordLength = le16(hdr + 10);
  if (headerLength < 33 || headerLength > size)
    throw Error(path_, "antet trunchiat sau lungime de antet gresita");
  if (recordLength < 1) throw Error(path_, "lungime de inregistrare gresita");
  std::string header(headerLength, '\0');
  readAllAt(fd_, header.data(), headerLength, 0, path_);
  std::vector<Field> fields;
  std::vector<uint32_t> offsets;
  uint32_t pos = 32;
  // Byte 0 of each record is the deletion mark, so the first field begins at 1. With lengths 10
  // and 8 the offsets are 1 and 11.
  uint32_t offset = 1;
  bool terminated = false;
  while (pos < headerLength) {
    if (static_cast<unsigned char>(header[pos]) == 0x0D) {
      terminated = true;
      break;
    }
    // A descriptor that would run past the header ends the loop with terminated still false, and
    // the table is refused below.
    if (pos + 32 > headerLength) break;
    const char* d = header.data() + pos;
    Field f;
    // A name may fill its 11 bytes without a closing zero, hence the bounded length.
    size_t nameLen = strnlen(d, 11);
    f.name.assign(d, nameLen);
    for (char& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(d[11])));
    f.length = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    if (f.name.empty()) throw Error(path_, "camp fara nume in antet");
    switch (f.type) {
      case 'C':
      case 'N':
      case 'F':
      case 'D':
      case 'L':
        break;
      default:
        throw Error(path_, std::string("tip de camp necunoscut '") + (std::isprint(static_cast<unsigned char>(f.type)) ? std::string(1, f.type) : std::string("?")) +
                               "' la campul " + f.name);
    }
    if (f.length == 0) throw Error(path_, "camp de lungime 0: " + f.name);
    if (f.type == 'D' && f.length != 8) throw Error(path_, "camp data de lungime gresita: " + f.name);
    // Numbers are limited to 20 characters, and the decimals must leave room for at least one
    // other character.
    if ((f.type == 'N' || f.type == 'F') && (f.length > 20 || f.decimals >= f.length))
      throw Error(path_, "camp numeric cu lungime gresita: " + f.name);
    offsets.push_back(offset);
    offset += static_cast<uint32_t>(f.length);
    fields.push_back(std::move(f));
    pos += 32;
  }
  if (!terminated) throw Error(path_, "antet fara terminator (fisier deteriorat)");
  if (fields.empty()) throw Error(path_, "tabela fara campuri");
  // The record length must be the deletion mark plus all fields. Readers add offsets_ to a
  // record's start without further checks, so a mismatch would make them read outside the record.
  if (offset != recordLength)
    throw Error(path_, "lungimea inregistrarii (" + std::to_string(recordLength) + ") nu corespunde campurilor (" +
                           std::to_string(offset) + ")");
  const uint32_t count = le32(hdr + 4);
  // Worked out in 64 bits, since count * recordLength can exceed 32 bits and a wrapped product
  // would pass the test.
  if (uint64_t(headerLength) + uint64_t(count) * recordLength > size)
    throw Error(path_, "numarul de inregistrari din antet (" + std::to_string(count) + ") depaseste sfarsitul fisierului");
  fields_ = std::move(fields);
  offsets_ = std::move(offsets);
  headerLength_ = headerLength;
  recordLength_ = recordLength;
  readCounters(hdr);
}

// Rereads just the first 32 bytes while both lengths are as before, and parses everything again
// when one differs. False means the layout was read anew, which lock() passes on as a possible
// field change.
bool DbfFile::refreshHeader() {
  unsigned char hdr[32];
  readAllAt(fd_, reinterpret_cast<char*>(hdr), 32, 0, path_);
  if (le16(hdr + 8) != headerLength_ || le16(hdr + 10) != recordLength_) {
    parseHeader();
    return false;
  }
  const uint32_t count = le32(hdr + 4);
  if (uint64_t(headerLength_) + uint64_t(count) * recordLength_ > fileSize())
    throw Error(path_, "numarul de inregistrari din antet depaseste sfarsitul fisierului");
  readCounters(hdr);
  return true;
}

// Returns true when the fields may have changed since they were last read, so the caller must look
// up its field positions again. On return the lock is held, the counters are fresh and no
// unsettled transaction flag is up; the other ways out are exceptions.
bool DbfFile::lock(Lock level) {
  if (level == Lock::None) {
    unlock();
    return false;
  }
  // Asking for the level already held changes nothing and does not reread the header.
  if (level == lock_) return false;
  bool fieldsChanged = false;
  // Each pass starts again with a fresh lock, because after a reopen, a rollback or a cleared flag
  // nothing learned before is still certain. The limit ends the loop when the file keeps changing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    waitLock(fd_, level == Lock::Exclusive ? F_WRLCK : F_RDLCK, path_);
    lock_ = level;
    struct stat st {};
    // A path that is missing at this moment is treated like a replaced file; open() then throws if
    // it is still missing.
    if (::stat(path_.c_str(), &st) != 0 || !(identityOf(st) == identity_)) {
      // The file was replaced (packed, fields added) while we waited: the lock
      // we hold is on the old file; take it on the new one.
      const auto oldFields = fields_;
      close();
      open();
      parseHeader();
      if (oldFields.size() != fields_.size()) fieldsChanged = true;
      for (size_t i = 0; !fieldsChanged && i < fields_.size(); ++i)
        if (oldFields[i].name != fields_[i].name || oldFields[i].length != fields_[i].length ||
            oldFields[i].type != fields_[i].type || oldFields[i].decimals != fields_[i].decimals)
          fieldsChanged = true;
      // The reopened file is not locked yet, so the next pass locks it and checks its identity
      // again.
      continue;
    }
    if (!refreshHeader()) fieldsChanged = true;
    // A flag that could not be cleared is passed over only for the tag remembered below; a flag
    // with another tag goes through recovery again.
    if (!txFlag_ || (ignoreFlag_ && txTag_ == ignoredTag_)) return fieldsChanged;
    // The flag is up while we hold a lock, so its writer is gone: a change of
    // a workstation that died in the middle. Nothing of the file is read
    // before it is rolled back; that runs with no lock of ours on the file,
    // under the journal's lock, and whoever else finds the flag waits for it.
    const uint32_t tag = txTag_;
    unlock();
    // True sends us back to lock and read everything afresh, since the rollback may have changed
    // records and header.
    if (RecoverFlaggedTable(path_, tag)) continue;
    // No journal claims the flag: the change was committed (its journal
    // removed) before the flag could be cleared. Clear it, so readers stop
    // looking; a file we may not write is read as it is.
    if (!writable_) {
      ignoreFlag_ = true;
      ignoredTag_ = tag;
      continue;
    }
    // Clearing the flag writes to the header, so it takes the exclusive lock even when the caller
    // wants a shared one. Our lock was released in between, so file, flag and tag are checked once
    // more before the write.
    waitLock(fd_, F_WRLCK, path_);
    lock_ = Lock::Exclusive;
    // A journal is synced before its flag is set, so the one that set this
    // flag would have been found above; the same flag now is still orphaned.
    if (::stat(path_.c_str(), &st) == 0 && identityOf(st) == identity_ && refreshHeader() && txFlag_ &&
        txTag_ == tag)
      writeHeaderState(recordCount_, 0, true, false);
    // The next pass takes the lock at the level the caller asked for.
    unlock();
  }
  throw Error(path_, "tabela este inlocuita continuu; incercati din nou");
}

void DbfFile::unlock() {
  if (fd_ >= 0 && lock_ != Lock::None) releaseLock(fd_);
  lock_ = Lock::None;
}

// Does not check the range: the caller keeps firstIndex + count within recordCount(), which the
// header checks have matched against the file size. `out` must hold count * recordLength() bytes,
// and deleted records are delivered too.
void DbfFile::readRecords(uint32_t firstIndex, uint32_t count, char* out) const {
  readAllAt(fd_, out, size_t(count) * recordLength_, uint64_t(headerLength_) + uint64_t(firstIndex) * recordLength_, path_);
}

void DbfFile::writeAt(uint64_t offset, const char* data, size_t size) {
  // Also stops a table that was opened for writing but fell back to reading in open().
  if (!writable_) throw Error(path_, "tabela este doar pentru citire");
  writeAll(fd_, data, size, offset, path_);
}

void DbfFile::readAt(uint64_t offset, char* data, size_t size) const { readAllAt(fd_, data, size, offset, path_); }

std::string DbfFile::readHeaderBytes() const {
  std::string h(headerLength_, '\0');
  readAllAt(fd_, h.data(), headerLength_, 0, path_);
  return h;
}

// Reads the start of the header, changes it and writes it back in one piece, so version and
// lengths stay as they are. The caller needs the exclusive lock, or a change made between read and
// write would be lost. A txTag of 0 lowers the transaction flag, any other value raises it.
void DbfFile::writeHeaderState(uint32_t count, uint32_t txTag, bool bumpChange, bool bumpKey) {
  unsigned char hdr[28];
  readAllAt(fd_, reinterpret_cast<char*>(hdr), 28, 0, path_);
  todayInHeader(hdr);
  put32(hdr + 4, count);
  hdr[kTxFlagOffset] = txTag != 0 ? 1 : 0;
  put32(hdr + kTxTagOffset, txTag);
  // Counts on from the value on disk, not from the member, which dates from the last header read.
  uint32_t change = le32(hdr + kChangeCounterOffset) + (bumpChange ? 1 : 0);
  uint32_t key = le32(hdr + kKeyCounterOffset) + (bumpKey ? 1 : 0);
  put32(hdr + kChangeCounterOffset, change);
  put32(hdr + kKeyCounterOffset, key);
  writeAt(0, reinterpret_cast<const char*>(hdr), 28);
  // The members follow only after the write has succeeded, so a failed write does not leave them
  // ahead of the file.
  recordCount_ = count;
  txFlag_ = txTag != 0;
  txTag_ = txTag;
  changeCounter_ = change;
  keyCounter_ = key;
}

void DbfFile::truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw Error(path_, sysError("nu pot scurta fisierul"));
}

void DbfFile::sync() {
  if (::fdatasync(fd_) != 0) throw Error(path_, sysError("nu pot salva pe disc"));
}

// Makes a complete header: 32 bytes, 32 for each field and the terminator 0x0D. The string starts
// out as zeros, so bytes not set here are 0, the transaction flag and counters among them.
// Checking the fields is left to the callers.
std::string BuildHeader(const std::vector<Field>& fields, uint32_t recordCount) {
  const uint32_t headerLength = 32 + 32 * static_cast<uint32_t>(fields.size()) + 1;
  uint32_t recordLength = 1;
  for (const auto& f : fields) recordLength += static_cast<uint32_t>(f.length);
  std::string h(headerLength, '\0');
  auto* p = reinterpret_cast<unsigned char*>(h.data());
  p[0] = 0x03;
  todayInHeader(p);
  put32(p + 4, recordCount);
  put16(p + 8, static_cast<uint16_t>(headerLength));
  put16(p + 10, static_cast<uint16_t>(recordLength));
  p[kLanguageDriverOffset] = kLanguageDriverCp1250;
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = p + 32 + 32 * i;
    // At most 10 of the 11 name bytes are used, so the name stays closed by a zero.
    std::string name = fields[i].name.substr(0, 10);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::memcpy(d, name.data(), name.size());
    d[11] = static_cast<unsigned char>(fields[i].type);
    d[16] = static_cast<unsigned char>(fields[i].length);
    d[17] = static_cast<unsigned char>(fields[i].decimals);
  }
  p[headerLength - 1] = 0x0D;
  return h;
}

// Readers of the path find either the old contents or all of the new ones. The bytes are held in
// memory as a whole; tables go through rewrite(), which streams them.
void ReplaceFileAtomically(const fs::path& target, const std::string& bytes) {
  AtomicWriter w(target);
  w.write(bytes);
  w.commit();
}

int RemoveCutRewrites(const fs::path& dir) {
  int removed = 0;
  std::error_code ec;
  // Names are collected first and files removed afterwards, so the directory does not change while
  // it is being walked.
  std::vector<fs::path> candidates;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t at = name.rfind(".new");
    // Accepts only the names AtomicWriter makes: in ".a.dbf.new4711" the last ".new" is at 6 and
    // everything from 10 on must be digits. A name ending in ".new" or ".newx" is left alone.
    if (name.size() < 6 || name[0] != '.' || at == std::string::npos || at + 4 >= name.size()) continue;
    if (name.find_first_not_of("0123456789", at + 4) != std::string::npos) continue;
    candidates.push_back(it->path());
  }
  for (const auto& file : candidates) {
    // Opened for writing as well because a write lock needs a writable descriptor.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // A rewrite still at work holds its lock; a cut one left the file alone.
    if (tryLock(fd, F_WRLCK) && ::unlink(file.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace internal

// ---------------------------------------------------------------- values

std::string formatDecimal(double value, int decimals) {
  // Rounds in decimal, on the shortest text that reads back as the same double, and not on its
  // binary value. 2.675 with 2 decimals gives "2.68", though the double itself lies just below
  // 2.675.
  if (!std::isfinite(value)) throw std::invalid_argument("valoare numerica invalida");
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) throw std::invalid_argument("valoare numerica prea mare");
  std::string s(buf, res.ptr);
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.erase(0, 1);
  }
  std::string intPart = s, frac;
  if (auto dot = s.find('.'); dot != std::string::npos) {
    intPart = s.substr(0, dot);
    frac = s.substr(dot + 1);
  }
  bool roundUp = false;
  if (static_cast<int>(frac.size()) > decimals) {
    // Only the first dropped digit decides, and halves go away from zero because the sign was
    // taken off before.
    roundUp = frac[static_cast<size_t>(decimals)] >= '5';
    frac.resize(static_cast<size_t>(decimals));
  } else {
    frac.append(static_cast<size_t>(decimals) - frac.size(), '0');
  }
  // The digits are joined without the point so that a carry runs from the decimals into the whole
  // part. 9.995 with 2 decimals gives "999", the carry makes it "1000", and cutting 2 decimals off
  // again gives "10.00".
  std::string digits = intPart + frac;
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i < 0)
      digits.insert(digits.begin(), '1');
    else
      digits[static_cast<size_t>(i)]++;
  }
  const size_t intLen = digits.size() - static_cast<size_t>(decimals);
  std::string out = digits.substr(0, intLen);
  size_t firstNonZero = out.find_first_not_of('0');
  out = firstNonZero == std::string::npos ? "0" : out.substr(firstNonZero);
  if (decimals > 0) out += "." + digits.substr(intLen);
  // A value that rounds to zero loses its sign: -0.004 with 2 decimals becomes "0.00".
  if (negative && digits.find_first_not_of('0') != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

namespace {

QString fieldLabel(const Field& f) { return QString::fromStdString(f.name); }

// Throws invalid_argument because the file is not known here; appendRows turns it into an Error
// that names the file.
[[noreturn]] void badValue(const Field& f, const QString& why) {
  throw std::invalid_argument(QStringLiteral("Valoare gresita pentru campul %1: %2").arg(fieldLabel(f), why).toStdString());
}

std::string numberText(const Field& f, const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: {
      // Whole numbers do not pass through double, which would lose digits above 2^53. The decimals
      // are filled with zeros: 5 with 2 decimals gives "5.00".
      std::string s = std::to_string(v.toLongLong());
      if (f.decimals > 0) s += "." + std::string(static_cast<size_t>(f.decimals), '0');
      return s;
    }
    case QMetaType::Bool:
      return formatDecimal(v.toBool() ? 1 : 0, f.decimals);
    case QMetaType::Double:
    case QMetaType::Float:
      return formatDecimal(v.toDouble(), f.decimals);
    default: {
      const QString t = v.toString().trimmed();
      // Empty text gives an empty result, and the field then stays blank.
      if (t.isEmpty()) return {};
      bool ok = false;
      const double d = t.toDouble(&ok);
      if (!ok) badValue(f, QStringLiteral("\"%1\" nu este un numar").arg(t));
      bool intOk = false;
      // Text that is a whole number goes back through the integer branch to keep all its digits;
      // other numbers, such as "12.5" or "1e3", are rounded as doubles.
      const qlonglong i = t.toLongLong(&intOk);
      if (intOk) return numberText(f, QVariant(i));
      return formatDecimal(d, f.decimals);
    }
  }
}

// Accepts dates, numbers and text. A number is a day number for core::DateOfDayNumber, and its
// fraction is dropped by rounding down.
QDate dateFromVariant(const Field& f, const QVariant& v) {
  if (v.typeId() == QMetaType::QDate) return v.toDate();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double)
    return core::DateOfDayNumber(static_cast<long long>(std::floor(v.toDouble())));
  const QString t = v.toString().trimmed();
  // The first pattern that gives a valid date wins, so "2024-03-05", "05.03.2024", "20240305" and
  // "5.3.2024" all mean 5 March 2024.
  for (const char* fmt : {"yyyy-MM-dd", "dd.MM.yyyy", "yyyyMMdd", "d.M.yyyy"}) {
    QDate d = QDate::fromString(t, QString::fromLatin1(fmt));
    if (d.isValid()) return d;
  }
  badValue(f, QStringLiteral("\"%1\" nu este o data").arg(t));
}

// Blank text counts as no value, but 0 and false are values and get written.
bool isNullish(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return true;
  if (v.typeId() == QMetaType::QString) return v.toString().trimmed().isEmpty();
  return false;
}

}  // namespace

// Writes exactly f.length bytes without a closing zero. The field is filled with blanks first, so
// returning early stores an empty value.
void formatField(const Field& f, const QVariant& value, char* out) {
  const size_t len = static_cast<size_t>(f.length);
  std::memset(out, ' ', len);
  switch (f.type) {
    case 'C': {
      if (value.isNull() || !value.isValid()) return;
      std::string bytes;
      if (value.typeId() == QMetaType::Double)
        bytes = formatDecimal(value.toDouble(), 0) == formatDecimal(value.toDouble(), 6)
                    ? formatDecimal(value.toDouble(), 0)
                    : QString::number(value.toDouble(), 'g', 15).toStdString();
      else if (value.typeId() == QMetaType::QDate)
        bytes = value.toDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
      else
        bytes = core::toCp1250(value.toString());
      // Text longer than the field is cut without notice, unlike numbers, which are refused when
      // they do not fit.
      std::memcpy(out, bytes.data(), std::min(len, bytes.size()));
      return;
    }
    case 'N':
    case 'F': {
      if (isNullish(value)) return;
      const std::string s = numberText(f, value);
      if (s.size() > len) badValue(f, QStringLiteral("%1 nu incape in %2 caractere").arg(QString::fromStdString(s)).arg(len));
      // Numbers are right-aligned: "5.00" in a field of 8 gets 4 blanks before it.
      std::memcpy(out + (len - s.size()), s.data(), s.size());
      return;
    }
    case 'D': {
      if (isNullish(value)) return;
      const QDate d = dateFromVariant(f, value);
      // The limits on the year keep the text at 8 characters, the number copied below; parseHeader
      // accepts no other length for a date field.
      if (!d.isValid() || d.year() < 1 || d.year() > 9999) badValue(f, QStringLiteral("data invalida"));
      const std::string s = d.toString(QStringLiteral("yyyyMMdd")).toStdString();
      std::memcpy(out, s.data(), 8);
      return;
    }
    case 'L': {
      if (isNullish(value)) return;
      // The listed words, in upper or lower case, mean yes. Other non-blank text is stored as F,
      // without an error.
      bool yes = false;
      if (value.typeId() == QMetaType::QString) {
        const QString t = value.toString().trimmed().toUpper();
        yes = t == "T" || t == "Y" || t == "1" || t == "X" || t == "DA";
      } else {
        yes = value.toBool();
      }
      out[0] = yes ? 'T' : 'F';
      return;
    }
    default:
      badValue(f, QStringLiteral("tip de camp necunoscut"));
  }
}

// A null result has two meanings: with `damaged` false the field is empty, with `damaged` true its
// bytes could not be read. A caller that passes no pointer cannot tell them apart.
QVariant parseField(const Field& f, const char* bytes, bool* damaged) {
  bool ignored = false;
  bool& bad = damaged ? *damaged : ignored;
  bad = false;
  const size_t len = static_cast<size_t>(f.length);
  // Blanks and zero bytes at the end are padding. Leading blanks are kept for text and skipped for
  // numbers.
  size_t b = 0, e = len;
  while (e > 0 && (bytes[e - 1] == ' ' || bytes[e - 1] == '\0')) --e;
  if (e == 0) return {};
  switch (f.type) {
    case 'C':
      return core::fromCp1250ToQString(std::string_view(bytes, e));
    case 'N':
    case 'F': {
      while (b < e && bytes[b] == ' ') ++b;
      bool neg = false;
      if (b < e && (bytes[b] == '-' || bytes[b] == '+')) neg = bytes[b++] == '-';
      // The digits are gathered in one whole number and the decimals counted: "-12.50" gives mant
      // 1250, fracDigits 2 and neg true, so the result is -1250 / 100 = -12.5. A single division
      // avoids adding up rounding errors digit by digit.
      int64_t mant = 0;
      int fracDigits = 0;
      bool dot = false, any = false;
      for (size_t i = b; i < e; ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
          // Tested before the multiplication, so that mant * 10 + 9 still fits in 64 bits; signed
          // overflow would be undefined.
          if (mant > (std::numeric_limits<int64_t>::max() - 9) / 10) {
            bad = true;
            return {};
          }
          mant = mant * 10 + (c - '0');
          any = true;
          if (dot) ++fracDigits;
        } else if (c == '.' && !dot) {
          dot = true;
        } else if (c == 'e' || c == 'E') {
          // Exponent form (float fields of other programs).
          bool ok = false;
          // The text starts after the sign, which is put back on the result below.
          double d = QByteArray(bytes + b, static_cast<qsizetype>(e - b)).toDouble(&ok);
          if (!ok) {
            bad = true;
            return {};
          }
          return neg ? -d : d;
        } else if (c == ' ' && any) {
          // Blanks after the number (a left-aligned value) and nothing else.
          for (size_t k = i; k < e; ++k)
            if (bytes[k] != ' ') {
              bad = true;
              return {};
            }
          break;
        } else {
          bad = true;  // "*****" (overflow), "1,50" or garbage
          return {};
        }
      }
      if (!any) {
        // A lone sign or point has no digit and counts as damaged, not as zero.
        bad = true;
        return {};
      }
      if (neg) mant = -mant;
      // Only a field without decimals whose text has none either gives an integer; the other
      // numbers come back as double.
      if (f.decimals == 0 && fracDigits == 0) return QVariant(static_cast<qlonglong>(mant));
      static const double pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                     1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
      // The table of powers ends at 10^20, and leading zeros after the point can add decimals
      // without making mant overflow.
      if (fracDigits > 20) {
        bad = true;
        return {};
      }
      if (f.decimals == 0) {
        // A whole-number field holding a fraction (written by another program).
        return QVariant(static_cast<double>(mant) / pow10[fracDigits]);
      }
      return QVariant(static_cast<double>(mant) / pow10[fracDigits]);
    }
    case 'D': {
      // Some dBase programs write an empty date as zeros.
      if (std::string_view(bytes, 8) == "00000000") return {};
      const QDate d = QDate::fromString(QString::fromLatin1(bytes, 8), QStringLiteral("yyyyMMdd"));
      if (!d.isValid()) bad = true;
      return d.isValid() ? QVariant(d) : QVariant();
    }
    case 'L': {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(bytes[0])));
      if (c == 'T' || c == 'Y') return true;
      if (c == 'F' || c == 'N') return false;
      // Any other character, such as the '?' of an unset dBase field, reads as empty and is not
      // marked as damaged.
      return {};
    }
    default:
      return {};
  }
}

// ---------------------------------------------------------------- files

fs::path findNoCase(const fs::path& dir, std::string_view fileName) {
  // Errors go into ec and are not thrown, so an unreadable directory gives the same empty path as
  // a missing file.
  std::error_code ec;
  // The exact spelling is tried first, which saves the walk through the directory and wins when
  // several names differ only in case.
  const fs::path exact = dir / std::string(fileName);
  if (fs::is_regular_file(exact, ec)) return exact;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (iequals(name, fileName) && it->is_regular_file(ec)) return it->path();
  }
  return {};
}

// Takes no lock: the layout is the one read while the table was being opened, and it may be out of
// date as soon as another workstation adds fields.
std::vector<Field> readFields(const fs::path& file) { return DbfFile(file, false).fields(); }

void createFile(const fs::path& file, const std::vector<Field>& fields) {
  if (fields.empty()) throw Error(file, "tabela fara campuri");
  for (const auto& f : fields) {
    // 10 characters is the limit because BuildHeader cuts longer names, which could make two
    // fields look the same.
    if (f.name.empty() || f.name.size() > 10) throw Error(file, "nume de camp gresit: " + f.name);
    if (f.length <= 0 || f.length > 254) throw Error(file, "lungime de camp gresita: " + f.name);
    if (std::string("CNDLF").find(f.type) == std::string::npos) throw Error(file, "tip de camp necunoscut: " + f.name);
  }
  // The search ignores case, so "clienti.dbf" is refused beside an existing "CLIENTI.DBF"; a
  // case-sensitive file system would allow both.
  if (!findNoCase(file.parent_path(), file.filename().string()).empty()) throw Error(file, "tabela exista deja");
  std::string bytes = BuildHeader(fields, 0);
  core::ClearDeletedRows(bytes);  // a new table holds no deleted row
  // 0x1A marks the end of the records; in an empty table it comes right after the header.
  bytes.push_back('\x1A');
  // Written under a new name and renamed, so a cut never leaves half a header.
  AtomicWriter w(file);
  w.write(bytes);
  w.commit();
}

namespace {

// How a rewrite makes the new file, decided under the exclusive lock from the
// file as it is then (another workstation may have rewritten it meanwhile).
struct RewritePlan {
  std::string header;  // the new header; count, flag and counters are set by rewrite()
  uint32_t recordLength = 0;
  // Turns one live record of the old layout into one of the new. It must fill all recordLength
  // bytes of `out`.
  std::function<void(const char* rec, char* out)> transform;
};

// Rewrites a table under an exclusive lock, replacing the file in one rename.
// `plan` sees the locked file and fills the plan, or returns false when there
// is nothing to do. Records are streamed, so a large table needs no memory.
template <typename Plan>
void rewrite(const fs::path& file, Plan plan) {
  // If anything below throws, the destructors remove the unfinished file and release the lock, and
  // the old table stays in use.
  DbfFile table(file);
  table.lock(Lock::Exclusive);
  RewritePlan p;
  if (!plan(table, p)) {
    table.unlock();
    return;
  }
  const uint32_t count = table.recordCount();
  const uint32_t reclen = table.recordLength();
  // Count the live records first: the new header carries the final count.
  const uint32_t chunk = std::max<uint32_t>(1, (4u << 20) / reclen);
  std::vector<char> buf(size_t(chunk) * reclen);
  uint32_t live = 0;
  for (uint32_t i = 0; i < count; i += chunk) {
    const uint32_t n = std::min(chunk, count - i);
    table.readRecords(i, n, buf.data());
    for (uint32_t k = 0; k < n; ++k)
      if (buf[size_t(k) * reclen] != '*') ++live;
  }
  std::string header = std::move(p.header);
  auto* h = reinterpret_cast<unsigned char*>(header.data());
  put32(h + 4, live);
  h[kTxFlagOffset] = 0;
  put32(h + kTxTagOffset, 0);
  // The plans copy these bytes from the old file, so both counters go on rising across the rewrite
  // and never start again. Anyone who remembers an earlier value sees that the records have
  // changed.
  put32(h + kChangeCounterOffset, le32(h + kChangeCounterOffset) + 1);
  put32(h + kKeyCounterOffset, le32(h + kKeyCounterOffset) + 1);
  todayInHeader(h);
  AtomicWriter w(file);
  w.write(header);
  std::string out;
  for (uint32_t i = 0; i < count; i += chunk) {
    const uint32_t n = std::min(chunk, count - i);
    table.readRecords(i, n, buf.data());
    out.clear();
    for (uint32_t k = 0; k < n; ++k) {
      const char* rec = buf.data() + size_t(k) * reclen;
      // Deleted records are left out by every rewrite, so adding fields packs the table as well,
      // and the live records after them move to lower positions.
      if (rec[0] == '*') continue;
      const size_t at = out.size();
      out.resize(at + p.recordLength);
      p.transform(rec, out.data() + at);
    }
    w.write(out);
  }
  w.write("\x1A", 1);
  core::StopPoint("rewrite.before-rename");
  // The lock is still held during the rename. Those waiting get it on the old file, find another
  // identity behind the path and reopen the new one.
  w.commit();
  table.unlock();
}

// Shared by addFields and addMissingFields. When a field is already there, onlyMissing decides
// between skipping it and throwing; a throw happens before anything is written. Returns the names
// really added.
std::vector<std::string> addFieldsTo(const fs::path& file, const std::vector<Field>& extra, bool onlyMissing) {
  std::vector<std::string> added;
  for (const auto& f : extra)
    if (f.name.empty() || f.name.size() > 10 || f.length <= 0 || f.length > 254) throw Error(file, "camp nou gresit: " + f.name);
  rewrite(file, [&](DbfFile& table, RewritePlan& p) {
    // The layout as it is under the lock: a workstation that added the same
    // fields a moment ago is seen here, never overwritten.
    std::vector<Field> missing;
    for (const auto& f : extra) {
      if (table.fieldIndex(f.name) >= 0) {
        if (!onlyMissing) throw Error(file, "campul exista deja: " + f.name);
        continue;
      }
      missing.push_back(f);
    }
    // With nothing to add, the rewrite ends here and the file is not touched.
    if (missing.empty()) return false;
    const uint32_t oldLen = table.recordLength();
    uint32_t newLen = oldLen;
    for (const auto& f : missing) newLen += static_cast<uint32_t>(f.length);
    // The header keeps the record length in 16 bits.
    if (newLen > 65535) throw Error(file, "inregistrare prea lunga");
    const std::string old = table.readHeaderBytes();
    const size_t oldFieldCount = table.fields().size();
    // Keep the file's own header bytes and field descriptors (its level,
    // driver byte, flags); append the new descriptors before the terminator.
    std::string h = old.substr(0, 32) + old.substr(32, oldFieldCount * 32) +
                    BuildHeader(missing, 0).substr(32, missing.size() * 32) + "\x0D";
    auto* ph = reinterpret_cast<unsigned char*>(h.data());
    put16(ph + 8, static_cast<uint16_t>(h.size()));
    put16(ph + 10, static_cast<uint16_t>(newLen));
    p.header = std::move(h);
    p.recordLength = newLen;
    // The old record, deletion mark included, is copied unchanged and the new fields are blank, so
    // parseField reads them as empty. The lengths are captured by value because this runs after
    // the plan has returned.
    p.transform = [oldLen, newLen](const char* rec, char* out) {
      std::memcpy(out, rec, oldLen);
      std::memset(out + oldLen, ' ', newLen - oldLen);
    };
    for (const auto& f : missing) added.push_back(f.name);
    return true;
  });
  return added;
}

}  // namespace

// Rewrites the table even when no record is deleted, since the plan does not look for that first.
// Record positions noted before are no longer valid afterwards.
void pack(const fs::path& file) {
  rewrite(file, [](DbfFile& table, RewritePlan& p) {
    // The record layout is read here, under the lock: a field added by
    // another workstation just before is packed with the rest.
    const uint32_t reclen = table.recordLength();
    p.header = table.readHeaderBytes();
    core::ClearDeletedRows(p.header);  // none are left
    p.recordLength = reclen;
    p.transform = [reclen](const char* rec, char* out) { std::memcpy(out, rec, reclen); };
    return true;
  });
}

void addFields(const fs::path& file, const std::vector<Field>& extra) {
  if (extra.empty()) return;
  addFieldsTo(file, extra, false);
}

// Can be repeated: fields already present are skipped whatever their type or length, and a second
// call with the same list returns an empty list.
std::vector<std::string> addMissingFields(const fs::path& file, const std::vector<Field>& extra) {
  if (extra.empty()) return {};
  return addFieldsTo(file, extra, true);
}

// Holds a shared lock for the whole read, so the rows belong to one state of the table. One
// unreadable value fails the whole read, so it cannot pass for an empty one.
Rows readAll(const fs::path& file) {
  DbfFile table(file, false);
  table.lock(Lock::Shared);
  Rows rows;
  rows.fields = table.fields();
  const uint32_t count = table.recordCount();
  const uint32_t reclen = table.recordLength();
  const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / reclen);
  std::vector<char> buf(size_t(chunk) * reclen);
  for (uint32_t i = 0; i < count; i += chunk) {
    const uint32_t n = std::min(chunk, count - i);
    table.readRecords(i, n, buf.data());
    for (uint32_t k = 0; k < n; ++k) {
      const char* rec = buf.data() + size_t(k) * reclen;
      if (rec[0] == '*') continue;
      std::vector<QVariant> row;
      row.reserve(rows.fields.size());
      for (size_t f = 0; f < rows.fields.size(); ++f) {
        bool damaged = false;
        row.push_back(parseField(rows.fields[f], rec + table.offsets()[f], &damaged));
        if (damaged)
          throw Error(file, "inregistrarea " + std::to_string(i + k + 1) + ", campul " + rows.fields[f].name +
                                ": valoare deteriorata");
      }
      rows.rows.push_back(std::move(row));
    }
  }
  table.unlock();
  return rows;
}

// All rows are checked and formatted in memory before the first write, so one bad value leaves the
// table unchanged. Values must be given in field order, one for each field.
void appendRows(const fs::path& file, const std::vector<std::vector<QVariant>>& rows) {
  if (rows.empty()) return;
  DbfFile table(file);
  table.lock(Lock::Exclusive);
  // Taken after the lock, which may have reopened the file with other fields.
  const auto& fields = table.fields();
  const uint32_t reclen = table.recordLength();
  // One byte more than the records, for the end marker.
  std::string buf(rows.size() * reclen + 1, ' ');
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != fields.size())
      throw Error(file, "numar gresit de valori intr-un rand (" + std::to_string(rows[r].size()) + " in loc de " +
                            std::to_string(fields.size()) + ")");
    char* rec = buf.data() + r * reclen;
    rec[0] = ' ';
    for (size_t f = 0; f < fields.size(); ++f) {
      try {
        formatField(fields[f], rows[r][f], rec + table.offsets()[f]);
      } catch (const std::invalid_argument& e) {
        throw Error(file, e.what());
      }
    }
  }
  buf.back() = '\x1A';
  const uint32_t count = table.recordCount();
  if (uint64_t(count) + rows.size() > std::numeric_limits<uint32_t>::max()) throw Error(file, "tabela este plina");
  // Records and end marker first, the new count last: a cut before the header
  // is written leaves the old rows exactly as they were.
  const uint64_t at = uint64_t(table.headerLength()) + uint64_t(count) * reclen;
  // The first new record covers the old end marker. With a header of 97 bytes, records of 19 and 3
  // rows, writing starts at 97 + 3 * 19 = 154.
  table.writeAt(at, buf.data(), buf.size());
  // Without this sync the header could reach the disk before the records, and after a power cut
  // the count would include rows that were never stored.
  table.sync();
  // Raises only the change counter; rewrite() raises the key counter as well.
  table.writeHeaderState(count + static_cast<uint32_t>(rows.size()), 0, true, false);
  table.unlock();
}

}  // namespace dbf
