// The SQL engine: SQLite with every .dbf file of the data directory attached as
// a virtual table of the dBase module.
//
// Nothing of a table is cached but a look-up index of its identifier fields
// (IDAB, IDDEB, ...), which is checked against the file's header counters every
// time a lock is taken: rows are always read from the file, under its lock.
// Changes are buffered for the length of a statement (or of a Transaction) and
// written at commit: with a journal of before-images when more than appends to
// one table are involved, so a cut at any point leaves all of it or none.
#include "sqlengine.h"
#include "romanian_collation.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <chrono>
#include <future>

#include "cp1250.h"
#include "dbf_internal.h"
#include "hooks.h"
#include "stoppoint.h"
#include "tablenames.h"
#include "index_cache.h"
#include "pack_check.h"

namespace core {

using dbf::Field;
using dbf::internal::DbfFile;
using dbf::internal::FileIdentity;
using dbf::internal::Journal;
using dbf::internal::Lock;

namespace {

constexpr size_t kSpillBytes = 64u << 20;

// A name built into a statement, quoted by the engine's rules (a double
// quote inside is doubled), so no name can end the quotes early.
std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

// The message for a damaged value: the file, the record (1-based) and the field.
std::string DamagedText(const fs::path& file, uint32_t idx, const Field& f, const char* bytes) {
  std::string shown;
  for (int i = 0; i < f.length && shown.size() < 20; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    shown.push_back(c >= 32 && c < 127 && c != '"' ? static_cast<char>(c) : '?');
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  while (!shown.empty() && shown.front() == ' ') shown.erase(shown.begin());
  return "Fisierul " + file.string() + ", inregistrarea " + std::to_string(idx + 1) + ", campul " + f.name +
         ": valoare deteriorata (\"" + shown + "\"); corectati-o cu un program dBase";
}

bool blankBytes(const char* p, int len) {
  for (int i = 0; i < len; ++i)
    if (p[i] != ' ' && p[i] != '\0') return false;
  return true;
}

// A scan that skips an identifier it cannot read says so in the log, once.
void noteDamagedKey(const fs::path& file, uint32_t idx, const Field& f, const char* bytes) {
  if (blankBytes(bytes, f.length)) return;
  StoreWarning("damaged-key:" + file.string() + ":" + f.name, QString::fromStdString(DamagedText(file, idx, f, bytes)));
}

constexpr uint32_t kChunkBytes = 1u << 20;

bool isIndexable(const Field& f) {
  return (f.type == 'N' || f.type == 'F') && f.decimals == 0 && f.name.size() >= 2 && f.name[0] == 'I' && f.name[1] == 'D';
}

// Reads a whole number from a numeric field; false for blanks, fractions and garbage.
bool parseWhole(const char* p, int len, int64_t& out) {
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  bool neg = false;
  if (i < len && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
  int64_t v = 0;
  bool any = false;
  for (; i < len; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      if (v > 922337203685477580LL) return false;
      v = v * 10 + (c - '0');
      any = true;
    } else if (c == '.') {
      for (++i; i < len; ++i)
        if (p[i] != '0' && p[i] != ' ') return false;
      break;
    } else if (c == ' ') {
      for (; i < len; ++i)
        if (p[i] != ' ') return false;
      break;
    } else {
      return false;
    }
  }
  if (!any) return false;
  out = neg ? -v : v;
  return true;
}

// Reads "  -12.50" as a double: the digits as a whole number divided by a power
// of ten, which gives the same double as reading the text. False for anything
// else (the slow general reader then decides).
bool parseDecimal(const char* p, int len, double& out) {
  static const double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  bool neg = false;
  if (i < len && p[i] == '-') {
    neg = true;
    ++i;
  }
  int64_t v = 0;
  int digits = 0, frac = -1;
  for (; i < len; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (++digits > 15) return false;
      if (frac >= 0) ++frac;
    } else if (c == '.' && frac < 0) {
      frac = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  const double d = frac > 0 ? static_cast<double>(v) / kPow10[frac] : static_cast<double>(v);
  out = neg ? -d : d;
  return true;
}

struct Index {
  int field = -1;
  uint32_t covered = 0;
  // The part kept from an earlier run (records below kept->basis().covered),
  // and what the whole index was last brought up to date from, to keep it.
  std::shared_ptr<const index_cache::Kept> kept;
  index_cache::Basis basis;
  bool keepable = false;
  std::vector<int64_t> keys;  // sorted together with recs
  std::vector<uint32_t> recs;
  std::vector<std::pair<int64_t, uint32_t>> tail;  // added since the last merge

  // Keys added one at a time (appends) wait in the tail, which look-ups scan;
  // it is merged into the sorted part once it grows past a share of it, so
  // the cost of merging stays proportional to what was added.
  void add(int64_t key, uint32_t rec) {
    tail.emplace_back(key, rec);
    if (tail.size() > std::max<size_t>(8192, keys.size() / 8)) merge();
  }
  void addBulk(int64_t key, uint32_t rec) { tail.emplace_back(key, rec); }
  void merge() {
    if (tail.empty()) return;
    if (keys.empty()) {
      // The first build: identifiers are mostly written in increasing order,
      // so the sort is often skipped altogether.
      if (!std::is_sorted(tail.begin(), tail.end())) std::sort(tail.begin(), tail.end());
      keys.resize(tail.size());
      recs.resize(tail.size());
      for (size_t i = 0; i < tail.size(); ++i) {
        keys[i] = tail[i].first;
        recs[i] = tail[i].second;
      }
      tail.clear();
      tail.shrink_to_fit();
      return;
    }
    std::vector<std::pair<int64_t, uint32_t>> all;
    all.reserve(keys.size() + tail.size());
    for (size_t i = 0; i < keys.size(); ++i) all.emplace_back(keys[i], recs[i]);
    std::sort(tail.begin(), tail.end());
    std::vector<std::pair<int64_t, uint32_t>> merged;
    merged.reserve(all.size() + tail.size());
    std::merge(all.begin(), all.end(), tail.begin(), tail.end(), std::back_inserter(merged));
    keys.resize(merged.size());
    recs.resize(merged.size());
    for (size_t i = 0; i < merged.size(); ++i) {
      keys[i] = merged[i].first;
      recs[i] = merged[i].second;
    }
    tail.clear();
    tail.shrink_to_fit();
  }
  void lookup(int64_t key, std::vector<uint32_t>& out) const {
    if (kept) kept->lookup(key, out);
    auto range = std::equal_range(keys.begin(), keys.end(), key);
    for (auto it = range.first; it != range.second; ++it) out.push_back(recs[static_cast<size_t>(it - keys.begin())]);
    for (const auto& [k, r] : tail)
      if (k == key) out.push_back(r);
  }
};

}  // namespace

struct TableState {
  QString name;
  fs::path path;
  // Indexes being built ahead on another thread (DataStore::prepareIndexes).
  // Declared before the file, so the file and its locks are gone before a
  // pending build is waited for at the end.
  struct Prepared {
    Index index;
    FileIdentity identity;
    uint32_t keyCounter = 0;
    bool ok = false;
  };
  std::map<int, std::shared_future<Prepared>> preparing;
  std::unique_ptr<DbfFile> file;
  DataStore::Impl* owner = nullptr;
  std::vector<Field> declared;   // the virtual table's columns
  std::vector<int> colToField;   // column -> field of the file
  std::vector<int> fieldToCol;

  // Locks: cursors reading, a write session, a Transaction holding it.
  int readers = 0;
  bool session = false;
  bool pinned = false;

  // What the indexes were built from.
  FileIdentity seenIdentity;
  uint32_t seenKeyCounter = 0;
  uint32_t seenChangeCounter = 0;
  int64_t seenMtimeNs = -1;
  uint64_t seenSize = 0;
  // The values above were read under a lock (at attach they are not: a
  // workstation may be half-way through a change then).
  bool seenLocked = false;
  std::map<int, Index> indexes;

  // The write session (from xBegin to xCommit / xRollback).
  uint32_t committedCount = 0;
  uint32_t spilledAppends = 0;  // appended records already in the file, not yet counted
  std::unordered_map<uint32_t, std::string> dirty;
  std::string appended;
  uint32_t appendedCount = 0;  // in the buffer
  bool inPlaceChange = false;
  bool keyChange = false;
  bool anyChange = false;
  uint32_t deletedRows = 0;  // rows this session marked as deleted
  bool touchedFile = false;
  bool flagSet = false;
  int journalNo = -1;
  std::unordered_set<uint32_t> journaled;
  std::vector<std::pair<uint64_t, std::string>> undo;
  uint64_t origSize = 0;
  std::string origHeader;

  uint32_t reclen() const { return file->recordLength(); }
  uint32_t visibleCount() const {
    return session ? committedCount + spilledAppends + appendedCount : file->recordCount();
  }
  size_t pendingBytes() const { return appended.size() + dirty.size() * (reclen() + 48); }
};

struct DataStore::Impl {
  fs::path dataDir;
  sqlite3* db = nullptr;
  std::map<QString, std::shared_ptr<TableState>> tables;  // key: lower-case name
  std::shared_ptr<TableState> connecting;                  // handed to xConnect
  std::unordered_map<QString, sqlite3_stmt*> statements;
  std::function<void()> yield;

  // The transaction of the connection.
  std::unique_ptr<Journal> journal;
  std::vector<TableState*> participants;
  int outstanding = 0;
  bool explicitTx = false;
  bool txFailed = false;
  std::vector<TableState*> pinned;

  TableState* find(const QString& name) const {
    auto it = tables.find(name.toLower());
    return it == tables.end() ? nullptr : it->second.get();
  }
};

namespace {

// ---------------------------------------------------------------- locks

void noteSeen(TableState& t) {
  struct stat st {};
  if (::fstat(t.file->fd(), &st) == 0) {
    t.seenMtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    t.seenSize = static_cast<uint64_t>(st.st_size);
  }
  t.seenIdentity = t.file->identity();
  t.seenKeyCounter = t.file->keyCounter();
  t.seenChangeCounter = t.file->changeCounter();
}

void remapColumns(TableState& t) {
  t.colToField.assign(t.declared.size(), -1);
  t.fieldToCol.assign(t.file->fields().size(), -1);
  for (size_t c = 0; c < t.declared.size(); ++c) {
    const int f = t.file->fieldIndex(t.declared[c].name);
    if (f < 0)
      throw dbf::Error(t.path, "structura tabelei s-a schimbat (lipseste campul " + t.declared[c].name + "); reporniti programul");
    t.colToField[c] = f;
    t.fieldToCol[static_cast<size_t>(f)] = static_cast<int>(c);
  }
}

// Called with a fresh lock: drops the indexes when anybody changed identifiers,
// rewrote the file, or (a program that does not keep our counters) touched it.
void revalidate(TableState& t, bool fieldsChanged) {
  if (fieldsChanged) remapColumns(t);
  struct stat st {};
  ::fstat(t.file->fd(), &st);
  const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  const bool sameFile = t.file->identity() == t.seenIdentity && !fieldsChanged;
  const bool keysSame = t.file->keyCounter() == t.seenKeyCounter;
  const bool foreign = t.file->changeCounter() == t.seenChangeCounter &&
                       (mtime != t.seenMtimeNs || static_cast<uint64_t>(st.st_size) != t.seenSize);
  if (foreign && sameFile && t.seenLocked)
    StoreWarning("foreign:" + t.path.string(),
                 QStringLiteral("Tabelul %1 a fost modificat de alt program, fara blocari; verificati datele")
                     .arg(t.name));
  bool drop = !sameFile || !keysSame || foreign;
  for (auto& [f, idx] : t.indexes)
    if (idx.covered > t.file->recordCount()) drop = true;
  if (drop) t.indexes.clear();
  t.seenIdentity = t.file->identity();
  t.seenKeyCounter = t.file->keyCounter();
  t.seenChangeCounter = t.file->changeCounter();
  t.seenMtimeNs = mtime;
  t.seenSize = static_cast<uint64_t>(st.st_size);
  t.seenLocked = true;
}

void acquire(TableState& t, Lock level) {
  const Lock have = t.file->lockLevel();
  if (have == Lock::Exclusive || have == level) return;
  const bool fresh = have == Lock::None;
  const bool fieldsChanged = t.file->lock(level);
  if (fresh || fieldsChanged) revalidate(t, fieldsChanged);
}

void release(TableState& t) {
  if (t.session || t.pinned) return;
  if (t.readers > 0) return;
  t.file->unlock();
}

// ---------------------------------------------------------------- records

// The bytes of record `idx` as this connection sees it (its own pending changes included).
const char* recordAt(TableState& t, uint32_t idx, std::string& scratch) {
  if (t.session) {
    const uint32_t fileEnd = t.committedCount + t.spilledAppends;
    if (idx >= fileEnd) return t.appended.data() + size_t(idx - fileEnd) * t.reclen();
    if (!t.dirty.empty()) {
      auto it = t.dirty.find(idx);
      if (it != t.dirty.end()) return it->second.data();
    }
  }
  scratch.resize(t.reclen());
  t.file->readRecords(idx, 1, scratch.data());
  return scratch.data();
}

// Reads records [from, to) in chunks and hands each to `fn(idx, bytes)`.
template <typename Fn>
void forRecords(TableState& t, uint32_t from, uint32_t to, std::vector<char>& buf, Fn fn) {
  const uint32_t reclen = t.reclen();
  const uint32_t fileEnd = t.session ? t.committedCount + t.spilledAppends : to;
  const uint32_t chunk = std::max<uint32_t>(1, kChunkBytes / reclen);
  buf.resize(size_t(chunk) * reclen);
  uint32_t i = from;
  for (; i < std::min(to, fileEnd); i += chunk) {
    const uint32_t n = std::min(chunk, std::min(to, fileEnd) - i);
    t.file->readRecords(i, n, buf.data());
    for (uint32_t k = 0; k < n; ++k) {
      const char* rec = buf.data() + size_t(k) * reclen;
      if (t.session && !t.dirty.empty()) {
        auto it = t.dirty.find(i + k);
        if (it != t.dirty.end()) rec = it->second.data();
      }
      fn(i + k, rec);
    }
  }
  for (i = std::max(i, fileEnd); i < to; ++i) fn(i, t.appended.data() + size_t(i - fileEnd) * reclen);
}

// The state of `file` (under its lock) that an index of `field` covering
// `covered` records is built from.
index_cache::Basis basisOf(const DbfFile& file, int field, uint32_t covered) {
  index_cache::Basis b;
  struct stat st {};
  if (::fstat(file.fd(), &st) == 0) {
    b.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    b.size = static_cast<uint64_t>(st.st_size);
  }
  b.dev = file.identity().dev;
  b.ino = file.identity().ino;
  b.keyCounter = file.keyCounter();
  b.changeCounter = file.changeCounter();
  b.covered = covered;
  b.headerLength = file.headerLength();
  b.recordLength = file.recordLength();
  b.fieldOffset = file.offsets()[static_cast<size_t>(field)];
  b.fieldLength = static_cast<uint32_t>(file.fields()[static_cast<size_t>(field)].length);
  return b;
}

// Starts `idx` from the index kept by an earlier run when it fits `file` as
// it is now (the caller holds its lock and has written nothing to it yet).
bool startFromKept(const DbfFile& file, int field, Index& idx) {
  if (index_cache::Directory().empty()) return false;
  const Field& f = file.fields()[static_cast<size_t>(field)];
  const uint32_t off = file.offsets()[static_cast<size_t>(field)];
  std::string rec(file.recordLength(), '\0');
  auto kept = index_cache::Load(file.path(), f.name, basisOf(file, field, file.recordCount()), [&](uint32_t r, int64_t key) {
    int64_t actual;
    file.readRecords(r, 1, rec.data());
    return parseWhole(rec.data() + off, f.length, actual) && actual == key;
  });
  if (!kept) return false;
  idx = Index{};
  idx.field = field;
  idx.kept = std::move(kept);
  idx.covered = idx.kept->basis().covered;
  idx.basis = idx.kept->basis();
  idx.keepable = true;
  return true;
}

// Notes what the index now reflects, so that it can be kept: only committed
// records read under a lock that this connection has not written under yet.
void noteKeepable(TableState& t, Index& idx) {
  if (index_cache::Directory().empty()) return;
  if (t.session && (t.touchedFile || t.flagSet || t.spilledAppends > 0)) return;
  const uint32_t committed = t.session ? t.committedCount : t.file->recordCount();
  if (idx.covered < committed) return;
  idx.basis = basisOf(*t.file, idx.field, committed);
  idx.keepable = true;
}

// Worth writing: built here from the start, or grown well past what was kept.
bool worthKeeping(const Index& idx) {
  return idx.keepable && !(idx.kept && idx.basis.covered < idx.kept->basis().covered + index_cache::kRewriteAfter);
}

void keep(const fs::path& table, const std::string& field, const Index& idx, bool tailSorted = false) {
  index_cache::Entries e;
  e.kept = idx.kept.get();
  e.keys = &idx.keys;
  e.recs = &idx.recs;
  e.tail = &idx.tail;
  e.tailSorted = tailSorted;
  index_cache::Save(table, field, idx.basis, e);
}

// Keeps an index just built ahead at once, and goes on from the mapped file,
// so that a large index does not stay in the memory of the process too. Its
// entries all wait in the tail (the caller holds the file's lock, as when
// they were read): sorted in place and written from there, they never need
// the memory of a second copy.
void keepSortedTail(const DbfFile& file, int field, Index& idx) {
  if (!worthKeeping(idx) || idx.basis.covered != idx.covered || !idx.keys.empty()) return;
  if (!std::is_sorted(idx.tail.begin(), idx.tail.end())) std::sort(idx.tail.begin(), idx.tail.end());
  keep(file.path(), file.fields()[static_cast<size_t>(field)].name, idx, true);
  Index mapped;
  if (startFromKept(file, field, mapped) && mapped.covered == idx.covered) idx = std::move(mapped);
}

void keepIndexes(TableState& t) {
  for (const auto& [field, idx] : t.indexes)
    if (worthKeeping(idx)) keep(t.path, t.file->fields()[static_cast<size_t>(field)].name, idx);
}

// An index built ahead is taken when it was made from this very file with
// the same identifiers; it is then brought up to date like any other.
void adoptPrepared(TableState& t, int field) {
  auto it = t.preparing.find(field);
  if (it == t.preparing.end()) return;
  // Holding the table for writing, this connection would wait on a build
  // that waits for it: the look-up builds the index itself instead.
  if (t.file->lockLevel() == Lock::Exclusive &&
      it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  const TableState::Prepared& p = it->second.get();
  if (p.ok && !t.indexes.count(field) && p.identity == t.file->identity() && p.keyCounter == t.file->keyCounter() &&
      p.index.covered <= t.visibleCount())
    t.indexes[field] = p.index;
  t.preparing.erase(it);
}

Index& indexFor(TableState& t, int field) {
  if (!t.preparing.empty()) adoptPrepared(t, field);
  const bool fresh = !t.indexes.count(field);
  Index& idx = t.indexes[field];
  idx.field = field;
  if (fresh && (!t.session || !(t.touchedFile || t.flagSet || t.spilledAppends > 0))) startFromKept(*t.file, field, idx);
  const uint32_t count = t.visibleCount();
  if (idx.covered < count) {
    std::vector<char> buf;
    const int off = static_cast<int>(t.file->offsets()[static_cast<size_t>(field)]);
    const int len = t.file->fields()[static_cast<size_t>(field)].length;
    const Field& f = t.file->fields()[static_cast<size_t>(field)];
    forRecords(t, idx.covered, count, buf, [&](uint32_t i, const char* rec) {
      int64_t key;
      if (parseWhole(rec + off, len, key))
        idx.addBulk(key, i);
      else if (rec[0] != '*')
        noteDamagedKey(t.path, i, f, rec + off);
    });
    idx.covered = count;
    if (idx.keys.empty() || idx.tail.size() > 8192) idx.merge();
    noteKeepable(t, idx);
  }
  return idx;
}

// ---------------------------------------------------------------- values

// Sets the value of field `f` from its bytes; false (nothing set) when the
// bytes are neither blank nor a value of the field's type: a damaged value.
bool resultField(sqlite3_context* ctx, const Field& f, const char* p) {
  const int len = f.length;
  int e = len;
  while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
  if (e == 0) {
    sqlite3_result_null(ctx);
    return true;
  }
  switch (f.type) {
    case 'C': {
      // Eight bytes at a time: most text of the office is plain ASCII.
      uint64_t high = 0;
      int i = 0;
      for (; i + 8 <= e; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        high |= w;
      }
      for (; i < e; ++i) high |= static_cast<unsigned char>(p[i]);
      if ((high & 0x8080808080808080ULL) == 0) {
        sqlite3_result_text(ctx, p, e, SQLITE_TRANSIENT);
      } else {
        thread_local std::string utf8;
        Cp1250ToUtf8(std::string_view(p, static_cast<size_t>(e)), utf8);
        sqlite3_result_text(ctx, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
      }
      return true;
    }
    case 'N':
    case 'F': {
      int64_t whole;
      if (f.decimals == 0 && parseWhole(p, e, whole)) {
        sqlite3_result_int64(ctx, whole);
        return true;
      }
      double value;
      if (f.decimals > 0 && parseDecimal(p, e, value)) {
        sqlite3_result_double(ctx, value);
        return true;
      }
      bool damaged = false;
      const QVariant v = dbf::parseField(f, p, &damaged);
      if (damaged) return false;
      if (v.isNull())
        sqlite3_result_null(ctx);
      else if (v.typeId() == QMetaType::LongLong)
        sqlite3_result_int64(ctx, v.toLongLong());
      else
        sqlite3_result_double(ctx, v.toDouble());
      return true;
    }
    case 'D': {
      bool damaged = false;
      const QVariant v = dbf::parseField(f, p, &damaged);
      if (damaged) return false;
      if (v.isNull()) {
        sqlite3_result_null(ctx);
      } else {
        const QByteArray iso = v.toDate().toString(Qt::ISODate).toLatin1();
        sqlite3_result_text(ctx, iso.constData(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
      }
      return true;
    }
    case 'L': {
      const QVariant v = dbf::parseField(f, p);
      if (v.isNull())
        sqlite3_result_null(ctx);
      else
        sqlite3_result_int(ctx, v.toBool() ? 1 : 0);
      return true;
    }
    default:
      sqlite3_result_null(ctx);
      return true;
  }
}

QVariant fromSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qlonglong>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)));
    case SQLITE_BLOB:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
      return {};
  }
}

QVariant columnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
    default:
      return {};
  }
}

void bindValue(sqlite3_stmt* st, int i, const QVariant& v) {
  if (v.isNull() || !v.isValid()) {
    sqlite3_bind_null(st, i);
    return;
  }
  switch (v.typeId()) {
    case QMetaType::Bool:
      sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
      return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
      sqlite3_bind_int64(st, i, v.toLongLong());
      return;
    case QMetaType::Double:
    case QMetaType::Float:
      sqlite3_bind_double(st, i, v.toDouble());
      return;
    case QMetaType::QDate: {
      const QByteArray iso = v.toDate().toString(Qt::ISODate).toUtf8();
      sqlite3_bind_text(st, i, iso.constData(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
      return;
    }
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      sqlite3_bind_blob(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      return;
    }
    default: {
      const QByteArray u = v.toString().toUtf8();
      sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
  }
}

// ---------------------------------------------------------------- the module

struct VTab {
  sqlite3_vtab base;
  std::shared_ptr<TableState> t;
};

// A condition of the statement on one numeric field ("DOCDATA < ?",
// "IDCHIT IN (...)") that the cursor checks on a record's bytes, so that a
// scan skips the records failing it without handing them to the engine. The
// engine still checks every condition on the records that pass: the check
// here only has to be right when it rejects (a value it cannot read passes).
struct ScanTerm {
  int field = -1;
  int op = SQLITE_INDEX_CONSTRAINT_EQ;
  bool inList = false;
  bool active = false;  // false: the value is not one this check understands
  long double value = 0;
  std::unordered_set<int64_t> wholes;  // the values of an IN list
  int64_t lowest = 0, highest = -1;    // their range: most records fall outside it
  uint32_t seen = 0;
  uint32_t rejected = 0;
};

// Records checked before a condition that rejects few of them is given up.
constexpr uint32_t kTermTrial = 4096;

// The number in a numeric field as the engine would read it; false for a
// blank (null) and for a value left to the engine's general reader.
enum class TermRead { Value, Blank, Unsure };
TermRead termValue(const Field& f, const char* p, int64_t& whole, long double& value) {
  int e = f.length;
  while (e > 0 && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
  if (e == 0) return TermRead::Blank;
  if (f.decimals == 0) {
    if (!parseWhole(p, e, whole)) return TermRead::Unsure;
    value = static_cast<long double>(whole);
    return TermRead::Value;
  }
  double d;
  if (!parseDecimal(p, e, d)) return TermRead::Unsure;
  value = d;
  return TermRead::Value;
}

// Whether the record may satisfy the term. Null satisfies no comparison.
bool mayPass(const ScanTerm& term, const Field& f, const char* p) {
  if (!term.active) return true;
  int64_t whole = 0;
  long double v = 0;
  const TermRead read = termValue(f, p, whole, v);
  if (read == TermRead::Blank) return false;
  if (read == TermRead::Unsure) return true;
  if (term.inList) return whole >= term.lowest && whole <= term.highest && term.wholes.count(whole) != 0;
  switch (term.op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: return v == term.value;
    case SQLITE_INDEX_CONSTRAINT_GT: return v > term.value;
    case SQLITE_INDEX_CONSTRAINT_GE: return v >= term.value;
    case SQLITE_INDEX_CONSTRAINT_LT: return v < term.value;
    case SQLITE_INDEX_CONSTRAINT_LE: return v <= term.value;
    default: return true;
  }
}

bool isTermOp(int op) {
  return op == SQLITE_INDEX_CONSTRAINT_EQ || op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_GE ||
         op == SQLITE_INDEX_CONSTRAINT_LT || op == SQLITE_INDEX_CONSTRAINT_LE;
}

struct Cursor {
  sqlite3_vtab_cursor base;
  TableState* t = nullptr;
  std::vector<ScanTerm> terms;
  bool nothing = false;  // a term no record can satisfy (a comparison with null)
  bool holdsLock = false;
  uint32_t pos = 0;
  uint32_t end = 0;
  bool useList = false;
  std::vector<uint32_t> list;
  size_t listPos = 0;
  std::vector<char> buf;
  uint32_t bufFirst = 0;
  uint32_t bufCount = 0;
  const char* cur = nullptr;
  uint32_t curIdx = 0;
  std::string scratch;
  bool eof = true;
};

int setError(sqlite3_vtab* vt, const char* what) {
  sqlite3_free(vt->zErrMsg);
  vt->zErrMsg = sqlite3_mprintf("%s", what);
  return SQLITE_ERROR;
}

std::function<void()>& writeGuard() {
  static std::function<void()> guard;
  return guard;
}

void checkWriteAllowed() {
  if (writeGuard()) writeGuard()();
}

template <typename Fn>
int guarded(sqlite3_vtab* vt, Fn fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return setError(vt, e.what());
  } catch (...) {
    return setError(vt, "eroare necunoscuta");
  }
}

std::string declareSql(const std::vector<Field>& fields) {
  // Field names come from the file's header: quoted by the engine's rules.
  std::string sql = "CREATE TABLE x(";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) sql += ", ";
    sql += QuotedName(fields[i].name) + " ";
    const Field& f = fields[i];
    if (f.type == 'C' || f.type == 'D')
      sql += "TEXT";
    else if (f.type == 'L' || ((f.type == 'N' || f.type == 'F') && f.decimals == 0))
      sql += "INTEGER";
    else
      sql += "REAL";
  }
  return sql + ")";
}

int xConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char** err) {
  auto* impl = static_cast<DataStore::Impl*>(aux);
  if (!impl->connecting) {
    *err = sqlite3_mprintf("tabelele se ataseaza doar de program");
    return SQLITE_ERROR;
  }
  std::shared_ptr<TableState> t = impl->connecting;
  const std::string sql = declareSql(t->declared);
  int rc = sqlite3_declare_vtab(db, sql.c_str());
  if (rc != SQLITE_OK) return rc;
  auto* vt = new VTab{};
  vt->t = std::move(t);
  *out = &vt->base;
  return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab* vt) {
  delete reinterpret_cast<VTab*>(vt);
  return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab* vt, sqlite3_index_info* info) {
  TableState& t = *reinterpret_cast<VTab*>(vt)->t;
  int best = -1;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
    const int field = t.colToField[static_cast<size_t>(c.iColumn)];
    if (field >= 0 && isIndexable(t.file->fields()[static_cast<size_t>(field)])) {
      best = i;
      break;
    }
  }
  const double rows = std::max<double>(1, t.file->recordCount());
  // idxStr describes the arguments of xFilter in order: for the looked-up
  // field "E" (one value) or "I" (an IN list, handed over whole), then one
  // "column,operator,list;" per condition the cursor checks on the bytes.
  std::string plan;
  int next = 1;
  if (best >= 0) {
    const bool list = sqlite3_vtab_in(info, best, -1) != 0;
    if (list) sqlite3_vtab_in(info, best, 1);
    plan += list ? 'I' : 'E';
    info->aConstraintUsage[best].argvIndex = next++;
    info->aConstraintUsage[best].omit = 0;
    info->idxNum = info->aConstraint[best].iColumn + 1;
    info->estimatedCost = 20;
    info->estimatedRows = 10;
  } else {
    info->idxNum = 0;
    info->estimatedCost = rows * 2;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
  }
  for (int i = 0; i < info->nConstraint && i < 32; ++i) {
    const auto& c = info->aConstraint[i];
    if (i == best || !c.usable || c.iColumn < -1 || !isTermOp(c.op)) continue;
    if (c.iColumn == -1) {
      // A range of record numbers: only those records are read.
      if (c.op == SQLITE_INDEX_CONSTRAINT_EQ && sqlite3_vtab_in(info, i, -1)) continue;
      info->aConstraintUsage[i].argvIndex = next++;
      info->aConstraintUsage[i].omit = 0;
      plan += "-1," + std::to_string(c.op) + ",0;";
      continue;
    }
    const int field = t.colToField[static_cast<size_t>(c.iColumn)];
    if (field < 0) continue;
    const Field& f = t.file->fields()[static_cast<size_t>(field)];
    if (f.type != 'N' && f.type != 'F') continue;
    bool list = false;
    if (c.op == SQLITE_INDEX_CONSTRAINT_EQ && sqlite3_vtab_in(info, i, -1)) {
      // Taken whole or not at all: one scan per value would read the file
      // again for each.
      if (f.decimals != 0) continue;
      sqlite3_vtab_in(info, i, 1);
      list = true;
    }
    info->aConstraintUsage[i].argvIndex = next++;
    info->aConstraintUsage[i].omit = 0;
    plan += std::to_string(c.iColumn) + ',' + std::to_string(c.op) + ',' + (list ? '1' : '0') + ';';
  }
  if (!plan.empty()) {
    info->idxStr = sqlite3_mprintf("%s", plan.c_str());
    info->needToFreeIdxStr = 1;
  }
  return SQLITE_OK;
}

