#include "datastore.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "carried.h"
#include "clock.h"
#include "dbf.h"
#include "environment.h"
#include "index_cache.h"
#include "pack_check.h"
#include "settings.h"
#include "sqlengine.h"
#include "stoppoint.h"
#include "tables.h"

namespace core {

namespace {

const QString kIndex = QStringLiteral("INDEX");

QString ToQ(const fs::path& path) { return QString::fromStdString(path.string()); }
fs::path ToPath(const QString& text) { return fs::path(text.toStdString()); }

// A file of `dir` in whatever case it was made; empty when there is none.
fs::path FindFile(const fs::path& dir, const QString& name) {
  try {
    return dbf::findNoCase(dir, name.toStdString());
  } catch (const std::exception&) {
    return {};
  }
}

// The file of a table of the table list; the created name when it is missing.
fs::path TableFile(const QString& table) {
  if (fs::path found = FindFile(Env().dataDir, table + ".dbf"); !found.empty()) return found;
  return Env().dataDir / (table + ".dbf").toStdString();
}

void CreateDirOrThrow(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) throw std::runtime_error("Nu pot crea directorul " + dir.string());
}

// A whole number of a counter's text: the fixed-point value rounded half away
// from zero (counters are whole numbers unless someone typed otherwise).
qint64 WholeOf(qint64 fixed4) {
  const qint64 half = fixed4 < 0 ? -5000 : 5000;
  return (fixed4 + half) / 10000;
}

// A counter's stored text as the next number; 0 when it is missing, empty,
// zero, negative or not a number (a negative one, typed by hand, would hand
// out identifiers that collide with the "none" marker -1).
qint64 StoredCounter(const QString& text) {
  const qint64 value = WholeOf(ParseSettingNumber(text));
  return value < 1 ? 0 : value;
}

// The counter's current number: missing, empty, zero or unreadable count as 1.
qint64 CounterValue(const QString& text) {
  const qint64 value = StoredCounter(text);
  return value < 1 ? 1 : value;
}

struct CounterSource {
  const char* counter;
  const char* table;
  const char* column;
};
// The tables whose identifiers the counters hand out.
constexpr CounterSource kCounterSources[] = {
    {"IDCON", "DefCont", "IDCON"},     {"IDAB", "Abonat", "IDAB"},       {"IDSERV", "AbOm", "IDSERV"},
    {"IDDEB", "Debite", "IDDEB"},      {"IDCHIT", "Chitante", "IDCHIT"}, {"IDDCHIT", "DetChit", "IDDCHIT"},
    {"IDLOG", "Log", "IDLOG"},         {"IDURM", "Urmarire", "IDURM"},
};

// One past the largest number in use for `counter`, for a counter that
// cannot be read: the largest identifier of its table, the largest number of
// the automatic receipt series or of the notes. 1 for another counter, or
// when there is no such table.
qint64 NextInUse(const QString& counter) {
  if (!HasStore() && !fs::is_directory(Env().dataDir)) return 1;
  DataStore& store = Store();
  for (const CounterSource& source : kCounterSources)
    if (counter.compare(QLatin1String(source.counter), Qt::CaseInsensitive) == 0) {
      if (!store.hasTable(QLatin1String(source.table))) return 1;
      return store.largestWhole(QLatin1String(source.table), QLatin1String(source.column)) + 1;
    }
  if (!store.hasTable(QStringLiteral("Chitante"))) return 1;
  if (counter.compare(QLatin1String("CHITNR"), Qt::CaseInsensitive) == 0) {
    const QString series = ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("CHITSERIA"));
    return Whole(store.scalar(QStringLiteral("SELECT MAX(DOCNR) FROM Chitante WHERE DOCJUS = 'CHITANTA' AND "
                                             "COALESCE(DOCSERIA, '') = ?"),
                              {series})) + 1;
  }
  if (counter.compare(QLatin1String("NCNR"), Qt::CaseInsensitive) == 0)
    return Whole(store.scalar(QStringLiteral("SELECT MAX(DOCNR) FROM Chitante WHERE DOCJUS = 'BORDEROU SCADERE'"))) + 1;
  return 1;
}

const dbf::Field& LayoutField(const QString& table, const char* name) {
  for (const dbf::Field& field : TableLayout(table))
    if (field.name == name) return field;
  throw std::out_of_range(std::string("coloana necunoscuta ") + name);
}


