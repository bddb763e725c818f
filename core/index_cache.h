#pragma once
// Look-up indexes kept between runs: the sorted identifier index of one field
// of one table, written to a file of its own so that the next process (a
// script's `salubritate-cli pay`, the next start) maps it instead of scanning
// the whole table again.
//
// The files live in a directory of the workstation's program directory, never
// among the tables: backups copy the data directory and must not carry them,
// and each workstation of a network installation keeps its own (nothing to
// lock on the share, nothing another program version could misread).
//
// A kept index is only a hint about record numbers. It is used only when the
// table file is the very one it was built from (same file, same identifier
// change counter, no more records covered than the file has, and no sign of a
// program that changes files without keeping our counters), and a few of its
// entries are checked against the records themselves; otherwise it is built
// anew. Records appended since it was written are added by reading only them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace core::index_cache {

namespace fs = std::filesystem;

// What a kept index was built from: the table file's state under its lock.
struct Basis {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t keyCounter = 0;
  uint32_t changeCounter = 0;
  int64_t mtimeNs = 0;
  uint64_t size = 0;
  uint32_t covered = 0;  // records [0, covered) are in the index
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  uint32_t fieldOffset = 0;
  uint32_t fieldLength = 0;
};

// A kept index mapped read-only: keys sorted, each with its record number.
class Kept {
 public:
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept();

  const Basis& basis() const { return basis_; }
  size_t size() const { return count_; }
  int64_t key(size_t i) const;
  uint32_t rec(size_t i) const;
  // Appends the record numbers holding `key` (all below basis().covered).
  void lookup(int64_t key, std::vector<uint32_t>& out) const;

 private:
  friend std::shared_ptr<const Kept> Load(const fs::path&, const std::string&, const Basis&,
                                          const std::function<bool(uint32_t, int64_t)>&);
  Kept() = default;
  Basis basis_;
  const unsigned char* map_ = nullptr;
  size_t mapSize_ = 0;
  const unsigned char* keys_ = nullptr;
  const unsigned char* recs_ = nullptr;
  size_t count_ = 0;
};

// The directory of the program directory that holds them.
inline constexpr const char* kDirName = "Indexuri";

// The directory of kept indexes; empty (the default) keeps nothing.
void SetDirectory(const fs::path& dir);
const fs::path& Directory();

// A file for another note about `table`, in the same place as its kept
// indexes would be under the directory `dir`.
fs::path NoteFile(const fs::path& dir, const fs::path& table, const std::string& what);

// The fields of `table` that have a kept index (lower case), whether or not
// it still fits the file.
std::vector<std::string> KeptFields(const fs::path& table);

// The kept index of `field` of `table` when it fits the file as it is now
// (`now.covered` is the file's record count). `check(rec, key)` says whether
// record `rec` holds `key`; a few entries are checked that way.
std::shared_ptr<const Kept> Load(const fs::path& table, const std::string& field, const Basis& now,
                                 const std::function<bool(uint32_t rec, int64_t key)>& check);

// The entries of an index to keep: the mapped part (may be null), a sorted
// part and an unsorted part. Entries of records from basis.covered on are
// left out (they are not in the file yet, or not for sure).
struct Entries {
  const Kept* kept = nullptr;
  const std::vector<int64_t>* keys = nullptr;  // sorted by (key, rec) with recs
  const std::vector<uint32_t>* recs = nullptr;
  const std::vector<std::pair<int64_t, uint32_t>>* tail = nullptr;
  bool tailSorted = false;  // the tail is sorted already: used as it is
};

// Writes the kept index (atomically: a reader sees the old file or the new
// one). Failures are ignored: a kept index only saves time.
void Save(const fs::path& table, const std::string& field, const Basis& basis, const Entries& entries);

// Records appended after an index was kept that a process rather reads again
// than rewrites the kept file for.
constexpr uint32_t kRewriteAfter = 16384;

}  // namespace core::index_cache
