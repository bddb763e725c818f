#include "storelocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "datastore.h"
#include "dbf_internal.h"
#include "stoppoint.h"
#include "tables.h"

namespace core {

namespace {

using dbf::internal::DbfFile;
using dbf::internal::Lock;

// Closes a file descriptor however the scope ends.
struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() { ::close(fd); }
};

std::string SysText(int err) { return std::generic_category().message(err); }

// One whole-file lock of an open file, open-file-description style (so that
// two opens in one process exclude each other like two workstations), with
// the classic per-process lock where the file system has no OFD locks.
bool TryLockFd(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno == EINVAL) return ::fcntl(fd, F_SETLK, &fl) == 0;
  return false;
}

// Waits for the lock up to the store's lock timeout; false when it was not had.
// The whole store is wanted while workstations issue documents back to back,
// each holding its tables for a moment and taking them again soon after: a
// wait that slept longer and longer would find them taken every time it
// looked, so it looks again at short, even intervals.
bool WaitLockFd(int fd, short type) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(dbf::internal::LockTimeoutMs());
  while (!TryLockFd(fd, type)) {
    if (clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

bool SameFile(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void SyncDirectory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A table or the settings file must be a regular file, or a link to one. A
// FIFO or a directory in its place would stall or break the copy.
void CheckRegular(const fs::path& file) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(file, ec);
  if (fs::is_symlink(own)) {
    const fs::file_status target = fs::status(file, ec);
    if (!fs::is_regular_file(target)) {
      std::error_code e;
      const fs::path to = fs::read_symlink(file, e);
      throw std::runtime_error("Fisierul " + file.string() + " este o legatura catre " + to.string() +
                               ", care nu este un fisier; refaceti legatura sau copiati fisierul in locul ei");
    }
    return;
  }
  if (!fs::is_regular_file(own))
    throw std::runtime_error("Fisierul " + file.string() + " nu este un fisier obisnuit");
}

// The settings file, locked: a write replaces it by a rename, so after the
// lock is had the path must still name the locked file, else it starts again.
int LockSettings(const fs::path& file, bool exclusive) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(file.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return -1;  // removed meanwhile: nothing to lock
      throw std::runtime_error("Nu pot deschide " + file.string() + ": " + SysText(errno));
    }
    if (!WaitLockFd(fd, exclusive ? F_WRLCK : F_RDLCK)) {
      ::close(fd);
      throw std::runtime_error("Fisierul " + file.string() +
                               " este folosit de alt calculator; incercati din nou peste cateva momente");
    }
    if (SameFile(fd, file)) return fd;
    ::close(fd);
  }
  throw std::runtime_error("Fisierul " + file.string() + " este inlocuit continuu de alt program");
}

bool IsBareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.find('\n') == std::string::npos;
}

// --- Restore journal ---
//
//   SALUBRITATE RESTAURARE 1
//   staged KVT0          the staging folder, inside the data directory
//   out NAME             a file of the data directory that moves to staged/vechi
//   in NAME              a file of staged that moves into the data directory
//   end                  the list is complete (before it, nothing was moved)
//   gata                 every move is done: the restore stands
//   golit                the folder for the old files was emptied of the older ones

constexpr const char* kJournalMagic = "SALUBRITATE RESTAURARE 1";
constexpr const char* kHoldFolder = "vechi";

struct Plan {
  std::string staged;
  std::vector<std::string> outgoing;
  std::vector<std::string> incoming;
  bool complete = false;
  bool done = false;
  bool emptied = false;
};

std::string ReadFd(int fd) {
  std::string out;
  char buf[8192];
  off_t off = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    off += n;
    if (out.size() > (64u << 20)) break;
  }
  return out;
}

Plan ParseJournal(const std::string& text, const fs::path& file) {
  Plan plan;
  size_t pos = 0;
  bool first = true;
  auto bad = [&] { return std::runtime_error("Jurnalul restaurarii " + file.string() + " este deteriorat"); };
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;  // a line cut in the middle: not written whole
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (first) {
      if (line != kJournalMagic) throw bad();
      first = false;
      continue;
    }
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string name = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (word == "end") plan.complete = true;
    else if (word == "gata") plan.done = true;
    else if (word == "golit") plan.emptied = true;
    else if (plan.complete) throw bad();
    else if (!IsBareName(name)) throw bad();
    else if (word == "staged") plan.staged = name;
    else if (word == "out") plan.outgoing.push_back(name);
    else if (word == "in") plan.incoming.push_back(name);
    else throw bad();
  }
  if (first && !text.empty()) throw bad();
  if (plan.complete && plan.staged.empty()) throw bad();
  return plan;
}