// Renames a document template of the data directory out of the way; a
// failure (no such file, the new name taken) is ignored. Unlike a Windows
// rename, a POSIX one would silently replace an existing target, so that is
// checked first.
void RenameAside(const QString& name, const QString& newName) {
  const fs::path from = FindFile(Env().dataDir, name);
  if (from.empty() || !FindFile(Env().dataDir, newName).empty()) return;
  std::error_code ec;
  fs::rename(from, Env().dataDir / newName.toStdString(), ec);
}

}  // namespace

// --- Counters ---------------------------------------------------------------

QString TakeNextId(const QString& counter) {
  // A counter that cannot be read goes on from the numbers in use. They are
  // looked up before the lock is taken (a scan under it would hold every
  // other workstation's numbers up), and only when the text read under the
  // lock still cannot be read are they used.
  qint64 inUse = 0;
  for (int attempt = 0;; ++attempt) {
    qint64 taken = 0;
    bool needScan = false;
    IniFile(DataSettingsPath()).update(kIndex, counter, [&](const QString& current) {
      taken = StoredCounter(current);
      if (taken == 0) {
        if (inUse == 0 && attempt == 0) {
          needScan = true;
          return current;
        }
        taken = std::max<qint64>(inUse, 1);
      }
      return FormatSettingNumber((taken + 1) * 10000);
    });
    if (!needScan) return QString::number(taken);
    inUse = NextInUse(counter);
  }
}

bool GiveBackId(const QString& counter, qint64 taken) {
  bool given = false;
  IniFile(DataSettingsPath()).update(kIndex, counter, [&](const QString& current) {
    if (taken < 1 || CounterValue(current) != taken + 1) return current;
    given = true;
    return FormatSettingNumber(taken * 10000);
  });
  return given;
}

QString PeekNextId(const QString& counter) {
  const qint64 stored = StoredCounter(ReadDataSetting(kIndex, counter));
  return QString::number(stored > 0 ? stored : NextInUse(counter));
}

void SetNextId(const QString& counter, const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      WriteDataNumber(kIndex, counter, value.toLongLong() * 10000);
      return;
    case QMetaType::Double:
    case QMetaType::Float:
      WriteDataNumber(kIndex, counter, static_cast<qint64>(std::llround(value.toDouble() * 10000.0)));
      return;
    default:
      // The administration window stores receipt and note numbers as typed.
      WriteDataSetting(kIndex, counter, value.toString());
  }
}

void ResetIdCounters() {
  static constexpr const char* kRealigned[] = {"IDCON", "IDAB", "IDSERV", "IDDEB", "IDCHIT", "IDDCHIT"};
  DataStore& store = Store();
  for (const char* name : kRealigned) {
    const QString counter = QLatin1String(name);
    const CounterSource* source = nullptr;
    for (const CounterSource& s : kCounterSources)
      if (counter == QLatin1String(s.counter)) source = &s;
    // MAX(identifier) through the kept look-up index: a start reads what was
    // added since the last one, not the whole table.
    const qint64 next = store.largestKey(QLatin1String(source->table), QLatin1String(source->column)) + 1;
    core::StopPoint("counters.after-scan");
    // Only ever raised, under the counters' lock: another workstation may
    // have taken numbers since the scan, and lowering the counter would hand
    // them out again.
    IniFile(DataSettingsPath()).update(kIndex, counter, [&](const QString& current) {
      const qint64 stored = StoredCounter(current);
      return stored >= next ? current : FormatSettingNumber(next * 10000);
    });
  }
}

// --- The data directory ----------------------------------------------------

