// Counters of the data settings file: taking, peeking and setting numbers, and
// several workstations taking the same counter at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

#include "datastore.h"
#include "settings.h"
#include "sqlengine.h"
#include "store_fixture.h"
#include "store_ini.h"

namespace {

using namespace core;
using store_test::StoreTest;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

class Counters : public StoreTest {};

TEST_F(Counters, TakeReturnsTheStoredNumberAndStoresTheNext) {
  const struct {
    const char* stored;  // nullptr: key absent
    const char* taken;
    const char* after;
  } cases[] = {
      {nullptr, "1", "2"}, {"", "1", "2"},       {"0", "1", "2"},        {"abc", "1", "2"},
      {"126", "126", "127"}, {"9999999999", "9999999999", "10000000000"}, {"-3", "1", "2"},
  };
  for (const auto& c : cases) {
    fs::remove(data("Tomvera.set"));
    if (c.stored) WriteDataSetting("INDEX", "IDLOG", c.stored);
    EXPECT_EQ(PeekNextId("IDLOG"), c.taken) << (c.stored ? c.stored : "absent");
    EXPECT_EQ(TakeNextId("idlog"), c.taken) << (c.stored ? c.stored : "absent");
    EXPECT_EQ(ReadDataSetting("INDEX", "IDLOG"), c.after);
  }
}

TEST_F(Counters, PeekDoesNotChangeTheFile) {
  WriteFileBytes(data("Tomvera.set"), "[INDEX]\r\nIDAB=5\r\n");
  EXPECT_EQ(PeekNextId("IDAB"), "5");
  EXPECT_EQ(PeekNextId("IDCON"), "1");
  EXPECT_EQ(ReadFileBytes(data("Tomvera.set")), "[INDEX]\r\nIDAB=5\r\n");
}

TEST_F(Counters, SetStoresNumbersAndTextsAsGiven) {
  SetNextId("CHITNR", 120);
  EXPECT_EQ(ReadDataSetting("INDEX", "CHITNR"), "120");
  SetNextId("VERSIUNE", 44LL);
  EXPECT_EQ(ReadDataSetting("INDEX", "VERSIUNE"), "44");
  SetNextId("NCNR", QStringLiteral("0042"));
  EXPECT_EQ(ReadDataSetting("INDEX", "NCNR"), "0042");
  EXPECT_EQ(TakeNextId("NCNR"), "42");
  SetNextId("Instiintare de plata", 7.0);
  EXPECT_EQ(TakeNextId("Instiintare de plata"), "7");
  EXPECT_EQ(ReadDataSetting("INDEX", "Instiintare de plata"), "8");
}

TEST_F(Counters, TakingANumberKeepsEveryOtherKey) {
  const std::string before = "; shared by the office\r\n[CONST]\r\nUNITATE=PRIMARIA\r\n[INDEX]\r\nIDAB=3\r\nIDCON=9\r\n";
  WriteFileBytes(data("Tomvera.set"), before);
  EXPECT_EQ(TakeNextId("IDAB"), "3");
  EXPECT_EQ(ReadFileBytes(data("Tomvera.set")),
            "; shared by the office\r\n[CONST]\r\nUNITATE=PRIMARIA\r\n[INDEX]\r\nIDAB=4\r\nIDCON=9\r\n");
}

// Workstations are processes here: each takes numbers from the same counters
// and writes a key of its own in between, while another process keeps
// reading the file. No number may be handed out twice or skipped, no key
// written by one may be lost by another, and no read may see a torn file.
TEST_F(Counters, ManyProcessesNeverShareOrLoseANumber) {
  constexpr int kTakers = 4;
  constexpr int kTakes = 750;
  WriteFileBytes(data("Tomvera.set"), "[CONST]\r\nUNITATE=PRIMARIA\r\n[INDEX]\r\nCHITNR=1\r\n");
  const fs::path stop = tmp / "stop";

  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    int status = 0;
    qint64 last = 0;
    int reads = 0;
    while (!fs::exists(stop) || reads == 0) {
      const std::string bytes = ReadFileBytes(data("Tomvera.set"));
      ++reads;
      const qint64 value = ParseSettingNumber(ini::Value(bytes, "INDEX", "CHITNR"));
      if (ini::Value(bytes, "CONST", "UNITATE") != "PRIMARIA" || value < last) status = 1;
      last = std::max(last, value);
    }
    ::_exit(status);
  }

