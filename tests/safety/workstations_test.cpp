// Backups and restores while other workstations work, and backups and restores
// cut at named points (in a separate process, killed there).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include "archive.h"
#include "backup.h"
#include "datastore.h"
#include "dbf_internal.h"
#include "safety_fixture.h"
#include "sqlengine.h"
#include "storelocks.h"
#include "tables.h"

namespace safety_test {
namespace {

constexpr int kDebits = 20;
constexpr qint64 kRata = 100000;  // 1000 lei in bani

class WorkstationsTest : public SafetyTest {
 protected:
  void SetUp() override {
    SafetyTest::SetUp();
    core::CreateMissingTables();
    for (int d = 1; d <= kDebits; ++d)
      core::Store().exec(QStringLiteral("INSERT INTO Debite (IDDEB, IDAB, RATA, SOLD) VALUES (?, ?, ?, ?)"),
                         {d, d, kRata / 100.0, kRata / 100.0});
    core::SetNextId(QStringLiteral("IDCHIT"), 1);
    core::SetNextId(QStringLiteral("IDDCHIT"), 1);
    core::CloseStore();
  }
  void TearDown() override {
    unsetenv("SALUBRITATE_LOCK_TIMEOUT_MS");
    SafetyTest::TearDown();
  }

  // A workstation issuing `receipts` payments, each one document with its line
  // and the debit it pays, in one transaction; numbers from the counters.
  static pid_t ForkWriter(int seed, int receipts) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int rc = 0;
    try {
      core::DataStore store(core::Env().dataDir);
      QRandomGenerator rng(static_cast<quint32>(seed));
      for (int i = 0; i < receipts; ++i) {
        const int debit = rng.bounded(1, kDebits + 1);
        const double lei = rng.bounded(1, 300) / 100.0;
        core::DataStore::Transaction tx(store, {QStringLiteral("Chitante"), QStringLiteral("DetChit"),
                                                QStringLiteral("Debite")});
        const qlonglong doc = core::TakeNextId(QStringLiteral("IDCHIT")).toLongLong();
        const qlonglong line = core::TakeNextId(QStringLiteral("IDDCHIT")).toLongLong();
        store.exec(QStringLiteral("UPDATE Debite SET SOLD = SOLD - ? WHERE IDDEB = ?"), {lei, debit});
        store.exec(QStringLiteral("INSERT INTO Chitante (IDCHIT, IDAB, DOCJUS, INCASAT) VALUES (?, ?, 'CHITANTA', ?)"),
                   {doc, debit, lei});
        store.exec(QStringLiteral("INSERT INTO DetChit (IDDCHIT, IDCHIT, IDDEB, IDAB, CURENT) VALUES (?, ?, ?, ?, ?)"),
                   {line, doc, debit, debit, lei});
        tx.commit();
      }
    } catch (const std::exception& e) {
      fprintf(stderr, "workstation %d: %s\n", seed, e.what());
      rc = 1;
    }
    _exit(rc);
  }

