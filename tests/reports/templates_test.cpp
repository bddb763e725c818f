// The carried templates: each has its sheet, cells and formulas, and the
// figures come out right once a spreadsheet program computes a filled one.
#include <gtest/gtest.h>

#include <QProcess>

#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "reports_support.h"
#include "texpxlsole.h"

namespace {

using reports::TExpXLSOLE;
using reports::Workbook;
using namespace reports_test;

struct Expect {
  const char* cell;
  const char* text;     // the cell's text, or its formula when it starts with "="
  const char* format;   // number format, or null
};

// What one carried template must hold: kind is the name it is carried under, sheet the name of its
// sheet. Cells that are not listed can change without a failure here.
struct TemplateCase {
  const char* kind;
  const char* sheet;
  std::vector<Expect> cells;
};

// In RegCasa the final row halves its sum because SUM(E9:E17) takes in both the single lines and
// the day totals in E10 and E16: one line of 100 on the first day counts as 200 there and gives
// 100 after the division.
std::vector<TemplateCase> Cases() {
  return {
      {"Rap1", "Raport",
       {{"A2", "LISTA ABONATI - NUMAR DE PERSOANE", nullptr}, {"A3", "[Data]", nullptr}, {"C5", "Adresa", nullptr},
        {"E6", "Nr.", nullptr}, {"A7", "%NRCRT", nullptr}, {"G7", "#NRPERS", "0"}, {"H7", "#DBF", nullptr},
        {"F8", "TOTAL", nullptr}, {"G8", "=SUM(G6:G7)", "0"}}},
      {"Bilant", "Bilant",
       {{"A1", "[UAT]", nullptr}, {"A3", "BILANT ANUAL SALUBRITATE", nullptr}, {"E5", "Anul", nullptr},
        {"K5", "Anul", nullptr}, {"F6", "L.R.", nullptr}, {"P6", "Sold final", nullptr}, {"E7", "0", "0"},
        {"J7", "=F7+G7-H7-I7", "0"}, {"L7", "=J7", "0"}, {"P7", "=L7+M7-N7-O7", "0"}, {"D8", "TOTAL", nullptr},
        {"P8", "=SUM(P6:P7)", "0"}}},
      {"BordInc", "Raport",
       {{"A1", "[UAT]", nullptr}, {"A2", "BORDEROU INCASARI", nullptr}, {"C5", "Document justificativ", nullptr},
        {"F7", "#DOCDATA", "dd\\.mm\\.yyyy"}, {"I7", "#DBF", nullptr}, {"H8", "=SUM(H6:H7)", "0.00"}}},
      {"CenIns", "Centralizator",
       {{"A1", "[Unitate]", nullptr}, {"A2", "[TIPACT]", nullptr}, {"A3", "eliberate in perioada [perioada]", nullptr},
        {"J5", "Suma totala", nullptr}, {"C7", "#UDATA", "dd\\.mm\\.yyyy"}, {"K7", "#DBF", nullptr},
        {"H8", "TOTAL", nullptr}, {"J8", "=SUM(J5:J7)", "0.00"}}},
      {"ChitAn", "Incasari",
       {{"B2", "Centralizator incasari", nullptr}, {"B3", "in anul [Anul]", nullptr}, {"G5", "ANUL", nullptr},
        {"E7", "#Strada", nullptr}, {"F7", "#Nr", nullptr}, {"H7", "#DBF", nullptr}, {"G8", "=SUM(G6:G7)", "0.00"}}},
      {"RegCasa", "RegCasa",
       {{"A1", "[SC]", nullptr}, {"A2", "REGISTRU DE CASA", nullptr}, {"A3", "[perioada]", nullptr},
        {"E5", "[II]", "0.00"}, {"B6", "[ZIUA]", "dd\\.mm\\.yyyy"}, {"C7", "[SP]", "0.00"}, {"B9", "#DOCJUSNR", nullptr},
        {"G9", "#DBF", nullptr}, {"C10", "=C7+E10-F10", "0.00"}, {"E10", "=SUM(E8:E9)", "0.00"},
        {"C13", "=C10", "0.00"}, {"C16", "=C13+E16-F16", "0.00"}, {"F16", "=SUM(F14:F15)", "0.00"},
        {"E18", "=E5+SUM(E9:E17)/2", "0.00"}, {"F18", "=F5+SUM(F9:F17)/2", "0.00"}, {"B20", "CASIER,", nullptr},
        {"D20", "Compartiment financiar contabil,", nullptr}}},
      {"ModelChitanta", "Chitanta",
       {{"A1", "#UNITATE", nullptr}, {"B3", "#JUDET", nullptr}, {"C4", "[DOCJUS]", nullptr}, {"F5", "#DOCNR", nullptr},
        {"E6", "[A]", nullptr}, {"F7", "[ROL]", nullptr}, {"B9", "#ADRESA", nullptr}, {"C10", "#PLATITOR", nullptr},
        {"F13", "Total", nullptr}, {"C14", "#RESTANTA", "0.00"}, {"F14", "=SUM(C14:E14)", "0.00"},
        {"G14", "#DBF", nullptr}, {"B15", "TOTAL", nullptr}, {"C15", "=SUM(C13:C14)", "0.00"},
        {"A22", "#UNITATE", nullptr}, {"F35", "=SUM(C35:E35)", "0.00"}, {"G35", "#DBF", nullptr},
        {"F36", "=SUM(F34:F35)", "0.00"}, {"B38", ".....", nullptr}}},
  };
}

std::pair<int, int> At(const char* cell) {
  int r = 0, c = 0;
  reports::ParseCellName(cell, r, c);
  return {r, c};
}

class TemplatesTest : public ::testing::Test {
 protected:
  // The environment is cleared before the directories are set, as the assignment would wipe them.
  // No store is opened, since the rows to fill in are made in memory, and the open handler does
  // nothing, so no program is started.
  void SetUp() override {
    core::Env() = {};
    core::Env().machineDir = tmp / "machine";
    core::SetProgramDir(tmp / "prog");
    core::SetTodayForTests(QDate(2024, 3, 15));
    previous_ = TExpXLSOLE::SetOpenHandler([](const QString&) {});
  }
  void TearDown() override {
    TExpXLSOLE::SetOpenHandler(previous_);
    core::Env() = {};
    core::SetTodayForTests(QDate());
  }
  // Each call writes the carried template to a new temporary file, so a test may fill and change
  // its copy without touching another's.
  QString Copy(const QString& kind) {
    const QString path = core::NewTempFile(kind, ".xlsx");
    core::WriteCarriedFile(kind, "model", path.toStdString());
    return path;
  }