  std::vector<pid_t> takers;
  for (int t = 0; t < kTakers; ++t) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::ofstream out(tmp / ("taken" + std::to_string(t)));
      const QString own = QStringLiteral("WS%1").arg(t);
      for (int i = 0; i < kTakes; ++i) {
        out << TakeNextId("CHITNR").toStdString() << '\n';
        if (i % 10 == 0) WriteDataSetting("CONST", own, QString::number(i));
        if (i % 3 == 0) TakeNextId("IDLOG");
      }
      out.close();
      ::_exit(out ? 0 : 1);
    }
    takers.push_back(pid);
  }
  for (pid_t pid : takers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  WriteFileBytes(stop, "");
  int readerStatus = 0;
  ASSERT_EQ(::waitpid(reader, &readerStatus, 0), reader);
  EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0) << "a read saw a torn file";

  std::set<long long> taken;
  size_t count = 0;
  for (int t = 0; t < kTakers; ++t) {
    std::ifstream in(tmp / ("taken" + std::to_string(t)));
    long long number = 0;
    while (in >> number) {
      taken.insert(number);
      ++count;
    }
  }
  ASSERT_EQ(count, size_t(kTakers * kTakes));
  EXPECT_EQ(taken.size(), count) << "a number was handed out twice";
  EXPECT_EQ(*taken.begin(), 1);
  EXPECT_EQ(*taken.rbegin(), kTakers * kTakes);
  EXPECT_EQ(PeekNextId("CHITNR").toLongLong(), kTakers * kTakes + 1);
  EXPECT_EQ(PeekNextId("IDLOG").toLongLong(), kTakers * ((kTakes + 2) / 3) + 1);
  for (int t = 0; t < kTakers; ++t)
    EXPECT_EQ(ReadDataSetting("CONST", QStringLiteral("WS%1").arg(t)), QString::number((kTakes - 1) / 10 * 10));
  EXPECT_EQ(ReadDataSetting("CONST", "UNITATE"), "PRIMARIA");
}

}  // namespace

namespace {

// A counter that cannot be read goes on from the numbers in use, never from 1:
// the largest identifier of its table, for the automatic receipts the largest
// number of the current series, for the notes the largest note number.
TEST_F(Counters, AnUnreadableCounterGoesOnFromTheNumbersInUse) {
  CreateMissingTables();
  DataStore& db = Store();
  for (int id : {3, 7, 5}) db.exec("INSERT INTO Chitante (IDCHIT, IDAB, DOCJUS, DOCSERIA, DOCNR) VALUES (?, 1, 'CHITANTA', 'AB', ?)", {id, 10 + id});
  db.exec("INSERT INTO Chitante (IDCHIT, IDAB, DOCJUS, DOCSERIA, DOCNR) VALUES (8, 1, 'CHITANTA', 'ZZ', 90)");
  db.exec("INSERT INTO Chitante (IDCHIT, IDAB, DOCJUS, DOCNR) VALUES (9, 1, 'BORDEROU SCADERE', 40)");
  WriteDataSetting("CONST", "CHITSERIA", "AB");
  const struct {
    const char* counter;
    const char* next;
  } counters[] = {{"IDCHIT", "10"}, {"CHITNR", "18"}, {"NCNR", "41"}, {"IDDCHIT", "1"}, {"IDURM", "1"}};
  for (const char* stored : {static_cast<const char*>(nullptr), "", "abc", "0", "-3"})
    for (const auto& c : counters) {
      SCOPED_TRACE(std::string(c.counter) + " = " + (stored ? stored : "absent"));
      fs::remove(data("Tomvera.set"));
      WriteDataSetting("CONST", "CHITSERIA", "AB");
      if (stored) WriteDataSetting("INDEX", c.counter, stored);
      EXPECT_EQ(PeekNextId(c.counter), c.next);
      EXPECT_EQ(TakeNextId(c.counter), c.next);
      EXPECT_EQ(ReadDataSetting("INDEX", c.counter), QString::number(QString(c.next).toLongLong() + 1));
    }
  // A readable counter is taken as it is, even below the table (the
  // administrator may start a new receipt book).
  WriteDataSetting("INDEX", "CHITNR", "2");
  EXPECT_EQ(TakeNextId("CHITNR"), "2");
}

}  // namespace
