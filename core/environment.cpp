#include "environment.h"

#include "index_cache.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "sqlengine.h"
#include "storelocks.h"

namespace core {

namespace {

std::unique_ptr<DataStore>& StoreSlot() {
  static std::unique_ptr<DataStore> store;
  return store;
}

// The data directory the store was opened over, as Env() named it then.
fs::path& StoreDir() {
  static fs::path dir;
  return dir;
}

fs::path EnvPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return fs::path(value);
}

// A directory we may write into: it exists and is writable, or it can be
// created. Checked with access() so nothing is created just by asking.
bool UsableDir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return ::access(dir.c_str(), W_OK) == 0;
  fs::path parent = dir.parent_path();
  while (!parent.empty() && !fs::exists(parent, ec)) {
    if (parent == parent.parent_path()) break;
    parent = parent.parent_path();
  }
  return !parent.empty() && fs::is_directory(parent, ec) && ::access(parent.c_str(), W_OK) == 0;
}

fs::path ProgramFileDir() {
  if (QCoreApplication::instance() != nullptr) {
    const QString dir = QCoreApplication::applicationDirPath();
    if (!dir.isEmpty()) return fs::path(dir.toStdString());
  }
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path UserLocation(QStandardPaths::StandardLocation location, const char* fallbackUnderHome) {
  QString dir = QStandardPaths::writableLocation(location);
  if (!dir.isEmpty()) return fs::path(dir.toStdString()) / "salubritate";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/tmp") / fallbackUnderHome / "salubritate";
}

}  // namespace

Environment& Env() {
  static Environment env;
  return env;
}

fs::path DefaultProgramDir() {
  if (fs::path home = EnvPath("SALUBRITATE_HOME"); !home.empty()) return home;
  if (fs::path dir = ProgramFileDir(); !dir.empty() && UsableDir(dir)) return dir;
  return UserLocation(QStandardPaths::GenericDataLocation, ".local/share");
}

fs::path DefaultMachineDir() {
  if (fs::path dir = EnvPath("SALUBRITATE_MACHINE_DIR"); !dir.empty()) return dir;
  // The machine settings belong to the computer: a system-wide directory when
  // this user may write there, else the user's own configuration directory.
  const fs::path system = "/etc/salubritate";
  if (UsableDir(system)) return system;
  return UserLocation(QStandardPaths::GenericConfigLocation, ".config");
}

void SetProgramDir(const fs::path& programDir) {
  Environment& env = Env();
  env.programDir = programDir;
  env.dataDir = programDir / "Data";
  env.tempDir = programDir / "Temp";
  env.scratchDir = programDir / "TEMPORAR";
  if (env.machineDir.empty()) env.machineDir = DefaultMachineDir();
}

DataStore& Store() {
  auto& store = StoreSlot();
  // The store always works on the data directory of the current mode; a
  // changed directory (a test, or the choice of mode) gets a new store.
  if (!store || StoreDir() != Env().dataDir) OpenStore();
  return *store;
}

bool HasStore() { return static_cast<bool>(StoreSlot()); }

void OpenStore() {
  auto& store = StoreSlot();
  store.reset();
  StoreDir().clear();
  std::error_code ec;
  if (!Env().scratchDir.empty() && fs::is_directory(Env().scratchDir, ec)) DataStore::SetScratchDirectory(Env().scratchDir);
  // A restore cut while it moved its files is finished or undone before anything reads the tables.
  FinishInterruptedRestore(Env().dataDir, Env().programDir / "DataBAK");
  // Look-up indexes are kept beside the program, never among the tables.
  index_cache::SetDirectory(Env().programDir.empty() ? fs::path() : Env().programDir / index_cache::kDirName);
  store = std::make_unique<DataStore>(Env().dataDir);
  StoreDir() = Env().dataDir;
}

void CloseStore() {
  StoreSlot().reset();
  StoreDir().clear();
}

}  // namespace core
