// The cash register book and the money reports over small data directories
// of the tests' own: the balances of a day, cash entries and their log, the
// book's day blocks, the balance report's years and persons, the collections
// and enforcement summaries, the command-line forms, and every workbook
// recomputed by LibreOffice.
#include <gtest/gtest.h>

#include <QDir>
#include <QTextStream>

#include <map>

#include "balance_report.h"
#include "cash_register.h"
#include "cli_reports.h"
#include "clock.h"
#include "collections_reports.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "programdir.h"
#include "reports_support.h"
#include "settings.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace {

using reports::CellValue;
using reports::TExpXLSOLE;
using reports::Workbook;
using namespace reports_test;

// Dates of debits and documents are stored as day numbers, and date cells in the workbooks hold
// the same numbers.
int Day(int y, int m, int d) { return core::DayNumber(QDate(y, m, d)); }

// Each test gets an empty store in its own temporary directory and fills it with the small helpers
// below, so the expected figures can be worked out by hand from CashData() and SubscriberData().
class MoneyReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp, QDate(2024, 5, 20), false);
    core::CreateMissingTables();
    core::OpenStore();
    // New cash entries are numbered from 20000, clear of the ids that the data helpers write
    // themselves. Tests rely on the first one being exactly 20000.
    core::SetNextId(QStringLiteral("IDCHIT"), 20000);
    // This name must turn up in cell A1 of the reports.
    core::WriteDataSetting(QStringLiteral("CONST"), QStringLiteral("UNITATE"), QStringLiteral("PRIMARIA TEST"));
    previous_ = TExpXLSOLE::SetOpenHandler([this](const QString& path) { opened_ << path; });
  }
  // The open handler captures this fixture, so it is replaced before the fixture goes away.
  void TearDown() override {
    TExpXLSOLE::SetOpenHandler(previous_);
    testing_support::LeaveProgramDir();
  }

  QString Out(const std::string& name) { return QString::fromStdString((tmp / name).string()); }
  void Exec(const QString& sql, const QVariantList& values) { core::Store().exec(sql, values); }

  // Everything is derived from the id, so a row can be recognised in a report: subscriber 2 has
  // ROL "R2", number "2" and a CNP ending in 02, the same values that Act() writes.
  void Sub(int id, const QString& name) {
    Exec("INSERT INTO Abonat (IDAB, NUME, ROL, CNP, LOC, STRADA, NR, NRPERS) VALUES (?, ?, ?, ?, 'SAT', 'MARE', ?, 1)",
         {id, name, QStringLiteral("R%1").arg(id), QStringLiteral("18001011234%1").arg(id, 2, 10, QLatin1Char('0')),
          QString::number(id)});
  }
  // The rate is what the balance report divides a billed amount by to get persons: 45 at a rate of
  // 15 makes 3.
  void Account(int id, double rate) {
    Exec("INSERT INTO DefCont (IDCON, DENUM, RATA, PERLUNI) VALUES (?, ?, ?, 1)", {id, QStringLiteral("CONT %1").arg(id), rate});
  }
  // monthKey is year * 100 + month, so 202306 splits into 2023 and 6 and the debit is dated on the
  // first of that month. Leaving sold out means nothing is paid yet and the whole rate is open; 0
  // has to be passed for a debit that is settled.
  void Debit(int iddeb, int idab, int idcon, int monthKey, double rate, double sold = -1) {
    const int y = monthKey / 100, m = monthKey % 100;
    Exec("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD) VALUES (?, 1, ?, ?, ?, ?, 'S', ?, ?)",
         {iddeb, idab, idcon, Day(y, m, 1), monthKey, rate, sold < 0 ? rate : sold});
  }
  // The document number equals the id, which lets a test identify a document in a workbook. An
  // empty cancelled mark or name is stored as NULL, not as an empty text, and entries without a
  // subscriber (idab -1) get no ROL.
  void Doc(int idchit, int idab, const QString& kind, int day, double in, double out = 0, const QString& cancelled = {},
           const QString& name = {}) {
    Exec("INSERT INTO Chitante (IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, ROL, INCASAT, PLATIT, REPREZ) "
         "VALUES (?, ?, ?, ?, 'SAL', ?, ?, ?, ?, ?, ?, 'PLATA')",
         {idchit, idab, cancelled.isEmpty() ? QVariant() : QVariant(cancelled), kind, idchit, day,
          name.isEmpty() ? QVariant() : QVariant(name), idab > 0 ? QVariant(QStringLiteral("R%1").arg(idab)) : QVariant(),
          in, out});
  }
  // Ties part of a document to the debit it pays. The three amounts are separate columns, and the
  // report by year adds them all up under the year of the debit.
  void Line(int id, int idchit, int iddeb, int idab, double restanta, double penal, double curent) {
    Exec("INSERT INTO DetChit (IDDCHIT, IDCHIT, IDDEB, IDSERV, IDAB, DENUM, RESTANTA, PENAL, CURENT) "
         "VALUES (?, ?, ?, 1, ?, 'S', ?, ?, ?)",
         {id, idchit, iddeb, idab, restanta, penal, curent});
  }
  // Acts keep their date as ISO text, unlike debits and documents with their day numbers. All of
  // them belong to subscriber 2, with no penalty, so DEBIT and TOTAL are equal.
  void Act(int id, const QString& kind, const QDate& date, const QString& nr, double total) {
    Exec("INSERT INTO Urmarire (IDURM, IDAB, TIPACT, UNR, UDATA, NUME, LOC, STRADA, NR, ROL, CNP, DEBIT, PENAL, TOTAL) "
         "VALUES (?, 2, ?, ?, ?, 'BARBU ANA', 'SAT', 'MARE', '2', 'R2', '1800101123402', ?, 0, ?)",
         {id, kind, nr, date.toString(Qt::ISODate), total, total});
  }

  // The cash register: 500 in on 4 March, then in April a receipt of 100 and
  // a payment of 30 on the 2nd (with a cancelled receipt and a bank transfer
  // that stay out), and small entries on four more days.
  void CashData() {
    // Ids from 9001 are cash entries with subscriber -1, those from 1001 are documents of
    // subscriber 1. Five days in April have entries, 2, 3, 5, 8 and 9, and the gaps between them
    // matter for the cash book.
    Sub(1, "ALBU ION");
    Doc(9001, -1, "DEPUNERE NUMERAR", Day(2024, 3, 4), 500);
    Doc(1001, 1, "CHITANTA", Day(2024, 4, 2), 100);
    Doc(1002, 1, "CHITANTA", Day(2024, 4, 2), 999, 0, "X");
    Doc(1003, 1, "VIRAMENT BANCAR", Day(2024, 4, 2), 40);
    Doc(9002, -1, "STAT DE PLATA", Day(2024, 4, 2), 0, 30);
    Doc(9003, -1, "DEPUNERE NUMERAR", Day(2024, 4, 3), 10);
    Doc(9004, -1, "DEPUNERE NUMERAR", Day(2024, 4, 5), 1);
    Doc(9005, -1, "DEPUNERE NUMERAR", Day(2024, 4, 8), 2);
    Doc(9006, -1, "DEPUNERE NUMERAR", Day(2024, 4, 9), 3.25);
  }

  // The subscribers of the balance and collection cases (see the tests).
  void SubscriberData() {
    // Account 9, used further down by DOBRE, is deliberately not defined here.
    Account(1, 15);  // per person
    Account(2, 5);   // fixed price
    // BARBU: 3 persons in 2023 until May, 4 from June; a fixed-price line on
    // the same first day.
    Sub(2, "BARBU ANA");
    // Five months of 45 and seven of 60 make 645, and the fixed-price 5 below brings the year to
    // 650.
    for (int m = 1; m <= 12; ++m) Debit(200 + m, 2, 1, 202300 + m, m <= 5 ? 45 : 60);
    // Alone this line would give 5 / 5 = 1 person. It falls on the same day as the first 45, which
    // gives 3, and so tests which of the two is taken.
    Debit(213, 2, 2, 202301, 5);
    // CRISAN: 30 of 2023 carried; 2024 billed 150, paid 100, written off 20.
    Sub(3, "CRISAN DAN");
    Debit(301, 3, 1, 202312, 30, 0);
    // 60 stays open: 150 less the 70 and the 20 of the lines below.
    Debit(302, 3, 1, 202401, 150, 60);
    // The 100 is split by its two lines: 30 for the debt of 2023 and 70 for that of 2024.
    Doc(3001, 3, "CHITANTA", Day(2024, 3, 1), 100);
    Line(1, 3001, 301, 3, 30, 0, 0);
    Line(2, 3001, 302, 3, 0, 0, 70);
    Doc(3002, 3, "BORDEROU SCADERE", Day(2024, 3, 5), 20);
    Line(3, 3002, 302, 3, 0, 0, 20);
    // DOBRE: an account no longer defined (divisor 20), billed in 2022 and
    // 2024 only, and a month of 2000 left out.
    Sub(4, "DOBRE GEO");
    // With the rate unknown, the smallest amount billed on the account, 20, serves as divisor, so
    // 40 stands for 2 persons.
    Debit(401, 4, 9, 202203, 40);
    Debit(402, 4, 9, 202204, 20);
    Debit(403, 4, 9, 202402, 20);
    Debit(404, 4, 1, 200012, 15);
    // ENE: paid on 31 December 2023, and in 2025 without being billed.
    Sub(5, "ENE MARIA");
    Debit(501, 5, 1, 202312, 15, 0);
    // Dated on the last day of the year to catch a year boundary that is off by one.
    Doc(5001, 5, "CHITANTA", Day(2023, 12, 31), 15);
    Line(4, 5001, 501, 5, 0, 0, 15);
    // This receipt has no lines, so it shows in the balance report by its own date but ties to no
    // debit. It alone brings the year 2025 into that report.
    Doc(5002, 5, "CHITANTA", Day(2025, 2, 1), 10);
    // FLOREA: a 2024 receipt paying 50 of 2022 and 30 of 2024; a second one
    // under another spelling of the name; a cancelled one.
    Sub(6, "FLOREA ION");
    Debit(601, 6, 1, 202205, 60, 5);
    Debit(602, 6, 1, 202406, 30, 0);
    Doc(6001, 6, "CHITANTA", Day(2024, 6, 10), 80, 0, {}, "FLOREA ION");
    Line(5, 6001, 601, 6, 50, 0, 0);
    Line(6, 6001, 602, 6, 0, 0, 30);
    // The same subscriber with another name must give a second row in the report by year. Its 5 is
    // a penalty, which counts there as well.
    Doc(6002, 6, "VIRAMENT BANCAR", Day(2024, 7, 1), 5, 0, {}, "FLOREA I.");
    Line(7, 6002, 601, 6, 0, 5, 0);
    Doc(6003, 6, "CHITANTA", Day(2024, 7, 2), 77, 0, "X", "FLOREA ION");
    // A cancelled document still has its line, so a report that summed lines without looking at
    // the document would be 77 too high.
    Line(8, 6003, 601, 6, 77, 0, 0);
  }

  testing_support::TempDir tmp;
  QStringList opened_;
  TExpXLSOLE::OpenFn previous_;
};

