/*
 * Writes the sorted (key, record) pairs of one table field to a file and maps that file back in a
 * later run. The file is a header, then all keys, then all record numbers in the same order. Save
 * merges up to three sources into a temporary file, completes the header last and renames the file
 * into place. Load returns a mapping only if the header, the table's Basis and a few sampled
 * entries all agree, and null otherwise. Both do nothing while the directory set by SetDirectory
 * is empty.
 */
#include "index_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace core::index_cache {

namespace {

constexpr char kMagic[8] = {'S', 'L', 'B', 'I', 'D', 'X', '0', '1'};
constexpr int kSamples = 8;

// The file's header. The files never leave the workstation that wrote them,
// so the layout is that of this program's own build.
struct Header {
  char magic[8];
  Basis basis;
  uint64_t count;
  uint32_t sampleRec[kSamples];
  int64_t sampleKey[kSamples];
  // Lower case, at most 11 characters, zero-terminated.
  char field[12];
  uint64_t checksum;  // of everything above
};

uint64_t fnv1a(const void* data, size_t size, uint64_t h = 1469598103934665603ULL) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ULL;
  }
  return h;
}

// Hashes the raw struct bytes, padding included, so a Header has to be zeroed before its fields
// are set. The keys and records after the header are not covered.
uint64_t headerChecksum(const Header& h) { return fnv1a(&h, offsetof(Header, checksum)); }

fs::path& directorySlot() {
  static fs::path dir;
  return dir;
}

// Used on table and field names, so different spellings in letter case lead to one file.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One directory per data directory (a program directory may see several:
// its own Data, a network share, a test's).
fs::path fileIn(const fs::path& base, const fs::path& table, const std::string& field) {
  std::error_code ec;
  // Resolving links and relative parts first gives one directory the same hash however its path
  // was written; if that fails, the path is hashed as given.
  fs::path dir = fs::weakly_canonical(table.parent_path(), ec);
  if (ec) dir = table.parent_path();
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(dir.string().data(), dir.string().size())));
  return base / hash / (lower(table.stem().string()) + "." + lower(field) + ".idx");
}

fs::path fileFor(const fs::path& table, const std::string& field) { return fileIn(Directory(), table, field); }

// Leaves out `covered`, the change counter, the time and the size: these may differ after ordinary
// appends, and Load judges them separately.
bool sameShape(const Basis& a, const Basis& b) {
  return a.dev == b.dev && a.ino == b.ino && a.keyCounter == b.keyCounter && a.headerLength == b.headerLength &&
         a.recordLength == b.recordLength && a.fieldOffset == b.fieldOffset && a.fieldLength == b.fieldLength;
}

// A buffered writer of the new file; any failure makes the whole save a no-op.
struct Out {
  int fd = -1;
  std::string buf;
  bool ok = true;
  // Collects small pieces and writes once 1 MiB has gathered, so the last part needs an explicit
  // flush.
  void put(const void* p, size_t n) {
    buf.append(static_cast<const char*>(p), n);
    if (buf.size() >= (1u << 20)) flush();
  }
  // Loops because write may accept only part of the buffer. After a failure `ok` stays false and
  // the buffer is still cleared, so later puts neither write nor pile up memory.
  void flush() {
    size_t done = 0;
    while (ok && done < buf.size()) {
      const ssize_t w = ::write(fd, buf.data() + done, buf.size() - done);
      if (w <= 0) ok = false;
      else done += static_cast<size_t>(w);
    }
    buf.clear();
  }
};

// Walks the entries of the three parts in (key, rec) order.
class MergedEntries {
 public:
  // Keeps references to the entries and the tail, so both must outlive this object.
  MergedEntries(const Entries& e, const std::vector<std::pair<int64_t, uint32_t>>& sortedTail, uint32_t covered)
      : e_(e), tail_(sortedTail), covered_(covered) {
    skip();
  }
  // Three-way merge: takes the smallest head among the parts and advances only that part. With
  // heads (5,1), (3,7) and (5,0) it yields (3,7), (5,0), (5,1). Equal pairs in two parts are both
  // returned, the earlier part first.
  bool next(int64_t& key, uint32_t& rec) {
    int best = -1;
    std::pair<int64_t, uint32_t> bestV{};
    auto consider = [&](int which, std::pair<int64_t, uint32_t> v) {
      if (best < 0 || v < bestV) {
        best = which;
        bestV = v;
      }
    };
    if (e_.kept && a_ < e_.kept->size()) consider(0, {e_.kept->key(a_), e_.kept->rec(a_)});
    if (e_.keys && b_ < e_.keys->size()) consider(1, {(*e_.keys)[b_], (*e_.recs)[b_]});
    if (c_ < tail_.size()) consider(2, tail_[c_]);
    if (best < 0) return false;
    key = bestV.first;
    rec = bestV.second;
    if (best == 0) ++a_;
    else if (best == 1) ++b_;
    else ++c_;
    skip();
    return true;
  }

