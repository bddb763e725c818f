// The allocation of a payment, the issue of a document and its cancellation,
// on the worked cases and on random ones.
#include <QRandomGenerator>

#include <functional>
#include <utility>

#include "activitylog.h"
#include "receipts.h"
#include "receipts_fixture.h"
#include "settings.h"

namespace receipts_test {
namespace {

using receipts::ReceiptForm;

// One row of Debite to load before a payment. Days are given relative to today so the cases don't
// depend on the calendar. A negative `sold` is credit from an earlier advance, which the cases
// pair with `idserv` -1 and the name "PLATA IN AVANS".
struct DebitSpec {
  qlonglong iddeb;
  int daysAgo;  // DATADEB = today - daysAgo
  double rata;
  double sold;
  // A negative value is past due and 0 is due today. Both count as due: the D30 with `dueIn` 0 is
  // expected under `resti`, not `curent`.
  int dueIn;    // PENALDATA = today + dueIn; 9999 = no due day
  // A percentage: 5 on a due 40 gives the 2 of penalty in the first case, and on a paid part of 20
  // it gives 1.
  double penal = 0;
  qlonglong idserv = 1;
  QString denum;
};
// One expected or stored DetChit line, in lei. A debit that is due goes into `resti` plus `penal`,
// one not yet due or without a due day goes into `curent`. Consumed old credit is a negative
// `curent`, and the new advance a positive one.
struct Line {
  QString denum;
  double resti, penal, curent;
};
struct WorkedCase {
  const char* name;
  QVector<DebitSpec> debits;
  double payment;
  // The order matters, since lines are compared by index: the old advance used up comes first,
  // then the new advance, then the debits paid.
  QVector<Line> lines;            // DetChit in IDDCHIT order
  QMap<qlonglong, double> solds;  // after the document
  // Negative because an advance is stored as a debit with a credit balance: 100 paid against 40 +
  // 2 + 30 leaves 28 over, stored as -28.
  double newAdvance;              // SOLD of the new "PLATA IN AVANS", 0 for none
};

const QVector<WorkedCase>& WorkedCases() {
  static const QVector<WorkedCase> cases = {
      {"payment 100 over a due 40 and a current 30",
       {{1, 40, 40, 40, -10, 5, 1, "D40"}, {2, 5, 30, 30, 20, 0, 1, "D30"}},
       100,
       {{"PLATA IN AVANS", 0, 0, 28}, {"D40", 40, 2, 0}, {"D30", 0, 0, 30}},
       {{1, 0}, {2, 0}},
       -28},
      {"payment 21: a part payment of the due debit",
       {{1, 40, 40, 40, -10, 5, 1, "D40"}, {2, 5, 30, 30, 20, 0, 1, "D30"}},
       21,
       {{"D40", 20, 1, 0}},
       {{1, 20}, {2, 30}},
       0},
      {"10.70 on a due 50 without penalty",
       {{1, 40, 50, 50, -10, 0, 1, "D50"}},
       10.70,
       {{"D50", 11, -0.30, 0}},
       {{1, 39}},
       0},
      {"10.70 on a 50 not due yet",
       {{1, 5, 50, 50, 20, 0, 1, "D50"}},
       10.70,
       {{"D50", 0, 0, 10.70}},
       {{1, 39.30}},
       0},
      {"an old advance of 28, a 30 due today, payment 5",
       {{1, 30, -28, -28, 9999, 0, -1, "PLATA IN AVANS"}, {2, 3, 30, 30, 0, 0, 1, "D30"}},
       5,
       {{"SOLD PLATA IN AVANS", 0, 0, -28}, {"PLATA IN AVANS", 0, 0, 3}, {"D30", 30, 0, 0}},
       {{1, 0}, {2, 0}},
       -3},
      {"an advance larger than the debits carries over with the payment",
       {{1, 30, -100, -100, 9999, 0, -1, "PLATA IN AVANS"}, {2, 3, 30, 30, -1, 0, 1, "D30"}},
       10,
       {{"SOLD PLATA IN AVANS", 0, 0, -100}, {"PLATA IN AVANS", 0, 0, 80}, {"D30", 30, 0, 0}},
       {{1, 0}, {2, 0}},
       -80},
      {"a debit dated before the advance is still paid from it",
       {{1, 60, 25, 25, 9999, 0, 1, "D25"}, {2, 30, -10, -10, 9999, 0, -1, "PLATA IN AVANS"}},
       20,
       {{"SOLD PLATA IN AVANS", 0, 0, -10}, {"PLATA IN AVANS", 0, 0, 5}, {"D25", 0, 0, 25}},
       {{1, 0}, {2, 0}},
       -5},
  };
  return cases;
}

// Lei to whole bani, so amounts compare exactly. Rounding is needed because a product can land
// just below the integer: 0.29 * 100 is 28.999999999999996, which truncation would turn into 28
// instead of 29.
qint64 B(double lei) { return std::llround(lei * 100); }

// Gives the tests a store with running counters and subscriber 7, plus helpers to load debits,
// fill in a form and read a document's lines back. The tests rely on the counters starting at 100:
// the first automatic receipt gets number 100, and debits created by an issue are told from loaded
// ones by IDDEB >= 100.
class Receipts : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    StartCounters();
    AddSubscriber(7, QStringLiteral("ION POP"), 2, Day(2020, 1, 1), 0, QStringLiteral("VALENI"),
                  QStringLiteral("1800101221144"));
  }
  // Turns the relative days into day numbers. The marker 9999 becomes PENALDATA 0, meaning no due
  // day, and isn't added to today.
  void Load(const QVector<DebitSpec>& debits) {
    for (const DebitSpec& d : debits)
      AddDebit(d.iddeb, 7, Today() - d.daysAgo, d.rata, d.sold, d.dueIn == 9999 ? 0 : Today() + d.dueIn, d.penal,
               d.idserv, d.denum);
  }
  // A form for today that passes validation for an ordinary amount. Series and number stay at
  // their defaults, so a test with manual numbering has to set them itself.
  ReceiptForm Form(double amount, const QString& kind = receipts::kChitanta, bool autoNr = true) {
    ReceiptForm f;
    f.kind = kind;
    f.autoNr = autoNr;
    f.date = kToday;
    f.amountBani = B(amount);
    f.payer = QStringLiteral("ION POP C.N.P. 1800101221144");
    f.reprez = QStringLiteral("INCASARE DEBITE ION POP C.N.P. 1800101221144");
    return f;
  }
  // The amounts go through `core::Bani` before the division, so what comes back is a whole number
  // of bani expressed in lei and `B` recovers it exactly.
  QVector<Line> Lines(qlonglong idchit) {
    QVector<Line> lines;
    store().forEach(QStringLiteral("SELECT DENUM, RESTANTA, PENAL, CURENT FROM DetChit WHERE IDCHIT = ? "
                                   "ORDER BY IDDCHIT"),
                    {idchit}, [&](const QVector<QVariant>& r) {
                      lines.append({r[0].toString(), core::Bani(r[1]) / 100.0, core::Bani(r[2]) / 100.0,
                                    core::Bani(r[3]) / 100.0});
                      return true;
                    });
    return lines;
  }
};