// --------------------------------------------------------------- cash register

TEST_F(MoneyReportsTest, DayBalancesCountOnlyTheRegistersDocumentsInBani) {
  CashData();
  // Amounts are whole hundredths: the 500 of March reads 50000.
  const reports::CashDay d = reports::ReadCashDay(QDate(2024, 4, 2));
  EXPECT_EQ(d.previous, 50000);
  EXPECT_EQ(d.in, 10000);
  EXPECT_EQ(d.out, 3000);
  EXPECT_EQ(d.final(), 57000);
  EXPECT_EQ(reports::ReadCashDay(QDate(2024, 4, 3)).previous, 57000) << "the next day starts where this one ended";
  // The opening balance adds up everything earlier, including days without entries in between: 570
  // + 10 + 1 + 2 + 3.25 = 586.25.
  EXPECT_EQ(reports::ReadCashDay(QDate(2024, 4, 10)).previous, 57000 + 1000 + 100 + 200 + 325);

  const core::SqlRows docs = reports::CashDayDocuments(QDate(2024, 4, 2));
  ASSERT_EQ(docs.size(), 2) << "no cancelled receipt, no bank transfer";
  EXPECT_EQ(core::Whole(docs.value(0, 0)), 1001);
  EXPECT_EQ(core::Whole(docs.value(1, 0)), 9002);

  // A hundred entries of 0.10: exactly 10.00, no binary residue.
  for (int i = 0; i < 100; ++i) Doc(30000 + i, -1, "DEPUNERE NUMERAR", Day(2024, 5, 2), 0.1);
  EXPECT_EQ(reports::ReadCashDay(QDate(2024, 5, 2)).in, 1000);
}

