// Manual debits: the row written, the refusals of deleting, the log.
#include "accounts.h"
#include "receipts.h"
#include "receipts_fixture.h"

namespace receipts_test {
namespace {

// Subscriber 7 is written by hand, while ids taken from the counters start at 100, so the two
// cannot collide.
class ManualDebits : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    StartCounters();
    AddSubscriber(7, QStringLiteral("ION POP"), 3);
  }
};

TEST_F(ManualDebits, TheRowCarriesTheAccountsTerms) {
  struct Case {
    const char* name;
    double penal;
    QString penalPe, penalDeLaP;
    int penalDeLa;
    QString maxSold;
    QDate date;
    double amount;
    QString wantPe;
    int wantPenalData;
    QString wantMax;
  };
  // The penalty start is counted from the debit's date in the account's own unit: 10 April plus 1
  // luna gives 10 May, plus 15 days gives 25 April. Without a penalty rate the unit, the date and
  // MAXSOLD stay empty in the debit, even where the account holds "X", as in the third row.
  const QVector<Case> cases = {
      {"1 luna from 1 luna", 1, "luna", "luna", 1, "X", QDate(2024, 4, 10), 25, "luna", Day(2024, 5, 10), "X"},
      {"2 zi from 15 days", 2, "zi", "ziua", 15, "-", QDate(2024, 4, 10), 25, "zi", Day(2024, 4, 25), "-"},
      {"no penalty", 0, "luna", "luna", 3, "X", QDate(2024, 4, 10), 25, "", 0, ""},
      {"a negative amount is a credit", 0, "luna", "ziua", 0, "-", kToday, -12.5, "", 0, ""},
  };
  qlonglong idcon = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddAccount(idcon, QStringLiteral("TAXA %1").arg(idcon), 10, 0, "-", 0, 0, c.penal, c.penalPe, c.penalDeLa,
               c.penalDeLaP, c.maxSold);
    billing::Account a;
    ASSERT_TRUE(billing::ReadAccount(idcon, &a));
    // AddManualDebit takes bani and returns the new IDDEB, by which the row is read back. Rounding
    // turns 25 into 2500 and -12.5 into -1250.
    const qlonglong iddeb = receipts::AddManualDebit(7, "ION POP", a, c.date, std::llround(c.amount * 100));
    const core::SqlRows r = store().query("SELECT * FROM Debite WHERE IDDEB = ?", {iddeb});
    ASSERT_EQ(r.size(), 1);
    // An IDSERV of -1 tells a debit added by hand from one that came from a service line; the
    // deletion rules below depend on it.
    EXPECT_EQ(r.value(0, "IDSERV").toLongLong(), -1);
    EXPECT_EQ(r.value(0, "IDAB").toLongLong(), 7);
    EXPECT_EQ(r.value(0, "IDCON").toLongLong(), idcon);
    EXPECT_EQ(r.value(0, "DATADEB").toInt(), core::DayNumber(c.date));
    EXPECT_EQ(r.value(0, "LUNADEB").toLongLong(), core::MonthKeyOf(c.date));
    EXPECT_EQ(r.value(0, "DENUM").toString(), QStringLiteral("TAXA %1").arg(idcon));
    EXPECT_EQ(core::Bani(r.value(0, "RATA")), std::llround(c.amount * 100));
    // SOLD starts equal to RATA, as nothing has been paid. Deleting later compares the two to see
    // whether the debit was touched.
    EXPECT_EQ(core::Bani(r.value(0, "SOLD")), std::llround(c.amount * 100));
    EXPECT_EQ(r.value(0, "PENALPE").toString(), c.wantPe);
    EXPECT_EQ(r.value(0, "PENALDATA").toInt(), c.wantPenalData);
    EXPECT_EQ(r.value(0, "MAXSOLD").toString(), c.wantMax);
    EXPECT_EQ(LogSentences().last(), QStringLiteral("Adaugare debit: ION POP - TAXA %1").arg(idcon));
    ++idcon;
  }
}

