// Several workstations on one data directory at once: each takes identifiers
// from the shared counter, appends rows and updates a shared row inside one
// atomic operation. No row may be lost, no number handed out twice.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "clock.h"
#include "datastore.h"
#include "dbf.h"
#include "settings.h"
#include "sqlengine.h"
#include "store_fixture.h"
#include "tables.h"

namespace {

using store_test::StoreTest;
namespace fs = std::filesystem;
using testing_support::SpawnRole;
using testing_support::WaitExit;
using testing_support::WaitForFile;

// A workstation started by a test: the program directory the test made.
void JoinTestProgramDir() {
  core::Env() = {};
  const fs::path dir = std::getenv("SALUBRITATE_TEST_DIR");
  core::Env().machineDir = dir / "machine";
  core::SetProgramDir(dir / "prog");
  core::SetTodayForTests(QDate(2024, 3, 15));
}

int UpgradeRole() {
  JoinTestProgramDir();
  core::UpgradeTables({});
  return 0;
}

int AddFieldsRole() {
  const fs::path file = fs::path(std::getenv("SALUBRITATE_TEST_DIR")) / "prog" / "Data" / "Abonat.DBF";
  return dbf::addMissingFields(file, {{"OBS2", 'C', 200, 0}, {"TIPPF", 'C', 1, 0}}).size() == 2 ? 0 : 1;
}

int RealignRole() {
  JoinTestProgramDir();
  core::ResetIdCounters();
  return 0;
}

const bool kRoles = [] {
  testing_support::RunRoleIfAsked({{"upgrade", &UpgradeRole}, {"realign", &RealignRole}, {"addfields", &AddFieldsRole}});
  return true;
}();

class Workstations : public StoreTest {
 protected:
  int start(const char* role, const std::string& at) {
    fs::create_directories(tmp / "stops");
    return SpawnRole(role, {{"SALUBRITATE_TEST_DIR", tmp.path().string()},
                            {"SALUBRITATE_STOP_AT", at},
                            {"SALUBRITATE_STOP_MODE", "wait"},
                            {"SALUBRITATE_STOP_DIR", (tmp / "stops").string()}});
  }
  bool reached(const std::string& point) { return WaitForFile(tmp / "stops" / (point + ".reached")); }
  void go(const std::string& point) { testing_support::WriteFileBytes(tmp / "stops" / (point + ".go"), ""); }
};

// Two workstations start on an old data directory at the same moment: one
// upgrades, the other waits for it and finds it done. The table gets each
// column once and stays readable.
TEST_F(Workstations, AnUpgradeRunsOnceWhoeverStarts) {
  core::CreateMissingTables();
  core::CloseStore();
  fs::remove(data("Abonat.DBF"));
  std::vector<dbf::Field> old;
  for (const dbf::Field& f : core::TableLayout("Abonat"))
    if (f.name != "TIPPF" && f.name != "NRCON" && f.name != "DATACON" && f.name != "OBS2") old.push_back(f);
  dbf::createFile(data("Abonat.DBF"), old);
  std::vector<QVariant> row(old.size());
  row[0] = 1LL;
  dbf::appendRows(data("Abonat.DBF"), {row});
  const int first = start("upgrade", "upgrade.after-add");
  ASSERT_TRUE(reached("upgrade.after-add"));
  const int second = start("upgrade", "settings.wait-lock");
  ASSERT_TRUE(reached("settings.wait-lock")) << "the second workstation did not wait for the first";
  go("settings.wait-lock");
  go("upgrade.after-add");
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_EQ(WaitExit(second), 0);
  const dbf::Rows rows = dbf::readAll(data("Abonat.DBF"));
  EXPECT_EQ(rows.fields.size(), core::TableLayout("Abonat").size());
  ASSERT_EQ(rows.rows.size(), 1u);
  for (size_t i = 0; i < rows.fields.size(); ++i) {
    if (rows.fields[i].name == "TIPPF") EXPECT_EQ(rows.rows[0][i].toString(), "F");
    if (rows.fields[i].name == "DATACON") EXPECT_EQ(rows.rows[0][i].toLongLong(), 0);
  }
  EXPECT_EQ(core::ReadDataSetting("INDEX", "VERSIUNE"), "44");
}

// Two rewrites of one table meet: the second decides what to add from the
// file the first has just made, so it neither fails nor drops a field.
TEST_F(Workstations, ColumnsAddedAtOnceAreDecidedUnderTheLock) {
  const fs::path file = data("Abonat.DBF");
  dbf::createFile(file, {{"IDAB", 'N', 10, 0}});
  dbf::appendRows(file, {{qlonglong(1)}});
  const int other = start("addfields", "rewrite.before-rename");
  ASSERT_TRUE(reached("rewrite.before-rename"));
  // This one waits for the other's lock, then finds both fields there.
  std::vector<std::string> added{"?"};
  std::thread mine([&] { added = dbf::addMissingFields(file, {{"TIPPF", 'C', 1, 0}, {"OBS2", 'C', 200, 0}}); });
  go("rewrite.before-rename");
  mine.join();
  EXPECT_EQ(WaitExit(other), 0);
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(dbf::addMissingFields(file, {{"NRCON", 'C', 16, 0}, {"TIPPF", 'C', 1, 0}}), std::vector<std::string>{"NRCON"});
  EXPECT_THROW(dbf::addFields(file, {{"TIPPF", 'C', 1, 0}}), dbf::Error);
  const dbf::Rows rows = dbf::readAll(file);
  EXPECT_EQ(rows.fields.size(), 4u);
  EXPECT_EQ(rows.rows.size(), 1u);
}

// The start-up realignment has read the largest identifier; meanwhile another
// workstation takes numbers. The realignment never sends the counter back.
TEST_F(Workstations, TheRealignmentNeverLowersACounterTakenMeanwhile) {
  core::CreateMissingTables();
  for (int i = 1; i <= 5; ++i) core::Store().exec("INSERT INTO Chitante (IDCHIT, IDAB) VALUES (?, 1)", {i});
  core::SetNextId("IDCHIT", 6);
  core::CloseStore();
  const int realign = start("realign", "counters.after-scan@5");
  ASSERT_TRUE(reached("counters.after-scan"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(core::TakeNextId("IDCHIT"), QString::number(6 + i));
  go("counters.after-scan");
  EXPECT_EQ(WaitExit(realign), 0);
  EXPECT_EQ(core::PeekNextId("IDCHIT"), "16");
}

TEST_F(Workstations, AppendUpdateAndTakeNumbersAtOnce) {
  core::CreateMissingTables();
  core::Store().exec("INSERT INTO Abonat (IDAB, NUME, NRPERS) VALUES (1, 'Comun', 0)");
  core::CloseStore();
  constexpr int kProcs = 5, kOps = 40;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        core::DataStore db(core::Env().dataDir);
        for (int i = 0; i < kOps; ++i) {
          const QString id = core::TakeNextId("IDDEB");
          const QString receipt = core::TakeNextId("CHITNR");
          core::DataStore::Transaction tx(db, {"Debite", "Abonat"});
          db.exec("INSERT INTO Debite (IDDEB, IDAB, DENUM, RATA, SOLD) VALUES (?, 1, ?, 1, 1)",
                  {id.toLongLong(), QString("nr %1").arg(receipt)});
          db.exec("UPDATE Abonat SET NRPERS=NRPERS+1 WHERE IDAB=1");
          tx.commit();
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "workstation %d: %s\n", p, e.what());
        rc = 1;
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  core::DataStore& db = core::Store();
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite").toLongLong(), kProcs * kOps);
  EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT IDDEB) FROM Debite").toLongLong(), kProcs * kOps);
  EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT DENUM) FROM Debite").toLongLong(), kProcs * kOps) << "a receipt number twice";
  EXPECT_EQ(db.scalar("SELECT NRPERS FROM Abonat WHERE IDAB=1").toLongLong(), kProcs * kOps) << "an update was lost";
  EXPECT_EQ(core::PeekNextId("IDDEB"), QString::number(kProcs * kOps + 1));
}

}  // namespace