TEST_F(MoneyReportsTest, CashEntriesAreCheckedCleanedAndWrittenWithTheirLog) {
  struct Case {
    QString kind, amount, problem, control;
  };
  // Ten million is already too large, and a kind made of blanks counts as missing. The last column
  // names the field at fault, which is a control of the entry dialog.
  const std::vector<Case> cases = {
      {"DEPUNERE", "0", "Suma incorecta!", "Suma"},
      {"DEPUNERE", "-5", "Suma incorecta!", "Suma"},
      {"DEPUNERE", "abc", "Suma incorecta!", "Suma"},
      {"DEPUNERE", "10000000", "Suma incorecta!", "Suma"},
      {"  ", "12.5", "Nu ati scris ce reprezinta!", "DocJus"},
      {"depunere", "12.5", "", ""},
  };
  for (const Case& c : cases) {
    // The entry is made anew for each case because the check rewrites it. A quote turns into a
    // blank, runs of blanks shrink to one, "007" becomes "7", and the kind and series go to
    // capitals while the description keeps its letters.
    reports::CashEntry e{false, QDate(2024, 4, 2), c.kind, "a\"b", "007", c.amount, "  x  \"y\" z "};
    const reports::CashProblem p = reports::CheckCashEntry(e);
    EXPECT_EQ(p.message, c.problem) << c.kind.toStdString() << " " << c.amount.toStdString();
    EXPECT_EQ(p.control, c.control);
    if (p.message.isEmpty()) {
      EXPECT_EQ(e.docJus, "DEPUNERE");
      EXPECT_EQ(e.docSeria, "A B");
      EXPECT_EQ(e.docNr, "7");
      EXPECT_EQ(e.reprez, "x y z");
    }
  }

  CashData();
  reports::CashEntry out{true, QDate(2024, 4, 2), "STAT DE PLATA", "B", "12", "19.99", "salarii"};
  // Checking first is part of the order: AddCashEntry is given the entry as the check left it.
  ASSERT_TRUE(reports::CheckCashEntry(out).message.isEmpty());
  const qlonglong id = reports::AddCashEntry(out);
  EXPECT_EQ(id, 20000);
  const core::SqlRows row = core::Store().query(
      "SELECT IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, INCASAT, PLATIT, REPREZ FROM Chitante WHERE IDCHIT = ?",
      {id});
  ASSERT_EQ(row.size(), 1);
  // -1 in place of a subscriber is what makes this row a cash entry.
  EXPECT_EQ(core::Whole(row.value(0, 0)), -1);
  EXPECT_TRUE(row.value(0, 1).isNull());
  EXPECT_EQ(core::Text(row.value(0, 3)), "B");
  EXPECT_EQ(core::Whole(row.value(0, 4)), 12);
  EXPECT_EQ(core::Whole(row.value(0, 5)), Day(2024, 4, 2));
  EXPECT_TRUE(row.value(0, 6).isNull());
  EXPECT_EQ(core::Bani(row.value(0, 7)), 0);
  // One of the two amounts is 0 and the other filled: the out flag sends 19.99 to PLATIT.
  EXPECT_EQ(core::Bani(row.value(0, 8)), 1999);
  EXPECT_EQ(reports::ReadCashDay(QDate(2024, 4, 2)).out, 3000 + 1999);

  // A refusal is a false result and no exception, and the row must still be there afterwards.
  EXPECT_FALSE(reports::DeleteCashEntry(1001)) << "a receipt is not deleted here";
  EXPECT_EQ(core::Store().scalar("SELECT COUNT(*) FROM Chitante WHERE IDCHIT = 1001").toInt(), 1);
  EXPECT_TRUE(reports::DeleteCashEntry(id));
  EXPECT_EQ(core::Store().scalar("SELECT COUNT(*) FROM Chitante WHERE IDCHIT = ?", {id}).toInt(), 0);

  const core::SqlRows log = core::Store().query("SELECT ACTIUNE FROM Log ORDER BY IDLOG");
  // Two lines, one for adding and one for deleting: the refused deletion of the receipt leaves no
  // trace in the log.
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(core::Text(log.value(0, 0)), "Registru de casa: adaugat plata STAT DE PLATA seria B nr.12 din 02.04.2024 = 19.99 lei");
  EXPECT_EQ(core::Text(log.value(1, 0)), "Registru de casa: sters plata STAT DE PLATA seria B nr.12 din 02.04.2024 = 19.99 lei");

  const QStringList in = reports::CashKindSuggestions(false);
  EXPECT_TRUE(in.contains("CHITANTA"));
  EXPECT_TRUE(in.contains("DEPUNERE NUMERAR"));
  // Kinds that do not pass through the register are not offered, although CashData() holds a
  // transfer.
  EXPECT_FALSE(in.contains("VIRAMENT BANCAR"));
  EXPECT_EQ(reports::CashKindSuggestions(true), QStringList{"STAT DE PLATA"});
}