int xOpen(sqlite3_vtab* vt, sqlite3_vtab_cursor** out) {
  auto* c = new Cursor{};
  c->t = reinterpret_cast<VTab*>(vt)->t.get();
  *out = &c->base;
  return SQLITE_OK;
}

void dropCursorLock(Cursor* c) {
  if (c->holdsLock) {
    c->holdsLock = false;
    c->t->readers--;
    release(*c->t);
  }
}

int xClose(sqlite3_vtab_cursor* cur) {
  auto* c = reinterpret_cast<Cursor*>(cur);
  dropCursorLock(c);
  delete c;
  return SQLITE_OK;
}

bool passesTerms(Cursor& c) {
  for (ScanTerm& term : c.terms) {
    if (!term.active) continue;
    const size_t field = static_cast<size_t>(term.field);
    const bool pass = mayPass(term, c.t->file->fields()[field], c.cur + c.t->file->offsets()[field]);
    // A condition that nearly every record meets ("before today") costs more
    // to check twice than it saves: the engine alone checks it from then on.
    if (++term.seen == kTermTrial && term.rejected < kTermTrial / 8) term.active = false;
    if (!pass) {
      ++term.rejected;
      return false;
    }
  }
  return true;
}

// Moves to the next live record at or after the cursor's position that may
// satisfy the statement's conditions checked here.
void settle(Cursor* c) {
  TableState& t = *c->t;
  const uint32_t reclen = t.reclen();
  for (;;) {
    uint32_t idx;
    if (c->useList) {
      if (c->listPos >= c->list.size()) {
        c->eof = true;
        return;
      }
      idx = c->list[c->listPos];
      c->cur = recordAt(t, idx, c->scratch);
    } else {
      if (c->pos >= c->end) {
        c->eof = true;
        return;
      }
      idx = c->pos;
      const uint32_t fileEnd = t.session ? t.committedCount + t.spilledAppends : c->end;
      if (idx >= fileEnd || (t.session && !t.dirty.empty() && t.dirty.count(idx))) {
        c->cur = recordAt(t, idx, c->scratch);
      } else {
        if (idx < c->bufFirst || idx >= c->bufFirst + c->bufCount) {
          const uint32_t chunk = std::max<uint32_t>(1, kChunkBytes / reclen);
          const uint32_t n = std::min(chunk, std::min(c->end, fileEnd) - idx);
          c->buf.resize(size_t(n) * reclen);
          t.file->readRecords(idx, n, c->buf.data());
          c->bufFirst = idx;
          c->bufCount = n;
        }
        c->cur = c->buf.data() + size_t(idx - c->bufFirst) * reclen;
      }
    }
    c->curIdx = idx;
    if (c->cur[0] != '*' && passesTerms(*c)) {
      c->eof = false;
      return;
    }
    if (c->useList)
      ++c->listPos;
    else
      ++c->pos;
  }
}