// Runs the full cycle for each case: load the debits, issue, compare lines, balances, the new
// advance and the archive, then cancel and compare with the balances noted at the start. The cases
// share one store, so each has to begin and end by clearing what it leaves behind.
TEST_F(Receipts, WorkedCasesWriteTheirLinesAndBalancesAndCancelBackExactly) {
  for (const WorkedCase& c : WorkedCases()) {
    SCOPED_TRACE(c.name);
    // The cases reuse debit ids 1 and 2, and cancelling restores the previous case's debits rather
    // than removing them.
    store().exec(QStringLiteral("DELETE FROM Debite"));
    Load(c.debits);
    const QMap<qlonglong, qint64> before = Solds();
    const qlonglong chitBefore = Count(QStringLiteral("SELECT COUNT(*) FROM Chitante"));

    ReceiptForm form = Form(c.payment);
    const receipts::IssuedReceipt issued = receipts::IssueReceipt(7, form);

    const QVector<Line> lines = Lines(issued.idchit);
    ASSERT_EQ(lines.size(), c.lines.size());
    qint64 sum = 0;
    for (int i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].denum, c.lines[i].denum) << i;
      EXPECT_EQ(B(lines[i].resti), B(c.lines[i].resti)) << i;
      EXPECT_EQ(B(lines[i].penal), B(c.lines[i].penal)) << i;
      EXPECT_EQ(B(lines[i].curent), B(c.lines[i].curent)) << i;
      sum += B(lines[i].resti) + B(lines[i].penal) + B(lines[i].curent);
    }
    EXPECT_EQ(sum, B(c.payment)) << "the lines add up to the payment";
    for (auto it = c.solds.begin(); it != c.solds.end(); ++it) EXPECT_EQ(Sold(it.key()), B(it.value())) << it.key();
    // The IDDEB limit keeps out an old advance loaded by the case, which has the same DENUM but id
    // 1 or 2.
    const core::SqlRows advance = store().query(
        QStringLiteral("SELECT IDDEB, RATA, SOLD, IDSERV, IDCON, PENALPE, DATADEB FROM Debite "
                       "WHERE DENUM = 'PLATA IN AVANS' AND IDDEB >= 100"));
    if (c.newAdvance == 0) {
      EXPECT_TRUE(advance.empty());
    } else {
      ASSERT_EQ(advance.size(), 1);
      EXPECT_EQ(core::Bani(advance.value(0, "RATA")), B(c.newAdvance));
      EXPECT_EQ(core::Bani(advance.value(0, "SOLD")), B(c.newAdvance));
      EXPECT_EQ(advance.value(0, "IDSERV").toLongLong(), -1);
      EXPECT_EQ(advance.value(0, "PENALPE").toString(), "-");
      EXPECT_EQ(advance.value(0, "DATADEB").toInt(), Today());
      // A debit created by the document is archived with IDAB 0 and SOLD 0, while the
      // before-images of existing debits carry a non-zero IDAB. Cancelling has to tell them apart:
      // the created advance disappears, the others get their old balance back.
      EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DebiteArh WHERE IDCHIT = ? AND IDAB = 0 AND SOLD = 0 "
                                     "AND IDDEB = ?"),
                      {issued.idchit, advance.value(0, "IDDEB")}),
                1);
    }
    // One before-image per touched debit, with the balance it had.
    store().forEach(QStringLiteral("SELECT IDDEB, SOLD FROM DebiteArh WHERE IDCHIT = ? AND IDAB <> 0"),
                    {issued.idchit}, [&](const QVector<QVariant>& r) {
                      EXPECT_EQ(core::Bani(r[1]), before.value(r[0].toLongLong()));
                      return true;
                    });

    receipts::CancelReceipt(issued.idchit);
    EXPECT_EQ(Solds(), before) << "every balance restored, the new advance gone";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DebiteArh")), 0);
    // A cancelled receipt keeps its row, marked "X" in ANULAT, so its number stays accounted for.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Chitante")), chitBefore + 1);
    EXPECT_EQ(store().scalar(QStringLiteral("SELECT ANULAT FROM Chitante WHERE IDCHIT = ?"), {issued.idchit}).toString(),
              "X");
    EXPECT_EQ(Lines(issued.idchit).size(), c.lines.size()) << "a cancelled receipt keeps its lines";
    // Cancelling has left the receipt and its lines in place, so they are removed here before the
    // next case.
    store().exec(QStringLiteral("DELETE FROM Chitante"));
    store().exec(QStringLiteral("DELETE FROM DetChit"));
  }
}