TEST_F(MoneyReportsTest, CommandLineAddsDeletesAndPrintsADay) {
  CashData();
  QString outText, errText;
  QTextStream out(&outText), err(&errText);
  // The exit codes tested here are 0 for success, 1 for a request that is understood but refused,
  // and 2 for a command line that cannot be read.
  EXPECT_EQ(reports::CliCash({"day", "2024-04-02"}, out, err), 0);
  EXPECT_EQ(outText, "sold_precedent=500.00 incasat=100.00 platit=30.00 sold_final=570.00\n");
  // Cleared so the next comparison sees only the output of its own command.
  outText.clear();
  EXPECT_EQ(reports::CliCash({"add", "in", "7.5", "--kind", "depunere", "--series", "X", "--number", "3", "--date",
                              "2024-04-03", "--for", "rest"},
                             out, err),
            0);
  EXPECT_EQ(outText, "idchit=20000\n");
  // 10 from the test data and the new 7.50 make 17.50.
  EXPECT_EQ(reports::ReadCashDay(QDate(2024, 4, 3)).in, 1750);
  EXPECT_EQ(reports::CliCash({"add", "out", "0", "--kind", "X"}, out, err), 1);
  EXPECT_TRUE(errText.contains("Suma incorecta!")) << errText.toStdString();
  EXPECT_EQ(reports::CliCash({"add", "in", "5"}, out, err), 2) << "--kind is required";
  // Well formed but refused, as 1001 is a receipt; the entry added above can be deleted.
  EXPECT_EQ(reports::CliCash({"delete", "1001"}, out, err), 1);
  EXPECT_EQ(reports::CliCash({"delete", "20000"}, out, err), 0);
  EXPECT_EQ(reports::CliCash({"day", "2024-13-01"}, out, err), 2);
}

// The rows of a recomputed cash book: the final balance of each day block,
// and the "Final" row's two totals.
struct Book {
  // One item per day block, in sheet order, so a test can compare the whole run of balances at
  // once.
  QStringList days, finals;
  QString finalIn, finalOut;
};
// Works from the labels in columns 1 and 4 and not from fixed rows, because the number of
// documents per day moves everything below. Rows and columns count from 1. The comma puts both
// totals under the one condition.
Book ReadBook(const std::vector<QStringList>& cells) {
  Book b;
  for (int r = 1; r <= static_cast<int>(cells.size()); ++r) {
    if (CsvCell(cells, r, 1) == "Data") b.days << CsvCell(cells, r, 2);
    if (CsvCell(cells, r, 1) == "Sold final") b.finals << CsvCell(cells, r, 3);
    if (CsvCell(cells, r, 4) == "Final") b.finalIn = CsvCell(cells, r, 5), b.finalOut = CsvCell(cells, r, 6);
  }
  return b;
}