// The identifier a value looks up: `none` when no whole number equals it
// (null, a fraction); false when the value is text that is not a number,
// which the engine compares by its own rules.
bool lookupKey(sqlite3_value* v, int64_t& key, bool& none) {
  none = false;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      key = sqlite3_value_int64(v);
      return true;
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      if (std::floor(d) == d && std::fabs(d) < 9e18) {
        key = static_cast<int64_t>(d);
        return true;
      }
      none = true;
      return true;
    }
    case SQLITE_NULL:
      none = true;
      return true;
    default: {
      const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
      const int n = sqlite3_value_bytes(v);
      return s && parseWhole(s, n, key);
    }
  }
}

// The whole numbers of an IN list handed over whole; false when one of them
// is text, which the engine converts by rules of its own.
bool listKeys(sqlite3_value* list, std::vector<int64_t>& keys, bool textAllowed) {
  sqlite3_value* v = nullptr;
  int rc = sqlite3_vtab_in_first(list, &v);
  for (; rc == SQLITE_OK && v; rc = sqlite3_vtab_in_next(list, &v)) {
    const int type = sqlite3_value_type(v);
    if (!textAllowed && (type == SQLITE_TEXT || type == SQLITE_BLOB)) return false;
    int64_t key = 0;
    bool none = false;
    if (!lookupKey(v, key, none)) return false;
    if (!none) keys.push_back(key);
  }
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error("eroare la citirea listei IN");
  return true;
}

