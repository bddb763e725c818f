// The monthly debit run and the back debits of one line.
#include <gtest/gtest.h>

#include <QSet>

#include <stdexcept>

#include "billing_fixture.h"
#include "datastore.h"
#include "debits.h"
#include "settings.h"

namespace billing_test {
namespace {

using billing::AddLineDebits;
using billing::AddMonthlyDebits;

class MonthlyDebitsTest : public BillingTest {};

// One row of the table below, filled by position. The run is judged by the months it wrote and by
// the LUNAADD it left on the line.
struct MonthlyCase {
  const char* what;
  QDate today;
  Subscriber subscriber;
  LineRow line;
  QList<qint64> months;  // debited by the run
  qint64 lunaAdd;        // afterwards
};

class MonthlyTable : public BillingTest, public ::testing::WithParamInterface<MonthlyCase> {};

TEST_P(MonthlyTable, WritesTheMonthsOwed) {
  const MonthlyCase& c = GetParam();
  // Replaces the date set by the fixture; it has to come before the run, which decides from it
  // which months are owed.
  core::SetTodayForTests(c.today);
  AddSubscriber(c.subscriber);
  AddLine(c.line);
  const billing::MonthlyRun run = AddMonthlyDebits();
  EXPECT_EQ(DebitMonths(c.line.idserv), c.months) << c.what;
  EXPECT_EQ(LunaAdd(c.line.idserv), c.lunaAdd) << c.what;
  // The reported count must equal the rows really written, also when that is none.
  EXPECT_EQ(run.debits, c.months.size()) << c.what;
}

// Uses IDAB 1, which is also the default of LineRow, so a subscriber and a line made by these two
// helpers belong together.
Subscriber Sub(int dataIn, int dataOut = 0, int dataScut = 0) { return Subscriber{1, 2, dataIn, dataOut, dataScut}; }
// The parameters run from most to least often changed and not in the order of the fields: the due
// day comes last.
LineRow Line(int dataStart, qint64 lunaAdd, int perLuni = 1, int dataStop = 0, int ziuaImp = 15) {
  LineRow l;
  l.dataStart = dataStart;
  l.lunaAdd = lunaAdd;
  l.perLuni = perLuni;
  l.dataStop = dataStop;
  l.ziuaImp = ziuaImp;
  return l;
}

// Months advance from LUNAADD by PERLUNI up to the current month, whatever its due day: 202401
// with a step of 3 gives 202404 and 202407 in September, as 202410 is still ahead. A stop or exit
// date keeps months whose debit day is strictly before it, so a stop on 15 May drops May when the
// due day is 15 and a stop on 20 May keeps it. An exemption skips debit days up to and including
// its last day; while it reaches today or later, nothing is written and LUNAADD stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthlyTable,
    ::testing::Values(
        MonthlyCase{"line started in March, subscriber in January, July start-up", QDate(2024, 7, 3),
                    Sub(Day(2024, 1, 5)), Line(Day(2024, 3, 20), 0), {202403, 202404, 202405, 202406, 202407}, 202407},
        MonthlyCase{"every 3 months from January, September", QDate(2024, 9, 1), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202401, 3), {202404, 202407}, 202407},
        MonthlyCase{"every 3 months from January, June", QDate(2024, 6, 30), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202401, 3), {202404}, 202404},
        MonthlyCase{"current month already debited", QDate(2024, 7, 28), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202407), {}, 202407},
        MonthlyCase{"exempt until 15 March: January to March skipped", QDate(2024, 5, 20),
                    Sub(Day(2020, 1, 1), 0, Day(2024, 3, 15)), Line(Day(2020, 1, 1), 202312), {202404, 202405},
                    202405},
        MonthlyCase{"exempt beyond today: nothing", QDate(2024, 5, 20), Sub(Day(2020, 1, 1), 0, Day(2024, 8, 1)),
                    Line(Day(2020, 1, 1), 202312), {}, 202312},
        MonthlyCase{"exempt until today: not yet", QDate(2024, 5, 20), Sub(Day(2020, 1, 1), 0, Day(2024, 5, 20)),
                    Line(Day(2020, 1, 1), 202312), {}, 202312},
        MonthlyCase{"exempt until 15 March, due day 20: March billed", QDate(2024, 5, 20),
                    Sub(Day(2020, 1, 1), 0, Day(2024, 3, 15)), Line(Day(2020, 1, 1), 202312, 1, 0, 20),
                    {202403, 202404, 202405}, 202405},
        MonthlyCase{"exemption ends in the first month owed, on its debit day", QDate(2024, 5, 20),
                    Sub(Day(2020, 1, 1), 0, Day(2024, 3, 15)), Line(Day(2020, 1, 1), 202402), {202404, 202405},
                    202405},
        // Stops and exits passed since the last run: the months before them are still owed.
        MonthlyCase{"subscriber left since the last run", QDate(2024, 5, 20), Sub(Day(2020, 1, 1), Day(2024, 4, 1)),
                    Line(Day(2020, 1, 1), 202402), {202403}, 202403},
        MonthlyCase{"stop date passed since the last run", QDate(2024, 5, 20), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202402, 1, Day(2024, 4, 1)), {202403}, 202403},
        MonthlyCase{"stop on 10 April, start on 5 April", QDate(2024, 4, 5), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202402, 1, Day(2024, 4, 10), 5), {202403, 202404}, 202404},
        MonthlyCase{"stop on 10 April, first start on 12 April", QDate(2024, 4, 12), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202402, 1, Day(2024, 4, 10), 5), {202403, 202404}, 202404},
        MonthlyCase{"left on 10 April, first start on 12 April", QDate(2024, 4, 12),
                    Sub(Day(2020, 1, 1), Day(2024, 4, 10)), Line(Day(2020, 1, 1), 202402, 1, 0, 5), {202403, 202404},
                    202404},
        MonthlyCase{"stopped long ago, everything written", QDate(2024, 5, 20), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202304, 1, Day(2023, 4, 1)), {}, 202304},
        // A stop date ahead: months whose debit day (the 15th) falls before it.
        MonthlyCase{"stop date later this month, after the debit day", QDate(2024, 5, 10), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202402, 1, Day(2024, 5, 20)), {202403, 202404, 202405}, 202405},
        MonthlyCase{"stop date later this month, on the debit day", QDate(2024, 5, 10), Sub(Day(2020, 1, 1)),
                    Line(Day(2020, 1, 1), 202402, 1, Day(2024, 5, 15)), {202403, 202404}, 202404},
        MonthlyCase{"entry month counts in full", QDate(2024, 7, 2), Sub(Day(2024, 6, 28)), Line(Day(2024, 6, 28), 0),
                    {202406, 202407}, 202407},
        MonthlyCase{"a line without a period is left alone", QDate(2024, 7, 2), Sub(Day(2024, 1, 1)),
                    Line(Day(2024, 1, 1), 0, 0), {}, 0}));

