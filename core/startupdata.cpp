#include "startupdata.h"

#include "presence.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "activitylog.h"
#include "dbf.h"
#include "environment.h"
#include "hooks.h"
#include "settings.h"
#include "sqlengine.h"
#include "storelocks.h"
#include "tables.h"

namespace core {

namespace {

QString PathText(const fs::path& path) { return QString::fromStdString(path.string()); }

void MakeDirectory(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir))
    throw std::runtime_error(("Nu pot crea directorul " + dir.string() + " !").c_str());
}

bool Present(const fs::path& dir, const QString& fileName) {
  return !dbf::findNoCase(dir, fileName.toStdString()).empty();
}

struct CarriedTemplate {
  const char* kind;
  const char* item;
  const char* fileName;
};

// The templates of the data directory: the receipt workbook and the two
// enforcement documents.
// The temporary and scratch directories made by this run before the mode was
// chosen (backup mode moves the environment into the work directory).
std::vector<fs::path>& RunDirectories() {
  static std::vector<fs::path> dirs;
  return dirs;
}

constexpr CarriedTemplate kTemplates[] = {
    {"ModelChitanta", "Model", "ModelChitanta.xlsx"},
    {"Instiintare", "Model", "Instiintare.rtf"},
    {"SomTit", "Model", "SomTit.rtf"},
};

bool NoTableThere() {
  for (const QString& table : TableList())
    if (Present(Env().dataDir, table + QStringLiteral(".dbf"))) return false;
  return true;
}

}  // namespace

void WriteCarriedFiles() {
  const Environment& env = Env();
  if (!Present(env.programDir, QStringLiteral("ico1.ico")))
    WriteCarriedFile(QStringLiteral("ICO"), QStringLiteral("POZA"), env.programDir / "ico1.ico");
  LetEventsRun();
  // The engine libraries that the old program wrote here belong to its engine;
  // this one needs none.
  for (const CarriedTemplate& t : kTemplates) {
    const QString kind = QString::fromLatin1(t.kind);
    const QString item = QString::fromLatin1(t.item);
    if (Present(env.dataDir, QString::fromLatin1(t.fileName)) || !HasCarriedFile(kind, item)) continue;
    WriteCarriedFile(kind, item, env.dataDir / t.fileName);
    LetEventsRun();
  }
}

void PrepareRunDirectories() {
  Environment& env = Env();
  if (env.programDir.empty()) throw std::runtime_error("Directorul programului nu este stabilit.");
  // Before the mode is chosen the data directory is the local one.
  const fs::path localData = env.programDir / "Data";
  MakeDirectory(env.programDir);
  MakeDirectory(env.scratchDir);
  MakeDirectory(localData);
  MakeDirectory(env.tempDir);
  MakeDirectory(env.machineDir);
  RunDirectories() = {env.tempDir, env.scratchDir};
  LetEventsRun();

  WriteMachineSetting(QStringLiteral("CALE"), PathText(env.programDir));
  WriteMachineSetting(QStringLiteral("VER"), kProgramVersionText);
  IniFile(localData / "Tomvera.set")
      .write(QString::number(kProgramCode), QStringLiteral("VER"), FormatSettingNumber(kProgramVersionFixed4));
  LetEventsRun();
}

void OpenRunData(const QStringList& args, const UnpackFn& unpack) {
  ChooseDataDirectory(args, unpack);
  LetEventsRun();
  // Writes of settings files cut by a crash left their temporaries behind.
  for (const fs::path& dir : {Env().dataDir, Env().programDir, Env().machineDir})
    if (!dir.empty()) RemoveCutSettingsWrites(dir);
  // What the store notices about the data directory goes to the activity log.
  SetStoreWarningHandler([](const QString& text) { LogAction(text); });
  OpenStore();
  Store().setYieldHook([] { LetEventsRun(); });
  // A network run makes itself known to the other workstations, and finds out
  // whether the share carries their locks.
  JoinNetworkDataDirectory();
}

void PrepareTables(Progress& progress) {
  progress.setText(QStringLiteral("Verific baza de date ..."));
  // A data directory without any table and without a schema level is new: its
  // tables are made at the current level, so it is stamped as current. Else
  // the upgrade would take it for one older than level 37 and move the
  // templates just written aside as "...Old.rtf" copies.
  const bool fresh = NoTableThere() && ReadDataSetting(QStringLiteral("INDEX"), QStringLiteral("VERSIUNE")).isEmpty();
  CreateMissingTables();
  if (fresh) SetNextId(QStringLiteral("VERSIUNE"), kSchemaLevel);
  LetEventsRun();
  PruneLog();
  LetEventsRun();
  WriteCarriedFiles();
  LetEventsRun();
  UpgradeTables(&WriteCarriedFiles);
  LetEventsRun();
  progress.setTotal(static_cast<int>(TableList().size()));
  PackTables(progress);
  LetEventsRun();
}

void RunStartupDataSteps(const QStringList& args, Progress& progress, const UnpackFn& unpack) {
  PrepareRunDirectories();
  OpenRunData(args, unpack);
  PrepareTables(progress);
  ResetIdCounters();
  LetEventsRun();
}

void FinishRun() {
  Presence::Leave();
  if (HasStore()) CloseStore();
  const Environment& env = Env();
  std::vector<fs::path> dirs = RunDirectories();
  dirs.push_back(env.tempDir);
  dirs.push_back(env.scratchDir);
  if (env.mode == Mode::Backup) dirs.push_back(env.workDir);
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    // A backup of another program on this program directory may still be
    // working in the temporary directory: it stays for that one to remove.
    if (!dir.empty() && fs::exists(dir, ec) && !TempDirUsedByOthers(dir)) RemoveDirectoryTree(dir);
  }
  RunDirectories().clear();
}

}  // namespace core