void setList(ScanTerm& term, const std::vector<int64_t>& keys) {
  term.inList = true;
  term.active = true;
  term.wholes.insert(keys.begin(), keys.end());
  if (keys.empty()) return;
  const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
  term.lowest = *lo;
  term.highest = *hi;
}

// Narrows the records read to those whose number (rowid, the record's index
// plus one) may satisfy a comparison; never to fewer.
void narrowRecords(Cursor* c, int op, sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) {
    c->nothing = true;
    return;
  }
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return;
  const long double r = type == SQLITE_INTEGER ? static_cast<long double>(sqlite3_value_int64(v))
                                               : static_cast<long double>(sqlite3_value_double(v));
  auto index = [](long double x) -> uint32_t {
    if (!(x > 0)) return 0;
    if (x >= 4294967295.0L) return UINT32_MAX;
    return static_cast<uint32_t>(x);
  };
  const bool from = op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_GE || op == SQLITE_INDEX_CONSTRAINT_EQ;
  const bool upTo = op == SQLITE_INDEX_CONSTRAINT_LT || op == SQLITE_INDEX_CONSTRAINT_LE || op == SQLITE_INDEX_CONSTRAINT_EQ;
  if (from) c->pos = std::max(c->pos, index(op == SQLITE_INDEX_CONSTRAINT_GT ? std::floor(r) : std::ceil(r) - 1));
  if (upTo) c->end = std::min(c->end, index(op == SQLITE_INDEX_CONSTRAINT_LT ? std::ceil(r) - 1 : std::floor(r)));
}

