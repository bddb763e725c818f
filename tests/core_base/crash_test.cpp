// A writer killed at random points (kill -9) must leave tables that open with
// every row written before, and an atomic operation all there or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "dbf.h"
#include "sqlengine.h"
#include "testsupport.h"

using namespace core;
using testing_support::TempDir;

namespace {

std::mt19937& rng() {
  static std::mt19937 gen(12345);
  return gen;
}

// Runs `work` in a child that reports progress numbers through a pipe, kills it
// after a random delay and returns the last number it reported (-1 for none).
template <typename Work>
int runAndKill(Work work, int maxDelayUs) {
  int fds[2];
  if (pipe(fds) != 0) return -2;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    try {
      work([&](int n) { (void)!write(fds[1], &n, sizeof n); });
    } catch (const std::exception& e) {
      fprintf(stderr, "child: %s\n", e.what());
    }
    _exit(0);
  }
  close(fds[1]);
  std::uniform_int_distribution<int> delay(0, maxDelayUs);
  usleep(static_cast<useconds_t>(delay(rng())));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  int last = -1, n;
  while (read(fds[0], &n, sizeof n) == sizeof n) last = n;
  close(fds[0]);
  return last;
}

}  // namespace

TEST(Crash, AnAtomicOperationCutAnywhereIsAllThereOrNotAtAll) {
  TempDir dir;
  dbf::createFile(dir / "Debite.DBF", {{"IDDEB", 'N', 10, 0}, {"IDAB", 'N', 10, 0}, {"SOLD", 'N', 10, 2}});
  dbf::createFile(dir / "Chitante.DBF", {{"IDCHIT", 'N', 10, 0}, {"INCASAT", 'N', 10, 2}});
  dbf::appendRows(dir / "Debite.DBF", {{qlonglong(1), qlonglong(1), 1000.0}});
  int committed = 0;  // operations known to be done
  // At least 40 cuts, and more on a slow or busy machine until some
  // operations got through between them.
  for (int round = 0; round < 40 || (committed < 20 && round < 300); ++round) {
    const int start = committed;
    const int last = runAndKill(
        [&](auto report) {
          DataStore db(dir.path());
          for (int i = start;; ++i) {
            DataStore::Transaction tx(db, {"Debite", "Chitante"});
            // A receipt: the debit goes down by what the receipt brings in.
            db.exec("INSERT INTO Chitante (IDCHIT, INCASAT) VALUES (?, ?)", {i + 1, 1.25});
            db.exec("UPDATE Debite SET SOLD=SOLD-? WHERE IDDEB=1", {1.25});
            db.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, ?, ?)", {1000 + i, 2, 0.0});
            tx.commit();
            report(i + 1);
          }
        },
        30000);
    DataStore db(dir.path());  // a new start: recovers whatever was cut
    const qlonglong receipts = db.scalar("SELECT COUNT(*) FROM Chitante").toLongLong();
    const qint64 sold = Bani(db.scalar("SELECT SOLD FROM Debite WHERE IDDEB=1"));
    const qlonglong extra = db.scalar("SELECT COUNT(*) FROM Debite WHERE IDAB=2").toLongLong();
    ASSERT_GE(receipts, std::max(last, start)) << "round " << round << ": a committed operation is missing";
    ASSERT_LE(receipts, std::max(last, start) + 1) << "round " << round;
    ASSERT_EQ(sold, 100000 - 125 * receipts) << "round " << round << ": half an operation survived";
    ASSERT_EQ(extra, receipts) << "round " << round;
    committed = static_cast<int>(receipts);
  }
  EXPECT_GT(committed, 0) << "the writer should have been cut after some operations";
}

TEST(Crash, AppendsPackingAndAddedFieldsCutAnywhereKeepEveryRow) {
  TempDir dir;
  const auto file = dir / "Log.DBF";
  dbf::createFile(file, {{"IDLOG", 'N', 10, 0}, {"ACTIUNE", 'C', 120, 0}});
  std::vector<std::vector<QVariant>> batch;
  for (int i = 0; i < 500; ++i) batch.push_back({qlonglong(i), QString("actiune %1").arg(i)});
  dbf::appendRows(file, batch);
  size_t rows = 500;
  size_t fields = 2;
  for (int round = 0; round < 30; ++round) {
    const int kind = round % 3;
    const int last = runAndKill(
        [&](auto report) {
          for (int i = 0;; ++i) {
            if (kind == 0) {
              auto rowsNow = batch;  // padded to the fields added by earlier rounds
              const size_t width = dbf::readFields(file).size();
              for (auto& r : rowsNow) r.resize(width);
              dbf::appendRows(file, rowsNow);
            } else if (kind == 1) {
              dbf::pack(file);
            } else {
              dbf::addFields(file, {{"F" + std::to_string(round) + "_" + std::to_string(i), 'C', 3, 0}});
            }
            report(i + 1);
          }
        },
        20000);
    const dbf::Rows now = dbf::readAll(file);
    if (kind == 0) {
      ASSERT_GE(now.rows.size(), rows + 500 * size_t(std::max(last, 0))) << round;
      ASSERT_EQ(now.rows.size() % 500, 0u) << "round " << round << ": an append survived in part";
    } else {
      ASSERT_EQ(now.rows.size(), rows) << round;
    }
    if (kind == 2) ASSERT_GE(now.fields.size(), fields + size_t(std::max(last, 0))) << round;
    ASSERT_EQ(now.rows.back()[0].toLongLong(), 499) << round;
    // The next start clears what a cut rewrite left.
    { DataStore cleanup(dir.path()); }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      ASSERT_EQ(e.path().filename().string().rfind(".Log.DBF.new", 0), std::string::npos) << round;
    rows = now.rows.size();
    fields = now.fields.size();
    if (rows > 20000) {
      dbf::pack(file);
    }
  }
}
