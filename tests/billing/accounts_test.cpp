// Accounts: the dialog's checks, storing and distribution, stopping, deleting,
// and the synchronisation of one subscriber's lines.
#include <gtest/gtest.h>

#include <functional>

#include "accounts.h"
#include "billing_fixture.h"
#include "settings.h"

namespace billing_test {
namespace {

using billing::AccountForm;
using billing::AccountProblem;

// The smallest form the checks accept. Amounts named Bani are in hundredths of a leu, so 5000 is
// 50.00 lei.
AccountForm ValidManual() {
  AccountForm f;
  f.denum = "RIDICARE DESEURI";
  f.rataBani = 5000;
  return f;
}

// Without arguments the account is for everybody, because pePers stays false; ValidPeriodic(3, 5)
// limits it to households of 3 to 5 persons.
AccountForm ValidPeriodic(int minPers = 0, int maxPers = 0) {
  AccountForm f = ValidManual();
  f.periodic = true;
  f.perLuni = 1;
  f.ziuaImp = 15;
  f.pePers = minPers != 0 || maxPers != 0;
  f.minPers = minPers;
  f.maxPers = maxPers;
  f.dataStart = Day(2024, 7, 10);
  return f;
}

// The stored counterpart of ValidPeriodic, with X or - in place of the flag. A dataStop of 0 means
// the account is still running.
AccountRow Periodic(qlonglong id, const char* name, int minPers, int maxPers, int dataStop = 0) {
  AccountRow a;
  a.idcon = id;
  a.denum = name;
  a.pePers = minPers || maxPers ? "X" : "-";
  a.minPers = minPers;
  a.maxPers = maxPers;
  a.dataStart = Day(2024, 1, 1);
  a.dataStop = dataStop;
  return a;
}

// The form is a function, so each case builds its own, which matters because ValidateAccount
// changes the form it is given.
struct ValidationCase {
  const char* what;
  std::function<AccountForm()> form;
  QList<AccountRow> stored;
  const char* message;  // empty: accepted
  const char* control;  // balloon; empty for the message box
};

// Joins the billing store with the table's parameter, so each case runs as a test of its own and
// sees only the accounts it adds.
class ValidationTable : public BillingTest, public ::testing::WithParamInterface<ValidationCase> {};

// ValidateAccount reports one problem at a time. Several cases carry a second fault that is
// checked later, so a changed order of the checks shows up as a different message. The title is
// compared only for problems shown in a message box, which have no control to point at.
TEST_P(ValidationTable, FirstProblemInOrder) {
  const ValidationCase& c = GetParam();
  for (const AccountRow& a : c.stored) AddAccount(a);
  AccountForm f = c.form();
  const AccountProblem p = billing::ValidateAccount(f);
  EXPECT_EQ(p.message, QString::fromUtf8(c.message)) << c.what;
  EXPECT_EQ(p.control, QString::fromUtf8(c.control)) << c.what;
  if (!p.ok() && !p.balloon()) EXPECT_EQ(p.title, "Verificare Cont") << c.what;
}

// One running account without a range, which overlaps with any number of persons; several overlap
// cases share it.
const QList<AccountRow> kAll = {Periodic(1, "TOATE", 0, 0)};

INSTANTIATE_TEST_SUITE_P(
    Steps, ValidationTable,
    ::testing::Values(
        ValidationCase{"valid manual", [] { return ValidManual(); }, {}, "", ""},
        ValidationCase{"name of blanks and quotes",
                       [] {
                         // Blanks and quotes are taken out before the name is tested, so nothing
                         // is left of this one. The amount of 0 is the later fault that must not
                         // be reported.
                         auto f = ValidManual();
                         f.denum = "  \"\"  ";
                         f.rataBani = 0;
                         return f;
                       },
                       {}, "Lipseste Denumirea Contului!", "Denum"},
        ValidationCase{"amount 0",
                       [] {
                         // The maximum of -1 is wrong as well, but the amount is checked before
                         // the persons.
                         auto f = ValidManual();
                         f.rataBani = 0;
                         f.pePers = true;
                         f.maxPers = -1;
                         return f;
                       },
                       {}, "Lipseste Suma!", "Rata"},
        ValidationCase{"negative amount passes",
                       [] {
                         // Only 0 counts as a missing amount. This one is -1.00 leu, and times 999
                         // persons it is -999.00, still within the limits.
                         auto f = ValidManual();
                         f.rataBani = -100;
                         return f;
                       },
                       {}, "", ""},
        ValidationCase{"an amount the column does not hold",
                       [] {
                         // 1000000000 is 10000000.00 lei, one hundredth above the limit. The fixed
                         // price keeps the rule of 999 persons out, so the plain message appears.
                         auto f = ValidManual();
                         f.pretFix = true;
                         f.rataBani = 1000000000;
                         return f;
                       },
                       {}, "Suma trebuie sa fie intre -999999.99 si 9999999.99 lei!", "Rata"},
        ValidationCase{"per person: 999 persons must fit a line",
                       [] {
                         // The smallest amount that fails: 1001002 x 999 = 1000000998, above
                         // 999999999, while 1001001 x 999 is exactly 999999999.
                         auto f = ValidManual();
                         f.rataBani = 1001002;
                         return f;
                       },
                       {}, "Suma x 999 persoane trebuie sa fie intre -999999.99 si 9999999.99 lei!", "Rata"},
        ValidationCase{"per person: the range's maximum decides",
                       [] {
                         // The same amount passes here, since the multiplier is the range's
                         // maximum: 1001002 x 4 = 4004008, or 40040.08 lei.
                         auto f = ValidPeriodic(1, 4);
                         f.rataBani = 1001002;
                         return f;
                       },
                       {}, "", ""},
        ValidationCase{"a fixed price of the same amount passes",
                       [] {
                         // A fixed price is not multiplied, so only the 10010.02 lei themselves
                         // have to fit.
                         auto f = ValidManual();
                         f.pretFix = true;
                         f.rataBani = 1001002;
                         return f;
                       },
                       {}, "", ""},
        ValidationCase{"a start date the column does not hold",
                       [] {
                         auto f = ValidPeriodic();
                         f.dataStart = Day(9999, 12, 31);
                         return f;
                       },
                       {}, "Data incorecta!", "DataStartD"},
        ValidationCase{"maximum below minimum",
                       [] {
                         // The missing period is the second fault; the range of persons is checked
                         // before it.
                         auto f = ValidPeriodic(5, 3);
                         f.perLuni = 0;
                         return f;
                       },
                       {}, "Numar persoane incorect!", "MaxPers"},
        ValidationCase{"range ignored with La toti abonatii",
                       [] {
                         // With pePers left false the two limits are not compared, although 5 is
                         // above 3.
                         auto f = ValidManual();
                         f.minPers = 5;
                         f.maxPers = 3;
                         return f;
                       },
                       {}, "", ""},
        ValidationCase{"no period",
                       [] {
                         // Period and debit day are both missing, and the period is reported
                         // first.
                         auto f = ValidPeriodic();
                         f.perLuni = 0;
                         f.ziuaImp = 0;
                         return f;
                       },
                       {}, "Lipseste Perioada!", "PerLuni"},
        ValidationCase{"no debit day",
                       [] {
                         auto f = ValidPeriodic();
                         f.ziuaImp = 0;
                         return f;
                       },
                       {}, "Lipseste Ziua debitarii!", "ZiuaImp"},
        ValidationCase{"penalty without its start",
                       [] {
                         // 200 hundredths are 2 percent, a real penalty, so it needs the point
                         // from which it starts.
                         auto f = ValidManual();
                         f.penalHundredths = 200;
                         f.penalDeLaP = "luna";
                         return f;
                       },
                       {}, "Lipseste luna de la care incep Penalitatile!", "PenalDeLa"},
        ValidationCase{"0.5 percent is cut to 0: no start needed",
                       [] {
                         // The percentage is cut to whole percents before the start is asked for;
                         // 0.50 becomes 0, which is no penalty.
                         auto f = ValidManual();
                         f.penalHundredths = 50;
                         return f;
                       },
                       {}, "", ""},
        ValidationCase{"La toti abonatii next to an account for everybody", [] { return ValidPeriodic(); }, kAll,
                       "\rContul tip abonament TOATE existent se dubleaza cu acesta la unele persoane!", ""},
        ValidationCase{"a manual account is never checked for overlap", [] { return ValidManual(); }, kAll, "", ""},
        ValidationCase{"[3,5] next to [1,2]", [] { return ValidPeriodic(3, 5); }, {Periodic(1, "MICI", 1, 2)}, "",
                       ""},
        ValidationCase{"[3,5] next to [5,9]", [] { return ValidPeriodic(3, 5); }, {Periodic(1, "MARI", 5, 9)},
                       "\rContul tip abonament MARI existent se dubleaza cu acesta la unele persoane!", ""},
        ValidationCase{"[3,5] next to an account for everybody", [] { return ValidPeriodic(3, 5); }, kAll,
                       "\rContul tip abonament TOATE existent se dubleaza cu acesta la unele persoane!", ""},
        ValidationCase{"a stopped account does not count", [] { return ValidPeriodic(); },
                       {Periodic(1, "VECHI", 0, 0, Day(2024, 5, 1))}, "", ""},
        ValidationCase{"a manual account does not count", [] { return ValidPeriodic(); },
                       {[] {
                         // A period of 0 months is what marks a stored account as manual.
                         auto a = Periodic(1, "MANUAL", 0, 0);
                         a.perLuni = 0;
                         return a;
                       }()},
                       "", ""}));

class AccountsTest : public BillingTest {};

TEST_F(AccountsTest, ValidationCleansTheNameAndCutsThePercentage) {
  // The form is changed in place: quotes go, runs of blanks shrink to one and the ends are
  // trimmed, while 2.90 percent becomes 2.00. penalDeLa is set because a penalty without a start
  // would be refused.
  AccountForm f = ValidManual();
  f.denum = "  APA   \"RECE\"";
  f.penalHundredths = 290;
  f.penalDeLa = 1;
  EXPECT_TRUE(billing::ValidateAccount(f).ok());
  EXPECT_EQ(f.denum, "APA RECE");
  EXPECT_EQ(f.penalHundredths, 200);
}

TEST_F(AccountsTest, StoresAManualAccountWithItsPenaltyTerms) {
  AccountForm f = ValidManual();
  f.penalHundredths = 200;
  f.penalPe = "zi";
  f.penalDeLaP = "luna";
  f.penalDeLa = 2;
  f.maxSold = true;
  f.periodic = false;
  f.perLuni = 3;  // ignored for a manual account
  f.dataStart = Day(2024, 7, 10);
  core::SetNextId("IDCON", 8);
  // Starts at -1 so that the 0 expected below shows that StoreAccount wrote the value. The
  // account's id comes from the IDCON counter, hence 8.
  int distributed = -1;
  EXPECT_EQ(billing::StoreAccount(f, core::NoProgress(), &distributed), 8);
  EXPECT_EQ(distributed, 0);
  billing::Account a;
  ASSERT_TRUE(billing::ReadAccount(8, &a));
  EXPECT_EQ(a.denum, "RIDICARE DESEURI");
  EXPECT_EQ(a.rataBani, 5000);
  EXPECT_EQ(a.pretFix, "");
  EXPECT_EQ(a.pePers, "-");
  // The period of 3 months given in the form is stored as 0, because the form is not periodic.
  EXPECT_EQ(a.perLuni, 0);
  EXPECT_EQ(a.ziuaImp, 0);
  EXPECT_EQ(a.penalHundredths, 200);
  EXPECT_EQ(a.penalPe, "zi");
  EXPECT_EQ(a.penalDeLaP, "luna");
  EXPECT_EQ(a.penalDeLa, 2);
  EXPECT_EQ(a.maxSold, "X");
  EXPECT_EQ(a.dataStart, Day(2024, 7, 10));
  EXPECT_EQ(a.dataStop, 0);
  EXPECT_EQ(store().scalar("SELECT ACTIUNE FROM Log").toString(), "Adaugare Cont RIDICARE DESEURI");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm"), 0);
}

// Without a penalty the terms given in the form are dropped for fixed ones: zi becomes luna, luna
// becomes ziua, 7 becomes 0 and the maxSold flag is stored as a dash.
TEST_F(AccountsTest, WithoutPenaltyStoresTheNeutralTerms) {
  AccountForm f = ValidManual();
  f.penalHundredths = 0;
  f.penalPe = "zi";
  f.penalDeLaP = "luna";
  f.penalDeLa = 7;
  f.maxSold = true;
  const qlonglong id = billing::StoreAccount(f, core::NoProgress());
  billing::Account a;
  ASSERT_TRUE(billing::ReadAccount(id, &a));
  EXPECT_EQ(a.penalHundredths, 0);
  EXPECT_EQ(a.penalPe, "luna");
  EXPECT_EQ(a.penalDeLaP, "ziua");
  EXPECT_EQ(a.penalDeLa, 0);
  EXPECT_EQ(a.maxSold, "-");
}

TEST_F(AccountsTest, DistributesAPerPersonAccountWithBackDebits) {
  // With today fixed at 10 July 2024 and debits on the 5th, an account started on 1 May owes the
  // debits of May, June and July at once.
  core::SetTodayForTests(QDate(2024, 7, 10));
  AddSubscriber({1, 3, Day(2020, 1, 1), 0, 0});
  AddSubscriber({2, 0, Day(2020, 1, 1), 0, 0});                 // RATA 0
  AddSubscriber({3, 2, Day(2020, 1, 1), Day(2024, 6, 20), 0});  // left after the start
  AddSubscriber({4, 2, Day(2020, 1, 1), Day(2024, 4, 1), 0});   // left before it
  AddSubscriber({5, 1, Day(2024, 6, 7), 0, 0});                 // entered after it
  AccountForm f = ValidPeriodic();
  f.rataBani = 1250;
  f.ziuaImp = 5;
  f.penalHundredths = 100;
  f.penalPe = "zi";
  f.penalDeLaP = "ziua";
  f.penalDeLa = 30;
  f.dataStart = Day(2024, 5, 1);
  core::SetNextId("IDSERV", 20);
  int distributed = 0;
  const qlonglong id = billing::StoreAccount(f, core::NoProgress(), &distributed);
  EXPECT_EQ(distributed, 4);
  EXPECT_EQ(billing::DistributedMessage(f.denum, distributed),
            "\rAbonamentul RIDICARE DESEURI a fost distribuit la 4 abonati!");

  struct Expected {
    qlonglong idab;
    qint64 rata;
    int start;
    QList<qint64> months;
  };
  // Rates are 12.50 lei times the persons: 3 give 37.50, 2 give 25.00 and none gives 0, though
  // that subscriber still gets a line and debits. Subscriber 3 left on 20 June and has no July
  // debit. Subscriber 5 entered on 7 June, after the debit day, and is still debited for June.
  // Subscriber 4 left before the start and gets no line.
  const Expected expected[] = {{1, 3750, Day(2024, 5, 1), {202405, 202406, 202407}},
                               {2, 0, Day(2024, 5, 1), {202405, 202406, 202407}},
                               {3, 2500, Day(2024, 5, 1), {202405, 202406}},
                               {5, 1250, Day(2024, 6, 7), {202406, 202407}}};
  for (const Expected& e : expected) {
    const core::SqlRows line = store().query(
        "SELECT IDSERV, RATA, DATASTART, DATASTOP, LUNAADD, PENALPE, PENALDELA, IDCON FROM AbOm WHERE IDAB = ?",
        {e.idab});
    ASSERT_EQ(line.size(), 1) << e.idab;
    EXPECT_EQ(core::Bani(line.value(0, "RATA")), e.rata) << e.idab;
    EXPECT_EQ(line.value(0, "DATASTART").toInt(), e.start) << e.idab;
    // This holds for subscriber 3 too: leaving limits the debits but puts no stop date on the
    // line.
    EXPECT_EQ(line.value(0, "DATASTOP").toInt(), 0) << e.idab;
    EXPECT_EQ(line.value(0, "PENALPE").toString(), "zi") << e.idab;
    EXPECT_EQ(line.value(0, "PENALDELA").toInt(), 30) << e.idab;
    EXPECT_EQ(line.value(0, "IDCON").toLongLong(), id) << e.idab;
    EXPECT_EQ(DebitMonths(line.value(0, "IDSERV").toLongLong()), e.months) << e.idab;
    // LUNAADD remembers the last month debited, here the last one in the expected list.
    EXPECT_EQ(line.value(0, "LUNAADD").toLongLong(), e.months.last()) << e.idab;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm WHERE IDAB = 4"), 0);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT IDSERV) FROM AbOm"), 4);
  EXPECT_EQ(Count("SELECT MIN(IDSERV) FROM AbOm"), 20);
  // Four lines took the ids 20 to 23, so the counter stands at 24.
  EXPECT_EQ(core::PeekNextId("IDSERV"), "24");
  // The months expected above add up to 3 + 3 + 2 + 2 = 10 debits, each with an id of its own.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT IDDEB) FROM Debite"), 10);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite"), 10);
}

// Records what the operation did with its progress window.
struct RecordingProgress : core::Progress {
  // Counters instead of flags show a second show or hide as well; a total of -1 means setTotal was
  // never called.
  int shown = 0, hidden = 0, steps = 0, total = -1;
  QString text;
  void show() override { ++shown; }
  void setText(const QString& t) override { text = t; }
  void setTotal(int n) override { total = n; }
  void step() override { ++steps; }
  void hide() override { ++hidden; }
};

TEST_F(AccountsTest, DistributionProgressCountsHundreds) {
  for (int i = 1; i <= 250; ++i) AddSubscriber({i, 1, Day(2020, 1, 1), 0, 0});
  RecordingProgress progress;
  billing::StoreAccount(ValidPeriodic(), progress);
  EXPECT_EQ(progress.text, "Adaugare Cont la Abonati...");
  // 250 subscribers make two full hundreds; the remaining 50 count neither in the total nor as a
  // step.
  EXPECT_EQ(progress.total, 2);
  EXPECT_EQ(progress.steps, 2);
  EXPECT_EQ(progress.hidden, 1);
}

TEST_F(AccountsTest, AFailedDistributionLeavesNoAccountLineOrDebit) {
  for (int i = 1; i <= 5; ++i) AddSubscriber({i, 1, Day(2020, 1, 1), 0, 0});
  // Cut in the middle of the distribution, after some lines were written.
  RecordingProgress progress;
  // Events count only once the progress window has been shown, so the error falls into the
  // distribution and not into the work before it.
  int events = 0;
  core::SetEventPump([&] {
    if (progress.shown > 0 && ++events == 20) throw core::SqlError("disc plin");
  });
  AccountForm f = ValidPeriodic();
  f.dataStart = Day(2024, 3, 1);
  EXPECT_THROW(billing::StoreAccount(f, progress), core::SqlError);
  // The pump refers to locals of this test, so it is taken out before they go away.
  core::SetEventPump({});
  EXPECT_EQ(progress.shown, 1);
  // The progress window is hidden although the operation ended with an exception.
  EXPECT_EQ(progress.hidden, 1);
  // The account, its lines, the debits and the log sentence are kept together or not at all, so an
  // error halfway leaves all four tables empty.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DefCont"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Log"), 0);
}

TEST_F(AccountsTest, DistributesARangeAccountAtItsFlatPrice) {
  // Subscriber i has i persons, so the range 2 to 4 takes subscribers 2, 3 and 4.
  for (int i = 1; i <= 6; ++i) AddSubscriber({i, i, Day(2020, 1, 1), 0, 0});
  AccountForm f = ValidPeriodic(2, 4);
  f.pretFix = true;
  f.rataBani = 700;
  int distributed = 0;
  billing::StoreAccount(f, core::NoProgress(), &distributed);
  EXPECT_EQ(distributed, 3);
  // 700 hundredths are stored as 7 for each of the three lines, whatever the number of persons.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm WHERE IDAB >= 2 AND IDAB <= 4 AND RATA = 7"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm"), 3);
}

class StopDeleteTest : public BillingTest {
 protected:
  void SetUp() override {
    BillingTest::SetUp();
    account = Periodic(1, "GUNOI", 0, 0);
    AddAccount(account);
    AddLine({1, 1, 1});
    LineRow stopped{2, 2, 1};
    stopped.dataStop = Day(2024, 2, 1);
    AddLine(stopped);
    AddLine({3, 3, 2});  // another account's line
    AddDebit(1, 1, Day(2024, 7, 15), 10, 10);       // unpaid, on or after the stop day: goes
    AddDebit(2, 1, Day(2024, 8, 15), 10, 10);       // goes
    AddDebit(3, 1, Day(2024, 8, 15), 10, 4);        // partly paid: stays
    AddDebit(4, 1, Day(2024, 6, 15), 10, 10);       // before the stop day: stays
    AddDebit(5, 3, Day(2024, 8, 15), 10, 10, 2, 3); // another account: stays
    billing::ReadAccount(1, &stored);
  }
  AccountRow account;
  billing::Account stored;
};

TEST_F(StopDeleteTest, StopBeforeTheStartIsRefusedAndChangesNothing) {
  // The account started on 1 January 2024, so the day before is already too early. A refusal comes
  // back as text, and an empty text means the stop was done.
  EXPECT_EQ(billing::StopAccount(stored, Day(2023, 12, 31)),
            "\rData de dezactivare aleasa este anterioara activarii contului!");
  EXPECT_EQ(billing::StopAccount(stored, Day(9999, 12, 31)), "\rData de dezactivare aleasa este incorecta!");
  EXPECT_EQ(Count("SELECT DATASTOP FROM DefCont WHERE IDCON = 1"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Log"), 0);
}

TEST_F(StopDeleteTest, StopInTheFutureDeletesOnlyUntouchedDebitsFromThatDay) {
  // Debit 1 falls on the stop day itself and is deleted, so the day counts as stopped. Debit 3 has
  // the later date too but stays, as something was paid on it.
  const int s = Day(2024, 7, 15);
  EXPECT_EQ(billing::StopAccount(stored, s), "");
  EXPECT_EQ(Count("SELECT DATASTOP FROM DefCont WHERE IDCON = 1"), s);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm WHERE IDCON = 1 AND DATASTOP = ?", {s}), 2);  // stopped one overwritten
  EXPECT_EQ(Count("SELECT DATASTOP FROM AbOm WHERE IDSERV = 3"), 0);
  QList<qlonglong> left;
  store().forEach("SELECT IDDEB FROM Debite ORDER BY IDDEB", {}, [&](const QVector<QVariant>& r) {
    left.append(r[0].toLongLong());
    return true;
  });
  EXPECT_EQ(left, (QList<qlonglong>{3, 4, 5}));
  EXPECT_EQ(store().scalar("SELECT ACTIUNE FROM Log").toString(), "Oprire cont GUNOI");
}

TEST_F(StopDeleteTest, DeleteKeepsTheDebitsAsManualOnes) {
  billing::DeleteAccount(stored);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DefCont"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm"), 1);
  // The debits keep their account number, but IDSERV becomes -1 because the lines they came from
  // are gone.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDCON = 1 AND IDSERV = -1"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Debite WHERE IDSERV = 3"), 1);
  // The unpaid amounts are untouched: 10 + 10 + 4 + 10 = 34.
  EXPECT_EQ(Count("SELECT SUM(SOLD) FROM Debite WHERE IDCON = 1"), 34);
  EXPECT_EQ(store().scalar("SELECT ACTIUNE FROM Log").toString(), "Stergere Cont: GUNOI");
}

class SyncTest : public BillingTest {
 protected:
  // Six accounts, each meeting the rules differently. For 3 persons entering on 10 July 2024,
  // accounts 1, 2 and 5 apply: the range 1 to 4, the one for everybody and the one that starts in
  // August. Account 3 is manual, account 4 stopped on 1 July and account 6 wants at least 5
  // persons.
  void SetUp() override {
    BillingTest::SetUp();
    AccountRow rangeFlat = Periodic(1, "A RANGE FLAT", 1, 4);
    rangeFlat.pretFix = "X";
    rangeFlat.rata = 10;
    rangeFlat.penal = 2;
    rangeFlat.penalPe = "zi";
    rangeFlat.penalDeLa = 5;
    rangeFlat.maxSold = "X";
    AddAccount(rangeFlat);
    AccountRow allPerPerson = Periodic(2, "B ALL PER PERSON", 0, 0);
    allPerPerson.rata = 5;
    AddAccount(allPerPerson);
    AccountRow manual = Periodic(3, "C MANUAL", 0, 0);
    manual.perLuni = 0;
    AddAccount(manual);
    AddAccount(Periodic(4, "D STOPPED", 0, 0, Day(2024, 7, 1)));
    AccountRow stopsLater = Periodic(5, "E STOPS LATER", 0, 0, Day(2024, 9, 1));
    stopsLater.dataStart = Day(2024, 8, 1);
    AddAccount(stopsLater);
    AddAccount(Periodic(6, "F BIG HOUSEHOLDS", 5, 9));
    AddSubscriber({1, 3, Day(2024, 7, 10), 0, 0});
  }
  // Gives the rate in hundredths, while the AccountRow values are in lei. It relies on subscriber
  // 1 having one line for the account.
  qint64 Rata(qlonglong idcon) {
    return core::Bani(store().scalar("SELECT RATA FROM AbOm WHERE IDAB = 1 AND IDCON = ?", {idcon}));
  }
};

TEST_F(SyncTest, NewSubscriberGetsTheLinesThatApply) {
  core::SetNextId("IDSERV", 30);
  // Three lines take the ids 30, 31 and 32, and the call returns the last one as text.
  const QString last = billing::SyncSubscriberLines(1, 3, Day(2024, 7, 10));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm"), 3);
  EXPECT_EQ(last, "32");
  // The fixed price stays 10.00 lei for 3 persons, while the other account multiplies: 5.00 x 3 =
  // 15.00.
  EXPECT_EQ(Rata(1), 1000);  // fixed price
  EXPECT_EQ(Rata(2), 1500);  // per person
  const core::SqlRows l1 = store().query(
      "SELECT PENALPE, PENALDELA, MAXSOLD, DATASTART, DATASTOP, LUNAADD FROM AbOm WHERE IDCON = 1");
  EXPECT_EQ(l1.value(0, "PENALPE").toString(), "zi");
  EXPECT_EQ(l1.value(0, "PENALDELA").toInt(), 5);
  EXPECT_EQ(l1.value(0, "MAXSOLD").toString(), "X");
  // The line starts at the later of two dates, here the subscriber's entry, since the account
  // began in January.
  EXPECT_EQ(l1.value(0, "DATASTART").toInt(), Day(2024, 7, 10));
  EXPECT_EQ(l1.value(0, "LUNAADD").toInt(), 0);
  const core::SqlRows l5 = store().query("SELECT DATASTART, DATASTOP, PENALPE FROM AbOm WHERE IDCON = 5");
  EXPECT_EQ(l5.value(0, "DATASTART").toInt(), Day(2024, 8, 1));  // the later start
  EXPECT_EQ(l5.value(0, "DATASTOP").toInt(), Day(2024, 9, 1));   // as stored
  EXPECT_TRUE(l5.value(0, "PENALPE").isNull());                  // no penalty: empty
}

TEST_F(SyncTest, PersonsChangeReRatesByThePricingChoice) {
  billing::SyncSubscriberLines(1, 3, Day(2024, 7, 10));
  // Lines re-rated from amounts of another rule take the right one now.
  store().exec("UPDATE AbOm SET RATA = 1");
  // Inside the range: the fixed-price range account keeps its flat RATA; the
  // per-person account for everybody goes to RATA x 4.
  EXPECT_EQ(billing::SyncSubscriberLines(1, 4, Day(2024, 7, 20)), "");
  EXPECT_EQ(Rata(1), 1000);
  // Four persons at 5.00 lei make 20.00.
  EXPECT_EQ(Rata(2), 2000);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm"), 3);
  // Out of the range: that line is neither stopped nor re-rated; the account
  // of the new range gives a new line.
  store().exec("UPDATE AbOm SET RATA = 1 WHERE IDCON = 1");
  EXPECT_FALSE(billing::SyncSubscriberLines(1, 7, Day(2024, 7, 20)).isEmpty());
  // Still the 1 leu written just above, which shows that the line was left alone now that 7
  // persons are outside 1 to 4.
  EXPECT_EQ(Rata(1), 100);
  EXPECT_EQ(Rata(2), 3500);
  EXPECT_EQ(Count("SELECT DATASTOP FROM AbOm WHERE IDCON = 1"), 0);
  // Seven persons fall into the range 5 to 9, so account 6 gives a new line at 10.00 x 7 = 70.00
  // lei, the fourth in all.
  EXPECT_EQ(Rata(6), 7000);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AbOm"), 4);
}

TEST_F(SyncTest, TheWorkTableIsGoneAfterwards) {
  billing::SyncSubscriberLines(1, 3, Day(2024, 7, 10));
  // Querying a table that does not exist throws, so the exception is the proof that the temporary
  // table was dropped.
  EXPECT_THROW(store().query("SELECT COUNT(*) FROM temp.AddAbon"), core::SqlError);
}

TEST_F(AccountsTest, ManualAccountsForAPersonCount) {
  AccountRow any = Periodic(1, "B ORICE", 0, 0);
  any.perLuni = 0;
  AddAccount(any);
  AccountRow range = Periodic(2, "A INTRE 2 SI 3", 2, 3);
  range.perLuni = 0;
  AddAccount(range);
  AddAccount(Periodic(3, "C PERIODIC", 0, 0));
  QStringList names;
  // The limits of a range are included, so 2 persons match the account for 2 to 3. The names come
  // sorted, not in id order, and the periodic account is left out.
  for (const billing::Account& a : billing::ReadManualAccounts(2)) names << a.denum;
  EXPECT_EQ(names, (QStringList{"A INTRE 2 SI 3", "B ORICE"}));
  names.clear();
  // Four persons are beyond the range, so only the account without one remains.
  for (const billing::Account& a : billing::ReadManualAccounts(4)) names << a.denum;
  EXPECT_EQ(names, (QStringList{"B ORICE"}));
}

}  // namespace
}  // namespace billing_test