// The conditions described by idxStr after the looked-up field's.
void readTerms(Cursor* c, const char* plan, int argc, sqlite3_value** argv, int arg) {
  const TableState& t = *c->t;
  while (plan && *plan && arg < argc) {
    int col = -1, op = 0, list = 0, used = 0;
    if (std::sscanf(plan, "%d,%d,%d;%n", &col, &op, &list, &used) != 3 || used == 0) break;
    plan += used;
    sqlite3_value* v = argv[arg++];
    if (col == -1) {
      narrowRecords(c, op, v);
      continue;
    }
    ScanTerm term;
    term.field = col >= 0 && size_t(col) < t.colToField.size() ? t.colToField[static_cast<size_t>(col)] : -1;
    term.op = op;
    term.inList = list != 0;
    if (term.field < 0) continue;
    const Field& f = t.file->fields()[static_cast<size_t>(term.field)];
    if (f.type != 'N' && f.type != 'F') continue;
    if (term.inList) {
      std::vector<int64_t> keys;
      if (f.decimals != 0 || !listKeys(v, keys, false)) continue;
      setList(term, keys);
    } else {
      switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
          term.value = static_cast<long double>(sqlite3_value_int64(v));
          term.active = true;
          break;
        case SQLITE_FLOAT:
          term.value = sqlite3_value_double(v);
          term.active = true;
          break;
        case SQLITE_NULL:
          c->nothing = true;  // no comparison with null is true
          break;
        default:
          break;  // text: the engine's conversions decide
      }
    }
    if (term.active) c->terms.push_back(std::move(term));
  }
}

int xFilter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<Cursor*>(cur);
  return guarded(cur->pVtab, [&] {
    TableState& t = *c->t;
    if (!c->holdsLock) {
      t.readers++;
      c->holdsLock = true;
      acquire(t, Lock::Shared);
    }
    c->bufFirst = 0;
    c->bufCount = 0;
    c->useList = false;
    c->list.clear();
    c->listPos = 0;
    c->pos = 0;
    c->end = t.visibleCount();
    c->terms.clear();
    c->nothing = false;
    const char* plan = idxStr;
    int arg = 0;
    if (idxNum > 0 && argc >= 1) {
      const int field = t.colToField[static_cast<size_t>(idxNum - 1)];
      const bool list = plan && *plan == 'I';
      if (plan && (*plan == 'I' || *plan == 'E')) ++plan;
      sqlite3_value* v = argv[arg++];
      std::vector<int64_t> keys;
      bool usable = false;
      if (list) {
        usable = listKeys(v, keys, true);
      } else {
        int64_t key = 0;
        bool none = false;
        usable = lookupKey(v, key, none);
        if (usable && !none) keys.push_back(key);
      }
      if (usable && field >= 0) {
        // A long list is checked on one scan of the file rather than looked
        // up value by value, each a read of its own.
        if (keys.size() > 64 && keys.size() > c->end / 64) {
          ScanTerm term;
          term.field = field;
          setList(term, keys);
          c->terms.push_back(std::move(term));
        } else {
          Index& idx = indexFor(t, field);
          for (int64_t key : keys) idx.lookup(key, c->list);
          std::sort(c->list.begin(), c->list.end());
          c->list.erase(std::unique(c->list.begin(), c->list.end()), c->list.end());
          c->useList = true;
        }
      }
    }
    readTerms(c, plan, argc, argv, arg);
    if (c->nothing) {
      c->eof = true;
      return SQLITE_OK;
    }
    settle(c);
    return SQLITE_OK;
  });
}

int xNext(sqlite3_vtab_cursor* cur) {
  auto* c = reinterpret_cast<Cursor*>(cur);
  return guarded(cur->pVtab, [&] {
    if (c->useList)
      ++c->listPos;
    else
      ++c->pos;
    settle(c);
    return SQLITE_OK;
  });
}

int xEof(sqlite3_vtab_cursor* cur) { return reinterpret_cast<Cursor*>(cur)->eof ? 1 : 0; }

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
  auto* c = reinterpret_cast<Cursor*>(cur);
  if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;  // an UPDATE keeps this field's bytes
  const TableState& t = *c->t;
  const int field = t.colToField[static_cast<size_t>(col)];
  const Field& f = t.file->fields()[static_cast<size_t>(field)];
  const char* bytes = c->cur + t.file->offsets()[static_cast<size_t>(field)];
  if (!resultField(ctx, f, bytes)) {
    // A value that is not one: the statement fails, naming where it is,
    // rather than take it for blank (a debit would drop out of the balance).
    const std::string text = DamagedText(t.path, c->curIdx, f, bytes);
    StoreWarning("damaged:" + t.path.string() + ":" + std::to_string(c->curIdx) + ":" + f.name,
                 QString::fromStdString(text));
    sqlite3_result_error(ctx, text.c_str(), -1);
  }
  return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = reinterpret_cast<Cursor*>(cur)->curIdx + 1;
  return SQLITE_OK;
}

void spill(TableState& t);

void putRecord(TableState& t, uint32_t idx, std::string bytes) {
  const uint32_t fileEnd = t.committedCount + t.spilledAppends;
  t.anyChange = true;
  if (idx >= fileEnd) {
    std::memcpy(t.appended.data() + size_t(idx - fileEnd) * t.reclen(), bytes.data(), t.reclen());
    return;
  }
  if (idx < t.committedCount) t.inPlaceChange = true;
  t.dirty[idx] = std::move(bytes);
}

void formatInto(TableState& t, int col, sqlite3_value* v, char* rec) {
  const int field = t.colToField[static_cast<size_t>(col)];
  const Field& f = t.file->fields()[static_cast<size_t>(field)];
  try {
    dbf::formatField(f, fromSqlite(v), rec + t.file->offsets()[static_cast<size_t>(field)]);
  } catch (const std::invalid_argument& e) {
    throw dbf::Error(t.path, e.what());
  }
}

int xUpdate(sqlite3_vtab* vt, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  TableState& t = *reinterpret_cast<VTab*>(vt)->t;
  return guarded(vt, [&] {
    checkWriteAllowed();
    if (!t.session) throw dbf::Error(t.path, "modificare in afara unei tranzactii");
    const uint32_t reclen = t.reclen();
    const uint32_t count = t.visibleCount();
    if (argc == 1) {  // DELETE
      const sqlite3_int64 r = sqlite3_value_int64(argv[0]);
      if (r < 1 || r > count) return SQLITE_OK;
      std::string scratch;
      std::string rec(recordAt(t, static_cast<uint32_t>(r - 1), scratch), reclen);
      if (rec[0] != '*') t.deletedRows++;
      rec[0] = '*';
      putRecord(t, static_cast<uint32_t>(r - 1), std::move(rec));
    } else if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {  // INSERT
      if (sqlite3_value_type(argv[1]) != SQLITE_NULL) throw dbf::Error(t.path, "numarul randului nu se poate alege");
      std::string rec(reclen, ' ');
      for (int col = 0; col < argc - 2; ++col) formatInto(t, col, argv[2 + col], rec.data());
      const uint32_t idx = count;
      t.appended += rec;
      t.appendedCount++;
      t.anyChange = true;
      for (auto& [field, index] : t.indexes) {
        if (index.covered != idx) continue;
        int64_t key;
        const Field& f = t.file->fields()[static_cast<size_t>(field)];
        if (parseWhole(rec.data() + t.file->offsets()[static_cast<size_t>(field)], f.length, key)) index.add(key, idx);
        index.covered = idx + 1;
      }
      *rowid = idx + 1;
    } else {  // UPDATE
      const sqlite3_int64 r = sqlite3_value_int64(argv[0]);
      if (sqlite3_value_int64(argv[1]) != r) throw dbf::Error(t.path, "numarul randului nu se poate schimba");
      if (r < 1 || r > count) return SQLITE_OK;
      const uint32_t idx = static_cast<uint32_t>(r - 1);
      std::string scratch;
      std::string rec(recordAt(t, idx, scratch), reclen);
      const std::string old = rec;
      for (int col = 0; col < argc - 2; ++col)
        if (!sqlite3_value_nochange(argv[2 + col])) formatInto(t, col, argv[2 + col], rec.data());
      if (rec == old) return SQLITE_OK;
      for (size_t f = 0; f < t.file->fields().size(); ++f) {
        if (!isIndexable(t.file->fields()[f])) continue;
        const uint32_t off = t.file->offsets()[f];
        if (std::memcmp(rec.data() + off, old.data() + off, static_cast<size_t>(t.file->fields()[f].length)) != 0) {
          t.keyChange = true;
          t.indexes.erase(static_cast<int>(f));
        }
      }
      putRecord(t, idx, std::move(rec));
    }
    if (t.pendingBytes() > kSpillBytes) spill(t);
    return SQLITE_OK;
  });
}

// ---------------------------------------------------------------- transactions

Journal& journalOf(TableState& t) {
  auto& impl = *t.owner;
  if (!impl.journal) impl.journal = std::make_unique<Journal>(impl.dataDir);
  return *impl.journal;
}

// Puts this table's before-images into the journal and syncs it, then marks
// the table as being changed. Nothing of the table is written before this.
void journalTable(TableState& t) {
  Journal& j = journalOf(t);
  if (t.journalNo < 0) {
    t.origSize = t.file->fileSize();
    t.origHeader = t.file->readHeaderBytes();
    t.journalNo = j.addTable(*t.file);
  }
  std::vector<uint32_t> idxs;
  for (const auto& [idx, bytes] : t.dirty)
    if (idx < t.committedCount && !t.journaled.count(idx)) idxs.push_back(idx);
  std::sort(idxs.begin(), idxs.end());
  std::string before(t.reclen(), '\0');
  for (uint32_t idx : idxs) {
    t.file->readRecords(idx, 1, before.data());
    const uint64_t offset = uint64_t(t.file->headerLength()) + uint64_t(idx) * t.reclen();
    j.addBeforeImage(t.journalNo, offset, before.data(), t.reclen());
    t.undo.emplace_back(offset, before);
    t.journaled.insert(idx);
  }
  j.sync();
  core::StopPoint("commit.after-journal");
  if (!t.flagSet) {
    t.file->writeHeaderState(t.committedCount, j.tag(), false, false);
    t.flagSet = true;
    core::StopPoint("commit.after-flag");
  }
}

