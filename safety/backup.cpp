#include "backup.h"

#include <QDate>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "archive.h"
#include "clock.h"
#include "dbf.h"
#include "dbf_internal.h"
#include "tables.h"
#include "environment.h"
#include "settings.h"
#include "stoppoint.h"
#include "storelocks.h"

namespace safety {

namespace {

QString ToQ(const fs::path& path) { return QString::fromStdString(path.string()); }
fs::path ToPath(const QString& text) { return fs::path(text.toStdString()); }

bool& DataReplaced() {
  static bool replaced = false;
  return replaced;
}

std::function<void(const char*)>& Failpoint() {
  static std::function<void(const char*)> fn;
  return fn;
}

void Step(const char* name) {
  if (Failpoint()) Failpoint()(name);
}

// Hides the progress window however the operation ends.
struct ProgressShown {
  core::Progress& progress;
  ProgressShown(core::Progress& p, const QString& text) : progress(p) {
    progress.setText(text);
    progress.show();
  }
  ~ProgressShown() { progress.hide(); }
};

void SyncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void SyncDir(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}


// The names of the archive entries a restore or backup mode writes: only the
// data directory's own files.
bool AcceptDataFile(const QString& name) { return core::IsDataFileName(name); }

// Closes a file descriptor however the scope ends.
struct ClosedAtEnd {
  int fd;
  ~ClosedAtEnd() { ::close(fd); }
};

// Copies everything `fd` holds into a new file `to`.
void CopyOpenFile(int fd, const fs::path& from, const fs::path& to) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) throw std::runtime_error("Nu pot crea " + to.string() + ": " + std::strerror(errno));
  const ClosedAtEnd closeOut{out};
  // Inside the kernel where it can: the other workstations wait while the
  // tables are copied.
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(fd, &offset, out, nullptr, 1 << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("Nu pot citi " + from.string() + ": " + std::strerror(errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw std::runtime_error("Nu pot scrie " + to.string() + ": " + std::strerror(errno));
      done += w;
    }
    offset += n;
  }
}

// Makes the copy `to` hold exactly what `fd` holds, reading both and writing
// only the blocks that differ: after a first copy taken while the others
// worked, this is what the locks must wait for, and it reads far more than it
// writes.
void BringCopyUpToDate(int fd, const fs::path& from, const fs::path& to) {
  const int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) throw std::runtime_error("Nu pot scrie " + to.string() + ": " + std::strerror(errno));
  const ClosedAtEnd closeOut{out};
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> live(kBlock), copy(kBlock);
  auto readFull = [](int f, char* buffer, std::size_t n, off_t at, const fs::path& name) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(f, buffer + done, n - done, at + static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw std::runtime_error("Nu pot citi " + name.string() + ": " + std::strerror(errno));
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  };
  off_t offset = 0;
  for (;;) {
    const std::size_t n = readFull(fd, live.data(), kBlock, offset, from);
    if (n == 0) break;
    const std::size_t m = readFull(out, copy.data(), n, offset, to);
    if (m != n || std::memcmp(live.data(), copy.data(), n) != 0) {
      for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(out, live.data() + done, n - done, offset + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw std::runtime_error("Nu pot scrie " + to.string() + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(w);
      }
    }
    offset += static_cast<off_t>(n);
    if (n < kBlock) break;
  }
  if (::ftruncate(out, offset) != 0) throw std::runtime_error("Nu pot scrie " + to.string() + ": " + std::strerror(errno));
}

// Opens a data file for copying (a link is followed; a FIFO never stalls it).
int OpenToCopy(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("Nu pot copia " + file.string() + ": " + std::strerror(errno));
  return fd;
}

// A fresh copy of the data directory's own non-empty files in "SaveRA" under
// the temporary directory that is one moment of the data whatever the other
// workstations do: a first copy is taken while they work, then, with every
// table and the settings file share-locked, each copy is brought up to date
// with its file. Empty when there is nothing to copy or no directory. Throws
// when a file cannot be copied or a lock cannot be had: a backup that
// silently lacks a table would be found out only on the day it is needed.
fs::path MakeWorkCopy(core::Progress& progress) {
  ProgressShown shown(progress, QStringLiteral("Pregatesc datele..."));
  const fs::path work = ToPath(core::NewTempDir(QStringLiteral("SaveRA")));
  if (work.empty()) return {};
  const fs::path dataDir = core::Env().dataDir;
  try {
    // A table the archive cannot hold fails the backup before gigabytes are
    // copied for nothing, and the message names it.
    for (const fs::path& file : DataDirectoryFiles(dataDir)) {
      std::error_code ec;
      const auto size = fs::file_size(file, ec);
      if (!ec && static_cast<long long>(size) > kMaxEntrySize)
        throw std::runtime_error(TooLargeForArchive(file, static_cast<long long>(size)));
    }
    for (const fs::path& file : DataDirectoryFiles(dataDir)) {
      const int fd = OpenToCopy(file);
      const ClosedAtEnd closeIn{fd};
      CopyOpenFile(fd, file, work / file.filename());
      core::LetEventsRun();
    }
    core::StopPoint("backup.first-copy");
    Step("backup-first-copy");
    core::StoreSnapshot snapshot(dataDir);
    core::StopPoint("backup.after-locks");
    Step("backup-locked");
    const std::vector<fs::path> files = DataDirectoryFiles(dataDir);
    if (files.empty()) {
      core::RemoveDirectoryTree(work);
      return {};
    }
    // What went away meanwhile goes from the copy too.
    for (const fs::path& copied : ListDataFiles(work))
      if (std::none_of(files.begin(), files.end(), [&](const fs::path& f) { return f.filename() == copied.filename(); }))
        fs::remove(copied);
    for (const fs::path& file : files) {
      const auto& locked = snapshot.files();
      const auto held = std::find_if(locked.begin(), locked.end(),
                                     [&](const core::StoreLocks::Locked& l) { return l.path == file; });
      if (held != locked.end()) {
        BringCopyUpToDate(held->fd, file, work / file.filename());
      } else {
        const int fd = OpenToCopy(file);
        const ClosedAtEnd closeIn{fd};
        BringCopyUpToDate(fd, file, work / file.filename());
      }
      core::LetEventsRun();
    }
    core::StopPoint("backup.after-copy");
    Step("backup-copied");
  } catch (...) {
    core::RemoveDirectoryTree(work);
    throw;
  }
  return work;
}

// The index files stay out of the archive; the tables must not ask for them.
void DetachIndexes(const fs::path& work) {
  for (const fs::path& file : ListDataFiles(work))
    if (QString::fromStdString(file.extension().string()).toUpper() == QLatin1String(".DBF")) core::DetachIndex(file);
}

// Archives a work copy into `archive`; the work directory is removed and a
// half-written archive deleted whatever happens.
void ArchiveWorkCopy(const fs::path& work, const fs::path& archive, core::Progress& progress, int threads) {
  struct RemoveWork {
    const fs::path& dir;
    ~RemoveWork() { core::RemoveDirectoryTree(dir); }
  } removeWork{work};
  ProgressShown shown(progress, QStringLiteral("Salvez datele..."));
  try {
    DetachIndexes(work);
    if (!WriteBackupArchive(archive, work, progress, threads))
      throw std::runtime_error("Nu am gasit fisiere de salvat in " + work.string());
  } catch (...) {
    std::error_code ec;
    fs::remove(archive, ec);
    throw;
  }
}

// An unpacked archive that may replace the data: every entry came whole, it
// holds at least one of the program's tables, and every table it holds reads
// as a table.
bool FitToRestore(const fs::path& staged) {
  bool anyTable = false;
  for (const QString& table : core::TableList()) {
    const fs::path file = dbf::findNoCase(staged, (table + QStringLiteral(".dbf")).toStdString());
    if (file.empty()) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)) || fs::file_size(file, ec) == 0) continue;
    try {
      dbf::internal::DbfFile check(file, false);
    } catch (const std::exception&) {
      return false;
    }
    anyTable = true;
  }
  return anyTable;
}