void AppendSynced(int fd, const std::string& text, const fs::path& file) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, end + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("Nu pot scrie " + file.string() + ": " + SysText(errno));
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) throw std::runtime_error("Nu pot scrie " + file.string() + ": " + SysText(errno));
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Every move put back: the new files out of the data directory, the old ones in.
void Undo(const fs::path& dataDir, const Plan& plan) {
  const fs::path staged = dataDir / plan.staged;
  const fs::path hold = staged / kHoldFolder;
  std::error_code ec;
  for (auto it = plan.incoming.rbegin(); it != plan.incoming.rend(); ++it) {
    // Moved in (gone from staging) and not a name an old file will take back.
    if (!Exists(staged / *it) && !Exists(hold / *it) && Exists(dataDir / *it)) fs::remove(dataDir / *it, ec);
  }
  for (const std::string& name : plan.outgoing)
    if (Exists(hold / name)) {
      fs::rename(hold / name, dataDir / name, ec);
      if (ec) throw std::runtime_error("Nu pot pune inapoi " + (dataDir / name).string() + ": " + ec.message());
    }
  SyncDirectory(dataDir);
}

// Moves one file, across file systems through a copy.
bool MoveAcross(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec) {
    fs::remove(to, ec);
    return false;
  }
  fs::remove(from, ec);
  return true;
}

// The restore stands: the old files go to `keepDir`, the staging folder and
// the journal disappear. Repeatable after a cut at any point.
void Finish(const fs::path& dataDir, Plan& plan, int journalFd, const fs::path& journal, const fs::path& keepDir) {
  const fs::path staged = dataDir / plan.staged;
  const fs::path hold = staged / kHoldFolder;
  std::error_code ec;
  bool kept = true;
  if (!keepDir.empty()) {
    fs::create_directories(keepDir, ec);
    if (!plan.emptied) {
      for (fs::directory_iterator it(keepDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!fs::is_directory(it->symlink_status(e))) fs::remove(it->path(), e);
      }
      AppendSynced(journalFd, "golit\n", journal);
      plan.emptied = true;
    }
    for (const std::string& name : plan.outgoing)
      if (Exists(hold / name)) kept = MoveAcross(hold / name, keepDir / name) && kept;
  } else {
    kept = false;
  }
  // Old files that found no place stay in the staging folder rather than being lost.
  if (kept) RemoveDirectoryTree(staged);
  ::unlink(journal.c_str());
  SyncDirectory(dataDir);
}

// Opens and locks the journal of a cut restore; -1 when there is none (or it
// was dealt with while we waited).
int LockJournal(const fs::path& journal) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(journal, ec);
  if (!fs::exists(st)) return -1;
  if (!fs::is_regular_file(st)) {
    // Never written by a restore (it would be a file): nothing to follow.
    fs::remove(journal, ec);
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(journal.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) return -1;
      throw std::runtime_error("Nu pot deschide " + journal.string() + ": " + SysText(errno));
    }
    if (!WaitLockFd(fd, F_WRLCK)) {
      ::close(fd);
      throw std::runtime_error("O restaurare a datelor este in curs pe alt calculator; incercati din nou peste cateva momente");
    }
    if (SameFile(fd, journal)) return fd;
    ::close(fd);
    if (!Exists(journal)) return -1;
  }
  return -1;
}

constexpr const char* kStagingLock = ".folosit";

// The entry of `dir` named `name` in any case, whatever it is (a file, a
// link, a directory): a table that is not a file must be seen, not skipped.
fs::path EntryNoCase(const fs::path& dir, const QString& name) {
  const fs::path exact = dir / name.toStdString();
  if (Exists(exact)) return exact;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (QString::fromStdString(it->path().filename().string()).compare(name, Qt::CaseInsensitive) == 0)
      return it->path();
  return {};
}

bool IsStagingName(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "KVT") == 0 &&
         name.find_first_not_of("0123456789", 3) == std::string::npos;
}

// A staging folder of a restore that nobody works in any more (its lock is
// free). A folder without the lock file is not ours and is never touched.
bool StagingAbandoned(const fs::path& dir) {
  const int fd = ::open((dir / kStagingLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool free = TryLockFd(fd, F_WRLCK);
  ::close(fd);
  return free;
}

void RemoveCutStagings(const fs::path& dataDir) {
  std::error_code ec;
  std::vector<fs::path> cut;
  for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (IsStagingName(it->path().filename().string()) && fs::is_directory(it->symlink_status(e)) &&
        StagingAbandoned(it->path()))
      cut.push_back(it->path());
  }
  for (const fs::path& dir : cut) RemoveDirectoryTree(dir);
}

}  // namespace