void ChooseDataDirectory(const QStringList& args, const UnpackFn& unpack) {
  Environment& env = Env();
  if (env.programDir.empty()) SetProgramDir(DefaultProgramDir());
  if (env.machineDir.empty()) env.machineDir = DefaultMachineDir();
  env.dataDir = env.programDir / "Data";
  env.tempDir = env.programDir / "Temp";
  env.scratchDir = env.programDir / "TEMPORAR";
  env.mode = Mode::Local;
  env.workDir.clear();
  env.archivePath.clear();

  // The scratch space only speeds the engine up; working without it is allowed.
  std::error_code ec;
  fs::create_directories(env.scratchDir, ec);
  CreateDirOrThrow(env.dataDir);
  CreateDirOrThrow(env.tempDir);

  if (!args.isEmpty() && unpack) {
    const QFileInfo archive(args.first());
    if (archive.isFile() && archive.suffix().toUpper() == QLatin1String("TMV")) {
      const QString work = NewWorkDir();
      if (work.isEmpty()) {
        Ask(QStringLiteral("Deschidere Salvare"),
            QStringLiteral("\rNu pot scrie in ") + ToQ(env.programDir) + QStringLiteral(" !"), kOk, kEroare);
        throw StartupAborted("Nu pot scrie in " + env.programDir.string());
      }
      // The work directory takes the place of the program directory for the
      // rest of the run; the engine keeps the scratch directory it was given.
      env.workDir = ToPath(work);
      env.programDir = env.workDir;
      env.dataDir = env.workDir / "Data";
      env.tempDir = env.workDir / "Temp";
      env.archivePath = archive.absoluteFilePath();
      env.mode = Mode::Backup;
      CreateDirOrThrow(env.dataDir);
      CreateDirOrThrow(env.tempDir);
      unpack(env.archivePath, env.dataDir);
      fs::current_path(env.workDir, ec);
      return;
    }
  }

  if (!fs::exists(LocalSettingsPath(), ec))
    WriteLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER"), ReadMachineSetting(QStringLiteral("SERVER")));

  const QString server = ReadLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER"));
  if (server.isEmpty()) return;
  const fs::path serverDir = ToPath(server);
  bool complete = true;
  for (const QString& table : TableList()) {
    const fs::path file = FindFile(serverDir, table + ".dbf");
    if (file.empty() || !fs::is_regular_file(file, ec)) {
      complete = false;
      break;
    }
  }
  if (complete) {
    env.dataDir = serverDir;
    env.mode = Mode::Network;
    return;
  }
  Ask(QStringLiteral("Conectare server"),
      QStringLiteral("Baza de date ") + server + QStringLiteral("\rNU este accesibila sau este incompleta!") +
          QStringLiteral("\rVerificati conexiunea si baza si reporniti programul!"),
      kOk, kEroare);
}

void CreateMissingTables() {
  for (const QString& table : CreationOrder()) {
    if (!FindFile(Env().dataDir, table + ".dbf").empty()) continue;
    const QString file = CreatedFileName(table);
    try {
      Store().createTable(file, TableLayout(table));
    } catch (const std::exception& e) {
      throw std::runtime_error("Nu pot crea tabelul " + (Env().dataDir / file.toStdString()).string() + ": " +
                               e.what());
    }
  }
}

void UpgradeTables(const std::function<void()>& writeCarriedFiles) {
  // One workstation upgrades, whoever starts first: the whole upgrade holds
  // the lock of the data settings file, so another one starting at the same
  // moment waits and then finds the level and every column in place.
  SettingsLock guard(DataSettingsPath());
  core::StopPoint("upgrade.after-lock");
  const bool belowTemplates = CounterValue(guard.read(kIndex, QStringLiteral("VERSIUNE"))) < 37;

  // Each column is looked for and added under the table's exclusive lock, in
  // the layout read after the lock; values are set only by whoever added it.
  DataStore& store = Store();
  auto has = [](const std::vector<std::string>& added, const char* name) {
    return std::find(added.begin(), added.end(), name) != added.end();
  };
  store.addMissingFields("DefCont", {LayoutField("DefCont", "PRETFIX")});
  // The contract number and date came together; a file that somehow has the
  // date already keeps its dates.
  const std::vector<std::string> contract =
      store.addMissingFields("Abonat", {LayoutField("Abonat", "NRCON"), LayoutField("Abonat", "DATACON")});
  core::StopPoint("upgrade.after-add");
  if (has(contract, "DATACON")) store.exec(QStringLiteral("UPDATE Abonat SET DATACON = 0"));
  if (has(store.addMissingFields("Abonat", {LayoutField("Abonat", "TIPPF")}), "TIPPF"))
    store.exec(QStringLiteral("UPDATE Abonat SET TIPPF = ?"), {QStringLiteral("F")});
  if (belowTemplates) {
    // The document templates of old levels do not fit the fields of this one:
    // keep them under "Old" names and write the current ones.
    RenameAside(QStringLiteral("Instiintare.rtf"), QStringLiteral("InstiintareOld.rtf"));
    RenameAside(QStringLiteral("SomTit.rtf"), QStringLiteral("SomTitOld.rtf"));
    if (writeCarriedFiles) writeCarriedFiles();
  }
  store.addMissingFields("Abonat", {LayoutField("Abonat", "OBS2")});

  // The level is stored once every step has succeeded, so a start that fails
  // half-way does the missing steps again next time.
  if (StoredCounter(guard.read(kIndex, QStringLiteral("VERSIUNE"))) < kSchemaLevel)
    guard.write(kIndex, QStringLiteral("VERSIUNE"), QString::number(kSchemaLevel));
}

