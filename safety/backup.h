#pragma once
// Backup and restore of the data directory, backup mode (working inside an
// archive) and the exit backup. No windows here: questions go through
// core::Ask, progress through core::Progress.
#include <QString>

#include <filesystem>
#include <functional>
#include <vector>

#include "datastore.h"
#include "hooks.h"

namespace safety {

namespace fs = std::filesystem;

// Writes the archive of the data directory to `archive`: the non-empty files
// are copied into a fresh "SaveRA" work directory, their tables lose the
// production-index flag and ".mdx" files (DetachIndex), and the copy is
// archived. False after the message "Nu pot scrie pe harddisk!!" when there is
// nothing to copy or no work directory. Throws (after removing the work
// directory and the half-written archive) when a file cannot be copied or the
// archive cannot be written. `threads` 0: every core.
bool SaveDataCopy(const QString& archive, core::Progress& progress = core::NoProgress(), int threads = 0);

// The backup window's save onto a chosen file: the archive is built in a
// "SaveTmp" temporary file and only then replaces `target`, so a failure never
// costs the archive that was there. `noWorkText` is the message when no work
// copy can be made. Returns false after that message; throws like SaveDataCopy.
bool SaveDataCopyTo(const QString& target, core::Progress& progress,
                    const QString& noWorkText = QStringLiteral("\rNu pot scrie pe harddisk!!"));

// The files of `dir` a backup takes: the data directory's own names (no
// journal, temporary or leftover of the store, no name a table could not
// have), regular files or links to one, not empty, in the order listed.
std::vector<fs::path> DataDirectoryFiles(const fs::path& dir);

// True when `file` would land in the data directory or in the program's
// default data directory ("Data" under the program directory).
bool IsRefusedBackupPlace(const QString& file);

// Replaces the data directory's files by the archive's, all or nothing: the
// archive is unpacked into a staging folder inside the data directory (so
// nothing is needed of its parent: it may be a mount point or a share) and
// checked (whole, at least one of the nine tables, every table readable);
// only then, under the store's exclusive locks, each old file moves into the
// staging folder and each new one into place, with a restore journal that the
// next start finishes or undoes if this is cut. Entries that are not the data
// directory's own files (journals, temporaries, names with a directory part,
// names no table has) are never written. Empty files and subdirectories of the
// data directory stay in it; the old files go to "DataBAK" under the program
// directory (emptied first). Messages: "Restaurare esuata!" (damaged archive,
// no table in it, or a move failed: data untouched), the success message, or
// "\rNu pot scrie pe harddisk!" without a staging folder. Throws, with the
// data untouched, when the archive cannot be opened or unpacking cannot write.
bool RestoreDataCopy(const QString& archive, core::Progress& progress = core::NoProgress());

// True once a restore replaced the data directory in this run: the main
// window then ends the program without the closing questions.
bool DataReplacedThisRun();
void ResetDataReplacedForTests();

// Tests: called with the name of each step of the restore ("carry", then
// "journal", "move-out", "move-in", "done" of core::MoveRestoredFiles) and of
// the backup's work copy ("backup-first-copy", "backup-locked",
// "backup-copied"); a throw there stands for a failure of the disk. The
// benchmark times the steps with it.
void SetRestoreFailpointForTests(std::function<void(const char* step)> failpoint);
// Tests of an earlier restore that swapped whole directories; the restore
// now moves single files and this has no effect.
void SetRenameExchangeForTests(bool allowed);

// --- Backup mode ---

// The unpacking of an archive given on the command line, for
// core::ChooseDataDirectory: progress text "Deschid baza de date...". An
// archive that does not unpack whole is refused (std::runtime_error), since
// working on part of it and writing it back would lose the rest.
core::UnpackFn BackupModeUnpacker(core::Progress& progress);

// The closing question of backup mode ("Salvare modificari").
enum class CloseAnswer { Keep, Drop, StayOpen };
CloseAnswer AskKeepBackupChanges();

// The end of a backup-mode run: with `keep`, the data are written back into
// the archive the program was started with (the exit backup); the work
// directory is removed in every case (the store is closed first). Returns
// false when the write-back failed (after its message). Outside backup mode
// it does nothing and returns true.
bool FinishBackupMode(bool keep, core::Progress& progress = core::NoProgress());

// --- Exit backup ---

// The name of today's next automatic backup in `dir`: yyyyMMdd_n.tmv with the
// first n from 0 not taken.
fs::path NextExitBackupName(const fs::path& dir);

// The exit backup: backup mode writes onto the archive it was started with
// (and removes the work directory), otherwise a new yyyyMMdd_n.tmv in the
// automatic backup directory (machine setting CALESALVARI, created when
// missing). The previous archive at the target is replaced only once the new
// one is complete. On failure: "\rEroare la salvare! Nu am putut salva." and false.
bool ExitBackup(core::Progress& progress = core::NoProgress(), int threads = 0);

// Moves a finished archive onto `target`, replacing it atomically (across
// file systems through a copy beside the target). Throws on failure, leaving
// `target` as it was.
void MoveArchiveInto(const fs::path& from, const fs::path& target);

}  // namespace safety