TEST_F(MoneyReportsTest, CashBookHasOneBlockPerDayAndCarriesItsFormulas) {
  CashData();
  struct Case {
    QDate from, to;
    int blocks;
  };
  // The periods give one, two, five and no days with documents. The third starts on 1 April, which
  // has none, so its first block must be dated the 2nd.
  for (const Case& c : std::vector<Case>{{QDate(2024, 4, 2), QDate(2024, 4, 2), 1},
                                         {QDate(2024, 4, 2), QDate(2024, 4, 3), 2},
                                         {QDate(2024, 4, 1), QDate(2024, 4, 30), 5},
                                         {QDate(2024, 5, 1), QDate(2024, 5, 31), 0}}) {
    // The same file is written again for every case and read back before the next.
    const QString path = reports::MakeCashBook(c.from, c.to, core::NoProgress(), Out("book.xlsx"));
    auto wb = Workbook::FromFile(path);
    int dayRows = 0, finalRow = 0;
    for (int r = 1; r <= wb->lastRow(); ++r) {
      if (wb->text(r, 1) == "Data") ++dayRows;
      if (wb->text(r, 4) == "Final") finalRow = r;
    }
    // A period without documents still gets one block, so the book keeps its opening and final
    // balance.
    EXPECT_EQ(dayRows, std::max(c.blocks, 1)) << c.blocks;
    EXPECT_EQ(wb->text(1, 1), "PRIMARIA TEST");
    EXPECT_EQ(wb->text(3, 1), "perioada " + c.from.toString("dd.MM.yyyy") + " - " + c.to.toString("dd.MM.yyyy"));
    EXPECT_EQ(wb->text(finalRow + 2, 2), "CASIER,") << "the signatures follow the last block";
    // The range runs from the first document row down to the row above "Final". Halving fits a
    // range that holds each amount twice: for 2 April alone, 500 + (100 + 100) / 2 gives the
    // 600.00 that LibreOffice computes below.
    EXPECT_EQ(wb->formula(finalRow, 5), QStringLiteral("E5+SUM(E9:E%1)/2").arg(finalRow - 1)) << "every day counts";
    EXPECT_EQ(wb->value(5, 5).kind, CellValue::Number) << "[II] is a number";
    if (c.blocks == 0) {
      // The block of an empty period shows a dash for the date and one numbered line without a
      // document, whose amount is still a number so the formulas work.
      EXPECT_EQ(wb->text(6, 2), "-");
      EXPECT_EQ(wb->value(9, 1).number, 1);
      EXPECT_EQ(wb->value(9, 5).kind, CellValue::Number);
      EXPECT_EQ(wb->text(9, 2), "");
    } else {
      EXPECT_EQ(wb->value(6, 2).number, Day(c.from.year(), 4, 2)) << "the first day with documents";
      EXPECT_EQ(wb->text(9, 2), "CHITANTA SAL nr.1001");
      EXPECT_EQ(wb->value(10, 6).number, 30) << "money out after money in";
      if (c.blocks >= 2) {
        // The first day has its two documents in rows 9 and 10 and its final balance in C11. The
        // second block opens in C14 and points there, so a correction in one day carries through
        // the rest.
        EXPECT_EQ(wb->formula(14, 3), "C11") << "each day starts from the day before";
      }
    }
  }
}

// --------------------------------------------------------------- balance

TEST_F(MoneyReportsTest, BalanceReportYearsPersonsAndCarriedBalances) {
  SubscriberData();
  // Added without debits or documents, to show that such a subscriber is left out.
  Sub(1, "ALBU ION");
  const QString path = reports::MakeBalanceReport(core::NoProgress(), Out("bilant.xlsx"));
  auto wb = Workbook::FromFile(path);
  EXPECT_EQ(wb->text(1, 1), "PRIMARIA TEST");
  // 2022 to 2025, never 2000.
  const QStringList years = {"2022", "2023", "2024", "2025"};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(wb->text(5, 6 * k + 5), years[k]);
  // Four leading columns and six for each year: 4 + 6 * 4 = 28.
  EXPECT_EQ(wb->lastColumn(), 4 + 6 * 4);
  // Rows by name; ALBU (never billed, no document) has no row.
  const QStringList names = {"BARBU ANA", "CRISAN DAN", "DOBRE GEO", "ENE MARIA", "FLOREA ION"};
  for (int i = 0; i < names.size(); ++i) EXPECT_EQ(wb->text(7 + i, 3), names[i]);
  EXPECT_EQ(wb->text(12, 4), "TOTAL");
  // Finds a field of a year's block: 0 persons, 1 balance carried in, 2 billed, 3 collected, 4
  // written off, 5 final balance. For 2024 field 3 this is 6 * 2 + 5 + 3 = column 20.
  auto at = [&](int row, int year, int field) { return wb->value(row, 6 * (year - 2022) + 5 + field).number; };
  // BARBU 2023: 3 persons from the first billing day, the larger of two lines.
  EXPECT_EQ(at(7, 2023, 0), 3);
  EXPECT_EQ(at(7, 2023, 2), 650);
  // CRISAN 2024: debit 150, collected 100, written off 20.
  EXPECT_EQ(at(8, 2023, 0), 2);
  // 150 / 15, so persons follow the amount billed even when it stands for several months.
  EXPECT_EQ(at(8, 2024, 0), 10);
  EXPECT_EQ(at(8, 2024, 2), 150);
  EXPECT_EQ(at(8, 2024, 3), 100);
  // The write-off has its own column and is not part of the collected 100.
  EXPECT_EQ(at(8, 2024, 4), 20);
  // DOBRE: the deleted account's divisor is its smallest amount (20).
  EXPECT_EQ(at(9, 2022, 0), 2);
  EXPECT_EQ(at(9, 2022, 2), 60);
  EXPECT_EQ(at(9, 2024, 0), 1);
  // ENE: paid on 31 December 2023 in 2023; paid in 2025 without a debit.
  EXPECT_EQ(at(10, 2023, 3), 15);
  EXPECT_EQ(at(10, 2024, 3), 0);
  // The year has a column although nobody was billed in it, so collected money cannot drop out of
  // the report.
  EXPECT_EQ(at(10, 2025, 3), 10);
  EXPECT_EQ(at(10, 2025, 0), 0);
  // FLOREA: the cancelled receipt counts nowhere; the transfer counts.
  EXPECT_EQ(at(11, 2024, 3), 85);
  // Column 12 is the carried balance of 2023, and J, column 10, is the last of the six columns of
  // 2022.
  EXPECT_EQ(wb->formula(7, 6 * 1 + 6), "J7") << "L.R. of a block is the previous block's final balance";
}