void PackTables(Progress& progress) {
  // Whole 7-day periods since 30.12.1899 (a Saturday): the time of day never
  // moves a date across a period boundary, so the date alone decides.
  const qint64 day = DayNumber(Today());
  const qint64 week = day >= 0 ? day / 7 : -((-day + 6) / 7);
  const qint64 lastPack = ReadDataNumber(QStringLiteral("CONST"), QStringLiteral("LASTPACK")) / 10000;
  if (lastPack == week) return;
  // Stored first: if a table is in use elsewhere and packing fails, the next
  // start of the same week does not try again.
  WriteDataNumber(QStringLiteral("CONST"), QStringLiteral("LASTPACK"), week * 10000);
  // Only tables that may hold deleted rows: a quiet week rewrites nothing.
  const fs::path notes = Env().programDir.empty() ? fs::path() : Env().programDir / index_cache::kDirName;
  for (const QString& table : TableList()) {
    const fs::path file = TableFile(table);
    if (TableNeedsPacking(file, notes)) PackTable(file);
    NoteTableChecked(file, notes);
    progress.step();
  }
}

void PackTable(const fs::path& file) {
  if (HasStore()) {
    DataStore& store = Store();
    const QString name = QString::fromStdString(file.stem().string());
    if (store.hasTable(name)) {
      std::error_code ec;
      const fs::path held = store.tablePath(name);
      if (!held.empty() && fs::equivalent(held, file, ec)) {
        store.packTable(name);
        return;
      }
    }
  }
  dbf::pack(file);
}

void DetachIndex(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // Only a file long enough to have the flag; writing past the end would grow it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 28) {
    const char zero = 0;
    (void)::pwrite(fd, &zero, 1, 28);
  }
  ::close(fd);
  const std::string name = file.filename().string();
  if (name.size() < 4) return;
  const QString index = QString::fromStdString(name.substr(0, name.size() - 4)) + QStringLiteral(".mdx");
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (fs::path mdx = FindFile(dir, index); !mdx.empty()) {
    std::error_code ec;
    fs::remove(mdx, ec);
  }
}

// --- Temporary names ------------------------------------------------------

QString NewTempFile(const QString& name, const QString& extension) {
  const fs::path dir = Env().tempDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (int n = 0; n <= 999; ++n) {
    const fs::path candidate = dir / (name + QString::number(n) + extension).toStdString();
    if (!fs::exists(fs::symlink_status(candidate, ec))) return ToQ(candidate);
    // A leftover of an earlier run is reused when it can be removed; a
    // directory (or anything else that will not go) makes us try the next name.
    if (!fs::is_directory(fs::symlink_status(candidate, ec)) && fs::remove(candidate, ec)) return ToQ(candidate);
  }
  return {};
}

QString NewTempDir(const QString& name) {
  const fs::path dir = Env().tempDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (int n = 0; n <= 49; ++n) {
    const fs::path candidate = dir / (name + QString::number(n)).toStdString();
    if (fs::exists(fs::symlink_status(candidate, ec))) RemoveDirectoryTree(candidate);
    fs::create_directory(candidate, ec);
    if (fs::is_directory(fs::symlink_status(candidate, ec)) && fs::is_empty(candidate, ec)) return ToQ(candidate);
  }
  return {};
}

QString NewWorkDir() {
  const fs::path dir = Env().programDir;
  for (int n = 0; n <= 50; ++n) {
    const fs::path candidate = dir / ("SAV" + std::to_string(n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec))) RemoveDirectoryTree(candidate);
    if (fs::exists(fs::symlink_status(candidate, ec))) continue;
    if (fs::create_directory(candidate, ec) && !ec) return ToQ(candidate);
  }
  return {};
}

void RemoveDirectoryTree(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(dir, ec);
  if (ec || !fs::exists(status)) return;
  // Links are removed, never followed: the tree of a work directory must not
  // take anything outside it along.
  if (fs::is_directory(status)) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) RemoveDirectoryTree(it->path());
  }
  fs::remove(dir, ec);
}

// --- Carried files ----------------------------------------------------------

bool HasCarriedFile(const QString& kind, const QString& item) {
  return QFileInfo(resources::CarriedResourcePath(kind, item)).isFile();
}

void WriteCarriedFile(const QString& kind, const QString& item, const fs::path& path) {
  QFile source(resources::CarriedResourcePath(kind, item));
  if (!source.open(QIODevice::ReadOnly))
    throw std::runtime_error(("Fisierul " + kind + " / " + item + " nu este inclus in program").toStdString());
  const QByteArray bytes = source.readAll();
  QSaveFile target(ToQ(path));
  if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit())
    throw std::runtime_error(("Nu pot scrie fisierul " + ToQ(path) + ": " + target.errorString()).toStdString());
}

}  // namespace core
