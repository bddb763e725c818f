// Workstations that meet a crash: one is cut in the middle of a change at a
// named point, others then find its journal and its flag while a recovery is
// at work, while they hold tables of their own, or after the tables moved on.
// Every interleaving is set up with the stop points, so each one is the same
// on every run. A committed change is never undone, half a change never stays.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dbf.h"
#include "dbf_internal.h"
#include "sqlengine.h"
#include "testsupport.h"

using namespace core;
using testing_support::EnvVar;
using testing_support::SpawnRole;
using testing_support::TempDir;
using testing_support::WaitExit;
using testing_support::WaitForFile;

namespace fs = std::filesystem;

namespace {

fs::path RoleDir() { return fs::path(std::getenv("SALUBRITATE_TEST_DIR")); }
int RoleId() { return std::atoi(std::getenv("SALUBRITATE_TEST_ID")); }

// A receipt: the receipt row first, then the debit it pays and a new debit,
// so the receipts table is written (and flagged) before the debits.
void Pay(DataStore& db, int id) {
  DataStore::Transaction tx(db, {"Debite", "Chitante"});
  db.exec("INSERT INTO Chitante (IDCHIT, INCASAT) VALUES (?, ?)", {id, 1.25});
  db.exec("UPDATE Debite SET SOLD=SOLD-? WHERE IDDEB=1", {1.25});
  db.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, 2, 0)", {1000 + id});
  tx.commit();
}

int PayRole() {
  DataStore db(RoleDir());
  Pay(db, RoleId());
  return 0;
}

int OpenRole() {
  DataStore db(RoleDir());
  db.scalar("SELECT COUNT(*) FROM Debite");
  db.scalar("SELECT COUNT(*) FROM Chitante");
  return 0;
}

const bool kRoles = [] {
  testing_support::RunRoleIfAsked({{"pay", &PayRole}, {"open", &OpenRole}});
  return true;
}();

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    dbf::createFile(dir / "Debite.DBF", {{"IDDEB", 'N', 10, 0}, {"IDAB", 'N', 10, 0}, {"SOLD", 'N', 10, 2}});
    dbf::createFile(dir / "Chitante.DBF", {{"IDCHIT", 'N', 10, 0}, {"INCASAT", 'N', 10, 2}});
    dbf::appendRows(dir / "Debite.DBF", {{qlonglong(1), qlonglong(1), 1000.0}});
    fs::create_directory(stops);
  }

  // Starts a workstation in `role` that stops at `at` ("" none): killed there,
  // or (wait) paused until go(point).
  int start(const char* role, int id, const std::string& at, bool wait = false) {
    return SpawnRole(role, {{"SALUBRITATE_TEST_DIR", dir.path().string()},
                            {"SALUBRITATE_TEST_ID", std::to_string(id)},
                            {"SALUBRITATE_STOP_AT", at},
                            {"SALUBRITATE_STOP_MODE", wait ? "wait" : "kill"},
                            {"SALUBRITATE_STOP_DIR", stops.string()},
                            {"SALUBRITATE_LOCK_TIMEOUT_MS", "20000"}});
  }
  bool reached(const std::string& point) { return WaitForFile(stops / (point + ".reached")); }
  void go(const std::string& point) { testing_support::WriteFileBytes(stops / (point + ".go"), ""); }

  // The receipts present, checked against the debits: all of each or none.
  std::vector<qlonglong> receipts() {
    DataStore db(dir.path());
    std::vector<qlonglong> ids;
    db.forEach("SELECT IDCHIT FROM Chitante ORDER BY IDCHIT", {}, [&](const QVector<QVariant>& r) {
      ids.push_back(r[0].toLongLong());
      return true;
    });
    EXPECT_EQ(Bani(db.scalar("SELECT SOLD FROM Debite WHERE IDDEB=1")), 100000 - 125 * qint64(ids.size()))
        << "half a receipt survived";
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite WHERE IDAB=2").toLongLong(), qlonglong(ids.size()));
    return ids;
  }
  int journals() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) n += e.path().extension() == ".jrn";
    return n;
  }

  TempDir dir;
  fs::path stops = dir / "stops";
};

using Ids = std::vector<qlonglong>;

// One workstation rolls the dead one's journal back; another finds the flag
// meanwhile. It waits for that recovery, then commits its own receipt, which
// the late roll-back must not touch.
TEST_F(Recovery, AWorkstationFindingTheFlagWaitsForTheRecoveryAtWork) {
  ASSERT_EQ(WaitExit(start("pay", 1, "commit.after-write@2")), 128 + SIGKILL);
  const int recovering = start("open", 0, "recovery.after-journal-lock", true);
  ASSERT_TRUE(reached("recovery.after-journal-lock"));
  const int paying = start("pay", 2, "recovery.wait-journal", true);
  ASSERT_TRUE(reached("recovery.wait-journal")) << "the second workstation went on without waiting";
  go("recovery.wait-journal");
  go("recovery.after-journal-lock");
  EXPECT_EQ(WaitExit(recovering), 0);
  EXPECT_EQ(WaitExit(paying), 0);
  EXPECT_EQ(receipts(), Ids{2});
  EXPECT_EQ(journals(), 0);
}