TEST_F(MonthlyDebitsTest, WritesTheDebitRow) {
  core::SetTodayForTests(QDate(2024, 3, 2));
  AddSubscriber(Sub(Day(2020, 1, 1)));
  // Debited up to February with today on 2 March, so each line owes March alone and the run writes
  // exactly two rows.
  LineRow months = Line(Day(2020, 1, 1), 202402);
  months.idserv = 1;
  months.idcon = 7;
  months.rata = 12.5;
  months.penal = 2;
  months.penalPe = "luna";
  months.penalDeLa = 2;
  months.penalDeLaP = "luna";
  months.maxSold = "X";
  // The month is appended before the cut: 55 letters and " - 03.2024" make 65 characters, and the
  // limit of 60 leaves only " - 03" of the suffix.
  months.denum = QString(55, QLatin1Char('A'));
  AddLine(months);
  LineRow days = Line(Day(2020, 1, 1), 202402);
  days.idserv = 2;
  days.ziuaImp = 28;
  days.penal = 1;
  days.penalPe = "zi";
  // The second line counts its penalty delay in days, the first in months, so both ways of working
  // out PENALDATA are covered.
  days.penalDeLa = 30;
  days.penalDeLaP = "ziua";
  AddLine(days);
  core::SetNextId("IDDEB", 500);
  AddMonthlyDebits();

  const core::SqlRows rows = store().query(
      "SELECT IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENAL, PENALPE, PENALDATA, MAXSOLD "
      "FROM Debite ORDER BY IDSERV, DATADEB");
  ASSERT_EQ(rows.size(), 2);
  // March of line 1: due 15 March, penalties from 15 May (2 calendar months).
  EXPECT_EQ(rows.value(0, "IDSERV").toLongLong(), 1);
  EXPECT_EQ(rows.value(0, "IDCON").toLongLong(), 7);
  EXPECT_EQ(rows.value(0, "DATADEB").toInt(), Day(2024, 3, 15));
  EXPECT_EQ(rows.value(0, "LUNADEB").toLongLong(), 202403);
  EXPECT_EQ(rows.value(0, "DENUM").toString(), QString(55, QLatin1Char('A')) + " - 03");  // cut at 60
  // Amounts are compared as whole hundredths, 12.5 becoming 1250, so that no floating point
  // rounding enters the test.
  EXPECT_EQ(core::Bani(rows.value(0, "RATA")), 1250);
  EXPECT_EQ(core::Bani(rows.value(0, "SOLD")), 1250);
  EXPECT_EQ(core::Bani(rows.value(0, "PENAL")), 200);
  EXPECT_EQ(rows.value(0, "PENALPE").toString(), "luna");
  EXPECT_EQ(rows.value(0, "PENALDATA").toInt(), Day(2024, 5, 15));
  EXPECT_EQ(rows.value(0, "MAXSOLD").toString(), "X");
  // March of line 2: due 28 March (later than today: months are the unit), penalties 30 days on.
  EXPECT_EQ(rows.value(1, "DATADEB").toInt(), Day(2024, 3, 28));
  EXPECT_EQ(rows.value(1, "DENUM").toString(), "SALUBRIZARE - 03.2024");
  EXPECT_EQ(rows.value(1, "PENALDATA").toInt(), Day(2024, 3, 28) + 30);
  // Identifiers from the counter, which moves past them.
  QSet<qlonglong> ids{rows.value(0, "IDDEB").toLongLong(), rows.value(1, "IDDEB").toLongLong()};
  // Compared as a set, because it does not matter which line receives which of the two numbers.
  EXPECT_EQ(ids, (QSet<qlonglong>{500, 501}));
  EXPECT_EQ(core::PeekNextId("IDDEB"), "502");
}