// The 42 lei cover the due 40 and its 5% penalty of 2 exactly, so no advance arises. Checks the
// stored columns, the counter moving from 100 to 101, and the log sentences for the issue and the
// cancellation.
TEST_F(Receipts, TheDocumentRowAndTheLogEntry) {
  Load({{1, 40, 40, 40, -10, 5, 1, "D40"}});
  core::WriteDataSetting("CONST", "CHITSERIA", "VL");
  ReceiptForm form = Form(42);
  const auto issued = receipts::IssueReceipt(7, form);
  EXPECT_EQ(issued.docNr, 100);
  EXPECT_EQ(core::PeekNextId("CHITNR"), "101");
  const core::SqlRows r = store().query(QStringLiteral("SELECT * FROM Chitante WHERE IDCHIT = ?"), {issued.idchit});
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(r.value(0, "IDAB").toLongLong(), 7);
  EXPECT_TRUE(r.value(0, "ANULAT").isNull());
  EXPECT_EQ(r.value(0, "DOCJUS").toString(), "CHITANTA");
  EXPECT_EQ(r.value(0, "DOCNR").toLongLong(), 100);
  EXPECT_EQ(r.value(0, "DOCDATA").toInt(), Today());
  EXPECT_EQ(r.value(0, "NUME").toString(), "ION POP");
  EXPECT_EQ(r.value(0, "CNP").toString(), "1800101221144");
  EXPECT_EQ(r.value(0, "STRADA").toString(), "PRINCIPALA");
  EXPECT_EQ(r.value(0, "NUMEPLAT").toString(), "ION POP C.N.P. 1800101221144");
  EXPECT_EQ(core::Bani(r.value(0, "INCASAT")), 4200);
  EXPECT_EQ(core::Bani(r.value(0, "PLATIT")), 0);
  EXPECT_EQ(LogSentences(), QStringList{"Eliberat CHITANTA nr.100 = 42 lei, ION POP C.N.P. 1800101221144"});

  receipts::CancelReceipt(issued.idchit);
  EXPECT_EQ(LogSentences().last(), "Anulare CHITANTA nr.100/10.07.2024 - ION POP");
}

