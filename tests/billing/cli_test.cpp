// The billing subcommands of salubritate-cli.
#include <gtest/gtest.h>

#include <QTextStream>

#include "billing_fixture.h"
#include "cli_billing.h"

namespace billing_test {
namespace {

class CliTest : public BillingTest {};

TEST_F(CliTest, MonthlyDebitsPrintsHowManyItWrote) {
  // Today is 10 July from the fixture, so May, June and July are owed. July counts although its
  // due day, the 15th, is still ahead.
  AddSubscriber({1, 1, Day(2024, 5, 1), 0, 0});
  LineRow l;
  l.dataStart = Day(2024, 5, 1);
  AddLine(l);
  QString out, err;
  QTextStream o(&out), e(&err);
  EXPECT_EQ(billing::CliMonthlyDebits(o, e), 0);
  EXPECT_EQ(out, "debite adaugate: 3\nlinii: 1\n");
  // Emptied so that the next comparison sees the second run alone, which finds no line left to
  // debit.
  out.clear();
  EXPECT_EQ(billing::CliMonthlyDebits(o, e), 0);
  EXPECT_EQ(out, "debite adaugate: 0\nlinii: 0\n");
  EXPECT_TRUE(err.isEmpty());
}

TEST_F(CliTest, BalancePrintsTheFourFigures) {
  AddDebit(1, 7, Day(2024, 5, 1), -30, -30, -1, -1);
  // Penalties count from 9 July to today, 10 July, both days included, which gives the two
  // periods. The credit of 30 lowers the debit and is not shown as an advance.
  AddDebit(2, 7, Day(2024, 7, 1), 100.5, 100.5, 1, 1, 1, "zi", Day(2024, 7, 9));
  QString out, err;
  QTextStream o(&out), e(&err);
  EXPECT_EQ(billing::CliBalance(7, o, e), 0);
  // 70.50 unpaid, 2 periods of 1%: 1.41 -> 1.
  EXPECT_EQ(out, "debit=70.5\npenalitati=1\navans=0\ntotal=71.5\n");
  out.clear();
  // A subscriber without debits is not an error: the figures are zero and the exit code is still
  // 0.
  EXPECT_EQ(billing::CliBalance(8, o, e), 0);
  EXPECT_EQ(out, "debit=0\npenalitati=0\navans=0\ntotal=0\n");
}

TEST_F(CliTest, AnEngineErrorIsReportedWithItsText) {
  // Closed first, so that the command has to open the emptied directory instead of using the
  // connection that already has its tables.
  core::CloseStore();
  std::filesystem::remove_all(core::Env().dataDir);
  std::filesystem::create_directories(core::Env().dataDir);  // no tables at all
  QString out, err;
  QTextStream o(&out), e(&err);
  EXPECT_EQ(billing::CliBalance(1, o, e), 1);
  EXPECT_FALSE(err.isEmpty());
  EXPECT_TRUE(out.isEmpty());
}

}  // namespace
}  // namespace billing_test
