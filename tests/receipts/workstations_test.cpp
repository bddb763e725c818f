// Two workstations issuing documents against one data directory at once.
#include <sys/wait.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QSet>

#include <functional>
#include <vector>

#include "dbf.h"
#include "receipts.h"
#include "receipts_fixture.h"
#include "settings.h"
#include "tables.h"

namespace receipts_test {
namespace {

class Workstations : public StoreTest {};

// Runs `work` in `count` processes at once (each opens its own store) and
// returns their wait statuses.
std::vector<int> RunWorkstations(int count, const std::function<int(int)>& work) {
  core::CloseStore();
  unsetenv("SALUBRITATE_LOCK_TIMEOUT_MS");
  std::vector<pid_t> pids;
  for (int p = 0; p < count; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      int rc = 1;
      try {
        core::OpenStore();
        rc = work(p);
      } catch (const std::exception& e) {
        fprintf(stderr, "workstation %d: %s\n", p, e.what());
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    statuses.push_back(status);
  }
  core::OpenStore();
  return statuses;
}

TEST_F(Workstations, ReceiptNumbersAreDistinctAndEveryBalanceMatchesItsLines) {
  StartCounters(1000);
  constexpr int kSubscribers = 4, kProcs = 2, kReceipts = 25;
  for (int s = 1; s <= kSubscribers; ++s) {
    AddSubscriber(s, QStringLiteral("ABONAT %1").arg(s));
    for (int m = 0; m < 12; ++m)
      AddDebit(s * 20 + m, s, Today() - 360 + m * 30, 12.5, 12.5, Today() - 330 + m * 30, 2);
  }
  const std::vector<int> statuses = RunWorkstations(kProcs, [&](int p) {
    QRandomGenerator rng(p + 1);
    for (int i = 0; i < kReceipts; ++i) {
      receipts::ReceiptForm f;
      f.date = kToday;
      f.amountBani = rng.bounded(100, 4000);
      f.payer = QStringLiteral("P%1").arg(p);
      receipts::IssueReceipt(rng.bounded(1, kSubscribers + 1), f);
    }
    return 0;
  });
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(Count("SELECT COUNT(*) FROM Chitante"), kProcs * kReceipts);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT DOCNR) FROM Chitante"), kProcs * kReceipts) << "receipt numbers";
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT IDCHIT) FROM Chitante"), kProcs * kReceipts);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT IDDCHIT) FROM DetChit"), Count("SELECT COUNT(*) FROM DetChit"));
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT IDDEB) FROM Debite"), Count("SELECT COUNT(*) FROM Debite"));

  // Every document's lines add up to its amount.
  store().forEach("SELECT c.IDCHIT, c.INCASAT, (SELECT SUM(RESTANTA + PENAL + CURENT) FROM DetChit d "
                  "WHERE d.IDCHIT = c.IDCHIT) FROM Chitante c",
                  {}, [&](const QVector<QVariant>& r) {
                    EXPECT_EQ(core::Bani(r[1]), core::Bani(r[2])) << r[0].toLongLong();
                    return true;
                  });
  // Every debit's balance follows from the lines that paid it: an owed debit
  // is RATA less what the lines gave it; an advance is what its lines moved.
  store().forEach("SELECT b.IDDEB, b.RATA, b.SOLD, (SELECT SUM(RESTANTA + CURENT) FROM DetChit d "
                  "WHERE d.IDDEB = b.IDDEB) FROM Debite b",
                  {}, [&](const QVector<QVariant>& r) {
                    const qint64 rata = core::Bani(r[1]), sold = core::Bani(r[2]), lines = core::Bani(r[3]);
                    if (rata > 0)
                      EXPECT_EQ(rata - sold, lines) << r[0].toLongLong();
                    else
                      EXPECT_EQ(-sold, lines) << r[0].toLongLong();
                    EXPECT_TRUE(rata > 0 ? sold >= 0 : sold <= 0);
                    return true;
                  });
  // At most one open advance per subscriber: each document empties the old ones.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT IDAB FROM Debite WHERE SOLD < 0 GROUP BY IDAB HAVING COUNT(*) > 1)"),
            0);
}

// One workstation's issues all fail after taking their number (its amounts
// do not fit this data directory's INCASAT, made too narrow here), while the
// other's succeed: each failed number goes back, so the series has no gap.
TEST_F(Workstations, OneFailingWhileTheOtherIssuesKeepsTheSeriesWithoutAGap) {
  StartCounters(1000);
  AddSubscriber(1, QStringLiteral("ABONAT 1"));
  AddSubscriber(2, QStringLiteral("ABONAT 2"));
  core::CloseStore();
  std::vector<dbf::Field> layout = core::TableLayout(QStringLiteral("Chitante"));
  for (dbf::Field& f : layout)
    if (f.name == "INCASAT") f.length = 6;  // up to 999.99 lei
  const fs::path file = dbf::findNoCase(core::Env().dataDir, "Chitante.dbf");
  fs::remove(file);
  dbf::createFile(file, layout);

  constexpr int kReceipts = 15;
  const std::vector<int> statuses = RunWorkstations(2, [&](int p) {
    int failed = 0;
    for (int i = 0; i < kReceipts; ++i) {
      receipts::ReceiptForm f;
      f.date = kToday;
      f.amountBani = p == 0 ? 150000 : 1000;
      try {
        receipts::IssueReceipt(p + 1, f);
      } catch (const core::SqlError&) {
        ++failed;
      }
    }
    return failed == (p == 0 ? kReceipts : 0) ? 0 : 1;
  });
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  QSet<qlonglong> numbers;
  store().forEach("SELECT DOCNR FROM Chitante", {}, [&](const QVector<QVariant>& r) {
    numbers.insert(r[0].toLongLong());
    return true;
  });
  QSet<qlonglong> series;
  for (int i = 0; i < kReceipts; ++i) series.insert(1000 + i);
  EXPECT_EQ(numbers, series);
  EXPECT_EQ(core::PeekNextId("CHITNR"), QString::number(1000 + kReceipts));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Log WHERE ACTIUNE LIKE 'Numar nefolosit%'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDAB = 1"), 0) << "the failed issues left nothing";
}

}  // namespace
}  // namespace receipts_test