// Calls `AllocatePayment` directly on random debits, without writing a document, and checks rules
// that must hold whatever the input: the lines sum to the payment, ordinary debits never drop
// below zero, and no money appears or vanishes.
TEST_F(Receipts, LinesAlwaysAddUpToThePaymentAndNoDebitTurnsIntoCredit) {
  // The fixed seed makes the rounds repeatable, so a round number printed by a failure leads back
  // to the same data.
  QRandomGenerator rng(20240710);
  for (int round = 0; round < 400; ++round) {
    QVector<receipts::DebitRow> open;
    const int n = rng.bounded(1, 7);
    for (int i = 0; i < n; ++i) {
      receipts::DebitRow d;
      d.iddeb = i + 1;
      d.dataDeb = Today() - rng.bounded(0, 400);
      // About one row in eight is credit. The upper bound of `bounded` is exclusive, so credit is
      // 1 to 4999 bani and debt 1 to 8999.
      d.soldBani = rng.bounded(8) == 0 ? -rng.bounded(1, 5000) : rng.bounded(1, 9000);
      d.rataBani = d.soldBani;
      d.penalHundredths = rng.bounded(3) * 100;
      d.penalPe = rng.bounded(2) ? QStringLiteral("luna") : QStringLiteral("zi");
      // A quarter of the rows have no due day. The rest fall due up to 59 days after the debit's
      // date, so some are overdue and some may still be current.
      d.penalData = rng.bounded(4) == 0 ? 0 : d.dataDeb + rng.bounded(0, 60);
      d.maxSold = rng.bounded(2) ? QStringLiteral("X") : QString();
      open.append(d);
    }
    const qint64 payment = rng.bounded(1, 20000);
    const auto work = receipts::AllocatePayment(open, 7, payment, Today());
    qint64 sum = 0, creditBefore = 0, creditAfter = 0;
    for (const auto& d : open) creditBefore += d.soldBani < 0 ? -d.soldBani : 0;
    for (const auto& w : work) {
      sum += w.restiBani + w.penaliBani + w.curentiBani;
      // `N` rows are ordinary debits: whatever a payment leaves over must become an advance, not
      // push a debit into credit.
      if (w.tipAvans == QLatin1Char('N')) {
        EXPECT_GE(w.soldBani, 0) << round;
      }
      // An `iddeb` of 0 marks the new advance, which has no row yet. Its balance is negative, so
      // the sign is flipped to get the credit left. Old advances, marked `D`, must be used up
      // completely.
      if (w.iddeb == 0) {
        creditAfter = -w.soldBani;
      } else if (w.tipAvans == QLatin1Char('D')) {
        EXPECT_EQ(w.soldBani, 0);
      }
    }
    EXPECT_EQ(sum, payment) << "round " << round;
    qint64 paidDebits = 0;
    // Relies on `AllocatePayment` returning the rows in input order, so that `work[i]` belongs to
    // `open[i]`.
    for (int i = 0; i < open.size(); ++i)
      if (open[i].soldBani > 0) paidDebits += open[i].soldBani - work[i].soldBani;
    qint64 penalties = 0;
    for (const auto& w : work) penalties += w.penaliBani;
    // Money in equals money out: payment plus old credit covers debts, penalties and the new
    // credit. With the worked case of 10 paid and an advance of 100 against a debit of 30, that is
    // 10 + 100 = 30 + 0 + 80. Penalties may be negative through rounding, as in 10.70 = 11 - 0.30.
    EXPECT_EQ(payment + creditBefore, paidDebits + penalties + creditAfter) << "round " << round;
  }
}