std::vector<std::string> Names(const std::vector<fs::path>& files) {
  std::vector<std::string> names;
  for (const fs::path& f : files) names.push_back(f.filename().string());
  return names;
}

void RemoveWorkDirectory() {
  core::Environment& env = core::Env();
  if (env.workDir.empty()) return;
  core::CloseStore();
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec && cwd.string().rfind(env.workDir.string(), 0) == 0) {
    const fs::path away = env.archivePath.isEmpty() ? env.workDir.parent_path()
                                                    : ToPath(QFileInfo(env.archivePath).absolutePath());
    fs::current_path(away, ec);
  }
  core::RemoveDirectoryTree(env.workDir);
}

// Why the last BackupOnto failed, for the message that says so.
QString& LastBackupFailure() {
  static QString why;
  return why;
}

// Builds the archive of the data directory and moves it onto `target`.
bool BackupOnto(const fs::path& target, core::Progress& progress, int threads) {
  LastBackupFailure().clear();
  const QString tmp = core::NewTempFile(QStringLiteral("Save"), QStringLiteral(".tmv"));
  if (tmp.isEmpty()) return false;
  try {
    if (!SaveDataCopy(tmp, progress, threads)) return false;
    MoveArchiveInto(ToPath(tmp), target);
    return true;
  } catch (const std::exception& error) {
    LastBackupFailure() = QString::fromUtf8(error.what());
    std::error_code ec;
    fs::remove(ToPath(tmp), ec);
    return false;
  }
}

