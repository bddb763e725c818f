// Several workstations on one data directory at once: each takes identifiers
// from the shared counter, appends rows and updates a shared row inside one
// atomic operation. No row may be lost, no number handed out twice.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datastore.h"
#include "sqlengine.h"
#include "store_fixture.h"
#include "tables.h"

namespace {

using store_test::StoreTest;

class Workstations : public StoreTest {};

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