// The cases run in order on the same store, so each row's expected counters include the effect of
// the rows before it. The debit of 500 is large enough that payments of 1 leu never produce an
// advance.
TEST_F(Receipts, NumberingByKind) {
  Load({{1, 40, 500, 500, 20, 0, 1, "D500"}});
  core::WriteDataSetting("CONST", "CHITSERIA", "AUT");
  struct Case {
    QString kind;
    bool autoNr;
    QString series;
    qint64 number;
    qint64 docNr;        // stored
    QString chitNrNext;  // counters after
    QString ncNrNext;
    QString localSerie, localChitNr, localNcNr;
  };
  // Automatic receipts draw on CHITNR and automatic "BORDEROU SCADERE" notes on NCNR. Manual
  // numbers leave those counters alone and store the following number in the workstation's
  // settings: 55 gives 56, 9 gives 10. A bank transfer uses the number on the form even with
  // `autoNr` set, and moves no counter.
  const QVector<Case> cases = {
      {receipts::kChitanta, true, "", 0, 100, "101", "100", "", "", ""},
      {receipts::kChitanta, false, "MAN", 55, 55, "101", "100", "MAN", "56", ""},
      {receipts::kBorderou, true, "", 0, 100, "101", "101", "MAN", "56", ""},
      {receipts::kBorderou, false, "", 9, 9, "101", "101", "MAN", "56", "10"},
      {receipts::kVirament, true, "OP", 12, 12, "101", "101", "MAN", "56", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.kind + (c.autoNr ? " auto" : " manual")).toStdString());
    ReceiptForm f = Form(1, c.kind, c.autoNr);
    f.series = c.series;
    f.number = c.number;
    const auto issued = receipts::IssueReceipt(7, f);
    EXPECT_EQ(store().scalar("SELECT DOCNR FROM Chitante WHERE IDCHIT = ?", {issued.idchit}).toLongLong(), c.docNr);
    EXPECT_EQ(core::PeekNextId("CHITNR"), c.chitNrNext);
    EXPECT_EQ(core::PeekNextId("NCNR"), c.ncNrNext);
    EXPECT_EQ(core::ReadLocalSetting("CONST", "CHITSERIA"), c.localSerie);
    EXPECT_EQ(core::ReadLocalSetting("CONST", "CHITNR"), c.localChitNr);
    EXPECT_EQ(core::ReadLocalSetting("CONST", "NCNR"), c.localNcNr);
  }
  // What the dialog proposes next on this workstation.
  QString series = "?", number = "?";
  // Manual numbering is proposed from the workstation's settings and automatic numbering from the
  // shared ones. `series` and `number` are deliberately carried from call to call, so a field that
  // a kind doesn't fill shows its previous value.
  receipts::ProposeNumbering(receipts::kChitanta, false, &series, &number);
  EXPECT_EQ(series, "MAN");
  EXPECT_EQ(number, "56");
  receipts::ProposeNumbering(receipts::kChitanta, true, &series, &number);
  EXPECT_EQ(series, "AUT");
  EXPECT_EQ(number, "101");
  receipts::ProposeNumbering(receipts::kVirament, true, &series, &number);
  EXPECT_EQ(series, "AUT") << "the other kinds leave the fields as they are";
  receipts::ProposeNumbering(receipts::kBorderou, false, &series, &number);
  EXPECT_EQ(series, "AUT");
  EXPECT_EQ(number, "10");
}