  // The data of `dir` add up: every document equals its line, every debit's
  // balance is its rate less what its lines paid, and the counters are past
  // every identifier the tables hold.
  static void ExpectAddsUp(const fs::path& dir, const std::string& what) {
    SCOPED_TRACE(what);
    core::DataStore store(dir);
    const qlonglong docs = core::Whole(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Chitante")));
    EXPECT_EQ(docs, core::Whole(store.scalar(QStringLiteral("SELECT COUNT(*) FROM DetChit"))));
    store.forEach(QStringLiteral("SELECT c.IDCHIT, c.INCASAT, (SELECT SUM(CURENT) FROM DetChit d "
                                 "WHERE d.IDCHIT = c.IDCHIT) FROM Chitante c"),
                  {}, [&](const QVector<QVariant>& r) {
                    EXPECT_EQ(core::Bani(r[1]), core::Bani(r[2])) << "document " << r[0].toLongLong();
                    return true;
                  });
    store.forEach(QStringLiteral("SELECT b.IDDEB, b.RATA, b.SOLD, (SELECT SUM(CURENT) FROM DetChit d "
                                 "WHERE d.IDDEB = b.IDDEB) FROM Debite b"),
                  {}, [&](const QVector<QVariant>& r) {
                    EXPECT_EQ(core::Bani(r[1]) - core::Bani(r[2]), core::Bani(r[3])) << "debit " << r[0].toLongLong();
                    return true;
                  });
    const core::IniFile settings(dir / "Tomvera.set");
    const qlonglong maxDoc = core::Whole(store.scalar(QStringLiteral("SELECT MAX(IDCHIT) FROM Chitante")));
    const qlonglong maxLine = core::Whole(store.scalar(QStringLiteral("SELECT MAX(IDDCHIT) FROM DetChit")));
    EXPECT_GT(settings.read("INDEX", "IDCHIT").toLongLong(), maxDoc);
    EXPECT_GT(settings.read("INDEX", "IDDCHIT").toLongLong(), maxLine);
  }

  static void WaitAll(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }

  static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
};

TEST_F(WorkstationsTest, BackupsTakenWhileThreeWorkstationsPayAreEachOneMomentAndRestoreWhole) {
  std::vector<pid_t> writers;
  for (int w = 1; w <= 3; ++w) writers.push_back(ForkWriter(w, 60));
  std::vector<fs::path> archives;
  for (int b = 0; b < 6; ++b) {
    const fs::path archive = tmp / ("busy" + std::to_string(b) + ".tmv");
    ASSERT_TRUE(safety::SaveDataCopy(Q(archive), core::NoProgress(), 2)) << b;
    archives.push_back(archive);
  }
  // One restore while they still work: they go on over the restored data.
  ASSERT_TRUE(safety::RestoreDataCopy(Q(archives[2])));
  WaitAll(writers);
  ExpectAddsUp(core::Env().dataDir, "after the workstations went on over a restore");

  for (size_t b = 0; b < archives.size(); ++b) {
    const fs::path out = tmp / ("unpacked" + std::to_string(b));
    fs::create_directories(out);
    ASSERT_TRUE(safety::ReadBackupArchive(archives[b], out));
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(core::IsDataFileName(QString::fromStdString(name))) << name << " in backup " << b;
    }
    ExpectAddsUp(out, "backup " + std::to_string(b));
    core::TErori::ScriptAnswers({});
    ASSERT_TRUE(safety::RestoreDataCopy(Q(archives[b])));
    ExpectAddsUp(core::Env().dataDir, "restored backup " + std::to_string(b));
  }
}

TEST_F(WorkstationsTest, ABackupHoldsEveryTableSharedSoNoChangeLandsInTheMiddleOfTheCopy) {
  // While the snapshot is held a change of a table waits (and gives up after
  // its timeout); reading goes on.
  setenv("SALUBRITATE_LOCK_TIMEOUT_MS", "200", 1);
  {
    const core::StoreSnapshot snapshot(core::Env().dataDir);
    EXPECT_EQ(snapshot.files().size(), 10u);  // nine tables and the settings file
    const pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 0;
      try {
        core::DataStore store(core::Env().dataDir);
        if (core::Whole(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Debite"))) != kDebits) rc = 2;
        try {
          store.exec(QStringLiteral("UPDATE Debite SET SOLD = 0 WHERE IDDEB = 1"));
          rc = 3;
        } catch (const std::exception&) {
        }
      } catch (const std::exception&) {
        rc = 5;
      }
      _exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Released: the change goes through.
  core::DataStore store(core::Env().dataDir);
  EXPECT_EQ(store.exec(QStringLiteral("UPDATE Debite SET SOLD = 0 WHERE IDDEB = 1")), 1);
}

TEST_F(WorkstationsTest, AChangeCutByACrashIsRolledBackBeforeTheCopyAndNoJournalIsArchived) {
  const fs::path table = data("Debite.DBF");
  const std::string committed = ReadFileBytes(table);
  // A workstation dies in the middle of a change: its journal is written,
  // the table flagged and half changed.
  const pid_t pid = ::fork();
  if (pid == 0) {
    dbf::internal::DbfFile file(table);
    file.lock(dbf::internal::Lock::Exclusive);
    dbf::internal::Journal journal(core::Env().dataDir);
    const int t = journal.addTable(file);
    const uint64_t at = file.headerLength();
    std::string before(file.recordLength(), '\0');
    file.readAt(at, before.data(), before.size());
    journal.addBeforeImage(t, at, before.data(), static_cast<uint32_t>(before.size()));
    journal.sync();
    file.writeHeaderState(file.recordCount(), journal.tag(), true, false);
    const std::string torn(file.recordLength(), '9');
    file.writeAt(at, torn.data(), torn.size());
    _exit(0);  // no commit: the journal stays behind, hot
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_NE(ReadFileBytes(table), committed);
  bool journalLeft = false;
  for (const auto& e : fs::directory_iterator(core::Env().dataDir))
    journalLeft = journalLeft || e.path().extension() == ".jrn";
  ASSERT_TRUE(journalLeft);

  const fs::path archive = tmp / "dupa_cadere.tmv";
  ASSERT_TRUE(safety::SaveDataCopy(Q(archive)));
  const fs::path out = tmp / "out";
  fs::create_directories(out);
  ASSERT_TRUE(safety::ReadBackupArchive(archive, out));
  std::string expected = committed;
  expected[28] = 0;
  // The roll-back moves the header's change counters (bytes 16-23) on, so
  // that other workstations drop what they read of the torn state.
  std::string got = ReadFileBytes(out / "Debite.DBF");
  ASSERT_EQ(got.size(), expected.size());
  std::fill(got.begin() + 16, got.begin() + 24, '\0');
  std::fill(expected.begin() + 16, expected.begin() + 24, '\0');
  EXPECT_TRUE(got == expected);
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_NE(e.path().extension(), ".jrn") << e.path().filename().string();
}

// --- Cut at named points, in a separate process ---

class CutTest : public WorkstationsTest {
 protected:
  // Runs the tool on this program directory, killed at `point`. Returns
  // whether it was killed there.
  bool RunKilledAt(const QStringList& args, const std::string& point) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SALUBRITATE_STOP_AT", QString::fromStdString(point));
    env.insert("SALUBRITATE_STOP_MODE", "kill");
    env.insert("SALUBRITATE_TODAY", "2024-03-15");
    env.insert("SALUBRITATE_MACHINE_DIR", Q(core::Env().machineDir));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(SALUBRITATE_CLI), QStringList{"--home", Q(core::Env().programDir)} + args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return tool.exitStatus() == QProcess::CrashExit;
  }

  // Starts the tool on this program directory and returns once it waits at
  // `point` (its marker files in `marks`).
  void StartWaitingAt(QProcess& tool, const QStringList& args, const std::string& point, const fs::path& marks) {
    fs::create_directories(marks);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SALUBRITATE_STOP_AT", QString::fromStdString(point));
    env.insert("SALUBRITATE_STOP_MODE", "wait");
    env.insert("SALUBRITATE_STOP_DIR", Q(marks));
    env.insert("SALUBRITATE_TODAY", "2024-03-15");
    env.insert("SALUBRITATE_MACHINE_DIR", Q(core::Env().machineDir));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(SALUBRITATE_CLI), QStringList{"--home", Q(core::Env().programDir)} + args);
    ASSERT_TRUE(tool.waitForStarted());
    const fs::path reached = marks / (point + ".reached");
    while (!fs::exists(reached) && tool.state() == QProcess::Running) tool.waitForFinished(5);
    ASSERT_TRUE(fs::exists(reached)) << tool.readAllStandardError().toStdString();
  }

  // The data directory's files without the settings temporaries of other runs.
  std::map<std::string, std::string> DataFiles() {
    auto files = Snapshot(core::Env().dataDir);
    for (auto it = files.begin(); it != files.end();)
      it = it->first.rfind(".", 0) == 0 ? files.erase(it) : std::next(it);
    return files;
  }
};

TEST_F(CutTest, ARestoreCutAnywhereIsUndoneOrFinishedByTheNextStart) {
  std::vector<pid_t> writer{ForkWriter(7, 30)};
  WaitAll(writer);
  const fs::path archive = tmp / "dinainte.tmv";
  ASSERT_TRUE(safety::SaveDataCopy(Q(archive), core::NoProgress(), 1));
  // The data move on after the backup; the restore would bring them back.
  writer = {ForkWriter(8, 10)};
  WaitAll(writer);
  const auto now = DataFiles();
  const fs::path unpacked = tmp / "arhiva";
  fs::create_directories(unpacked);
  ASSERT_TRUE(safety::ReadBackupArchive(archive, unpacked));
  const auto archived = Snapshot(unpacked);
  ASSERT_NE(now.at("Debite.DBF"), archived.at("Debite.DBF"));

  const std::vector<std::pair<std::string, bool>> points = {
      {"restore.after-locks", false}, {"restore.after-journal", false}, {"restore.move-out@3", false},
      {"restore.move-in@1", false},   {"restore.move-in@6", false},     {"restore.after-done", true},
  };
  for (const auto& [point, finished] : points) {
    SCOPED_TRACE(point);
    ASSERT_TRUE(RunKilledAt({"restore", Q(archive)}, point));
    // The next start: the store opens only after the restore was settled.
    core::OpenStore();
    core::CloseStore();
    auto files = DataFiles();
    if (!finished) {
      EXPECT_EQ(files, now);
    } else {
      for (const auto& [name, bytes] : archived) EXPECT_EQ(files[name], bytes) << name;
      EXPECT_EQ(Snapshot(core::Env().programDir / "DataBAK").at("Debite.DBF"), now.at("Debite.DBF"));
      // Put the later data back for the next point.
      for (const auto& [name, bytes] : now) WriteFileBytes(data(name), bytes);
    }
    EXPECT_FALSE(fs::exists(data(core::kRestoreJournalName)));
    for (const auto& e : fs::directory_iterator(core::Env().dataDir))
      EXPECT_FALSE(e.is_directory()) << e.path().filename().string() << " left in the data directory";
  }
  ExpectAddsUp(core::Env().dataDir, "after the cuts");
}

TEST_F(CutTest, ABackupCutAnywhereLeavesNoArchiveAndReleasesTheData) {
  std::vector<pid_t> writer{ForkWriter(3, 10)};
  WaitAll(writer);
  const fs::path archive = tmp / "salvare.tmv";
  const auto before = DataFiles();
  for (const char* point : {"backup.first-copy", "backup.after-locks", "backup.after-copy", "backup.before-replace"}) {
    SCOPED_TRACE(point);
    ASSERT_TRUE(RunKilledAt({"backup", Q(archive)}, point));
    EXPECT_FALSE(fs::exists(archive));  // never half an archive under the chosen name
    EXPECT_EQ(DataFiles(), before);
  }
  // Nothing of the cut backups holds the data: the next one goes through.
  setenv("SALUBRITATE_LOCK_TIMEOUT_MS", "500", 1);
  ASSERT_TRUE(safety::SaveDataCopyTo(Q(archive), core::NoProgress()));
  const fs::path out = tmp / "out";
  fs::create_directories(out);
  ASSERT_TRUE(safety::ReadBackupArchive(archive, out));
  ExpectAddsUp(out, "the backup after the cuts");
}

TEST_F(CutTest, ChangesMadeWhileTheFirstCopyIsTakenReachTheArchive) {
  std::vector<pid_t> writer{ForkWriter(5, 10)};
  WaitAll(writer);
  QProcess tool;
  StartWaitingAt(tool, {"backup", Q(tmp / "b.tmv")}, "backup.first-copy", tmp / "marks");
  // Other workstations work between the first copy and the locks.
  writer = {ForkWriter(6, 15), ForkWriter(7, 15)};
  WaitAll(writer);
  {
    core::DataStore store(core::Env().dataDir);
    store.exec(QStringLiteral("DELETE FROM Chitante WHERE IDCHIT = 1"));
    store.exec(QStringLiteral("DELETE FROM DetChit WHERE IDCHIT = 1"));
  }
  const auto now = DataFiles();
  WriteFileBytes(tmp / "marks" / "backup.first-copy.go", "");
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const fs::path out = tmp / "out";
  fs::create_directories(out);
  ASSERT_TRUE(safety::ReadBackupArchive(tmp / "b.tmv", out));
  for (const char* table : {"Chitante.DBF", "DetChit.DBF", "Debite.DBF"}) {
    std::string live = now.at(table);
    live[28] = 0;  // the archive's tables flag no index
    EXPECT_TRUE(ReadFileBytes(out / table) == live) << table;
  }
  EXPECT_EQ(ReadFileBytes(out / "Tomvera.set"), now.at("Tomvera.set"));
}

TEST_F(CutTest, AToolEndingOnTheSameProgramDirectoryLeavesTheTemporaryDirectoryOfARunningBackup) {
  // The tool starts without a temporary directory (so it would remove the one
  // it makes); while it works, a backup of the program starts in it.
  fs::remove_all(core::Env().tempDir);
  const fs::path marks = tmp / "marks";
  QProcess tool;
  StartWaitingAt(tool, {"backup", Q(tmp / "t.tmv")}, "backup.after-copy", marks);
  {
    const core::TempDirInUse backup(core::Env().tempDir);
    fs::create_directories(core::Env().tempDir / "SaveRA7");
    WriteFileBytes(core::Env().tempDir / "SaveRA7" / "Abonat.dbf", "copia in lucru");
    WriteFileBytes(marks / "backup.after-copy.go", "");
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFileBytes(core::Env().tempDir / "SaveRA7" / "Abonat.dbf"), "copia in lucru");
  }
  EXPECT_TRUE(fs::exists(tmp / "t.tmv"));
  // The last user leaves no marker behind.
  EXPECT_FALSE(fs::exists(core::Env().tempDir / ".folosit"));
}

}  // namespace
}  // namespace safety_test