TEST_F(MonthlyDebitsTest, SecondStartInTheSameMonthWritesNothing) {
  AddSubscriber(Sub(Day(2024, 1, 1)));
  AddLine(Line(Day(2024, 1, 1), 0));
  // January to July, with today on 10 July. The first run moves LUNAADD to 202407, and that is
  // what leaves the second with nothing to write.
  EXPECT_EQ(AddMonthlyDebits().debits, 7);
  EXPECT_EQ(AddMonthlyDebits().debits, 0);
  EXPECT_EQ(DebitMonths(1).size(), 7);
}

// A run cut part-way (here by an error raised while it lets window events
// run) keeps nothing: the next start writes each month exactly once.
TEST_F(MonthlyDebitsTest, RunCutPartWayNeverDebitsAMonthTwice) {
  for (int i = 1; i <= 3; ++i) {
    AddSubscriber({i, 1, Day(2024, 1, 1), 0, 0});
    // Debited up to April, so each of the three lines owes May, June and July: nine debits in all.
    LineRow l = Line(Day(2024, 1, 1), 202404);
    l.idserv = i;
    l.idab = i;
    AddLine(l);
  }
  // Cut after the first line and a debit of the second were written.
  struct Steps : core::Progress {
    int steps = 0;
    void step() override { ++steps; }
  } progress;
  core::SetEventPump([&] {
    // The count is 1 once the first line is complete, so the exception arrives while the second is
    // being worked on.
    if (progress.steps == 1) throw std::runtime_error("intrerupt");
  });
  EXPECT_THROW(AddMonthlyDebits(progress), std::runtime_error);
  EXPECT_EQ(progress.steps, 1);
  // Must be removed before the run is repeated: the count stays at 1, so this pump would throw
  // again.
  core::SetEventPump({});
  // Debits and LUNAADD have to be undone together. Debits kept with an old LUNAADD would be
  // written again at the next start, and a new LUNAADD without its debits would lose those months.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite"), 0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(LunaAdd(i), 202404);

  EXPECT_EQ(AddMonthlyDebits().debits, 9);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(DebitMonths(i), (QList<qint64>{202405, 202406, 202407}));
    EXPECT_EQ(LunaAdd(i), 202407);
  }
}

