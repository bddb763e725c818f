// A writer killed at random points (kill -9) must leave tables that open with
// every row written before, and an atomic operation all there or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>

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

namespace {

// A reader of our own, independent of the dBase module: the header's count,
// lengths and field descriptors, then the live records' text of each field.
struct PlainTable {
  bool flag = false;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  int column(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
};

PlainTable ReadPlain(const std::filesystem::path& file) {
  const std::string b = testing_support::ReadFileBytes(file);
  auto u = [&](size_t i) { return static_cast<unsigned char>(b.at(i)); };
  PlainTable t;
  t.flag = u(14) != 0;
  const uint32_t count = u(4) | u(5) << 8 | u(6) << 16 | uint32_t(u(7)) << 24;
  const uint32_t hlen = u(8) | u(9) << 8, reclen = u(10) | u(11) << 8;
  std::vector<std::pair<size_t, size_t>> at;
  size_t offset = 1;
  for (size_t d = 32; u(d) != 0x0D; d += 32) {
    t.names.emplace_back(b.c_str() + d);
    at.emplace_back(offset, u(d + 16));
    offset += u(d + 16);
  }
  EXPECT_EQ(offset, reclen);
  EXPECT_GE(b.size(), hlen + size_t(count) * reclen) << file;
  for (uint32_t r = 0; r < count; ++r) {
    const size_t base = hlen + size_t(r) * reclen;
    if (b.at(base) == '*') continue;
    std::vector<std::string> row;
    for (const auto& [off, len] : at) {
      std::string v = b.substr(base + off, len);
      v.erase(0, v.find_first_not_of(' '));
      v.erase(v.find_last_not_of(' ') + 1);
      row.push_back(v);
    }
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace

// Four workstations issue receipts on the same tables; one of them is killed
// at a random moment again and again (and started anew). Every receipt a
// workstation was told was committed is there, none twice, each whole; the
// tables are checked by a reader that shares no code with the store.
TEST(Crash, WorkstationsKilledAtRandomLoseNoCommittedReceipt) {
  TempDir dir;
  dbf::createFile(dir / "Debite.DBF", {{"IDDEB", 'N', 10, 0}, {"IDAB", 'N', 10, 0}, {"SOLD", 'N', 10, 2}});
  dbf::createFile(dir / "Chitante.DBF", {{"IDCHIT", 'N', 10, 0}, {"INCASAT", 'N', 10, 2}});
  dbf::appendRows(dir / "Debite.DBF", {{qlonglong(1), qlonglong(1), 100000.0}});
  struct Station {
    pid_t pid = -1;
    int fd = -1;
  };
  std::set<int> reported;
  auto drain = [&](Station& s) {
    int n;
    while (read(s.fd, &n, sizeof n) == sizeof n) reported.insert(n);
    close(s.fd);
  };
  int spawned = 0;
  auto spawn = [&]() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const int block = ++spawned;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      try {
        DataStore db(dir.path());
        for (int i = 0;; ++i) {
          const int id = block * 100000 + i;
          DataStore::Transaction tx(db, {"Debite", "Chitante"});
          db.exec("INSERT INTO Chitante (IDCHIT, INCASAT) VALUES (?, 1.25)", {id});
          db.exec("UPDATE Debite SET SOLD=SOLD-1.25 WHERE IDDEB=1");
          db.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, 2, 0)", {id});
          tx.commit();
          (void)!write(fds[1], &id, sizeof id);
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "station: %s\n", e.what());
      }
      _exit(1);
    }
    close(fds[1]);
    return Station{pid, fds[0]};
  };
  std::vector<Station> stations;
  for (int i = 0; i < 4; ++i) stations.push_back(spawn());
  std::uniform_int_distribution<int> delay(1000, 15000), which(0, 3);
  // At least 40 kills, more on a slow or busy machine until some receipts
  // got through between them.
  for (int kill_ = 0; kill_ < 40 || (reported.size() < 40 && kill_ < 300); ++kill_) {
    usleep(static_cast<useconds_t>(delay(rng())));
    Station& s = stations[static_cast<size_t>(which(rng()))];
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    drain(s);
    s = spawn();
  }
  for (Station& s : stations) {
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    drain(s);
  }
  { DataStore recover(dir.path()); }  // the next start rolls the cut ones back

  const PlainTable receipts = ReadPlain(dir / "Chitante.DBF");
  const PlainTable debits = ReadPlain(dir / "Debite.DBF");
  EXPECT_FALSE(receipts.flag);
  EXPECT_FALSE(debits.flag);
  std::set<int> present, lines;
  for (const auto& r : receipts.rows) EXPECT_TRUE(present.insert(std::stoi(r[0])).second) << "receipt " << r[0] << " twice";
  std::string sold;
  for (const auto& r : debits.rows) {
    if (r[0] == "1") sold = r[2];
    else EXPECT_TRUE(lines.insert(std::stoi(r[0])).second);
  }
  for (int id : reported) EXPECT_TRUE(present.count(id)) << "committed receipt " << id << " vanished";
  EXPECT_EQ(lines, present) << "a receipt without its debit, or the other way round";
  EXPECT_EQ(sold, dbf::formatDecimal(100000.0 - 1.25 * double(present.size()), 2)) << "half a receipt";
  EXPECT_GT(reported.size(), 0u) << "the stations should have got some receipts through";
  EXPECT_TRUE(std::none_of(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator(),
                           [](const auto& e) { return e.path().extension() == ".jrn"; }));
}
