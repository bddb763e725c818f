#pragma once
// Where this run works: the program, data, temporary, scratch and machine
// directories, and the mode. Fixed at start-up (or by a test) for the whole run.
#include <QString>

#include <filesystem>
#include <memory>

namespace core {

namespace fs = std::filesystem;

class DataStore;

enum class Mode { Local, Network, Backup };

struct Environment {
  fs::path programDir;  // holds Local.set; in backup mode the work directory
  fs::path dataDir;     // the tables and Tomvera.set
  fs::path tempDir;     // programDir / "Temp"
  fs::path scratchDir;  // programDir / "TEMPORAR"
  fs::path machineDir;  // holds KVT.dII
  fs::path workDir;     // backup mode only
  QString archivePath;  // backup mode only
  Mode mode = Mode::Local;
};

// The environment of this run. Start-up and tests set it.
Environment& Env();

// The program directory: SALUBRITATE_HOME when set, else the directory of the
// program file when writable, else the user's data directory.
fs::path DefaultProgramDir();
// The machine settings directory: SALUBRITATE_MACHINE_DIR when set, else a
// per-computer configuration directory when writable, else the user's.
fs::path DefaultMachineDir();

// Sets Env() for a program directory: data = programDir/Data, temp, scratch.
void SetProgramDir(const fs::path& programDir);

// The data store of this run (opened by OpenStore over Env().dataDir).
DataStore& Store();
bool HasStore();
void OpenStore();   // (re)opens the store over Env().dataDir
void CloseStore();

}  // namespace core