TEST_F(MoneyReportsTest, BalanceReportOrdersNamesTheRomanianWay) {
  Account(1, 15);
  const QStringList names = {"SAVA ION", "\u015eERBAN ANA", "TOMA DAN", "\u0162UCU GEO", "ZAHARIA ION"};
  // Inserted in reverse, so a report that kept the order of the ids would fail. The names with a
  // cedilla must come after plain S and plain T, not after Z as their code points would put them.
  for (int i = 0; i < names.size(); ++i) {
    Sub(10 + i, names[names.size() - 1 - i]);
    Debit(100 + i, 10 + i, 1, 202401, 15);
  }
  auto wb = Workbook::FromFile(reports::MakeBalanceReport(core::NoProgress(), Out("bilant.xlsx")));
  for (int i = 0; i < names.size(); ++i) EXPECT_EQ(wb->text(7 + i, 3), names[i]);
}

TEST_F(MoneyReportsTest, BalanceReportWidensOrCutsItsYearBlocks) {
  Account(1, 15);
  Sub(2, "BARBU ANA");
  Sub(3, "CRISAN DAN");
  for (int years : {1, 2, 5}) {
    // Each round starts without debits, so the year columns come only from the ones added next.
    core::Store().exec("DELETE FROM Debite");
    for (int y = 0; y < years; ++y) Debit(100 + y, 2, 1, (2020 + y) * 100 + 1, 15);
    // A second subscriber, billed in 2020 only, keeps two rows above the total whatever the number
    // of years.
    Debit(200, 3, 1, 202001, 30);
    auto wb = Workbook::FromFile(reports::MakeBalanceReport(core::NoProgress(), Out("bilant.xlsx")));
    EXPECT_EQ(wb->lastColumn(), 4 + 6 * years) << years;
    for (int k = 0; k < years; ++k) EXPECT_EQ(wb->text(5, 6 * k + 5), QString::number(2020 + k));
    // Rows 7 and 8 hold the subscribers. The range begins one row above them, so rows inserted at
    // the data row fall inside it.
    EXPECT_EQ(wb->formula(9, 5), "SUM(E6:E8)") << "the total covers both subscribers";
    // Block 0 has nothing before it. For block 1 the carried balance in column 12 must point to
    // column 10.
    for (int k = 1; k < years; ++k)
      EXPECT_EQ(wb->formula(7, 6 * k + 6), QString::fromStdString(reports::CellName(7, 6 * k + 4))) << "L.R. of block " << k;
    // Guards the last block against damage from adding or cutting columns. A final balance has the
    // form L7+M7-N7-O7: carried plus billed, less collected and written off, with a single plus
    // sign.
    EXPECT_EQ(wb->formula(7, 4 + 6 * years).count('+'), 1) << "the last block's final balance";
  }
}

// --------------------------------------------------------------- collections

TEST_F(MoneyReportsTest, BorderouListsCollectionDocumentsByKindDateSeriesNumber) {
  // Both data sets together, so the list has to leave out cash entries, a write-off and cancelled
  // receipts as well as documents of other years.
  SubscriberData();
  CashData();
  auto wb = Workbook::FromFile(reports::MakeBorderouIncasari(QDate(2024, 1, 1), QDate(2024, 12, 31), Out("bord.xlsx")));
  EXPECT_EQ(wb->text(1, 1), "PRIMARIA TEST");
  EXPECT_EQ(wb->text(3, 1), "in perioada 01.01.2024 - 31.12.2024");
  // CHITANTA 1001 (2 April), 3001 (1 March) and 6001 (10 June) by date, then
  // the transfers; no write-off, no cancelled receipt, no cash entry.
  const std::vector<std::pair<QString, int>> expected = {
      {"CHITANTA", 3001}, {"CHITANTA", 1001}, {"CHITANTA", 6001}, {"VIRAMENT BANCAR", 1003}, {"VIRAMENT BANCAR", 6002}};
  // Column 5 is the document number, which Doc() made equal to the id.
  for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
    EXPECT_EQ(wb->text(7 + i, 3), expected[i].first) << i;
    EXPECT_EQ(wb->value(7 + i, 5).number, expected[i].second) << i;
  }
  EXPECT_EQ(wb->text(12, 7), "TOTAL");
  // Five documents fill rows 7 to 11, and the total follows directly in row 12.
  EXPECT_EQ(wb->formula(12, 8), "SUM(H6:H11)");
  EXPECT_EQ(wb->value(7, 6).number, Day(2024, 3, 1)) << "the date is a date";
}

TEST_F(MoneyReportsTest, CollectionsByYearSplitEachPayerByTheYearOfTheDebt) {
  SubscriberData();
  // Latest first. 2000 is missing although DOBRE has a debit in it, and so is 2025, whose one
  // receipt has no lines.
  EXPECT_EQ(reports::CollectionYears(), (QStringList{"2024", "2023", "2022"}));
  auto wb = Workbook::FromFile(reports::MakeCollectionsByYear(2024, core::NoProgress(), Out("cen.xlsx")));
  EXPECT_EQ(wb->text(3, 2), "in anul 2024");
  // The columns are years of the debt, while the 2024 passed in picks the year in which it was
  // paid.
  EXPECT_EQ(wb->value(5, 7).number, 2022);
  EXPECT_EQ(wb->value(5, 8).number, 2023);
  EXPECT_EQ(wb->value(5, 9).number, 2024);
  // CRISAN: 30 of 2023 and 70 + 20 (the write-off counts here) of 2024.
  EXPECT_EQ(wb->text(7, 3), "");
  std::map<QString, std::vector<double>> rows;
  // Keyed by name and ROL, so the comparison does not depend on the order of the two FLOREA rows.
  // An empty cell reads as 0 here, and the last check below tells the two apart.
  for (int r = 7; r <= 9; ++r)
    rows[wb->text(r, 3) + "|" + wb->text(r, 2)] = {wb->value(r, 7).number, wb->value(r, 8).number, wb->value(r, 9).number};
  EXPECT_EQ(rows["|R3"], (std::vector<double>{0, 30, 90})) << "CRISAN's documents carry no name";
  EXPECT_EQ(rows["FLOREA I.|R6"], (std::vector<double>{5, 0, 0}));
  EXPECT_EQ(rows["FLOREA ION|R6"], (std::vector<double>{50, 0, 30})) << "the cancelled receipt is not counted";
  EXPECT_EQ(wb->text(10, 6), "TOTAL");
  EXPECT_EQ(wb->formula(10, 9), "SUM(I6:I9)");
  EXPECT_EQ(wb->value(7, 7).kind, CellValue::Empty) << "a year not paid stays empty";
}