const char* const kRestoreJournalName = "~Restaurare.jrn";

bool IsDataFileName(const QString& name) {
  if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~'))) return false;
  for (const QChar c : name) {
    if (c.isLetterOrNumber() || c == QLatin1Char(' ')) continue;
    if (QStringLiteral("_-.()+,&#!@$%=[]{}").contains(c)) continue;
    return false;  // quotes, path and drive characters, control characters, ';' ...
  }
  if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.'))) return false;
  const QString lower = name.toLower();
  if (lower.endsWith(QLatin1String(".jrn")) || lower.endsWith(QLatin1String(".tmp"))) return false;
  if (lower.endsWith(QLatin1String(".dbf"))) {
    const QString table = name.left(name.size() - 4);
    return TableList().contains(table, Qt::CaseInsensitive);
  }
  return true;
}

struct StoreLocks::Impl {
  std::vector<std::unique_ptr<DbfFile>> tables;
  int settingsFd = -1;
  std::vector<Locked> files;
  ~Impl() {
    for (auto& t : tables) t->unlock();
    if (settingsFd >= 0) ::close(settingsFd);
  }
};

StoreLocks::StoreLocks(const fs::path& dataDir, Kind kind) : d_(std::make_unique<Impl>()) {
  const bool exclusive = kind == Kind::Exclusive;
  // A crashed change is rolled back before the first lock: its roll-back
  // takes the tables' locks itself.
  dbf::internal::RecoverHotJournals(dataDir);
  // The order every transaction locks its tables in, so a backup and a
  // transaction never each hold a table the other waits for.
  for (const QString& table : TableLockOrder()) {
    const fs::path file = EntryNoCase(dataDir, table + QStringLiteral(".dbf"));
    if (file.empty()) continue;
    CheckRegular(file);
    std::error_code ec;
    if (fs::file_size(file, ec) == 0) continue;  // nothing to lock (nor to copy)
    auto open = std::make_unique<DbfFile>(file, exclusive);
    // Had here first with the short waits above; the table's own lock then
    // finds it held and only checks the file (replaced, crashed change).
    if (!WaitLockFd(open->fd(), exclusive ? F_WRLCK : F_RDLCK))
      throw dbf::Error(file, "tabela este folosita de alt calculator; incercati din nou peste cateva momente");
    open->lock(exclusive ? Lock::Exclusive : Lock::Shared);
    d_->files.push_back({file, open->fd()});
    d_->tables.push_back(std::move(open));
  }
  const fs::path settings = EntryNoCase(dataDir, QStringLiteral("Tomvera.set"));
  if (!settings.empty()) {
    CheckRegular(settings);
    d_->settingsFd = LockSettings(settings, exclusive);
    if (d_->settingsFd >= 0) d_->files.push_back({settings, d_->settingsFd});
  }
}

StoreLocks::~StoreLocks() = default;

const std::vector<StoreLocks::Locked>& StoreLocks::files() const { return d_->files; }