// Writes the buffered records into the file (the header count comes later).
void writeBuffers(TableState& t) {
  const uint32_t reclen = t.reclen();
  std::vector<uint32_t> idxs;
  idxs.reserve(t.dirty.size());
  for (const auto& [idx, bytes] : t.dirty) idxs.push_back(idx);
  std::sort(idxs.begin(), idxs.end());
  for (uint32_t idx : idxs)
    t.file->writeAt(uint64_t(t.file->headerLength()) + uint64_t(idx) * reclen, t.dirty[idx].data(), reclen);
  if (t.appendedCount > 0) {
    t.appended.push_back('\x1A');
    const uint64_t at = uint64_t(t.file->headerLength()) + uint64_t(t.committedCount + t.spilledAppends) * reclen;
    t.file->writeAt(at, t.appended.data(), t.appended.size());
    t.spilledAppends += t.appendedCount;
  }
  t.touchedFile = t.touchedFile || !idxs.empty() || t.appendedCount > 0;
  t.dirty.clear();
  t.appended.clear();
  t.appendedCount = 0;
}

// A change too large to keep in memory goes to the file early, journal first.
void spill(TableState& t) {
  journalTable(t);
  writeBuffers(t);
}

int changedParticipants(const DataStore::Impl& impl) {
  int n = 0;
  for (const TableState* p : impl.participants)
    if (p->anyChange) ++n;
  return n;
}

void finishSession(TableState& t) {
  t.session = false;
  t.committedCount = 0;
  t.spilledAppends = 0;
  t.dirty.clear();
  t.appended.clear();
  t.appendedCount = 0;
  t.inPlaceChange = t.keyChange = t.anyChange = t.touchedFile = t.flagSet = false;
  t.deletedRows = 0;
  t.journalNo = -1;
  t.journaled.clear();
  t.undo.clear();
  t.origHeader.clear();
}

void endTransactionIfLast(DataStore::Impl& impl) {
  if (--impl.outstanding > 0) return;
  if (impl.journal && impl.journal->active()) {
    core::StopPoint("commit.before-remove");
    impl.journal->remove();
    core::StopPoint("commit.after-remove");
  }
  auto participants = impl.participants;
  impl.participants.clear();
  for (TableState* p : participants) {
    if (p->flagSet) {
      try {
        p->file->writeHeaderState(p->file->recordCount(), 0, false, false);
      } catch (...) {
        // The flag only makes readers look for a journal; none is left.
      }
    }
    finishSession(*p);
    noteSeen(*p);
    release(*p);
  }
}

int xBegin(sqlite3_vtab* vt) {
  TableState& t = *reinterpret_cast<VTab*>(vt)->t;
  return guarded(vt, [&] {
    if (t.session) return SQLITE_OK;
    acquire(t, Lock::Exclusive);
    if (!t.file->writable()) throw dbf::Error(t.path, "tabela este doar pentru citire");
    finishSession(t);
    t.session = true;
    t.committedCount = t.file->recordCount();
    t.owner->participants.push_back(&t);
    t.owner->outstanding++;
    return SQLITE_OK;
  });
}

int xSync(sqlite3_vtab* vt) {
  TableState& t = *reinterpret_cast<VTab*>(vt)->t;
  return guarded(vt, [&] {
    if (!t.anyChange) return SQLITE_OK;
    const bool alone = changedParticipants(*t.owner) == 1;
    const bool needJournal = !alone || t.inPlaceChange || t.touchedFile;
    if (needJournal) {
      journalTable(t);
    } else {
      t.origSize = t.file->fileSize();
      t.origHeader = t.file->readHeaderBytes();
    }
    writeBuffers(t);
    t.file->sync();
    core::StopPoint("commit.after-write");
    // Counted before the new count is written: a cut in between leaves the
    // change undone (journal) or a count too high, which only packs early.
    AddDeletedRows(*t.file, t.deletedRows);
    const uint32_t newCount = t.committedCount + t.spilledAppends;
    // The new count is written last: before it, the appended rows are not there.
    // Only a changed identifier makes the look-up indexes of other
    // workstations stale; a changed balance or a deleted row does not.
    t.file->writeHeaderState(newCount, t.flagSet ? journalOf(t).tag() : 0, true, t.keyChange);
    if (t.keyChange) t.indexes.clear();
    return SQLITE_OK;
  });
}

int xCommit(sqlite3_vtab* vt) {
  TableState& t = *reinterpret_cast<VTab*>(vt)->t;
  return guarded(vt, [&] {
    if (!t.session) return SQLITE_OK;
    endTransactionIfLast(*t.owner);
    return SQLITE_OK;
  });
}

int xRollback(sqlite3_vtab* vt) {
  TableState& t = *reinterpret_cast<VTab*>(vt)->t;
  return guarded(vt, [&] {
    if (!t.session) return SQLITE_OK;
    if (t.touchedFile || t.flagSet) {
      // Part of the change already reached the file: put the old bytes back.
      dbf::internal::RestoreTable(t.file->fd(), t.path, t.undo, t.origSize, t.origHeader,
                                  t.flagSet ? journalOf(t).tag() : 0);
      t.file->refreshHeader();
    }
    t.indexes.clear();
    endTransactionIfLast(*t.owner);
    return SQLITE_OK;
  });
}

int xRename(sqlite3_vtab* vt, const char*) { return setError(vt, "tabelele nu se pot redenumi"); }

sqlite3_module makeModule() {
  sqlite3_module m{};
  m.iVersion = 1;
  m.xCreate = xConnect;
  m.xConnect = xConnect;
  m.xBestIndex = xBestIndex;
  m.xDisconnect = xDisconnect;
  m.xDestroy = xDisconnect;
  m.xOpen = xOpen;
  m.xClose = xClose;
  m.xFilter = xFilter;
  m.xNext = xNext;
  m.xEof = xEof;
  m.xColumn = xColumn;
  m.xRowid = xRowid;
  m.xUpdate = xUpdate;
  m.xBegin = xBegin;
  m.xSync = xSync;
  m.xCommit = xCommit;
  m.xRollback = xRollback;
  m.xRename = xRename;
  return m;
}

const sqlite3_module kModule = makeModule();

}  // namespace

// ---------------------------------------------------------------- DataStore

