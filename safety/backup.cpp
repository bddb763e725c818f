#include "backup.h"

#include <QDate>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "archive.h"
#include "clock.h"
#include "dbf.h"
#include "environment.h"
#include "settings.h"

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

// Moves one file, across file systems through a copy; false when it failed
// (the source is then still in place).
bool MoveFile(const fs::path& from, const fs::path& to) {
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

// A fresh copy of the data directory's non-empty files in "SaveRA" under the
// temporary directory; empty when there is nothing to copy or no directory.
// Throws when a file cannot be copied: a backup that silently lacks a table
// would be found out only on the day it is needed.
fs::path MakeWorkCopy(core::Progress& progress) {
  ProgressShown shown(progress, QStringLiteral("Pregatesc datele..."));
  const fs::path work = ToPath(core::NewTempDir(QStringLiteral("SaveRA")));
  if (work.empty()) return {};
  const std::vector<fs::path> files = ListDataFiles(core::Env().dataDir);
  if (files.empty()) {
    core::RemoveDirectoryTree(work);
    return {};
  }
  for (const fs::path& file : files) {
    std::error_code ec;
    fs::copy_file(file, work / file.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      core::RemoveDirectoryTree(work);
      throw std::runtime_error("Nu pot copia " + file.string() + ": " + ec.message());
    }
    core::LetEventsRun();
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

// A directory beside `dir` named after it, made fresh (leftovers of an
// interrupted run are removed); empty when none can be made.
fs::path FreshSibling(const fs::path& dir, const std::string& tag) {
  const fs::path parent = dir.parent_path();
  const std::string base = dir.filename().string();
  for (int n = 0; n < 50; ++n) {
    const fs::path candidate = parent / (base + tag + std::to_string(n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec))) core::RemoveDirectoryTree(candidate);
    if (fs::exists(fs::symlink_status(candidate, ec))) continue;
    if (fs::create_directory(candidate, ec) && !ec) return candidate;
  }
  return {};
}

// Exchanges two directories in one step when the file system can; false when
// it cannot (nothing changed then).
bool& ExchangeAllowed() {
  static bool allowed = true;
  return allowed;
}

bool ExchangeDirs(const fs::path& a, const fs::path& b) {
#ifdef RENAME_EXCHANGE
  return ExchangeAllowed() && ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  return false;
#endif
}

// Puts `fresh` in the place of `dataDir`. Afterwards `fresh` names the old
// data. On a failure the data directory is as it was and this throws.
void SwapIn(const fs::path& dataDir, fs::path& fresh) {
  Step("swap");
  if (ExchangeDirs(fresh, dataDir)) return;
  const fs::path old = FreshSibling(dataDir, ".vechi");
  if (old.empty()) throw std::runtime_error("Nu pot face loc datelor vechi langa " + dataDir.string());
  std::error_code ec;
  fs::remove(old, ec);
  fs::rename(dataDir, old, ec);
  if (ec) throw std::runtime_error("Nu pot muta " + dataDir.string() + ": " + ec.message());
  try {
    Step("second-rename");
    fs::rename(fresh, dataDir, ec);
    if (ec) throw std::runtime_error("Nu pot muta datele noi in " + dataDir.string() + ": " + ec.message());
  } catch (...) {
    std::error_code back;
    fs::rename(old, dataDir, back);
    throw;
  }
  fresh = old;
}

// The old data directory's files become the contents of DataBAK.
void KeepInDataBak(const fs::path& old) {
  const fs::path bak = core::Env().programDir / "DataBAK";
  std::error_code ec;
  fs::create_directories(bak, ec);
  for (fs::directory_iterator it(bak, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!fs::is_directory(it->symlink_status(e))) fs::remove(it->path(), e);
  }
  bool all = true;
  for (const fs::path& file : ListDataFiles(old)) all = MoveFile(file, bak / file.filename()) && all;
  // Whatever could not be moved (or a directory that had nowhere to go)
  // stays beside the data directory rather than being lost.
  if (all && fs::is_empty(old, ec)) fs::remove(old, ec);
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

// Builds the archive of the data directory and moves it onto `target`.
bool BackupOnto(const fs::path& target, core::Progress& progress, int threads) {
  const QString tmp = core::NewTempFile(QStringLiteral("Save"), QStringLiteral(".tmv"));
  if (tmp.isEmpty()) return false;
  try {
    if (!SaveDataCopy(tmp, progress, threads)) return false;
    MoveArchiveInto(ToPath(tmp), target);
    return true;
  } catch (const std::exception&) {
    std::error_code ec;
    fs::remove(ToPath(tmp), ec);
    return false;
  }
}

void TellExitBackupFailed() {
  core::Ask(QStringLiteral("Salvare date"), QStringLiteral("\rEroare la salvare! Nu am putut salva."), core::kOk,
            core::kEroare);
}

}  // namespace

bool SaveDataCopy(const QString& archive, core::Progress& progress, int threads) {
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
  const fs::path dataDir = core::Env().dataDir;
  fs::path fresh = FreshSibling(dataDir, ".KVT");
  if (fresh.empty()) {
    core::Ask(QStringLiteral("Incarcare date"), QStringLiteral("\rNu pot scrie pe harddisk!"), core::kOk,
              core::kEroare);
    return false;
  }
  struct RemoveFresh {
    fs::path& dir;
    ~RemoveFresh() {
      if (!dir.empty()) core::RemoveDirectoryTree(dir);
    }
  } removeFresh{fresh};

  bool unpacked = false;
  {
    ProgressShown shown(progress, QStringLiteral("Desfac baza de date..."));
    unpacked = ReadBackupArchive(ToPath(archive), fresh, progress) && !ListDataFiles(fresh).empty();
  }
  auto failed = [] {
    core::Ask(QStringLiteral("Restaurare date"), QStringLiteral("Restaurare esuata!"), core::kOk, core::kEroare);
    return false;
  };
  if (!unpacked) return failed();
  SyncDir(fresh);

  // Empty files and subdirectories are not the archive's business: they stay
  // in the data directory, unless the archive brought a file of that name.
  std::vector<std::pair<fs::path, fs::path>> carried;
  auto carryBack = [&] {
    std::error_code ec;
    for (auto it = carried.rbegin(); it != carried.rend(); ++it) fs::rename(it->second, it->first, ec);
    carried.clear();
  };
  const bool storeWasOpen = core::HasStore();
  try {
    Step("carry");
    std::error_code ec;
    std::vector<fs::path> staying;
    for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e;
      const fs::file_status st = it->symlink_status(e);
      if (fs::is_directory(st) || (fs::is_regular_file(st) && it->file_size(e) == 0)) staying.push_back(it->path());
    }
    if (ec) throw std::runtime_error("Nu pot citi " + dataDir.string() + ": " + ec.message());
    for (const fs::path& entry : staying) {
      const std::string name = entry.filename().string();
      if (!dbf::findNoCase(fresh, name).empty()) continue;
      const fs::path to = fresh / name;
      std::error_code e;
      fs::rename(entry, to, e);
      if (e) throw std::runtime_error("Nu pot pastra " + entry.string() + ": " + e.message());
      carried.emplace_back(entry, to);
    }
    core::CloseStore();
    SwapIn(dataDir, fresh);
  } catch (const std::exception&) {
    carryBack();
    if (storeWasOpen) {
      try {
        core::OpenStore();
      } catch (const std::exception&) {
      }
    }
    return failed();
  }
  SyncDir(dataDir.parent_path());

  // The restore is done; keeping the old files is a courtesy that must not undo it.
  try {
    Step("databak");
    KeepInDataBak(fresh);
  } catch (const std::exception&) {
  }
  fresh.clear();  // the old data now live in DataBAK (or, if that failed, beside the data)
  if (storeWasOpen) {
    try {
      core::OpenStore();
    } catch (const std::exception&) {
    }
  }
  DataReplaced() = true;
  core::Ask(QStringLiteral("Informatie"),
            QStringLiteral("Restaurare incheiata cu succes !\r\nVa rog sa porniti programul din nou !"), core::kOk,
            core::kInformatie);
  return true;
}

bool DataReplacedThisRun() { return DataReplaced(); }
void ResetDataReplacedForTests() { DataReplaced() = false; }

void SetRestoreFailpointForTests(std::function<void(const char*)> failpoint) { Failpoint() = std::move(failpoint); }
void SetRenameExchangeForTests(bool allowed) { ExchangeAllowed() = allowed; }

core::UnpackFn BackupModeUnpacker(core::Progress& progress) {
  return [&progress](const QString& archive, const fs::path& dataDir) {
    bool whole = false;
    {
      ProgressShown shown(progress, QStringLiteral("Deschid baza de date..."));
      whole = ReadBackupArchive(ToPath(archive), dataDir, progress);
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