TEST_F(MonthlyDebitsTest, ProgressClosesOnEveryPath) {
  // Records each call, so the test can check that every window shown is also hidden, whether the
  // run ends normally or by an exception.
  struct Counting : core::Progress {
    int shown = 0, hidden = 0, steps = 0, total = 0;
    QString text;
    void show() override { ++shown; }
    void setText(const QString& t) override { text = t; }
    void setTotal(int n) override { total = n; }
    void step() override { ++steps; }
    void hide() override { ++hidden; }
  };
  Counting nothing;
  AddMonthlyDebits(nothing);  // nothing selected: no window at all
  EXPECT_EQ(nothing.shown, 0);

  for (int i = 1; i <= 2; ++i) {
    AddSubscriber({i, 1, Day(2024, 1, 1), 0, 0});
    LineRow l = Line(Day(2024, 1, 1), 202405);
    l.idserv = i;
    l.idab = i;
    AddLine(l);
  }
  Counting failing;
  core::SetEventPump([&] {
    // Throws only once the window is open, so the error has to pass through the code that must
    // close it.
    if (failing.shown > 0) throw core::SqlError("blocat");
  });
  EXPECT_THROW(AddMonthlyDebits(failing), core::SqlError);
  core::SetEventPump({});
  EXPECT_EQ(failing.shown, 1);
  EXPECT_EQ(failing.hidden, 1);

  // The failed run kept nothing, so both lines still owe June and July and are selected again.
  Counting done;
  AddMonthlyDebits(done);
  EXPECT_EQ(done.text, "Adaug debite pe luna curenta...");
  // Progress is counted in lines and not in debits: two lines give a total of 2, although four
  // debits are written.
  EXPECT_EQ(done.total, 2);
  EXPECT_EQ(done.steps, 2);
  EXPECT_EQ(done.hidden, 1);
}

// Another workstation takes identifiers from "IDDEB" while the run works:
// every debit still gets a number of its own.
TEST_F(MonthlyDebitsTest, IdentifiersTakenElsewhereMeanwhileAreNeverReused) {
  for (int i = 1; i <= 4; ++i) {
    AddSubscriber({i, 1, Day(2024, 1, 1), 0, 0});
    // Debited up to May, so each of the four lines owes two months, which makes the eight debits
    // expected below.
    LineRow l = Line(Day(2024, 1, 1), 202405);
    l.idserv = i;
    l.idab = i;
    AddLine(l);
  }
  core::SetNextId("IDDEB", 100);
  QSet<qlonglong> taken;
  // Takes a number from the same counter each time the run lets events through, in the place of
  // the other workstation. A run that reserved its numbers by reading the counter once would
  // collide with these.
  core::SetEventPump([&] { taken.insert(core::TakeNextId("IDDEB").toLongLong()); });
  AddMonthlyDebits();
  core::SetEventPump({});
  QSet<qlonglong> written;
  store().forEach("SELECT IDDEB FROM Debite", {}, [&](const QVector<QVariant>& r) {
    written.insert(r[0].toLongLong());
    return true;
  });
  // Duplicates would collapse in the set, so a size of 8 also shows that no two debits share a
  // number.
  EXPECT_EQ(written.size(), 8);
  EXPECT_FALSE(written.intersects(taken));
  // The counter must end beyond the highest number written, or the next debit would reuse one.
  EXPECT_GT(core::PeekNextId("IDDEB").toLongLong(), *std::max_element(written.begin(), written.end()));
}

// A due day past the end of a short month (data made elsewhere): both runs
// bill the due day, or the month's last day when the month is shorter.
TEST_F(MonthlyDebitsTest, MonthEndsAgreeBetweenBothRuns) {
  core::SetTodayForTests(QDate(2024, 7, 10));
  AddSubscriber(Sub(Day(2024, 1, 1)));
  // With LUNAADD 0 the back debits start from the dates, in January. The second line reaches the
  // same first month through 202312, so the two lists can be compared.
  LineRow back = Line(Day(2024, 1, 1), 0, 1, 0, 31);
  AddLine(back);
  LineRow monthly = Line(Day(2024, 1, 1), 202312, 1, 0, 31);
  monthly.idserv = 2;
  AddLine(monthly);
  auto days = [&](qlonglong idserv) {
    QList<int> list;
    store().forEach("SELECT DATADEB FROM Debite WHERE IDSERV = ? ORDER BY DATADEB", {idserv},
                    [&](const QVector<QVariant>& r) {
                      list.append(r[0].toInt());
                      return true;
                    });
    return list;
  };
  // The due day is cut to each month's own length, starting again from 31 every time: after 29
  // February, March is back on the 31st. 2024 is a leap year.
  const QList<int> firstHalf = {Day(2024, 1, 31), Day(2024, 2, 29), Day(2024, 3, 31),
                                Day(2024, 4, 30), Day(2024, 5, 31), Day(2024, 6, 30)};
  AddLineDebits("1");
  EXPECT_EQ(days(1), firstHalf) << "back debits, up to before today";
  AddMonthlyDebits();
  EXPECT_EQ(days(2), firstHalf + QList<int>{Day(2024, 7, 31)}) << "monthly run, the current month too";
  EXPECT_EQ(days(1), days(2));
}

class LineDebitsTest : public BillingTest {};