// A `newestDay` of 0 means there is no earlier document, and an empty message means the form is
// accepted. A date equal to the newest is allowed. With both date and amount wrong, the date is
// reported, so the order of the checks matters.
TEST_F(Receipts, ValidationRefusesBadDatesAndAmounts) {
  struct Case {
    QDate date;
    double amount;
    int newestDay;
    QString message, control;
  };
  const QVector<Case> cases = {
      {kToday, 10, 0, "", ""},
      {kToday, 10, Today(), "", ""},
      {kToday.addDays(-1), 10, Today(), "Aveti Chitanta eliberata dupa aceasta data!", "DocData"},
      {kToday, 0, 0, "Nu ati scris Suma!", "Suma"},
      {kToday, -5, 0, "Nu ati scris Suma!", "Suma"},
      {kToday.addDays(-3), 0, Today(), "Aveti Chitanta eliberata dupa aceasta data!", "DocData"},
      {QDate(9999, 12, 31), 10, 0, "Data incorecta!", "DocData"},
      {kToday, 10000000, 0, "Suma trebuie sa fie intre -999999.99 si 9999999.99 lei!", "Suma"},
  };
  for (const Case& c : cases) {
    ReceiptForm f = Form(c.amount);
    f.date = c.date;
    f.payer = QStringLiteral("  ion  \"pop\"x ");
    const auto p = receipts::ValidateReceipt(f, c.newestDay);
    EXPECT_EQ(p.message, c.message);
    EXPECT_EQ(p.control, c.control);
    // `ValidateReceipt` changes the form it is given, even when it refuses it: quotes become
    // spaces, runs of spaces shrink to one, the ends are trimmed and the letters capitalised.
    EXPECT_EQ(f.payer, "ION POP X") << "cleaned and in capitals";
  }
}