TEST_F(MoneyReportsTest, ActsSummaryOfOneKindOrNothing) {
  // Number 12 is written before number 11 but dated later, so the rows must be sorted by date. The
  // third act is of another kind and has to stay out.
  Act(1, "Instiintare de plata", QDate(2024, 4, 3), "12", 150.5);
  Act(2, "Instiintare de plata", QDate(2024, 4, 1), "11", 20);
  Act(3, "Somatie/Titlu executoriu", QDate(2024, 4, 2), "5", 99);
  auto wb = Workbook::FromFile(
      reports::MakeActsSummary(reports::ActKind::Notice, QDate(2024, 4, 1), QDate(2024, 4, 30), Out("acts.xlsx")));
  EXPECT_EQ(wb->text(2, 1), "Centralizator Instiintari");
  EXPECT_EQ(wb->text(3, 1), "eliberate in perioada 01.04.2024 - 30.04.2024");
  EXPECT_EQ(wb->text(7, 2), "11");
  EXPECT_EQ(wb->value(7, 3).number, Day(2024, 4, 1));
  EXPECT_EQ(wb->text(8, 2), "12");
  EXPECT_EQ(wb->value(8, 10).number, 150.5);
  EXPECT_EQ(wb->formula(9, 10), "SUM(J5:J8)");

  // The only summons is dated 2 April, one day before this period. The result is then an empty
  // path and no file, which callers must tell apart from a report.
  EXPECT_TRUE(reports::MakeActsSummary(reports::ActKind::Summons, QDate(2024, 4, 3), QDate(2024, 4, 30), Out("none.xlsx"))
                  .isEmpty());
  EXPECT_FALSE(QFile::exists(Out("none.xlsx")));
  QString o, e;
  QTextStream out(&o), err(&e);
  EXPECT_EQ(reports::CliMoneyReport({"acts", "summons", "--from", "2024-04-03", "--to", "2024-04-30", "--out", Out("n.xlsx")},
                                    out, err),
            1);
  EXPECT_TRUE(e.contains("Nu exista niciun act in perioada selectata!")) << e.toStdString();
  // Starting two days earlier takes in the act of the 2nd, so the same command succeeds.
  EXPECT_EQ(reports::CliMoneyReport({"acts", "summons", "--from", "2024-04-01", "--to", "2024-04-30", "--out", Out("s.xlsx")},
                                    out, err),
            0);
  // An unknown kind is a mistake in the command itself, hence 2; the reversed period below is
  // readable but refused, hence 1.
  EXPECT_EQ(reports::CliMoneyReport({"acts", "other", "--from", "2024-04-01", "--to", "2024-04-30", "--out", Out("s.xlsx")},
                                    out, err),
            2);
  EXPECT_EQ(reports::CliMoneyReport({"collections", "--from", "2024-04-30", "--to", "2024-04-01", "--out", Out("s.xlsx")},
                                    out, err),
            1)
      << "a reversed period";
}

TEST_F(MoneyReportsTest, WorkTablesAreGoneAfterEveryReportEvenAFailedOne) {
  SubscriberData();
  reports::MakeCollectionsByYear(2024, core::NoProgress(), Out("a.xlsx"));
  reports::MakeBalanceReport(core::NoProgress(), Out("b.xlsx"));
  // SQLite lists the temporary tables of the connection here. Any left behind would still be there
  // for the next report on the same store.
  EXPECT_EQ(core::Store().scalar("SELECT COUNT(*) FROM temp.sqlite_master WHERE name LIKE 'Cen%' OR name LIKE 'Bil%'").toInt(), 0);
  // A target that cannot be written fails after the work tables were made.
  EXPECT_ANY_THROW(reports::MakeCollectionsByYear(2024, core::NoProgress(), Out("nu/exista/c.xlsx")));
  // The folder for the target does not exist, so the report throws late, and its tables must be
  // dropped on that way out too.
  EXPECT_EQ(core::Store().scalar("SELECT COUNT(*) FROM temp.sqlite_master WHERE name LIKE 'Cen%' OR name LIKE 'Bil%'").toInt(), 0);
}

// --------------------------------------------------------------- LibreOffice