void MoveRestoredFiles(const fs::path& dataDir, const fs::path& staged, const std::vector<std::string>& outgoingIn,
                       const std::vector<std::string>& incoming, const fs::path& keepDir,
                       const std::function<void(const char*)>& step) {
  auto at = [&](const char* name) {
    if (step) step(name);
  };
  const fs::path journal = dataDir / kRestoreJournalName;
  FinishInterruptedRestore(dataDir, keepDir, false);
  if (staged.parent_path() != dataDir || !IsBareName(staged.filename().string()))
    throw std::runtime_error("Dosarul restaurarii trebuie sa fie in " + dataDir.string());

  Plan plan;
  plan.staged = staged.filename().string();
  plan.incoming = incoming;
  plan.outgoing = outgoingIn;
  // Whatever stands where a new file goes (in any case of its name) must be
  // kept for the way back; a directory there makes the move fail instead.
  std::error_code ec;
  for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code e;
    if (fs::is_directory(it->symlink_status(e))) continue;
    if (std::find(plan.outgoing.begin(), plan.outgoing.end(), name) != plan.outgoing.end()) continue;
    for (const std::string& in : incoming)
      if (QString::fromStdString(in).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
        plan.outgoing.push_back(name);
        break;
      }
  }
  for (const auto& list : {plan.outgoing, plan.incoming})
    for (const std::string& name : list)
      if (!IsBareName(name)) throw std::runtime_error("Nume de fisier nepermis in restaurare: " + name);

  const fs::path hold = staged / kHoldFolder;
  fs::create_directory(hold, ec);
  if (ec) throw std::runtime_error("Nu pot crea " + hold.string() + ": " + ec.message());

  std::string text = std::string(kJournalMagic) + "\nstaged " + plan.staged + "\n";
  for (const std::string& name : plan.outgoing) text += "out " + name + "\n";
  for (const std::string& name : plan.incoming) text += "in " + name + "\n";
  text += "end\n";
  const int fd = ::open(journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw std::runtime_error("Nu pot crea " + journal.string() + ": " + SysText(errno));
  const ClosedAtEnd closeFd{fd};
  TryLockFd(fd, F_WRLCK);  // a new file: nobody else can hold it yet
  try {
    AppendSynced(fd, text, journal);
    SyncDirectory(dataDir);
  } catch (...) {
    ::unlink(journal.c_str());
    throw;
  }
  plan.complete = true;

  try {
    at("journal");
    StopPoint("restore.after-journal");
    for (const std::string& name : plan.outgoing) {
      fs::rename(dataDir / name, hold / name, ec);
      if (ec) throw std::runtime_error("Nu pot muta " + (dataDir / name).string() + ": " + ec.message());
      at("move-out");
      StopPoint("restore.move-out");
    }
    for (const std::string& name : plan.incoming) {
      fs::rename(staged / name, dataDir / name, ec);
      if (ec) throw std::runtime_error("Nu pot muta " + name + " in " + dataDir.string() + ": " + ec.message());
      at("move-in");
      StopPoint("restore.move-in");
    }
    SyncDirectory(dataDir);
    SyncDirectory(hold);
    AppendSynced(fd, "gata\n", journal);
    plan.done = true;
    at("done");
    StopPoint("restore.after-done");
  } catch (...) {
    if (!plan.done) {
      Undo(dataDir, plan);
      ::unlink(journal.c_str());
      SyncDirectory(dataDir);
      throw;
    }
    // Marked done: the restore stands whatever failed after the mark.
  }
  Finish(dataDir, plan, fd, journal, keepDir);
}

fs::path NewRestoreStaging(const fs::path& dataDir, int& lockFd) {
  lockFd = -1;
  for (int n = 0; n < 50; ++n) {
    const fs::path candidate = dataDir / ("KVT" + std::to_string(n));
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(candidate, ec);
    if (fs::exists(st)) {
      if (!fs::is_directory(st) || !StagingAbandoned(candidate)) continue;
      RemoveDirectoryTree(candidate);
      if (Exists(candidate)) continue;
    }
    if (!fs::create_directory(candidate, ec) || ec) continue;
    lockFd = ::open((candidate / kStagingLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lockFd >= 0) TryLockFd(lockFd, F_WRLCK);
    return candidate;
  }
  return {};
}

bool FinishInterruptedRestore(const fs::path& dataDir, const fs::path& keepDir, bool lockStore) {
  struct Stagings {
    const fs::path& dir;
    ~Stagings() { RemoveCutStagings(dir); }
  } stagings{dataDir};
  const fs::path journal = dataDir / kRestoreJournalName;
  if (!Exists(journal)) return false;
  const int fd = LockJournal(journal);
  if (fd < 0) return false;
  const ClosedAtEnd closeFd{fd};
  std::unique_ptr<StoreLocks> locks;
  if (lockStore) locks = std::make_unique<StoreLocks>(dataDir, StoreLocks::Kind::Exclusive);
  Plan plan = ParseJournal(ReadFd(fd), journal);
  if (plan.done) {
    Finish(dataDir, plan, fd, journal, keepDir);
    return true;
  }
  if (plan.complete) Undo(dataDir, plan);
  // Cut before its list was whole: nothing was moved yet.
  if (!plan.staged.empty()) RemoveDirectoryTree(dataDir / plan.staged);
  ::unlink(journal.c_str());
  SyncDirectory(dataDir);
  return true;
}

TempDirInUse::TempDirInUse(const fs::path& tempDir) : marker_(tempDir / ".folosit") {
  // The last user removes the marker; one that came meanwhile may hold a lock
  // on a marker already unlinked, so the path must still name ours.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd_ = ::open(marker_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) return;
    if (TryLockFd(fd_, F_RDLCK) && SameFile(fd_, marker_)) return;
    ::close(fd_);
    fd_ = -1;
  }
}

TempDirInUse::~TempDirInUse() {
  if (fd_ < 0) return;
  // Nobody else shares the lock: the marker goes, the directory is left as found.
  if (TryLockFd(fd_, F_WRLCK) && SameFile(fd_, marker_)) ::unlink(marker_.c_str());
  ::close(fd_);
}

bool TempDirUsedByOthers(const fs::path& tempDir) {
  const int fd = ::open((tempDir / ".folosit").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool free = TryLockFd(fd, F_WRLCK);
  ::close(fd);
  return !free;
}

}  // namespace core