TEST_F(LineDebitsTest, BackDebitsUpToBeforeTodayThenTheMonthlyRunTakesOver) {
  // Created today (the 10th) for a subscriber who entered three months ago, debit day 15.
  core::SetTodayForTests(QDate(2024, 7, 10));
  AddSubscriber(Sub(Day(2024, 4, 10)));
  AddLine(Line(Day(2024, 4, 10), 0));
  core::SetNextId("IDDEB", 40);
  // The three debits take 40, 41 and 42, and the result is the last identifier written, as text.
  EXPECT_EQ(AddLineDebits("1"), "42");
  EXPECT_EQ(DebitMonths(1), (QList<qint64>{202404, 202405, 202406}));
  EXPECT_EQ(Count("SELECT DATADEB FROM Debite WHERE IDDEB = 40"), Day(2024, 4, 15));
  // The back debits also move LUNAADD, which is how the monthly run knows to go on with July and
  // not to repeat April to June.
  EXPECT_EQ(LunaAdd(1), 202406);
  // Handing the same line over again writes nothing twice.
  EXPECT_EQ(AddLineDebits("1"), "");
  // 15 July is not before today, so the back debits left it out; the monthly run bills the current
  // month in advance.
  EXPECT_EQ(AddMonthlyDebits().debits, 1);
  EXPECT_EQ(DebitMonths(1).last(), 202407);
  EXPECT_EQ(Count("SELECT DATADEB FROM Debite WHERE LUNADEB = 202407"), Day(2024, 7, 15));
}

// Has no date of its own, unlike MonthlyCase: each row is run with today on 15 July 2024.
struct LineCase {
  const char* what;
  Subscriber subscriber;
  LineRow line;
  QList<qint64> months;
};

class LineTable : public BillingTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTable, WritesDaysBeforeTheLimit) {
  const LineCase& c = GetParam();
  // Today falls on the default due day, so the table also checks that a debit day equal to today
  // is left out.
  core::SetTodayForTests(QDate(2024, 7, 15));
  AddSubscriber(c.subscriber);
  AddLine(c.line);
  const QString last = AddLineDebits("1");
  EXPECT_EQ(DebitMonths(1), c.months) << c.what;
  EXPECT_EQ(last.isEmpty(), c.months.isEmpty()) << c.what;
  // When nothing was written LUNAADD must stay 0, so that the line still counts as never debited.
  EXPECT_EQ(LunaAdd(1), c.months.isEmpty() ? 0 : c.months.last()) << c.what;
}

// A debit day must fall strictly before today, the stop date and the exit date: a stop on 15 March
// drops March, while an exit on 16 February keeps 15 February. The first month is that of the
// later of entry and line start, counted in full, so an entry on 20 May still bills 15 May. An
// exemption up to 10 May leaves 15 May billed; one up to 15 or 20 May skips it. Without an entry
// date nothing is written. A step of two from January ends with May, as 15 July is today.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineTable,
    ::testing::Values(
        LineCase{"on the debit day the current month is left", Sub(Day(2024, 5, 20)), Line(Day(2024, 5, 20), 0),
                 {202405, 202406}},
        LineCase{"no entry date", Sub(0), Line(Day(2024, 5, 20), 0), {}},
        LineCase{"line starts after entry", Sub(Day(2023, 1, 1)), Line(Day(2024, 6, 1), 0), {202406}},
        LineCase{"exemption ends after the debit day: that month is not billed",
                 Sub(Day(2024, 1, 1), 0, Day(2024, 5, 20)), Line(Day(2024, 1, 1), 0), {202406}},
        LineCase{"exemption ends before the debit day: that month is billed", Sub(Day(2024, 1, 1), 0, Day(2024, 5, 10)),
                 Line(Day(2024, 1, 1), 0), {202405, 202406}},
        LineCase{"exemption ends on the debit day", Sub(Day(2024, 1, 1), 0, Day(2024, 5, 15)), Line(Day(2024, 1, 1), 0),
                 {202406}},
        LineCase{"stop date limits", Sub(Day(2024, 1, 1)), Line(Day(2024, 1, 1), 0, 1, Day(2024, 3, 15)),
                 {202401, 202402}},
        LineCase{"exit date limits", Sub(Day(2024, 1, 1), Day(2024, 2, 16)), Line(Day(2024, 1, 1), 0),
                 {202401, 202402}},
        LineCase{"every two months", Sub(Day(2024, 1, 1)), Line(Day(2024, 1, 1), 0, 2), {202401, 202403, 202405}}));

}  // namespace
}  // namespace billing_test
