#pragma once
// The hand-over to a newer program file and the start of the updater.
//
// New program files come from the folder named by the machine setting
// CALEACTUALIZARI (a shared folder of the office, say). The updater UpGrade,
// which the program carries, is written to the program directory and started
// at every start; when that folder holds a program newer than the running one
// it copies it into the program directory as UpTomvera. The next start finds
// UpTomvera and hands over to it: UpTomvera, started with the path of the old
// program file, puts itself in that file's place, removes its own file and
// starts the new program. Because UpTomvera is gone once the hand-over has
// finished, and a leftover identical to the running program is deleted
// instead of started, a hand-over can never start itself again.
#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// The names of the two files in the program directory.
inline const QString kNewProgramName = QStringLiteral("UpTomvera");
inline const QString kUpdaterName = QStringLiteral("UpGrade");
// The machine setting naming the folder new program files come from.
inline const QString kUpdateFolderSetting = QStringLiteral("CALEACTUALIZARI");

// Starts a program with its arguments (a list, never through a shell) in a
// working directory, without waiting; true when it started.
using Launcher = std::function<bool(const QString& program, const QStringList& args, const QString& workDir)>;
Launcher DetachedLauncher();

// True when the file can be opened for reading and writing: it exists and is
// not being run (a running program file refuses to be opened for writing).
bool OpenableForReadWrite(const QString& file);

// Step 5 of start-up: when `programDir` holds UpTomvera and it can be opened
// for reading and writing, starts it with one argument, `programFile`, in the
// program directory, and returns true (the caller ends the run at once). An
// UpTomvera with the same bytes as `programFile` is a finished hand-over that
// could not remove itself: it is deleted and false is returned.
bool HandOverToNewProgram(const QString& programDir, const QString& programFile, const Launcher& launch);

// True when this process is the new program of a hand-over: its file is named
// UpTomvera and it got exactly one argument.
bool IsHandOverRun(const QString& selfFile, const QStringList& args);
// The hand-over itself, run by UpTomvera: replaces `oldProgram` with a copy of
// `selfFile` (made beside it and renamed over it, so the old file is never
// half written), removes `selfFile` whatever happened, and starts the program
// at `oldProgram` in its directory. Returns the exit status (0 when the new
// program is in place).
int CompleteHandOver(const QString& selfFile, const QString& oldProgram, const Launcher& launch);

// The updater's arguments: the program code, the version text, the county
// index, the locality (or "nespecificata"; one argument, so it needs no
// quotes), then
// --program FILE and, when `updateFolder` is set, --din FOLDER.
QStringList UpdaterArguments(int judet, const QString& localit, const QString& programFile,
                             const QString& updateFolder);

// Step 18 of start-up: when UpGrade is absent from `programDir` or can be
// deleted (it is not running), writes it from the carried file ("UpDate",
// "UpDate"), makes it executable and starts it in the program directory.
// Returns true when it was started. A failure to write throws
// std::runtime_error; a failure to start is ignored (false).
bool StartUpdater(const QString& programDir, const QStringList& args, const Launcher& launch);

}  // namespace app
