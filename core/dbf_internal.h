#pragma once
// Internals of the dBase module shared with the SQL engine: an open table file
// with its header, locks between workstations and raw record access, and the
// journal that makes a change of several tables atomic.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dbf.h"

namespace dbf::internal {

// Header bytes this program uses beyond the classic layout. Byte 14 is the
// dBase flag of an incomplete transaction: set while a journalled change is
// being written to the file, so a reader knows to look for a journal to roll
// back. Bytes 16..23 (reserved for multi-user use by dBase) hold two change
// counters: any committed change bumps the first, a change of an identifier
// field in place (or a rewrite) the second, so that another workstation knows
// when its look-up index of the file is stale.
constexpr int kTxFlagOffset = 14;
constexpr int kChangeCounterOffset = 16;
constexpr int kKeyCounterOffset = 20;
constexpr int kMdxFlagOffset = 28;
constexpr int kLanguageDriverOffset = 29;

enum class Lock { None, Shared, Exclusive };

struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Milliseconds a lock request waits for another workstation before it fails.
int LockTimeoutMs();

class DbfFile {
 public:
  // Opens and parses the header; throws Error (naming the file) when damaged.
  explicit DbfFile(const fs::path& path, bool writable = true);
  ~DbfFile();
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  const fs::path& path() const { return path_; }
  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<uint32_t>& offsets() const { return offsets_; }
  uint32_t headerLength() const { return headerLength_; }
  uint32_t recordLength() const { return recordLength_; }
  int fieldIndex(std::string_view name) const;

  // Locks the whole file for this open file. Waits up to LockTimeoutMs(). After
  // the lock is had, a file replaced meanwhile (packing, added fields) is opened
  // again and its header re-read, so nothing of the old file is used; a hot
  // journal (a crashed change) is rolled back first. Returns true when the
  // field list changed since the last lock (the file was rewritten).
  bool lock(Lock level);
  void unlock();
  Lock lockLevel() const { return lock_; }

  // Header values, as read at the last lock (or refreshHeader).
  uint32_t recordCount() const { return recordCount_; }
  uint32_t changeCounter() const { return changeCounter_; }
  uint32_t keyCounter() const { return keyCounter_; }
  bool txFlag() const { return txFlag_; }
  FileIdentity identity() const { return identity_; }
  uint64_t fileSize() const;
  // Re-reads the 32-byte header; returns false when the fields changed.
  bool refreshHeader();

  // Raw records (1-based record numbers map to offset header + (n-1)*length).
  void readRecords(uint32_t firstIndex, uint32_t count, char* out) const;  // 0-based
  void writeAt(uint64_t offset, const char* data, size_t size);
  void readAt(uint64_t offset, char* data, size_t size) const;
  std::string readHeaderBytes() const;  // the whole header
  // Writes the record count, the date of the last change, the counters and
  // the transaction flag into the header.
  void writeHeaderState(uint32_t count, bool txFlag, bool bumpChange, bool bumpKey);
  void truncate(uint64_t size);
  void sync();

  int fd() const { return fd_; }
  bool writable() const { return writable_; }

 private:
  void open();
  void close();
  void parseHeader();
  void readCounters(const unsigned char* hdr);

  fs::path path_;
  bool writable_;
  int fd_ = -1;
  Lock lock_ = Lock::None;
  FileIdentity identity_;
  std::vector<Field> fields_;
  std::vector<uint32_t> offsets_;
  uint32_t headerLength_ = 0;
  uint32_t recordLength_ = 0;
  uint32_t recordCount_ = 0;
  uint32_t changeCounter_ = 0;
  uint32_t keyCounter_ = 0;
  bool txFlag_ = false;
};

// Builds a dBase III+ header for `fields` (version 0x03, CP1250 driver byte).
std::string BuildHeader(const std::vector<Field>& fields, uint32_t recordCount);

// Writes `bytes` to a new file beside `target` and renames it over `target`
// (fsync before and after), so a cut leaves either the old or the new file.
void ReplaceFileAtomically(const fs::path& target, const std::string& bytes);

// Removes the new files of rewrites (packing, added fields) that were cut
// before their rename; a rewrite still at work elsewhere is left alone.
int RemoveCutRewrites(const fs::path& dir);

// --- Journal of before-images (one per transaction, in the data directory) ---
// A journal records, for each table a transaction changes, the original size and
// header of the file and the first before-image of every record changed in place.
// It is written and synced before the table is touched; deleting it is the commit.
class Journal {
 public:
  explicit Journal(const fs::path& dir);
  ~Journal();
  bool active() const { return fd_ >= 0; }
  // Records a table before its first change (once per table); syncs later.
  int addTable(const DbfFile& file);
  void addBeforeImage(int table, uint64_t offset, const char* bytes, uint32_t size);
  void sync();
  // The commit point: the journal disappears.
  void remove();
  const fs::path& path() const { return path_; }

 private:
  void open();
  fs::path dir_;
  fs::path path_;
  int fd_ = -1;
  std::string pending_;
  int tables_ = 0;
};

// Rolls back every journal in `dir` whose owner is gone (its lock is free).
// Returns the number of journals rolled back.
int RecoverHotJournals(const fs::path& dir);

// Applies the journal `file` (the caller holds its lock), then deletes it.
void RollBackJournal(const fs::path& file);

}  // namespace dbf::internal