// Each refusal is found before any number is taken: nothing changes.
TEST_F(Receipts, EveryRefusalChangesNothingAndUsesNoNumber) {
  Load({{1, 40, 40, 40, -10, 5, 1, "D40"}});
  ReceiptForm first = Form(10);
  const auto issued = receipts::IssueReceipt(7, first);
  receipts::CancelReceipt(issued.idchit);  // a cancelled one counts as well
  ReceiptForm manual = Form(10, receipts::kChitanta, false);
  manual.series = "MAN";
  manual.number = 55;
  receipts::IssueReceipt(7, manual);
  ReceiptForm borderou = Form(1, receipts::kBorderou, false);
  borderou.number = 9;
  receipts::IssueReceipt(7, borderou);

  struct Case {
    const char* what;
    std::function<void(ReceiptForm&)> change;
    QString text, control;
  };
  // The refused advance is the payment less what the debts still absorb: 9999999.99 - 30.00 =
  // 9999969.99, above the 999999.99 limit. The duplicate cases show what identifies a document: a
  // receipt by series and number, cancelled or not.
  const QVector<Case> cases = {
      {"dated before the newest document", [](ReceiptForm& f) { f.date = kToday.addDays(-1); },
       "Aveti Chitanta eliberata dupa aceasta data!", "DocData"},
      {"no amount", [](ReceiptForm& f) { f.amountBani = 0; }, "Nu ati scris Suma!", "Suma"},
      {"a date the column does not hold", [](ReceiptForm& f) { f.date = QDate(9999, 12, 31); }, "Data incorecta!",
       "DocData"},
      {"an advance the column does not hold", [](ReceiptForm& f) { f.amountBani = B(9999999.99); },
       "Din aceasta suma ar ramane un avans de 9999969.99 lei; avansul poate fi de cel mult 999999.99 lei!", "Suma"},
      {"a manual receipt number already used",
       [](ReceiptForm& f) {
         f.autoNr = false;
         f.series = "MAN";
         f.number = 55;
       },
       "Numarul este deja folosit: CHITANTA seria MAN nr.55 din 10.07.2024, ION POP!", "DocNr"},
      {"a manual number of a cancelled receipt",
       [](ReceiptForm& f) {
         f.autoNr = false;
         f.series = "";
         f.number = 100;
       },
       "Numarul este deja folosit: CHITANTA nr.100 din 10.07.2024, ION POP (anulat)!", "DocNr"},
      {"a manual note number already used",
       [](ReceiptForm& f) {
         f.kind = receipts::kBorderou;
         f.autoNr = false;
         // A series never used before, yet number 9 is still refused: for notes the series doesn't
         // make a number distinct.
         f.series = "ORICE";
         f.number = 9;
       },
       "Numarul este deja folosit: BORDEROU SCADERE nr.9 din 10.07.2024, ION POP!", "DocNr"},
  };
  const QString counter = core::PeekNextId("CHITNR");
  const QString local = core::ReadLocalSetting("CONST", "CHITNR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString before = Snapshot();
    ReceiptForm f = Form(10);
    c.change(f);
    // Validation gets a copy because it rewrites the payer. `IssueReceipt` then receives the form
    // as entered and has to find the problem on its own.
    ReceiptForm checked = f;
    const receipts::Problem p = receipts::ValidateReceipt(checked, receipts::NewestDocumentDay(7), 7);
    EXPECT_EQ(p.message, c.text);
    EXPECT_EQ(p.control, c.control);
    try {
      receipts::IssueReceipt(7, f);
      ADD_FAILURE() << "not refused";
    } catch (const receipts::RefusedError& e) {
      EXPECT_EQ(e.text(), c.text);
      EXPECT_EQ(e.control(), c.control);
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(core::PeekNextId("CHITNR"), counter) << "no number is used up by a refusal";
    EXPECT_EQ(core::ReadLocalSetting("CONST", "CHITNR"), local);
  }
  // Another series, or the same number of another kind, is free.
  ReceiptForm other = Form(10, receipts::kChitanta, false);
  other.series = "ALTA";
  other.number = 55;
  EXPECT_NO_THROW(receipts::IssueReceipt(7, other));
}

// The issue fails after its number was taken (at the first statement after
// it): the number goes back, or, when another workstation took a later one
// meanwhile, the gap is logged with the reason.
TEST_F(Receipts, AFailedIssueGivesItsNumberBackOrLogsTheGap) {
  Load({{1, 40, 40, 40, -10, 5, 1, "D40"}});
  const QString before = Snapshot();
  bool failOnce = true;
  bool elsewhere = false;
  core::SetEventPump([&] {
    // Before the number is taken the counter still reads 100 and the pump lets the work go on.
    if (!failOnce || core::PeekNextId("CHITNR") != "101") return;
    // Cleared before anything else, so the clean-up that follows the failure isn't interrupted by
    // a second throw.
    failOnce = false;
    if (elsewhere) core::TakeNextId("CHITNR");  // another workstation, meanwhile
    throw core::SqlError("disc plin");
  });
  ReceiptForm f = Form(10);
  EXPECT_THROW(receipts::IssueReceipt(7, f), core::SqlError);
  // Confirms that the error came from the pump, after the number was taken, and not from some
  // earlier step.
  EXPECT_FALSE(failOnce);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(core::PeekNextId("CHITNR"), "100") << "given back";

  failOnce = true;
  elsewhere = true;
  ReceiptForm g = Form(10);
  EXPECT_THROW(receipts::IssueReceipt(7, g), core::SqlError);
  // The pump captures local variables by reference, so it must be removed before they go out of
  // scope.
  core::SetEventPump({});
  // Number 100 was taken by the failed issue and 101 elsewhere. Setting the counter back to 100
  // would later hand out 101 a second time, so it stays at 102 and the unused 100 is logged with
  // the error's text.
  EXPECT_EQ(core::PeekNextId("CHITNR"), "102");
  EXPECT_EQ(LogSentences(), QStringList{"Numar nefolosit: CHITANTA nr.100 - disc plin"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Chitante"), 0);
}

// Cancelling must go backwards from the newest active document. Of two receipts on the same date,
// the higher IDCHIT is the newer. Once it is cancelled it no longer counts, and the one before it
// becomes cancellable.
TEST_F(Receipts, OnlyTheNewestActiveDocumentCanBeCancelled) {
  Load({{1, 40, 100, 100, 20, 0, 1, "D100"}});
  ReceiptForm a = Form(10), b = Form(10), c = Form(10, receipts::kVirament, false);
  const auto ra = receipts::IssueReceipt(7, a);
  const auto rb = receipts::IssueReceipt(7, b);  // same date, higher IDCHIT
  EXPECT_EQ(receipts::CancelRefusal(7, ra.idchit), receipts::kCancelOnlyNewest);
  EXPECT_THROW(receipts::CancelReceipt(ra.idchit), receipts::RefusedError);
  EXPECT_EQ(receipts::CancelRefusal(7, rb.idchit), "");
  receipts::CancelReceipt(rb.idchit);
  EXPECT_EQ(receipts::CancelRefusal(7, rb.idchit), receipts::kCancelOnlyNewest) << "cancelled already";
  EXPECT_EQ(receipts::CancelRefusal(7, ra.idchit), "") << "the next older one is now the newest";
  receipts::CancelReceipt(ra.idchit);
  // 100 lei in bani: undoing both payments of 10 in reverse order brings back the full balance.
  EXPECT_EQ(Sold(1), 10000);

  // A cancelled "VIRAMENT BANCAR" goes with its lines.
  const auto rc = receipts::IssueReceipt(7, c);
  RecordingProgress progress;
  receipts::CancelReceipt(rc.idchit, progress);
  // Unlike a receipt, which stays marked as cancelled, a bank transfer is deleted along with its
  // DetChit lines.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Chitante WHERE IDCHIT = ?", {rc.idchit}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DetChit WHERE IDCHIT = ?", {rc.idchit}), 0);
  EXPECT_EQ(progress.events, (QStringList{"show", "text Anulare VIRAMENT BANCAR...", "total 3", "step", "step", "step",
                                          "hide"}));
  receipts::DocumentHead head;
  // The head of a cancelled receipt can still be read, since its row was kept.
  ASSERT_TRUE(receipts::ReadDocumentHead(ra.idchit, &head));
  EXPECT_EQ(receipts::CancelQuestion(head), "\rDoriti sa anulati CHITANTA nr.100 / 10.07.2024 ?");

  // A cash-register entry is never cancelled as a receipt, even the newest.
  store().exec("INSERT INTO Chitante (IDCHIT, IDAB, DOCJUS, DOCNR, DOCDATA, INCASAT, PLATIT) "
               "VALUES (900, -1, 'DEPUNERE NUMERAR', 1, ?, 0, 50)",
               {Today()});
  const QString before = Snapshot();
  // Entry 900 is the newest for IDAB -1, so the refusal has to come from its kind and not from the
  // newest-document rule.
  EXPECT_EQ(receipts::CancelRefusal(-1, 900), receipts::kCancelCashEntry);
  EXPECT_THROW(receipts::CancelReceipt(900), receipts::RefusedError);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace receipts_test