 private:
  // Moves each cursor past records at or beyond `covered_`. It runs at construction and after each
  // step, so next() can take every head as valid.
  void skip() {
    while (e_.kept && a_ < e_.kept->size() && e_.kept->rec(a_) >= covered_) ++a_;
    while (e_.keys && b_ < e_.keys->size() && (*e_.recs)[b_] >= covered_) ++b_;
    while (c_ < tail_.size() && tail_[c_].second >= covered_) ++c_;
  }
  const Entries& e_;
  const std::vector<std::pair<int64_t, uint32_t>>& tail_;
  uint32_t covered_;
  size_t a_ = 0, b_ = 0, c_ = 0;
};

}  // namespace

// Also releases the mapping when Load drops a half-accepted index after a failed sample.
Kept::~Kept() {
  if (map_) ::munmap(const_cast<unsigned char*>(map_), mapSize_);
}

// Copies the bytes out because the mapping is addressed as plain bytes, not as an aligned array.
// The index is not checked: `i` must be below size().
int64_t Kept::key(size_t i) const {
  int64_t k;
  std::memcpy(&k, keys_ + i * sizeof(int64_t), sizeof k);
  return k;
}

uint32_t Kept::rec(size_t i) const {
  uint32_t r;
  std::memcpy(&r, recs_ + i * sizeof(uint32_t), sizeof r);
  return r;
}

// Finds the first entry not less than `key`, then walks the run of equal keys. For keys 3, 5, 5, 8
// and key 5 the search ends at 1, and entries 1 and 2 are read.
void Kept::lookup(int64_t key, std::vector<uint32_t>& out) const {
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (this->key(mid) < key) lo = mid + 1;
    else hi = mid;
  }
  for (size_t i = lo; i < count_ && this->key(i) == key; ++i) {
    // The checksum does not cover this part of the file, so a record number out of range is
    // dropped here.
    const uint32_t r = rec(i);
    if (r < basis_.covered) out.push_back(r);
  }
}

fs::path NoteFile(const fs::path& dir, const fs::path& table, const std::string& what) {
  return fileIn(dir, table, what).replace_extension(".note");
}

std::vector<std::string> KeptFields(const fs::path& table) {
  std::vector<std::string> fields;
  if (Directory().empty()) return fields;
  // The field name "x" is a dummy; only the directory is taken from the result.
  const fs::path dir = fileFor(table, "x").parent_path();
  const std::string prefix = lower(table.stem().string()) + ".";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The name must be longer than prefix and suffix together, so the field is not empty. For
    // table "plati", "plati.cod.idx" has 13 characters, and 13 - 6 - 4 leaves the 3 of "cod".
    if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".idx") == 0)
      fields.push_back(name.substr(prefix.size(), name.size() - prefix.size() - 4));
  }
  return fields;
}

void SetDirectory(const fs::path& dir) { directorySlot() = dir; }
const fs::path& Directory() { return directorySlot(); }

std::shared_ptr<const Kept> Load(const fs::path& table, const std::string& field, const Basis& now,
                                 const std::function<bool(uint32_t, int64_t)>& check) {
  if (Directory().empty()) return nullptr;
  const fs::path file = fileFor(table, field);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  Header h;
  std::memset(static_cast<void*>(&h), 0, sizeof h);
  const bool headerRead = ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof h) &&
                          ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
  // The size must match exactly, so a cut file is refused: 10 entries take the header plus 120
  // bytes, 8 for each key and 4 for each record number.
  if (!headerRead || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.checksum != headerChecksum(h) ||
      uint64_t(st.st_size) != sizeof h + h.count * (sizeof(int64_t) + sizeof(uint32_t)) ||
      std::string(h.field, strnlen(h.field, sizeof h.field)) != lower(field)) {
    ::close(fd);
    return nullptr;
  }
  const Basis& b = h.basis;
  // Built from another file, before an identifier was changed in place, or
  // from more records than there are now: of no use.
  bool usable = sameShape(b, now) && b.covered <= now.covered;
  // Nobody of ours changed the file since, yet it changed: a program that
  // does not keep the counters wrote to it.
  if (usable && b.changeCounter == now.changeCounter && (b.mtimeNs != now.mtimeNs || b.size != now.size)) usable = false;
  if (!usable) {
    ::close(fd);
    return nullptr;
  }
  // The mapping stays valid after the descriptor is closed, and also after a later Save renames a
  // new file over this name.
  void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return nullptr;
  // The constructor is private and open to Load as a friend, which make_shared could not use.
  std::shared_ptr<Kept> kept(new Kept());
  kept->basis_ = b;
  kept->map_ = static_cast<const unsigned char*>(map);
  kept->mapSize_ = static_cast<size_t>(st.st_size);
  kept->count_ = static_cast<size_t>(h.count);
  kept->keys_ = kept->map_ + sizeof h;
  kept->recs_ = kept->keys_ + kept->count_ * sizeof(int64_t);
  // With fewer than 8 entries only the first `count` sample slots were filled. One failed check
  // refuses the whole index.
  for (int i = 0; i < kSamples && uint64_t(i) < h.count; ++i)
    if (h.sampleRec[i] >= b.covered || !check(h.sampleRec[i], h.sampleKey[i])) return nullptr;
  return kept;
}

