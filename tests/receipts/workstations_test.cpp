// Two workstations issuing documents against one data directory at once.
#include <sys/wait.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QSet>

#include "receipts.h"
#include "receipts_fixture.h"

namespace receipts_test {
namespace {

class Workstations : public StoreTest {};

TEST_F(Workstations, ReceiptNumbersAreDistinctAndEveryBalanceMatchesItsLines) {
  StartCounters(1000);
  constexpr int kSubscribers = 4, kProcs = 2, kReceipts = 25;
  for (int s = 1; s <= kSubscribers; ++s) {
    AddSubscriber(s, QStringLiteral("ABONAT %1").arg(s));
    for (int m = 0; m < 12; ++m)
      AddDebit(s * 20 + m, s, Today() - 360 + m * 30, 12.5, 12.5, Today() - 330 + m * 30, 2);
  }
  core::CloseStore();  // each process opens its own
  unsetenv("SALUBRITATE_LOCK_TIMEOUT_MS");

  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        core::OpenStore();
        QRandomGenerator rng(p + 1);
        for (int i = 0; i < kReceipts; ++i) {
          receipts::ReceiptForm f;
          f.date = kToday;
          f.amountBani = rng.bounded(100, 4000);
          f.payer = QStringLiteral("P%1").arg(p);
          receipts::IssueReceipt(rng.bounded(1, kSubscribers + 1), f);
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "workstation %d: %s\n", p, e.what());
        rc = 1;
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  core::OpenStore();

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

}  // namespace
}  // namespace receipts_test