  testing_support::TempDir tmp;
  TExpXLSOLE::OpenFn previous_;
  TExpXLSOLE xls;
};

TEST_F(TemplatesTest, EachCarriedTemplateHasItsSheetCellsAndFormulas) {
  for (const TemplateCase& t : Cases()) {
    SCOPED_TRACE(t.kind);
    // The group is written MODEL here and model in Copy, so the lookup has to accept either case.
    // A missing template stops the test, since none of its cells could be read.
    ASSERT_TRUE(core::HasCarriedFile(t.kind, "MODEL"));
    auto wb = Workbook::FromFile(Copy(t.kind));
    EXPECT_EQ(wb->sheetName(), t.sheet);
    for (const Expect& e : t.cells) {
      const auto [r, c] = At(e.cell);
      if (e.text[0] == '=') {
        // formula() gives the text without its leading =, which is put back here to match the form
        // used in the table.
        EXPECT_EQ("=" + wb->formula(r, c), e.text) << e.cell;
      } else {
        EXPECT_EQ(wb->text(r, c), e.text) << e.cell;
      }
      if (e.format) {
        EXPECT_EQ(wb->numberFormat(r, c), e.format) << e.cell;
      }
    }
  }
}

// Receipt lines with sums that are easy to follow: for n lines RESTANTA adds up to 5n(n + 1),
// which is 150 for five, PENAL to 1.5 for each odd line, and CURENT is 25 on the last line alone.
core::SqlRows Lines(int n) {
  core::SqlRows rows;
  rows.columns = {"IDDCHIT", "DENUM", "RESTANTA", "PENAL", "CURENT"};
  for (int i = 1; i <= n; ++i)
    rows.rows.append({qlonglong(i), QStringLiteral("Salubritate %1.2024").arg(i, 2, 10, QLatin1Char('0')),
                      10.0 * i, i % 2 ? 1.5 : 0.0, i == n ? 25.0 : 0.0});
  return rows;
}

TEST_F(TemplatesTest, AReceiptOfFiveLinesShowsThemInBothCopiesWithTheirTotals) {
  if (!HasSoffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  ASSERT_TRUE(xls.OpenWorkbook(Copy("ModelChitanta")));
  xls.ReplacePlaceholder("[A]", QStringLiteral("ANULAT"));
  // The template has two #DBF rows, 14 and 35. The first call fills the first copy and leaves the
  // other for the second call.
  xls.FillDataRows(Lines(5));
  xls.FillDataRows(Lines(5));
  const fs::path out = tmp / "chitanta.xlsx";
  xls.FinishWorkbook(QString::fromStdString(out.string()));

  const auto cells = RecomputedCells(out, tmp / "lo");
  ASSERT_FALSE(cells.empty()) << "LibreOffice gave nothing";
  // Lines: restante 10..50, majorari 1.5 on odd lines, curent 25 on the last.
  for (int copy : {14, 39}) {
    // The lines start in row 14 and in row 35 + 4 = 39, as the first fill added four rows above
    // the second copy. The cancelled mark is eight rows higher, in rows 6 and 31.
    SCOPED_TRACE(copy);
    EXPECT_EQ(CsvCell(cells, copy - 8, 5), "ANULAT");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(CsvCell(cells, copy + i, 1), QString::number(i + 1));
      const double total = 10.0 * (i + 1) + ((i + 1) % 2 ? 1.5 : 0) + (i == 4 ? 25 : 0);
      EXPECT_EQ(CsvCell(cells, copy + i, 6), QString::number(total, 'f', 2));
    }
    EXPECT_EQ(CsvCell(cells, copy + 5, 2), "TOTAL");
    EXPECT_EQ(CsvCell(cells, copy + 5, 3), "150.00");
    EXPECT_EQ(CsvCell(cells, copy + 5, 4), "4.50");
    EXPECT_EQ(CsvCell(cells, copy + 5, 5), "25.00");
    EXPECT_EQ(CsvCell(cells, copy + 5, 6), "179.50");
  }
}

// The moves of a day as pairs, received first and paid second. The document and the name are the
// same throughout, since the test looks at the sums.
core::SqlRows Day(std::vector<std::pair<double, double>> moves) {
  core::SqlRows rows;
  rows.columns = {"DOCJUSNR", "REPREZ", "INCASAT", "PLATIT"};
  for (const auto& [in, out] : moves) rows.rows.append({QStringLiteral("CHITANTA A nr.1"), QStringLiteral("x"), in, out});
  return rows;
}

TEST_F(TemplatesTest, CashBookDayBlocksCarryTheirBalancesAfterRowCopies) {
  if (!HasSoffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  ASSERT_TRUE(xls.OpenWorkbook(Copy("RegCasa")));
  // [II] and [PI] are the sums received and paid so far, which enter the final row, and [SP] is
  // the balance the first day opens with.
  xls.ReplacePlaceholder("[II]", 100.0);
  xls.ReplacePlaceholder("[PI]", 50.0);
  xls.ReplacePlaceholder("[SP]", 500.0);
  // Three days: the third block is a copy of the second.
  xls.CopyRowBlock(11, 16, 17, 1);
  const std::vector<core::SqlRows> days = {Day({{100, 0}}), Day({{50, 0}, {0, 30}}), Day({{0, 20}})};
  // The row goes from one day's date cell to the next. It starts at 3 + 3 = 6; a day of one line
  // leaves it at 6 + 1 + 2 = 9, and 9 + 3 = 12 is the second date. The two lines there lead to 19.
  int row = 3;
  for (size_t i = 0; i < days.size(); ++i) {
    row += 3;
    // The date is written by position over the [ZIUA] marker of its block, so the replacement
    // after the loop can no longer reach this cell.
    xls.WriteCell(row, 2, 45300 + static_cast<int>(i));
    xls.FillDataRows(days[i]);
    row += days[i].size() + 2;
  }
  xls.ReplacePlaceholder("[ZIUA]", QStringLiteral("-"));
  const fs::path out = tmp / "regcasa.xlsx";
  xls.FinishWorkbook(QString::fromStdString(out.string()));

  const auto cells = RecomputedCells(out, tmp / "lo");
  ASSERT_FALSE(cells.empty());
  // Day 1: rows 6-10; day 2: rows 12-17; day 3: rows 19-23; final at 25.
  EXPECT_EQ(CsvCell(cells, 7, 3), "500.00");
  // Each closing balance opens the next day: 500 + 100 = 600, then 600 + 50 - 30 = 620, then 620 -
  // 20 = 600.
  EXPECT_EQ(CsvCell(cells, 10, 3), "600.00");
  EXPECT_EQ(CsvCell(cells, 13, 3), "600.00");
  EXPECT_EQ(CsvCell(cells, 16, 1), "2");
  EXPECT_EQ(CsvCell(cells, 17, 3), "620.00");
  EXPECT_EQ(CsvCell(cells, 20, 3), "620.00");
  EXPECT_EQ(CsvCell(cells, 23, 3), "600.00");
  EXPECT_EQ(CsvCell(cells, 25, 4), "Final");
  EXPECT_EQ(CsvCell(cells, 25, 5), "250.00");
  EXPECT_EQ(CsvCell(cells, 25, 6), "100.00");
  EXPECT_EQ(CsvCell(cells, 27, 2), "CASIER,");
}

TEST_F(TemplatesTest, BalanceYearBlocksChainTheirBalancesAfterColumnCopies) {
  if (!HasSoffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  ASSERT_TRUE(xls.OpenWorkbook(Copy("Bilant")));
  // Columns 11 to 16 are the second year, and their copy at 17 becomes the third. Column 12 takes
  // its opening balance from column 10, so the copied formula in column 18 must move along and
  // take it from column 16.
  xls.CopyColumnBlock(11, 16, 17, 1);  // three years
  xls.CopyRowBlock(7, 7, 7, 1);        // two subscribers
  // Each year is six columns further on, with the billed, paid and written-off sums at 6k + 7, 6k
  // + 8 and 6k + 9; for k = 2 that is 19, 20 and 21.
  for (int k = 0; k < 3; ++k) xls.WriteCell(5, 6 * k + 5, QString::number(2022 + k));
  // Subscriber 1: billed 150 a year, paid 100, 20 written off in the last year.
  for (int k = 0; k < 3; ++k) {
    xls.WriteCell(7, 6 * k + 7, 150.0);
    xls.WriteCell(7, 6 * k + 8, 100.0);
  }
  xls.WriteCell(7, 6 * 2 + 9, 20.0);
  // Subscriber 2: billed 80 in the first year only.
  xls.WriteCell(8, 7, 80.0);
  const fs::path out = tmp / "bilant.xlsx";
  xls.FinishWorkbook(QString::fromStdString(out.string()));

  const auto cells = RecomputedCells(out, tmp / "lo");
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(CsvCell(cells, 5, 17), "2024");
  EXPECT_EQ(CsvCell(cells, 7, 10), "50");   // 2022: 150 - 100
  EXPECT_EQ(CsvCell(cells, 7, 16), "100");  // 2023: 50 carried + 50
  EXPECT_EQ(CsvCell(cells, 7, 18), "100");  // 2024 carries 2023
  EXPECT_EQ(CsvCell(cells, 7, 22), "130");  // 100 + 150 - 100 - 20
  EXPECT_EQ(CsvCell(cells, 8, 22), "80");   // carried through the years without debits
  EXPECT_EQ(CsvCell(cells, 9, 4), "TOTAL");
  // Both subscribers together: 150 + 80 billed in the first year, and 130 + 80 left at the end of
  // the last.
  EXPECT_EQ(CsvCell(cells, 9, 7), "230");
  EXPECT_EQ(CsvCell(cells, 9, 22), "210");
}

}  // namespace

namespace {

TEST_F(TemplatesTest, ATemplateSavedAgainByLibreOfficeStillFillsRight) {
  if (!HasSoffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  // The office opens the template in LibreOffice and saves it: another writer's
  // styles, attributes and cached results.
  const fs::path in = tmp / "Rap1.xlsx";
  core::WriteCarriedFile("Rap1", "model", in);
  QProcess lo;
  // The output goes to a folder of its own because it has the same file name as the input.
  // RecomputedCells uses the same profile folder later, so this run has to end first.
  lo.start("soffice", {"-env:UserInstallation=file://" + QString::fromStdString((tmp / "lo" / "profile").string()),
                       "--headless", "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir",
                       QString::fromStdString((tmp / "resaved").string()), QString::fromStdString(in.string())});
  ASSERT_TRUE(lo.waitForFinished(180000));
  const QString resaved = QString::fromStdString((tmp / "resaved" / "Rap1.xlsx").string());
  ASSERT_TRUE(xls.OpenWorkbook(resaved));
  EXPECT_EQ(xls.Book().numberFormat(7, 7), "0");
  // The template spells the marker [Data], so this also needs a search without regard to case.
  xls.ReplacePlaceholder("[DATA]", QStringLiteral("la data de 15.03.2024"));
  // The rows land in 7, 8 and 9. The 0 of B must show as an empty cell in row 8, and the total
  // moves to row 10 with 2 + 0 + 4 = 6.
  core::SqlRows rows{{"NUME", "NRPERS"}, {{QString("A"), 2}, {QString("B"), 0}, {QString("C"), 4}}};
  xls.FillDataRows(rows);
  EXPECT_EQ(xls.Book().merges().size(), 7u);
  const fs::path out = tmp / "filled.xlsx";
  xls.FinishWorkbook(QString::fromStdString(out.string()));
  const auto cells = RecomputedCells(out, tmp / "lo");
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(CsvCell(cells, 3, 1), "la data de 15.03.2024");
  EXPECT_EQ(CsvCell(cells, 9, 2), "C");
  EXPECT_EQ(CsvCell(cells, 8, 7), "");
  EXPECT_EQ(CsvCell(cells, 10, 7), "6");
}

}  // namespace