TEST_F(MoneyReportsTest, LibreOfficeRecomputesEveryMoneyReport) {
  if (!HasSoffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  CashData();
  std::vector<fs::path> files;
  // Each report is kept under its own name, which without the extension is the key to its
  // recomputed sheet further down.
  auto make = [&](const std::string& name, const std::function<QString(const QString&)>& fn) {
    fn(Out(name));
    files.push_back(tmp / name);
  };
  make("book1.xlsx", [](const QString& f) { return reports::MakeCashBook(QDate(2024, 4, 2), QDate(2024, 4, 2), core::NoProgress(), f); });
  make("book2.xlsx", [](const QString& f) { return reports::MakeCashBook(QDate(2024, 4, 2), QDate(2024, 4, 3), core::NoProgress(), f); });
  make("book5.xlsx", [](const QString& f) { return reports::MakeCashBook(QDate(2024, 4, 1), QDate(2024, 4, 30), core::NoProgress(), f); });
  make("book0.xlsx", [](const QString& f) { return reports::MakeCashBook(QDate(2024, 5, 1), QDate(2024, 5, 31), core::NoProgress(), f); });
  // Without this the receipt of 100 and the transfer of 40 from the cash data would be counted
  // among the 2024 collections.
  core::Store().exec("DELETE FROM Chitante");
  SubscriberData();
  make("bilant.xlsx", [](const QString& f) { return reports::MakeBalanceReport(core::NoProgress(), f); });
  make("bord.xlsx", [](const QString& f) { return reports::MakeBorderouIncasari(QDate(2024, 1, 1), QDate(2024, 12, 31), f); });
  make("cen.xlsx", [](const QString& f) { return reports::MakeCollectionsByYear(2024, core::NoProgress(), f); });
  Act(1, "Instiintare de plata", QDate(2024, 4, 3), "12", 150.5);
  Act(2, "Instiintare de plata", QDate(2024, 4, 1), "11", 20.25);
  make("acts.xlsx", [](const QString& f) {
    return reports::MakeActsSummary(reports::ActKind::Notice, QDate(2024, 4, 1), QDate(2024, 4, 30), f);
  });

  // The other tests compare formulas as text; here LibreOffice computes them, so a reference that
  // looks right but points to the wrong cell shows up in the figures.
  const auto sheets = RecomputeAll(files, tmp / "lo");
  ASSERT_EQ(sheets.size(), files.size());

  // The cash books: 500 before April; the 2nd ends at 570.00 and every later
  // day starts where the one before ended; "Final" holds the year's totals.
  const Book b1 = ReadBook(sheets.at("book1"));
  EXPECT_EQ(b1.finals, QStringList{"570.00"});
  // 500 from March and the 100 of the day. The opening amount is part of the total, and the
  // payment of 30 stands in the other column.
  EXPECT_EQ(b1.finalIn, "600.00");
  EXPECT_EQ(b1.finalOut, "30.00");
  const Book b2 = ReadBook(sheets.at("book2"));
  EXPECT_EQ(b2.finals, (QStringList{"570.00", "580.00"}));
  EXPECT_EQ(b2.finalIn, "610.00");
  const Book b5 = ReadBook(sheets.at("book5"));
  // Each value adds one deposit to the one before: 10, 1, 2 and 3.25.
  EXPECT_EQ(b5.finals, (QStringList{"570.00", "580.00", "581.00", "583.00", "586.25"}));
  EXPECT_EQ(b5.days.size(), 5);
  EXPECT_EQ(b5.finalIn, "616.25");
  EXPECT_EQ(b5.finalOut, "30.00");
  const Book b0 = ReadBook(sheets.at("book0"));
  EXPECT_EQ(b0.days, QStringList{"-"});
  // May has no documents, so the final balance is simply what April left.
  EXPECT_EQ(b0.finals, QStringList{"586.25"});
  EXPECT_EQ(b0.finalIn, "616.25");

  // The balance: CRISAN's 2024 "Sold final" 60 after 30 carried; DOBRE's
  // 2022 balance carried through the empty 2023 to 2024; ENE at -10 in 2025.
  const auto& bil = sheets.at("bilant");
  auto field = [&](int row, int year, int f) { return CsvCell(bil, row, 6 * (year - 2022) + 5 + f); };
  EXPECT_EQ(field(8, 2024, 1), "30");
  // 30 carried + 150 billed - 100 collected - 20 written off = 60.
  EXPECT_EQ(field(8, 2024, 5), "60");
  EXPECT_EQ(field(9, 2023, 1), "60");
  EXPECT_EQ(field(9, 2023, 5), "60");
  EXPECT_EQ(field(9, 2024, 5), "80");
  // A payment without a debit gives a negative balance, which is shown and not cut to 0.
  EXPECT_EQ(field(10, 2025, 5), "-10");
  // 60 and 30 billed, 80 and 5 collected, and the rest of 5 carried into 2025.
  EXPECT_EQ(field(11, 2025, 5), "5");
  EXPECT_EQ(CsvCell(bil, 12, 4), "TOTAL");
  EXPECT_EQ(field(12, 2023, 2), "695") << "650 + 30 + 15";

  const auto& bord = sheets.at("bord");
  EXPECT_EQ(CsvCell(bord, 10, 7), "TOTAL");
  // Three documents remain, so the total stands in row 10.
  EXPECT_EQ(CsvCell(bord, 10, 8), "185.00") << "100 + 80 + 5 of 2024, no write-off";
  const auto& cen = sheets.at("cen");
  EXPECT_EQ(CsvCell(cen, 10, 6), "TOTAL");
  // FLOREA's 50 and 5 for 2022, CRISAN's 30 for 2023, and for 2024 CRISAN's 90 with FLOREA's 30.
  EXPECT_EQ(CsvCell(cen, 10, 7), "55.00");
  EXPECT_EQ(CsvCell(cen, 10, 8), "30.00");
  EXPECT_EQ(CsvCell(cen, 10, 9), "120.00");
  const auto& acts = sheets.at("acts");
  EXPECT_EQ(CsvCell(acts, 9, 8), "TOTAL");
  // 150.50 + 20.25, the two notices.
  EXPECT_EQ(CsvCell(acts, 9, 10), "170.75");
}

}  // namespace