// Runs the same merge three times, for the count, the keys and the record numbers, so `entries`
// must not change during the call.
void Save(const fs::path& table, const std::string& field, const Basis& basis, const Entries& entries) {
  if (Directory().empty()) return;
  const fs::path file = fileFor(table, field);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return;
  // What writers cut off by a crash left behind.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so trouble with one leftover file does not end the directory walk.
    std::error_code e2;
    // Younger files may belong to a writer still at work.
    if (it->path().extension() == ".new" && it->last_write_time(e2) < old && !e2) fs::remove(it->path(), e2);
  }

  std::vector<std::pair<int64_t, uint32_t>> sortedCopy;
  if (entries.tail && !entries.tailSorted) {
    // The caller's tail is const, so an unsorted one is sorted as a copy. A null tail leaves the
    // copy empty and adds nothing.
    sortedCopy = *entries.tail;
    std::sort(sortedCopy.begin(), sortedCopy.end());
  }
  const std::vector<std::pair<int64_t, uint32_t>>& tail =
      entries.tail && entries.tailSorted ? *entries.tail : sortedCopy;
  // The total is needed before the keys are written, since the sample positions depend on it.
  uint64_t count = 0;
  {
    MergedEntries all(entries, tail, basis.covered);
    int64_t k;
    uint32_t r;
    while (all.next(k, r)) ++count;
  }

  Header h;
  std::memset(static_cast<void*>(&h), 0, sizeof h);  // padding too: the checksum covers the raw bytes
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.basis = basis;
  h.count = count;
  const std::string name = lower(field);
  std::memcpy(h.field, name.data(), std::min(name.size(), sizeof h.field - 1));

  // A name of its own for each writer: two stores of one process may keep
  // the same index at once.
  static std::atomic<unsigned> serial{0};
  // The ".new" ending is what the clean-up above looks for.
  const fs::path temp = file.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".new";
  Out out;
  out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd < 0) return;
  // Only reserves the space: the samples and the checksum are still zero, and the finished header
  // is written over it at the end.
  out.put(&h, sizeof h);
  {
    MergedEntries all(entries, tail, basis.covered);
    int64_t k;
    uint32_t r;
    uint64_t i = 0;
    // Evenly spread samples, the first and the last entry among them.
    const uint64_t samples = std::min<uint64_t>(kSamples, count);
    uint64_t sample = 0;
    // For 100 entries the positions are s * 99 / 7: 0, 14, 28, 42, 56, 70, 84, 99. Fewer than two
    // samples would divide by zero, hence the special case.
    auto position = [&](uint64_t s) { return samples < 2 ? 0 : s * (count - 1) / (samples - 1); };
    while (all.next(k, r)) {
      while (sample < samples && position(sample) == i) {
        h.sampleRec[sample] = r;
        h.sampleKey[sample] = k;
        ++sample;
      }
      out.put(&k, sizeof k);
      ++i;
    }
  }
  {
    // A fresh merge repeats the order of the keys, so record number i belongs to key i.
    MergedEntries all(entries, tail, basis.covered);
    int64_t k;
    uint32_t r;
    while (all.next(k, r)) out.put(&r, sizeof r);
  }
  out.flush();
  // Has to follow the key pass, which fills in the samples the checksum covers.
  h.checksum = headerChecksum(h);
  // On the disk before the rename, so a power cut leaves the old file or a
  // whole new one.
  const bool written =
      out.ok && ::pwrite(out.fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && ::fdatasync(out.fd) == 0;
  ::close(out.fd);
  // On failure only the temporary file goes; an index kept earlier stays in place.
  if (!written || ::rename(temp.c_str(), file.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace core::index_cache