int SqlRows::column(const QString& name) const {
  for (int i = 0; i < columns.size(); ++i)
    if (columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QVariant SqlRows::value(int row, const QString& name) const {
  const int c = column(name);
  return c < 0 ? QVariant() : rows[row][c];
}

qint64 Bani(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return 0;
  if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) return value.toLongLong() * 100;
  // Through the decimal text, so 0.29 gives 29 bani and never 28.
  const std::string s = dbf::formatDecimal(value.toDouble(), 2);
  const bool neg = !s.empty() && s[0] == '-';
  qint64 v = 0;
  for (char c : s)
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  return neg ? -v : v;
}

double Lei(qint64 bani) { return static_cast<double>(bani) / 100.0; }

qlonglong Whole(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return 0;
  if (value.typeId() == QMetaType::Double) {
    const double d = value.toDouble();
    return static_cast<qlonglong>(d >= 0 ? d + 0.5 : d - 0.5);
  }
  return value.toLongLong();
}

QString Text(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

namespace {

QString lowerStem(const fs::path& p) { return QString::fromStdString(p.stem().string()).toLower(); }

bool isDbf(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dbf";
}

SqlError engineError(sqlite3* db, const QString& sql) {
  QString msg = QString::fromUtf8(sqlite3_errmsg(db));
  Q_UNUSED(sql);
  return SqlError(msg.toStdString());
}

}  // namespace

DataStore::DataStore(const fs::path& dataDir) : d(std::make_unique<Impl>()) {
  // SQLite's memory statistics take one global lock on every allocation, which
  // would serialise the stores that read in parallel (the register window reads
  // its large tables on several connections at once).
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  d->dataDir = dataDir;
  if (sqlite3_open_v2(":memory:", &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    throw SqlError("nu pot porni motorul SQL");
  sqlite3_create_module_v2(d->db, "dbf", &kModule, d.get(), nullptr);
  RegisterRomanianCollation(d->db);
  // Sorts of a town's ten years of debits (GROUP BY, ORDER BY) stay in memory
  // and use a few cores instead of spilling to scratch files.
  sqlite3_exec(d->db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
  sqlite3_exec(d->db, "PRAGMA threads=4", nullptr, nullptr, nullptr);
  // Text constants are written in single quotes; a double-quoted word is always
  // a name, so a misspelt column is an error instead of a silent text value.
  sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // A workstation that died in the middle of a change left a journal behind:
  // every start puts the tables back as they were before it.
  try {
    dbf::internal::RecoverHotJournals(dataDir);
    // A rewrite cut by a crash leaves its new file behind; it would go into
    // every backup.
    dbf::internal::RemoveCutRewrites(dataDir);
    attachAll();
    // A flag left up by a change whose journal is gone (or that another
    // workstation rolls back right now) is dealt with by taking a lock.
    for (auto& [key, t] : d->tables)
      if (t->file->txFlag()) {
        acquire(*t, Lock::Shared);
        release(*t);
      }
  } catch (const std::exception& e) {
    // The destructor does not run for a half-made store: close it here.
    d->tables.clear();
    sqlite3_close_v2(d->db);
    d->db = nullptr;
    throw SqlError(e.what());
  }
}

DataStore::~DataStore() {
  for (auto& [name, t] : d->tables) {
    // Only a table nobody is changing right now; a kept index is a help, so
    // a failure to keep one is no failure of the run.
    if (t->session) continue;
    try {
      keepIndexes(*t);
    } catch (...) {
    }
  }
  for (auto& [sql, st] : d->statements) sqlite3_finalize(st);
  d->statements.clear();
  if (d->explicitTx) sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(d->db);
}

void DataStore::SetWriteGuard(std::function<void()> guard) { writeGuard() = std::move(guard); }

void DataStore::SetScratchDirectory(const fs::path& dir) {
  // Large sorts spill to files here instead of growing the process.
  char* old = sqlite3_temp_directory;
  sqlite3_temp_directory = dir.empty() ? nullptr : sqlite3_mprintf("%s", dir.c_str());
  sqlite3_free(old);
}

const fs::path& DataStore::dataDir() const { return d->dataDir; }
sqlite3* DataStore::handle() const { return d->db; }
void DataStore::setYieldHook(std::function<void()> hook) { d->yield = std::move(hook); }

namespace {

void attachOne(DataStore::Impl& impl, const fs::path& file) {
  if (!IsPlainName(file.stem().string()))
    throw SqlError("Numele tabelei " + file.filename().string() + " nu este permis (doar litere, cifre si _)");
  const QString key = lowerStem(file);
  if (impl.tables.count(key)) return;
  auto t = std::make_shared<TableState>();
  t->name = QString::fromStdString(file.stem().string());
  t->path = file;
  t->owner = &impl;
  try {
    t->file = std::make_unique<DbfFile>(file);
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
  t->declared = t->file->fields();
  remapColumns(*t);
  noteSeen(*t);
  impl.connecting = t;
  const std::string sql = "CREATE VIRTUAL TABLE temp." + QuotedName(t->name.toStdString()) + " USING dbf()";
  char* err = nullptr;
  const int rc = sqlite3_exec(impl.db, sql.c_str(), nullptr, nullptr, &err);
  impl.connecting.reset();
  if (rc != SQLITE_OK) {
    const std::string msg = err ? err : "eroare";
    sqlite3_free(err);
    throw SqlError("Tabela " + file.string() + ": " + msg);
  }
  impl.tables[key] = t;
}

void detachOne(DataStore::Impl& impl, const QString& name) {
  TableState* t = impl.find(name);
  if (!t) return;
  for (auto& [sql, st] : impl.statements) sqlite3_finalize(st);
  impl.statements.clear();
  const std::string sql = "DROP TABLE temp." + QuotedName(t->name.toStdString());
  sqlite3_exec(impl.db, sql.c_str(), nullptr, nullptr, nullptr);
  impl.tables.erase(name.toLower());
}

}  // namespace

void DataStore::attachAll() {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(d->dataDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && isDbf(it->path())) {
      // A name that is not a plain one is nobody's table: it could only be
      // meant to end up in a statement.
      if (IsPlainName(it->path().stem().string()))
        files.push_back(it->path());
      else
        StoreWarning("name:" + it->path().string(),
                     QStringLiteral("Fisierul %1 din directorul de date nu are nume de tabel; nu a fost deschis")
                         .arg(QString::fromStdString(it->path().filename().string())));
    }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) attachOne(*d, f);
}

bool DataStore::hasTable(const QString& name) const { return d->find(name) != nullptr; }

fs::path DataStore::tablePath(const QString& name) const {
  const TableState* t = d->find(name);
  return t ? t->path : fs::path();
}

std::vector<dbf::Field> DataStore::fields(const QString& name) const {
  const TableState* t = d->find(name);
  return t ? t->file->fields() : std::vector<dbf::Field>{};
}

void DataStore::createTable(const QString& fileName, const std::vector<dbf::Field>& fields) {
  try {
    checkWriteAllowed();
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
  const fs::path file = d->dataDir / fileName.toStdString();
  if (!IsPlainName(file.stem().string()) || fs::path(fileName.toStdString()).has_parent_path())
    throw SqlError("Numele tabelei " + fileName.toStdString() + " nu este permis (doar litere, cifre si _)");
  try {
    dbf::createFile(file, fields);
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
  attachOne(*d, file);
}

void DataStore::addFields(const QString& name, const std::vector<dbf::Field>& extra) {
  try {
    checkWriteAllowed();
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
  TableState* t = d->find(name);
  if (!t) throw SqlError(("Tabela " + name + " nu exista").toStdString());
  const fs::path file = t->path;
  detachOne(*d, name);
  try {
    dbf::addFields(file, extra);
  } catch (const std::exception& e) {
    attachOne(*d, file);
    throw SqlError(e.what());
  }
  attachOne(*d, file);
}

std::vector<std::string> DataStore::addMissingFields(const QString& name, const std::vector<dbf::Field>& extra) {
  TableState* t = d->find(name);
  if (!t) throw SqlError(("Tabela " + name + " nu exista").toStdString());
  const fs::path file = t->path;
  detachOne(*d, name);
  std::vector<std::string> added;
  try {
    added = dbf::addMissingFields(file, extra);
  } catch (const std::exception& e) {
    attachOne(*d, file);
    throw SqlError(e.what());
  }
  attachOne(*d, file);
  return added;
}

void DataStore::packTable(const QString& name) {
  try {
    checkWriteAllowed();
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
  TableState* t = d->find(name);
  if (!t) throw SqlError(("Tabela " + name + " nu exista").toStdString());
  try {
    dbf::pack(t->path);
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
  t->indexes.clear();
  // Packing renumbers the records: the indexes this workstation kept for the
  // table are built again now, on other threads, instead of by the first
  // look-up of each.
  QStringList again;
  for (const std::string& field : index_cache::KeptFields(t->path))
    for (const Field& f : t->file->fields())
      if (QString::fromStdString(f.name).compare(QString::fromStdString(field), Qt::CaseInsensitive) == 0)
        again.append(name + QLatin1Char('.') + QString::fromStdString(f.name));
  prepareIndexes(again);
}

void DataStore::prepareIndexes(const QStringList& tableFields) {
  for (const QString& item : tableFields) {
    const QString table = item.section(QLatin1Char('.'), 0, 0);
    const QString column = item.section(QLatin1Char('.'), 1);
    TableState* t = d->find(table);
    if (!t) continue;
    const int field = t->file->fieldIndex(column.toStdString());
    if (field < 0 || !isIndexable(t->file->fields()[static_cast<size_t>(field)])) continue;
    if (t->indexes.count(field) || t->preparing.count(field)) continue;
    const fs::path path = t->path;
    // Read on a file handle of its own under a shared lock: nothing of the
    // connection is touched until the index is adopted.
    t->preparing[field] = std::async(std::launch::async, [path, field] {
      TableState::Prepared p;
      try {
        DbfFile file(path, false);
        file.lock(Lock::Shared);
        p.identity = file.identity();
        p.keyCounter = file.keyCounter();
        const uint32_t count = file.recordCount();
        const uint32_t reclen = file.recordLength();
        const int off = static_cast<int>(file.offsets()[static_cast<size_t>(field)]);
        const int len = file.fields()[static_cast<size_t>(field)].length;
        const uint32_t chunk = std::max<uint32_t>(1, kChunkBytes / reclen);
        std::vector<char> buf(size_t(chunk) * reclen);
        // What an earlier run kept is read only from its last record on.
        const uint32_t from = startFromKept(file, field, p.index) ? p.index.covered : 0;
        p.index.field = field;
        p.index.tail.reserve(count - from);
        for (uint32_t i = from; i < count; i += chunk) {
          const uint32_t n = std::min(chunk, count - i);
          file.readRecords(i, n, buf.data());
          for (uint32_t k = 0; k < n; ++k) {
            int64_t key;
            const char* rec = buf.data() + size_t(k) * reclen;
            if (parseWhole(rec + off, len, key))
              p.index.addBulk(key, i + k);
            else if (rec[0] != '*')
              noteDamagedKey(path, i + k, file.fields()[static_cast<size_t>(field)], rec + off);
          }
        }
        p.index.covered = count;
        if (!index_cache::Directory().empty()) {
          p.index.basis = basisOf(file, field, count);
          p.index.keepable = true;
          keepSortedTail(file, field, p.index);
        }
        p.index.merge();
        file.unlock();
        p.ok = true;
      } catch (...) {
        p.ok = false;  // the look-up builds it itself
      }
      return p;
    }).share();
  }
}

qlonglong DataStore::largestWhole(const QString& table, const QString& column) {
  TableState* t = d->find(table);
  if (!t) throw SqlError(("Tabela " + table + " nu exista").toStdString());
  try {
    const bool held = t->file->lockLevel() != Lock::None;
    if (!held) acquire(*t, Lock::Shared);
    qlonglong largest = 0;
    const int field = t->file->fieldIndex(column.toStdString());
    if (field >= 0) {
      const Field& f = t->file->fields()[static_cast<size_t>(field)];
      const int off = static_cast<int>(t->file->offsets()[static_cast<size_t>(field)]);
      std::vector<char> buf;
      forRecords(*t, 0, t->visibleCount(), buf, [&](uint32_t i, const char* rec) {
        if (rec[0] == '*') return;
        int64_t v;
        if (parseWhole(rec + off, f.length, v))
          largest = std::max<qlonglong>(largest, v);
        else
          noteDamagedKey(t->path, i, f, rec + off);
      });
    }
    if (!held) release(*t);
    FlushStoreWarnings();
    return largest;
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
}

qint64 DataStore::largestKey(const QString& table, const QString& column) {
  TableState* t = d->find(table);
  if (!t) throw SqlError(("Tabela " + table + " nu exista").toStdString());
  const int field = t->file->fieldIndex(column.toStdString());
  if (field < 0) throw SqlError(("Tabela " + table + " nu are campul " + column).toStdString());
  if (!isIndexable(t->file->fields()[static_cast<size_t>(field)])) {
    // A field of another shape (decimals, a foreign file's own layout) has no
    // look-up index: read the table. The names are those of the file itself.
    const std::string& name = t->file->fields()[static_cast<size_t>(field)].name;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
      throw SqlError("Campul " + name + " are un nume nepermis");
    const QString sql = QStringLiteral("SELECT MAX(\"%1\") FROM \"%2\"").arg(QString::fromStdString(name), t->name);
    return Whole(scalar(sql));
  }
  try {
    t->readers++;
    struct Done {
      TableState* t;
      ~Done() {
        t->readers--;
        release(*t);
      }
    } done{t};
    acquire(*t, Lock::Shared);
    const Index& idx = indexFor(*t, field);
    // From the largest key down to the first one of a live row.
    const index_cache::Kept* kept = idx.kept.get();
    size_t a = kept ? kept->size() : 0, b = idx.keys.size();
    std::vector<std::pair<int64_t, uint32_t>> tail = idx.tail;
    std::sort(tail.begin(), tail.end());
    size_t c = tail.size();
    const Field& f = t->file->fields()[static_cast<size_t>(field)];
    const uint32_t off = t->file->offsets()[static_cast<size_t>(field)];
    std::string scratch;
    for (;;) {
      int from = -1;
      std::pair<int64_t, uint32_t> best{};
      auto consider = [&](int which, std::pair<int64_t, uint32_t> v) {
        if (from < 0 || best < v) {
          from = which;
          best = v;
        }
      };
      while (a > 0 && kept->rec(a - 1) >= kept->basis().covered) --a;
      if (a > 0) consider(0, {kept->key(a - 1), kept->rec(a - 1)});
      if (b > 0) consider(1, {idx.keys[b - 1], idx.recs[b - 1]});
      if (c > 0) consider(2, tail[c - 1]);
      if (from < 0) return 0;
      if (from == 0) --a;
      else if (from == 1) --b;
      else --c;
      if (best.second >= t->visibleCount()) continue;
      const char* rec = recordAt(*t, best.second, scratch);
      int64_t key;
      if (rec[0] != '*' && parseWhole(rec + off, f.length, key) && key == best.first) return best.first;
    }
  } catch (const SqlError&) {
    throw;
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
}

quint64 DataStore::tableVersion(const QString& name) {
  TableState* t = d->find(name);
  if (!t) return 0;
  try {
    const bool held = t->file->lockLevel() != Lock::None;
    if (!held) acquire(*t, Lock::Shared);
    const quint64 v = (quint64(t->file->identity().ino) << 40) ^ (quint64(t->file->changeCounter()) << 20) ^
                      t->file->recordCount();
    if (!held) release(*t);
    return v;
  } catch (const std::exception& e) {
    throw SqlError(e.what());
  }
}

namespace {

sqlite3_stmt* prepare(DataStore::Impl& impl, const QString& sql) {
  auto it = impl.statements.find(sql);
  if (it != impl.statements.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  const QByteArray text = sql.toUtf8();
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(impl.db, text.constData(), static_cast<int>(text.size()), &st, &tail) != SQLITE_OK)
    throw engineError(impl.db, sql);
  if (!st) throw SqlError("Comanda SQL goala");
  while (tail && *tail && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
  if (tail && *tail && *tail != ';') {
    sqlite3_finalize(st);
    throw SqlError("O singura comanda SQL odata");
  }
  if (impl.statements.size() > 200) {
    for (auto& [s, p] : impl.statements) sqlite3_finalize(p);
    impl.statements.clear();
  }
  impl.statements.emplace(sql, st);
  return st;
}

// Runs one statement; `row` sees each result row. Keeps windows painted after it.
template <typename RowFn>
void run(DataStore::Impl& impl, const QString& sql, const QVariantList& params, QStringList* columns, RowFn row) {
  sqlite3_stmt* st = prepare(impl, sql);
  struct Reset {
    sqlite3_stmt* st;
    ~Reset() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  } reset{st};
  const int expected = sqlite3_bind_parameter_count(st);
  if (expected != params.size())
    throw SqlError(QStringLiteral("Comanda are %1 parametri, s-au dat %2").arg(expected).arg(params.size()).toStdString());
  for (int i = 0; i < params.size(); ++i) bindValue(st, i + 1, params[i]);
  const int ncol = sqlite3_column_count(st);
  if (columns) {
    columns->clear();
    for (int i = 0; i < ncol; ++i) columns->append(QString::fromUtf8(sqlite3_column_name(st, i)));
  }
  QVector<QVariant> values(ncol);
  bool stop = false;
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      if (stop) continue;
      for (int i = 0; i < ncol; ++i) values[i] = columnValue(st, i);
      if (!row(values)) stop = true;
      continue;
    }
    if (rc == SQLITE_DONE) break;
    if (impl.explicitTx) impl.txFailed = true;
    throw engineError(impl.db, sql);
  }
  if (!impl.explicitTx) FlushStoreWarnings();
  if (impl.yield) impl.yield();
  LetEventsRun();
}

}  // namespace

int DataStore::exec(const QString& sql, const QVariantList& params) {
  run(*d, sql, params, nullptr, [](const QVector<QVariant>&) { return true; });
  return sqlite3_changes(d->db);
}

SqlRows DataStore::query(const QString& sql, const QVariantList& params) {
  SqlRows out;
  run(*d, sql, params, &out.columns, [&](const QVector<QVariant>& v) {
    out.rows.append(v);
    return true;
  });
  return out;
}

void DataStore::forEach(const QString& sql, const QVariantList& params,
                        const std::function<bool(const QVector<QVariant>&)>& row) {
  run(*d, sql, params, nullptr, row);
}

QVariant DataStore::scalar(const QString& sql, const QVariantList& params) {
  QVariant out;
  run(*d, sql, params, nullptr, [&](const QVector<QVariant>& v) {
    if (!v.isEmpty()) out = v[0];
    return false;
  });
  return out;
}

// ---------------------------------------------------------------- Transaction

DataStore::Transaction::Transaction(DataStore& store, const QStringList& lockTables) : store_(store) {
  Impl& impl = *store.d;
  if (impl.explicitTx) throw SqlError("O operatie este deja in curs");
  if (sqlite3_exec(impl.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) throw engineError(impl.db, "BEGIN");
  impl.explicitTx = true;
  impl.txFailed = false;
  open_ = true;
  // Locked in the one fixed order of the table list (other tables after them,
  // by name), the order a backup takes all of them in too, so two
  // workstations never hold one table each while waiting for the other.
  QStringList names;
  for (const QString& n : lockTables)
    if (!names.contains(n, Qt::CaseInsensitive)) names.append(n);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int ra = TableRank(a.toStdString()), rb = TableRank(b.toStdString());
    const int ka = ra < 0 ? int(kTableNames.size()) : ra, kb = rb < 0 ? int(kTableNames.size()) : rb;
    if (ka != kb) return ka < kb;
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  try {
    for (const QString& n : names) {
      TableState* t = impl.find(n);
      if (!t) throw SqlError(("Tabela " + n + " nu exista").toStdString());
      t->pinned = true;
      impl.pinned.push_back(t);
      acquire(*t, Lock::Exclusive);
    }
  } catch (const std::exception& e) {
    rollback();
    throw SqlError(e.what());
  }
}

DataStore::Transaction::~Transaction() {
  if (open_) {
    try {
      rollback();
    } catch (...) {
    }
  }
}

namespace {
void unpinAll(DataStore::Impl& impl) {
  auto pinned = impl.pinned;
  impl.pinned.clear();
  for (TableState* t : pinned) {
    t->pinned = false;
    release(*t);
  }
}
}  // namespace

void DataStore::Transaction::commit() {
  if (!open_) return;
  Impl& impl = *store_.d;
  if (impl.txFailed) {
    rollback();
    throw SqlError("Operatia a fost intrerupta de o eroare si nu a fost salvata");
  }
  if (sqlite3_exec(impl.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const SqlError err = engineError(impl.db, "COMMIT");
    rollback();
    throw err;
  }
  open_ = false;
  impl.explicitTx = false;
  unpinAll(impl);
  FlushStoreWarnings();
}

void DataStore::Transaction::rollback() {
  if (!open_) return;
  Impl& impl = *store_.d;
  open_ = false;
  sqlite3_exec(impl.db, "ROLLBACK", nullptr, nullptr, nullptr);
  impl.explicitTx = false;
  impl.txFailed = false;
  unpinAll(impl);
  FlushStoreWarnings();
}

}  // namespace core
