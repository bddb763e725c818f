#pragma once
// Whole-store locks for the operations that must see, or replace, the data
// directory as one moment of the data: a backup copies every table and the
// settings file while no workstation can change any of them; a restore moves
// its files into place while nobody reads them. Both take the tables in the
// order every Transaction takes them, then the settings file (the order in
// which a transaction that takes a number reaches the counters), so they never
// hold one lock while another workstation waits for theirs the other way round.
//
// The restore journal, in the same file, lets the next start finish or undo a
// restore that was cut while it moved its files.
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace core {

namespace fs = std::filesystem;

// True for a name that one of the data directory's own files may have: a
// bare, plain name (no directory part, no "..", no quote, no control or path
// character, not hidden) that is none of the store's scratch files (journals,
// settings temporaries, rewrite leftovers, the restore's own files), and, for
// a ".dbf" name, one of the nine tables. Everything else in a data directory is
// somebody's leftover or somebody's trap, and is neither backed up nor restored.
bool IsDataFileName(const QString& name);

// Shared (backup) or exclusive (restore) locks of every table of `dataDir` and
// of its settings file, held until destruction. Hot journals are rolled back
// first, so the locked tables hold only committed data. A table that is a link
// is followed to its file; a link that leads to no regular file fails with a
// message naming it. Every wait ends after the lock timeout with the message
// of the table (or settings file) that could not be had.
class StoreLocks {
 public:
  enum class Kind { Shared, Exclusive };
  StoreLocks(const fs::path& dataDir, Kind kind);
  ~StoreLocks();
  StoreLocks(const StoreLocks&) = delete;
  StoreLocks& operator=(const StoreLocks&) = delete;

  struct Locked {
    fs::path path;  // as named in the data directory (maybe a link)
    int fd;         // the locked open file
  };
  // The locked tables and the settings file (when there is one), in lock order.
  const std::vector<Locked>& files() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The backup's lock: shared locks, the copy is one moment of the data.
class StoreSnapshot : public StoreLocks {
 public:
  explicit StoreSnapshot(const fs::path& dataDir) : StoreLocks(dataDir, Kind::Shared) {}
};

// --- Restore journal ---

// The restore journal's file name in the data directory.
extern const char* const kRestoreJournalName;

// Puts the files `incoming` of the folder `staged` (a folder inside `dataDir`)
// into the data directory in place of its files `outgoing`, all or nothing,
// without needing the parent of the data directory: a journal naming every
// move is written and synced first, the old files move into `staged`/"vechi",
// the new ones into the data directory, and the journal is then marked done.
// Afterwards the old files go to `keepDir` (emptied of files first) and the
// staging folder and the journal are removed. The caller holds the store's
// exclusive locks. `step` is called with the name of each stage ("journal",
// "move-out", "move-in", "done"), for tests; a throw there, or any failure
// of a move, undoes every move and is passed on with the data as they were.
void MoveRestoredFiles(const fs::path& dataDir, const fs::path& staged, const std::vector<std::string>& outgoing,
                       const std::vector<std::string>& incoming, const fs::path& keepDir,
                       const std::function<void(const char*)>& step = {});

// A fresh staging folder "KVT" + n inside `dataDir` for an archive being
// unpacked, locked as long as `lockFd` (set here) stays open. Folders of cut
// restores (their lock free) are removed to make room. Empty when none can be made.
fs::path NewRestoreStaging(const fs::path& dataDir, int& lockFd);

// Finishes (journal marked done) or undoes (not marked) a restore of
// `dataDir` that was cut; nothing when there is no restore journal. Waits for
// a restore still at work elsewhere (its journal is locked) up to the lock
// timeout. `lockStore` false when the caller already holds the store's locks.
// Staging folders that a cut restore left (their lock free) are removed too.
// Returns true when a cut restore was found and dealt with.
bool FinishInterruptedRestore(const fs::path& dataDir, const fs::path& keepDir, bool lockStore = true);

// --- The temporary directory while a long operation works in it ---

// Held by an operation that keeps files in the temporary directory `tempDir`
// for a while (a backup's work copy): another program ending on the same
// program directory then leaves the directory in place.
class TempDirInUse {
 public:
  explicit TempDirInUse(const fs::path& tempDir);
  ~TempDirInUse();
  TempDirInUse(const TempDirInUse&) = delete;
  TempDirInUse& operator=(const TempDirInUse&) = delete;

 private:
  fs::path marker_;
  int fd_ = -1;
};

// True when some other process holds a TempDirInUse on `tempDir`.
bool TempDirUsedByOthers(const fs::path& tempDir);

}  // namespace core