void TellExitBackupFailed() {
  const QString why = LastBackupFailure();
  core::Ask(QStringLiteral("Salvare date"),
            QStringLiteral("\rEroare la salvare! Nu am putut salva.") + (why.isEmpty() ? QString() : QStringLiteral("\r") + why),
            core::kOk, core::kEroare);
}

}  // namespace

std::vector<fs::path> DataDirectoryFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!core::IsDataFileName(QString::fromStdString(it->path().filename().string()))) continue;
    std::error_code e;
    // A link is followed to its file; one that leads nowhere usable is left
    // out here (for a table or the settings file the locks refuse it first).
    if (!fs::is_regular_file(it->status(e)) || e) continue;
    const std::uintmax_t size = fs::file_size(it->path(), e);
    if (!e && size > 0) files.push_back(it->path());
  }
  return files;
}

bool SaveDataCopy(const QString& archive, core::Progress& progress, int threads) {
  const core::TempDirInUse inUse(core::Env().tempDir);
  const fs::path target = ToPath(archive);
  std::error_code ec;
  fs::remove(target, ec);
  const fs::path work = MakeWorkCopy(progress);
  if (work.empty()) {
    core::Ask(QStringLiteral("Salvare"), QStringLiteral("Nu pot scrie pe harddisk!!"), core::kOk, core::kEroare);
    return false;
  }
  ArchiveWorkCopy(work, target, progress, threads);
  return true;
}

bool SaveDataCopyTo(const QString& target, core::Progress& progress, const QString& noWorkText) {
  const core::TempDirInUse inUse(core::Env().tempDir);
  const fs::path work = MakeWorkCopy(progress);
  if (work.empty()) {
    core::Ask(QStringLiteral("Salvare"), noWorkText, core::kOk, core::kEroare);
    return false;
  }
  const QString tmp = core::NewTempFile(QStringLiteral("SaveTmp"), QStringLiteral(".tmp"));
  if (tmp.isEmpty()) {
    core::RemoveDirectoryTree(work);
    core::Ask(QStringLiteral("Salvare"), noWorkText, core::kOk, core::kEroare);
    return false;
  }
  ArchiveWorkCopy(work, ToPath(tmp), progress, 0);
  core::StopPoint("backup.before-replace");
  try {
    MoveArchiveInto(ToPath(tmp), ToPath(target));
  } catch (...) {
    std::error_code ec;
    fs::remove(ToPath(tmp), ec);
    throw;
  }
  return true;
}

bool IsRefusedBackupPlace(const QString& file) {
  const QString dir = QFileInfo(file).absolutePath();
  auto norm = [](const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (ec) c = p.lexically_normal();
    QString text = ToQ(c);
    while (text.size() > 1 && (text.endsWith('/') || text.endsWith('\\'))) text.chop(1);
    return text.toUpper();
  };
  const QString chosen = norm(ToPath(dir));
  return chosen == norm(core::Env().dataDir) || chosen == norm(core::Env().programDir / "Data");
}

bool RestoreDataCopy(const QString& archive, core::Progress& progress) {
  core::Environment& env = core::Env();
  const fs::path dataDir = env.dataDir;
  const fs::path keep = env.programDir / "DataBAK";
  // A restore cut earlier is dealt with before its staging folder could be taken.
  core::FinishInterruptedRestore(dataDir, keep);
  // The archive is unpacked inside the data directory itself, so that its
  // files reach their places by renames on the same file system even when
  // the data directory is a mount point or its parent is not ours to write.
  int stagingLock = -1;
  fs::path staged = core::NewRestoreStaging(dataDir, stagingLock);
  if (staged.empty()) {
    core::Ask(QStringLiteral("Incarcare date"), QStringLiteral("\rNu pot scrie pe harddisk!"), core::kOk,
              core::kEroare);
    return false;
  }
  struct RemoveStaging {
    fs::path& dir;
    int& lock;
    ~RemoveStaging() {
      if (!dir.empty()) core::RemoveDirectoryTree(dir);
      if (lock >= 0) ::close(lock);
    }
  } removeStaging{staged, stagingLock};

  bool unpacked = false;
  {
    ProgressShown shown(progress, QStringLiteral("Desfac baza de date..."));
    // Journals, temporaries and names no file of ours has never come out of an archive.
    unpacked = ReadBackupArchive(ToPath(archive), staged, AcceptDataFile, nullptr, progress);
  }
  auto failed = [] {
    core::Ask(QStringLiteral("Restaurare date"), QStringLiteral("Restaurare esuata!"), core::kOk, core::kEroare);
    return false;
  };
  const std::vector<fs::path> incoming = unpacked ? DataDirectoryFiles(staged) : std::vector<fs::path>{};
  if (incoming.empty() || !FitToRestore(staged)) return failed();
  SyncDir(staged);

  const bool storeWasOpen = core::HasStore();
  auto reopen = [&] {
    if (!storeWasOpen) return;
    try {
      core::OpenStore();
    } catch (const std::exception&) {
    }
  };
  try {
    Step("carry");
    // Our own store must not hold the files the exclusive locks wait for.
    core::CloseStore();
    const core::StoreLocks locks(dataDir, core::StoreLocks::Kind::Exclusive);
    core::StopPoint("restore.after-locks");
    core::MoveRestoredFiles(dataDir, staged, Names(DataDirectoryFiles(dataDir)), Names(incoming), keep, Step);
  } catch (const std::exception&) {
    reopen();
    return failed();
  }
  staged.clear();  // removed by the move, or holding old files that found no place in DataBAK
  reopen();
  DataReplaced() = true;
  core::Ask(QStringLiteral("Informatie"),
            QStringLiteral("Restaurare incheiata cu succes !\r\nVa rog sa porniti programul din nou !"), core::kOk,
            core::kInformatie);
  return true;
}

