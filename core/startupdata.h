#pragma once
// The data steps of start-up, without windows: directories, version stamps,
// the data directory of the run's mode, its tables, the log pruning, the
// carried files, the upgrade, the weekly packing and the counters. The program
// runs them behind its start window; the command-line tool runs them as "init".
#include <QString>
#include <QStringList>

#include "datastore.h"
#include "hooks.h"

namespace core {

// The program code: the section of the machine settings file and of the
// version stamp in Tomvera.set.
inline constexpr int kProgramCode = 88;
// The version, shown with four decimals; the part after "1." is the schema level.
inline constexpr qint64 kProgramVersionFixed4 = 10044;
inline const QString kProgramVersionText = QStringLiteral("1.0044");

// The carried files start-up puts in place when missing (a file of the same
// name in any letter case counts as present): ico1.ico in the program
// directory, and the templates ModelChitanta.xlsx, Instiintare.rtf and
// SomTit.rtf in the data directory, each only when the program carries it.
// Existing files are never overwritten.
void WriteCarriedFiles();

// The data steps one by one, in the order start-up runs them (the program
// shows its start window's status between them). RunStartupDataSteps runs all
// four.
//
// Creates the program, data, temporary, scratch and machine directories and
// writes the machine settings CALE and VER and the VER stamp of the local data
// directory.
void PrepareRunDirectories();
// Chooses the data directory of the run's mode and opens the store over it.
void OpenRunData(const QStringList& args, const UnpackFn& unpack = {});
// The status "Verific baza de date ...", then creates missing tables, prunes
// the log, writes the carried files, upgrades the tables and packs them once a
// week (the progress gets the number of tables as its total first).
void PrepareTables(Progress& progress);

// Runs the data steps in order over Env() (program and machine directories
// already set): creates the program, data, temporary and scratch directories;
// writes the machine settings CALE and VER and the VER stamp of the local data
// directory; chooses the data directory (`args` may name a backup archive,
// unpacked with `unpack`); opens the store; creates missing tables; prunes the
// log; writes the carried files; upgrades the tables; packs them once a week
// (`progress` moves one step per table); realigns the table counters.
// Throws on any failure (std::exception; engine errors as core::SqlError).
void RunStartupDataSteps(const QStringList& args, Progress& progress, const UnpackFn& unpack = {});

// The end of a run: closes the store, removes the temporary and scratch
// directories (those made under the program directory at start-up and those of
// the current environment) and, in backup mode, the work directory. Files that
// cannot be removed are left.
void FinishRun();

}  // namespace core
