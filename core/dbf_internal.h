#pragma once
// Internals of the dBase module shared with the SQL engine: an open table file
// with its header, locks between workstations and raw record access, and the
// journal that makes a change of several tables atomic.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf.h"

namespace dbf::internal {

// Header bytes this program uses beyond the classic layout. Byte 14 is the
// dBase flag of an incomplete transaction: set while a journalled change is
// being written to the file, so a reader knows to look for a journal to roll
// back. Bytes 16..27 (reserved for multi-user use by dBase) hold two change
// counters: any committed change bumps the first, a change of an identifier
// field in place (or a rewrite) the second, so that another workstation knows
// when its look-up index of the file is stale; and the tag of the journal
// that set the flag, so that a journal is only ever rolled back onto the very
// table state it was written for.
constexpr int kTxFlagOffset = 14;
constexpr int kChangeCounterOffset = 16;
constexpr int kKeyCounterOffset = 20;
constexpr int kTxTagOffset = 24;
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
  uint32_t txTag() const { return txTag_; }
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
  // the transaction flag into the header: `txTag` 0 clears the flag, another
  // value sets it with that journal's tag.
  void writeHeaderState(uint32_t count, uint32_t txTag, bool bumpChange, bool bumpKey);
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
  uint32_t txTag_ = 0;
  // A flag that no journal claims on a file this program may not write.
  uint32_t ignoredTag_ = 0;
  bool ignoreFlag_ = false;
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
// Each journal has a tag of its own, which the transaction writes into the
// header of every table it flags.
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
  // The tag written with the flag into the tables of this journal (never 0
  // once a table was added).
  uint32_t tag() const { return tag_; }

 private:
  void open();
  fs::path dir_;
  fs::path path_;
  int fd_ = -1;
  std::string pending_;
  int tables_ = 0;
  uint32_t tag_ = 0;
};

// A journal as read from its bytes (outside input: a journal may come from a
// crashed workstation, a damaged disk or an archive).
struct JournalTable {
  std::string name;      // the file name as written; checked before any use
  uint64_t origSize = 0;
  std::string header;
  uint32_t tag = 0;      // 0: a journal of an older build, written without one
  std::vector<std::pair<uint64_t, std::string>> images;
};
// The complete entries of a journal, table by table; a torn or damaged entry
// ends the list. Never throws.
std::vector<JournalTable> ParseJournal(std::string_view bytes);

// A journal's table name is used only when it is a bare file name of a table
// of `dir`: no directory part, a plain name with the ".dbf" extension, and a
// regular file of that name (any letter case) in `dir`. Returns that file, or
// an empty path.
fs::path JournalTableFile(const fs::path& dir, const std::string& name);

// Rolls back every journal in `dir` whose owner is gone (its lock is free),
// and removes the new files of journals cut before they got their name.
// A journal that another workstation is rolling back at that moment is left
// to it: whoever then locks one of its tables finds the flag and waits for
// that recovery. Returns the number of journals rolled back.
int RecoverHotJournals(const fs::path& dir);

// Applies the journal `file` (the caller holds its lock), then deletes it.
// Only tables that carry the journal's flag and tag are touched, each under
// its exclusive lock, taken in the fixed table order.
void RollBackJournal(const fs::path& file);

// What DbfFile::lock does on finding the flag of `tag` on `table` (with no
// lock held): waits for the journal that set it and its recovery. Returns
// false when no journal of the data directory claims that flag.
bool RecoverFlaggedTable(const fs::path& table, uint32_t tag);

// Puts a table back as it was before a change: the before-images, then the
// original header and size. `fd` is open for writing and locked exclusively.
// `keepTag` non-zero: the flag stays set with that tag until the last step,
// so a cut anywhere leaves a table that the next recovery finishes. The
// change counters move on (other workstations drop what they read of it).
void RestoreTable(int fd, const fs::path& path, const std::vector<std::pair<uint64_t, std::string>>& images,
                  uint64_t origSize, const std::string& origHeader, uint32_t keepTag);

}  // namespace dbf::internal