bool DataReplacedThisRun() { return DataReplaced(); }
void ResetDataReplacedForTests() { DataReplaced() = false; }

void SetRestoreFailpointForTests(std::function<void(const char*)> failpoint) { Failpoint() = std::move(failpoint); }
void SetRenameExchangeForTests(bool) {}

core::UnpackFn BackupModeUnpacker(core::Progress& progress) {
  return [&progress](const QString& archive, const fs::path& dataDir) {
    bool whole = false;
    {
      ProgressShown shown(progress, QStringLiteral("Deschid baza de date..."));
      whole = ReadBackupArchive(ToPath(archive), dataDir, AcceptDataFile, nullptr, progress);
    }
    if (!whole)
      throw std::runtime_error(("Salvarea " + archive + " este deteriorata; nu pot lucra in ea.").toStdString());
  };
}

CloseAnswer AskKeepBackupChanges() {
  const int answer = core::Ask(QStringLiteral("Salvare modificari"), QStringLiteral("Doriti sa pastrati modificarile facute?"),
                               core::kDa | core::kNu, core::kConfirmare);
  if (answer == core::kResDa) return CloseAnswer::Keep;
  if (answer == core::kResNu) return CloseAnswer::Drop;
  return CloseAnswer::StayOpen;
}

bool FinishBackupMode(bool keep, core::Progress& progress) {
  core::Environment& env = core::Env();
  if (env.mode != core::Mode::Backup) return true;
  bool ok = true;
  if (keep) {
    core::CloseStore();
    ok = BackupOnto(ToPath(env.archivePath), progress, 0);
    if (!ok) TellExitBackupFailed();
  }
  RemoveWorkDirectory();
  return ok;
}

fs::path NextExitBackupName(const fs::path& dir) {
  const std::string day = core::Today().toString(QStringLiteral("yyyyMMdd")).toStdString();
  for (int n = 0;; ++n) {
    const fs::path candidate = dir / (day + "_" + std::to_string(n) + ".tmv");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

bool ExitBackup(core::Progress& progress, int threads) {
  if (core::Env().mode == core::Mode::Backup) return FinishBackupMode(true, progress);
  const QString dirText = core::ReadMachineSetting(QStringLiteral("CALESALVARI"));
  const fs::path dir = ToPath(dirText);
  std::error_code ec;
  if (!dirText.isEmpty()) fs::create_directories(dir, ec);
  if (dirText.isEmpty() || !fs::is_directory(dir, ec) || !BackupOnto(NextExitBackupName(dir), progress, threads)) {
    TellExitBackupFailed();
    return false;
  }
  return true;
}

void MoveArchiveInto(const fs::path& from, const fs::path& target) {
  std::error_code ec;
  fs::rename(from, target, ec);
  if (!ec) {
    SyncDir(target.parent_path());
    return;
  }
  if (ec != std::errc::cross_device_link)
    throw std::runtime_error("Nu pot muta salvarea in " + target.string() + ": " + ec.message());
  // Another file system: a copy beside the target, then one rename over it.
  const fs::path partial = target.parent_path() / ("." + target.filename().string() + ".partial");
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    SyncFile(partial);
    fs::rename(partial, target, ec);
  }
  if (ec) {
    std::error_code e;
    fs::remove(partial, e);
    throw std::runtime_error("Nu pot scrie salvarea " + target.string() + ": " + ec.message());
  }
  SyncDir(target.parent_path());
  fs::remove(from, ec);
}

}  // namespace safety