TEST_F(ManualDebits, WhatTheColumnsDoNotHoldIsRefusedAndChangesNothing) {
  AddAccount(1, "TAXA", 10, 0, "-", 0, 0, 1, "luna", 999, "luna");
  billing::Account a;
  ASSERT_TRUE(billing::ReadAccount(1, &a));
  const QString before = Snapshot();
  // The snapshot covers table rows but no counters, so the IDDEB counter is compared on its own. A
  // refusal must not use up an id.
  const QString counter = core::PeekNextId("IDDEB");
  struct Case {
    // Both amounts lie one ban outside the limits: 1000000000 bani is 10000000.00 lei and
    // -100000000 is -1000000.00. The control name tells the form which field to point at.
    QDate date;
    qint64 amount;
    QString control;
  };
  // The last date: its own day fits, its penalty date 999 months on does not.
  for (const Case& c : QVector<Case>{{kToday, 1000000000, "Rata"}, {kToday, -100000000, "Rata"},
                                      {QDate(9999, 12, 31), 100, "DataDeb"},
                                      {core::DateOfDayNumber(999000), 100, "DataDeb"}}) {
    try {
      receipts::AddManualDebit(7, "ION POP", a, c.date, c.amount);
      ADD_FAILURE() << c.amount;
    } catch (const receipts::RefusedError& e) {
      EXPECT_EQ(e.control(), c.control);
    }
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(core::PeekNextId("IDDEB"), counter);
  // One ban inside the lower limit, -999999.99 lei, is accepted with the same account and
  // subscriber, so the refusals above came from the amounts and dates alone.
  EXPECT_NO_THROW(receipts::AddManualDebit(7, "ION POP", a, kToday, -99999999));
}

// With a fixed price the default is the rate itself, 1250. Without one it is the rate times the
// persons, 1250 * 3 = 3750. The flag pePers is set the opposite way round from what each result
// might suggest.
TEST_F(ManualDebits, DefaultAmountFollowsThePricingChoice) {
  billing::Account a;
  a.rataBani = 1250;
  a.pePers = "X";  // the distribution flag does not decide
  a.pretFix = "X";
  EXPECT_EQ(receipts::ManualDebitDefault(a, 3), 1250);
  a.pePers = "-";
  a.pretFix = "";
  EXPECT_EQ(receipts::ManualDebitDefault(a, 3), 3750);
}

TEST_F(ManualDebits, DeletingOnlyUntouchedManualDebits) {
  struct Case {
    const char* name;
    qlonglong idserv;
    double rata, sold;
    QString refusal;
    qlonglong idcon = 1;
  };
  // The rows also fix the order of the refusals. A debit from a line is refused first; then one
  // whose SOLD differs from RATA, which is why the partly used advance reports kDeleteTouched; and
  // an untouched row with IDCON -1 is refused as an advance. A credit of -8 on a real account can
  // be deleted.
  const QVector<Case> cases = {
      {"from a line", 5, 10, 10, receipts::kDeleteFromLine},
      {"paid in part", -1, 10, 4, receipts::kDeleteTouched},
      {"untouched manual", -1, 10, 10, ""},
      {"a credit added by hand", -1, -8, -8, ""},
      {"an unused advance of a receipt", -1, -8, -8, receipts::kDeleteAdvance, -1},
      {"an advance used in part", -1, -8, -3, receipts::kDeleteTouched, -1},
  };
  qlonglong iddeb = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddDebit(iddeb, 7, Today(), c.rata, c.sold, 0, 0, c.idserv, QStringLiteral("TAXA"));
    // AddDebit writes IDCON 1 for each row, so the case's own value is set afterwards.
    store().exec("UPDATE Debite SET IDCON = ? WHERE IDDEB = ?", {c.idcon, iddeb});
    // What the grid shows may be older than the row: the row decides.
    receipts::DebitHead d{iddeb, -1, QStringLiteral("TAXA"), 0, 0};
    // The head passed in is the same for each case apart from its id, so the differing answers can
    // only come from the stored row.
    EXPECT_EQ(receipts::DeleteDebitRefusal(d), c.refusal);
    if (c.refusal.isEmpty()) {
      EXPECT_EQ(receipts::DeleteDebitQuestion(d), "\rDoriti sa stergeti debitul TAXA ?");
      receipts::DeleteManualDebit(d, "ION POP");
      EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDDEB = ?", {iddeb}), 0);
      EXPECT_EQ(LogSentences().last(), "Stergere debit: ION POP - TAXA=" + QString::number(c.sold));
    } else {
      const QString before = Snapshot();
      // Deleting repeats the check itself and does not rely on the caller having asked first. The
      // snapshot includes Log, so a refused deletion must not leave a log entry either.
      EXPECT_THROW(receipts::DeleteManualDebit(d, "ION POP"), receipts::RefusedError);
      EXPECT_EQ(Snapshot(), before);
    }
    ++iddeb;
  }
}

}  // namespace
}  // namespace receipts_test
