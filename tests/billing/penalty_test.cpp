// Penalties and the four balance figures.
#include <gtest/gtest.h>

#include "billing_fixture.h"
#include "penalty.h"

namespace billing_test {
namespace {

using billing::Balance;
using billing::ComputePenalty;
using billing::OpenDebit;
using billing::WalkBalance;

// Money goes in as bani and the percentage as hundredths of a percent, while the expected penalty
// is in whole lei. With 10000 and 100, that is 100 lei at 1%, each period adds 1 leu. A due of 0
// means there is no due day.
struct PenaltyCase {
  const char* what;
  const char* kind;
  const char* cap;
  int asOf;
  qint64 amountBani;
  qint64 percentHundredths;
  int due;
  qint64 lei;
};

class PenaltyTable : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(PenaltyTable, GivesWholeLei) {
  const PenaltyCase& c = GetParam();
  EXPECT_EQ(ComputePenalty(c.kind, c.cap, c.asOf, c.amountBani, c.percentHundredths, c.due), c.lei) << c.what;
}

// Day numbers step by one per day, so kMar1 + 31 is 1 April. A due day on the first of a month
// puts the "luna" steps below on 1 April, 1 May and 1 June.
const int kMar1 = Day(2024, 3, 1);

// Once the due day has passed, daily periods count both ends: 1 to 11 March gives 11, and 50 lei
// at 1% makes 5.5, rounded to 6. On 10 June 102 periods make 51 lei, which the X cap cuts to 50.
// The cap comes before the rounding, so 50.50 still ends as 51.
INSTANTIATE_TEST_SUITE_P(
    Examples, PenaltyTable,
    ::testing::Values(
        // The worked examples.
        PenaltyCase{"luna, 75 days: 3 periods", "luna", "-", Day(2024, 5, 15), 10000, 100, kMar1, 3},
        PenaltyCase{"zi, 11 periods, 5.5 -> 6", "zi", "-", Day(2024, 3, 11), 5000, 100, kMar1, 6},
        PenaltyCase{"zi, 71 periods, 35.5 -> 36", "zi", "-", Day(2024, 5, 10), 5000, 100, kMar1, 36},
        PenaltyCase{"capped at the amount", "zi", "X", Day(2024, 6, 10), 5000, 100, kMar1, 50},
        PenaltyCase{"not capped without X", "zi", "-", Day(2024, 6, 10), 5000, 100, kMar1, 51},
        PenaltyCase{"due day itself", "luna", "-", kMar1, 5000, 200, kMar1, 0},
        PenaltyCase{"as of before due", "zi", "-", kMar1 - 5, 5000, 200, kMar1, 0},
        // Month spans: 1 through day 30, 2 from day 31, 3 from 61, 4 from 92.
        PenaltyCase{"day 1 after due", "luna", "-", kMar1 + 1, 10000, 100, kMar1, 1},
        PenaltyCase{"day 30", "luna", "-", kMar1 + 30, 10000, 100, kMar1, 1},
        PenaltyCase{"day 31", "luna", "-", kMar1 + 31, 10000, 100, kMar1, 2},
        PenaltyCase{"day 60", "luna", "-", kMar1 + 60, 10000, 100, kMar1, 2},
        PenaltyCase{"day 61", "luna", "-", kMar1 + 61, 10000, 100, kMar1, 3},
        PenaltyCase{"day 91", "luna", "-", kMar1 + 91, 10000, 100, kMar1, 3},
        PenaltyCase{"day 92", "luna", "-", kMar1 + 92, 10000, 100, kMar1, 4},
        // Kinds other than "luna" count days; the first day after counts 2.
        PenaltyCase{"empty kind counts days", "", "-", kMar1 + 1, 10000, 100, kMar1, 2},
        PenaltyCase{"no percentage", "", "", Day(2030, 1, 1), 10000, 0, kMar1, 0},
        PenaltyCase{"nothing owed", "zi", "-", Day(2024, 5, 1), 0, 100, kMar1, 0},
        PenaltyCase{"no due day: always current", "zi", "-", Day(2024, 5, 1), 10000, 100, 0, 0},
        // Exact arithmetic: 1.4 -> 1, 0.5 rounds up, bani kept until the end.
        PenaltyCase{"1.4 -> 1", "zi", "-", kMar1 + 1, 7000, 100, kMar1, 1},
        PenaltyCase{"0.5 -> 1", "zi", "-", kMar1 + 1, 2500, 100, kMar1, 1},
        PenaltyCase{"0.4998 -> 0", "zi", "-", kMar1 + 1, 2499, 100, kMar1, 0},
        PenaltyCase{"cap at 50.50 then rounded to 51", "zi", "X", kMar1 + 200, 5050, 100, kMar1, 51},
        PenaltyCase{"fraction of a percent", "luna", "-", kMar1 + 1, 100000, 150, kMar1, 15}));

// The expected figures are texts, so a case fixes the formatting too. The order of the debits is
// part of the input.
struct BalanceCase {
  const char* what;
  QVector<OpenDebit> debits;
  const char* debit;
  const char* penalitati;
  const char* avans;
  const char* total;
};

class BalanceTable : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(BalanceTable, ShowsTheFourFigures) {
  const BalanceCase& c = GetParam();
  const Balance b = WalkBalance(c.debits, Day(2024, 7, 10));
  EXPECT_EQ(b.debitText(), c.debit) << c.what;
  EXPECT_EQ(b.penaltyText(), c.penalitati) << c.what;
  EXPECT_EQ(b.advanceText(), c.avans) << c.what;
  EXPECT_EQ(b.totalText(), c.total) << c.what;
}

// The defaults give a debit that draws no penalty. The penalty day comes second here but last in
// OpenDebit, so keep the two orders apart when adding a field.
OpenDebit Owed(qint64 bani, int penalData = 0, qint64 pct = 0, const char* kind = "zi", const char* cap = "-") {
  return OpenDebit{bani, pct, kind, cap, penalData};
}
// Takes a positive amount and stores it negated; the sign is what makes it an advance.
OpenDebit Advance(qint64 bani) { return OpenDebit{-bani, 0, "-", "", 0}; }

const int kYesterday = Day(2024, 7, 9);
const int kToday = Day(2024, 7, 10);

// With 30 lei paid ahead of a 100 lei debit, 70 remain; two daily periods at 1% make 1.4, rounded
// to 1, so the total is 71. In the other order the penalty is taken on the full 100, and 100 + 2 -
// 30 gives 72. Each debit is rounded by itself: two penalties of 1.4 add up to 2, not 3.
INSTANTIATE_TEST_SUITE_P(
    Walks, BalanceTable,
    ::testing::Values(
        BalanceCase{"no open debits", {}, "0", "0", "0", "0"},
        BalanceCase{"only an advance", {Advance(5000)}, "0", "0", "50", "-50"},
        BalanceCase{"advance covers part of a later debit",
                    {Advance(3000), Owed(10000, kYesterday, 100)}, "70", "1", "0", "71"},
        BalanceCase{"advance after the debit covers nothing before it",
                    {Owed(10000, kYesterday, 100), Advance(3000)}, "100", "2", "30", "72"},
        BalanceCase{"advance wholly covers the debit", {Advance(3000), Owed(2000, kYesterday, 100)}, "0", "0", "10",
                    "-10"},
        BalanceCase{"due today draws no penalty yet", {Owed(10000, kToday, 100)}, "100", "0", "0", "100"},
        BalanceCase{"no penalty terms", {Owed(10000, kYesterday - 300, 0, "")}, "100", "0", "0", "100"},
        BalanceCase{"bani shown shortest", {Owed(7050), Owed(1225)}, "82.75", "0", "0", "82.75"},
        BalanceCase{"half a leu", {Owed(7050)}, "70.5", "0", "0", "70.5"},
        BalanceCase{"penalties of several debits add up in whole lei",
                    {Owed(7000, kYesterday, 100), Owed(7000, kYesterday, 100)}, "140", "2", "0", "142"}));

// Trailing zeros go, and the point with them when no bani are left. The sign must survive a zero
// whole part, as in -0.25, and the large amount does not fit in 32 bits.
TEST(MoneyText, IsTheShortestDecimal) {
  EXPECT_EQ(billing::MoneyText(0), "0");
  EXPECT_EQ(billing::MoneyText(12345678901), "123456789.01");
  EXPECT_EQ(billing::MoneyText(-25), "-0.25");
  EXPECT_EQ(billing::MoneyText(-5000), "-50");
  EXPECT_EQ(billing::MoneyText(1010), "10.1");
}

class SubscriberBalanceTest : public BillingTest {};

TEST_F(SubscriberBalanceTest, WalksOpenDebitsByDateThenIdentifier) {
  // Stored out of order: the advance (IDDEB 3) is dated first and must cover
  // the debit of 20 lei; the settled debit is skipped.
  AddDebit(5, 1, Day(2024, 6, 15), 100, 100, 1, 1, 1, "zi", Day(2024, 7, 9));
  // Shares its date with debit 4, so only the lower identifier puts it first.
  AddDebit(3, 1, Day(2024, 5, 1), -20, -20, -1, -1, 0, "-", 0);
  // Left uncovered, this debit would add its 20 lei and the penalties running since 1 June to the
  // figures below.
  AddDebit(4, 1, Day(2024, 5, 1), 20, 20, 1, 1, 1, "zi", Day(2024, 6, 1));
  AddDebit(6, 1, Day(2024, 4, 1), 30, 0, 1, 1, 1, "zi", Day(2024, 4, 1));
  AddDebit(7, 2, Day(2024, 4, 1), 30, 30);  // another subscriber
  // Only debit 5 is left to pay: 100 lei at 1% for the two periods of 9 and 10 July gives the 2
  // lei.
  const Balance b = billing::SubscriberBalance(1);
  EXPECT_EQ(b.debitText(), "100");
  EXPECT_EQ(b.penaltyText(), "2");
  EXPECT_EQ(b.advanceText(), "0");
  EXPECT_EQ(b.totalText(), "102");
}

}  // namespace
}  // namespace billing_test
