#pragma once
// Data store access: the choice of the data directory, the counters, the
// creation, upgrade and packing of the tables, temporary names and the files
// carried inside the program.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "hooks.h"

namespace core {

namespace fs = std::filesystem;

// The schema level of this program (the version 1.0044 after "1.").
constexpr int kSchemaLevel = 44;

// --- Counters (section "INDEX" of Tomvera.set) ---
// The lock of the settings file is held from the read to the write, so two
// workstations never get the same number.
QString TakeNextId(const QString& counter);
QString PeekNextId(const QString& counter);
void SetNextId(const QString& counter, const QVariant& value);  // number or text
void ResetIdCounters();

// Gives back number `taken` of a counter after the operation that took it
// failed, when it is still the last number handed out (nobody took a later
// one meanwhile); under the same lock as TakeNextId. True when given back;
// otherwise the counter stays and the number is a gap the caller explains.
bool GiveBackId(const QString& counter, qint64 taken);

// --- The data directory ---
// Thrown when start-up must end after the user has already been told why
// (no work directory for a backup archive): show nothing more, clean up, exit.
class StartupAborted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Chooses backup, network or local mode (the archive argument, Local.set and its
// SERVER) and sets Env(). `args` are the command-line arguments after the
// program path (args[0] is the archive, if any). Env().programDir must be set
// (SetProgramDir) before; Env().machineDir too. `unpack` unpacks an archive
// into a directory (the backup module installs it; without it an archive
// argument is ignored). Throws StartupAborted after the "Deschidere Salvare"
// message, std::runtime_error when a directory cannot be created, and whatever
// `unpack` throws.
using UnpackFn = std::function<void(const QString& archive, const fs::path& dataDir)>;
void ChooseDataDirectory(const QStringList& args, const UnpackFn& unpack = {});

void CreateMissingTables();
// `writeCarriedFiles` is the carried-files step of start-up, run again when an
// old data directory gets its document templates anew.
void UpgradeTables(const std::function<void()>& writeCarriedFiles);
// Weekly packing; advances `progress` by one after each table.
void PackTables(Progress& progress);
void PackTable(const fs::path& file);
void DetachIndex(const fs::path& file);

// --- Temporary names ---
QString NewTempFile(const QString& name, const QString& extension);
QString NewTempDir(const QString& name);
QString NewWorkDir();
// Removes a directory with all its contents; files that cannot be removed are left.
void RemoveDirectoryTree(const fs::path& dir);

// --- Carried files ---
// Writes a file carried inside the program (kind and item compared without
// regard to case) to `path`, creating or overwriting it. Throws std::runtime_error
// for a missing carried file or an unwritable path.
void WriteCarriedFile(const QString& kind, const QString& item, const fs::path& path);
bool HasCarriedFile(const QString& kind, const QString& item);

}  // namespace core