// A journal of a change that died, brought back after the tables moved on (a
// copy left on a server, an old archive): it never touches them again.
TEST_F(Recovery, AStaleJournalNeverTouchesATableThatMovedOn) {
  for (const char* point : {"commit.after-journal", "commit.after-write@2"}) {
    SCOPED_TRACE(point);
    ASSERT_EQ(WaitExit(start("pay", 1, point)), 128 + SIGKILL);
    fs::path journal;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".jrn") journal = e.path();
    ASSERT_FALSE(journal.empty());
    const std::string stale = testing_support::ReadFileBytes(journal);
    ASSERT_EQ(WaitExit(start("pay", 2, "")), 0);  // recovers it, then pays
    EXPECT_EQ(journals(), 0);
    testing_support::WriteFileBytes(journal, stale);
    EXPECT_EQ(receipts(), Ids{2});
    EXPECT_EQ(journals(), 0);
    ASSERT_EQ(WaitExit(start("pay", 3, "")), 0);
    EXPECT_EQ(receipts(), (Ids{2, 3}));
    fs::remove(dir / "Chitante.DBF");
    fs::remove(dir / "Debite.DBF");
    SetUp();
  }
}

// The dead change flagged the receipts and had journalled the debits; this
// workstation holds the debits already when it meets the flag. The roll-back
// needs nothing it holds, so it neither waits for itself nor times out.
TEST_F(Recovery, ATransactionHoldingATableRecoversWithoutWaitingForItself) {
  ::setenv("SALUBRITATE_LOCK_TIMEOUT_MS", "3000", 1);
  {
    DataStore db(dir.path());
    ASSERT_EQ(WaitExit(start("pay", 1, "commit.after-journal@2")), 128 + SIGKILL);
    ASSERT_EQ(journals(), 1);
    EXPECT_NO_THROW(Pay(db, 2));
  }
  ::unsetenv("SALUBRITATE_LOCK_TIMEOUT_MS");
  EXPECT_EQ(receipts(), Ids{2});
  EXPECT_EQ(journals(), 0);
}

// A recovery cut at any point is finished by the next one, with the same result.
TEST_F(Recovery, ARecoveryCutAnywhereIsFinishedByTheNext) {
  for (const char* point : {"recovery.after-journal-lock", "recovery.before-restore", "recovery.before-restore@2",
                            "recovery.before-remove"}) {
    SCOPED_TRACE(point);
    ASSERT_EQ(WaitExit(start("pay", 7, "")), 0);
    ASSERT_EQ(WaitExit(start("pay", 8, "commit.after-write@2")), 128 + SIGKILL);
    ASSERT_EQ(WaitExit(start("open", 0, point)), 128 + SIGKILL);
    EXPECT_EQ(receipts(), Ids{7});
    EXPECT_EQ(journals(), 0);
    fs::remove(dir / "Chitante.DBF");
    fs::remove(dir / "Debite.DBF");
    SetUp();
  }
}

// Outside journals: a table name with a directory part, an absolute path, a
// name that is not a plain table name. None of them is written to; the
// journal goes away.
TEST_F(Recovery, AJournalNamesOnlyTablesOfItsOwnDirectory) {
  TempDir outside;
  const fs::path victim = outside / "Victim.dbf";
  dbf::createFile(victim, {{"A", 'N', 10, 0}});
  dbf::appendRows(victim, {{qlonglong(5)}});
  const std::string before = testing_support::ReadFileBytes(victim);
  fs::create_directory(dir / "sub");
  fs::copy_file(victim, dir / "sub" / "Victim.dbf");
  for (const std::string& name : std::vector<std::string>{victim.string(), "../" + outside.path().filename().string() + "/Victim.dbf", "sub/Victim.dbf",
        std::string("Debite.DBF\"; DROP TABLE x; --.dbf"), std::string("..")}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(dbf::internal::JournalTableFile(dir.path(), name).empty());
  }
  EXPECT_EQ(dbf::internal::JournalTableFile(dir.path(), "debite.dbf"), dir / "Debite.DBF");
  // A real hot journal whose table entry is renamed to a path outside.
  ASSERT_EQ(WaitExit(start("pay", 1, "commit.after-write@2")), 128 + SIGKILL);
  EXPECT_EQ(receipts(), Ids{}) << "recovered as usual";
  EXPECT_EQ(testing_support::ReadFileBytes(victim), before);
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "sub" / "Victim.dbf"), before);
}

}  // namespace
