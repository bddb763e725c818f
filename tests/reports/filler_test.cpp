// The filler's operations as the reports use them: placeholders, the data
// rows, single cells, and the end of a fill.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "clock.h"
#include "environment.h"
#include "reports_support.h"
#include "texpxlsole.h"

namespace {

using reports::CellValue;
using reports::TExpXLSOLE;
using reports::Workbook;
using namespace reports_test;

// Every path the filler uses is kept under a temporary directory, and finished workbooks are
// handed to opened_ through the open handler, so a test can see what would have been opened
// without starting a program.
class FillerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::Env() = {};
    core::Env().machineDir = tmp / "machine";
    core::SetProgramDir(tmp / "prog");
    core::SetTodayForTests(QDate(2024, 3, 15));
    previous_ = TExpXLSOLE::SetOpenHandler([this](const QString& path) { opened_ << path; });
  }
  void TearDown() override {
    TExpXLSOLE::SetOpenHandler(previous_);
    core::Env() = {};
    core::SetTodayForTests(QDate());
  }

  // A template with placeholders, a data row with its total and a second data row.
  QString Template() {
    // Cells with t="s" hold an index into the string list at the end: 0 is "[perioada]", 4 is
    // "%NRCRT", 9 is "#DBF". A7 and A12 share string 4, so filling row 7 must not change what row
    // 12 reads. "#DBF" in column H marks a data row, and row 12 spells it " #dbf " to cover case
    // and blanks.
    const Parts p = Minimal(
        "Raport",
        "<sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" s=\"3\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"
        "<row r=\"7\" ht=\"18\" customHeight=\"1\"><c r=\"A7\" t=\"s\"><v>4</v></c><c r=\"B7\" t=\"s\"><v>5</v></c>"
        "<c r=\"C7\" t=\"s\"><v>6</v></c><c r=\"D7\" s=\"3\" t=\"s\"><v>7</v></c><c r=\"E7\"><f>D7*2</f></c>"
        "<c r=\"F7\" t=\"s\"><v>8</v></c><c r=\"H7\" t=\"s\"><v>9</v></c></row>"
        "<row r=\"8\"><c r=\"A8\" t=\"s\"><v>10</v></c><c r=\"D8\" s=\"3\"><f>SUM(D6:D7)</f></c></row>"
        "<row r=\"10\"><c r=\"A10\" t=\"s\"><v>11</v></c></row>"
        "<row r=\"12\"><c r=\"A12\" t=\"s\"><v>4</v></c><c r=\"B12\" t=\"s\"><v>12</v></c><c r=\"H12\" t=\"s\"><v>13</v></c></row>"
        "<row r=\"13\"><c r=\"B13\"><f>COUNTA(B11:B12)</f></c></row>"
        "</sheetData>",
        {"[perioada]", "in anul [Anul]", "[II]", "[x] si [X]", "%NRCRT", "#nume", "#Strada", "#NRPERS", "fix", "#DBF",
         "TOTAL", "jos", "#NUME", " #dbf "});
    // The name is fixed, so a second call in one test writes the same template over the first.
    const fs::path file = tmp / "model.xlsx";
    testing_support::WriteFileBytes(file, Zip(p));
    return QString::fromStdString(file.string());
  }

  // The values cover the cases that differ in a cell: a text "0", a numeric 0, a null and a
  // fraction. The column names are in capitals while the template also writes "#nume" and
  // "#Strada".
  static core::SqlRows Records() {
    core::SqlRows rows;
    rows.columns = {"NUME", "STRADA", "NRPERS"};
    rows.rows = {{QString("ANA"), QString("S1"), qlonglong(2)},
                 {QString("BOGDAN"), QString("0"), qlonglong(0)},
                 {QString("CRISTI"), QVariant(), 3.5}};
    return rows;
  }

  testing_support::TempDir tmp;
  QStringList opened_;
  TExpXLSOLE::OpenFn previous_;
  TExpXLSOLE xls;
};

TEST_F(FillerTest, PlaceholdersIgnoreCaseAndKeepTheValuesKind) {
  ASSERT_TRUE(xls.OpenWorkbook(Template()));
  xls.ReplacePlaceholder("[PERIOADA]", QStringLiteral("perioada 01.02.2024 - 29.02.2024"));
  xls.ReplacePlaceholder("[ANUL]", 2024);
  // "[II]" is the whole content of C1, so the cell becomes a number and keeps its style 3.
  // "[Anul]" stands inside a sentence, so there the number is merged into text.
  xls.ReplacePlaceholder("[II]", 1250.5);
  xls.ReplacePlaceholder("[X]", QStringLiteral("a[x]b"));  // contains itself: replaced once per occurrence
  Workbook& wb = xls.Book();
  EXPECT_EQ(wb.text(1, 1), "perioada 01.02.2024 - 29.02.2024");
  EXPECT_EQ(wb.value(1, 2).kind, CellValue::Text);
  EXPECT_EQ(wb.text(1, 2), "in anul 2024");
  EXPECT_EQ(wb.value(1, 3).kind, CellValue::Number);
  EXPECT_EQ(wb.value(1, 3).number, 1250.5);
  EXPECT_EQ(wb.styleIndex(1, 3), 3);
  EXPECT_EQ(wb.text(1, 4), "a[x]b si a[x]b");
}

TEST_F(FillerTest, FillsTheDataRowOncePerRecordWithFormulasAndTotals) {
  ASSERT_TRUE(xls.OpenWorkbook(Template()));
  xls.FillDataRows(Records());
  Workbook& wb = xls.Book();
  const QStringList names = {"ANA", "BOGDAN", "CRISTI"};
  for (int i = 0; i < 3; ++i) {
    // Record i lands in row 7 + i: the first reuses the template row and the other two are
    // inserted below it.
    const int r = 7 + i;
    EXPECT_EQ(wb.value(r, 1).number, i + 1) << r;
    EXPECT_EQ(wb.text(r, 2), names[i]) << r;
    // The formula follows its row: D7*2 in the template becomes D8*2 for the second record and
    // D9*2 for the third.
    EXPECT_EQ(wb.formula(r, 5), QStringLiteral("D%1*2").arg(r));
    EXPECT_EQ(wb.text(r, 6), "fix");
    EXPECT_EQ(wb.styleIndex(r, 4), 3);
    EXPECT_EQ(wb.rowHeight(r), 18);
    EXPECT_EQ(wb.value(r, 8).kind, CellValue::Empty) << "marker cleared";
  }
  EXPECT_EQ(wb.text(7, 3), "S1");
  EXPECT_EQ(wb.value(8, 3).kind, CellValue::Text) << "a text 0 stays text";
  EXPECT_EQ(wb.text(8, 3), "0");
  EXPECT_EQ(wb.value(9, 3).kind, CellValue::Empty);
  EXPECT_EQ(wb.value(7, 4).number, 2);
  EXPECT_EQ(wb.value(8, 4).kind, CellValue::Empty) << "a numeric 0 is an empty cell";
  EXPECT_EQ(wb.value(9, 4).number, 3.5);
  // Two inserted rows push the total from row 8 to row 10, and its range D6:D7 widens to D6:D9 to
  // take in the new records.
  EXPECT_EQ(wb.formula(10, 4), "SUM(D6:D9)");
  EXPECT_EQ(wb.text(12, 1), "jos");

  // The second call fills the second data row, now two rows lower.
  xls.FillDataRows(Records());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wb.text(14 + i, 2), names[i]);
  // COUNTA(B11:B12) moved down by the first fill to B13:B14, and the second fill stretched its end
  // by two more rows. The formula itself went from row 13 to 15 and then to 17.
  EXPECT_EQ(wb.formula(17, 2), "COUNTA(B13:B16)");
  // A third finds no marker and changes nothing.
  const int last = wb.lastRow();
  xls.FillDataRows(Records());
  EXPECT_EQ(wb.lastRow(), last);
}

TEST_F(FillerTest, AnEmptyDatasetBlanksTheDataRowPlaceholders) {
  ASSERT_TRUE(xls.OpenWorkbook(Template()));
  // Columns without any records: the row stays in place with its markers cleared, and since
  // nothing is inserted the total keeps its range.
  xls.FillDataRows(core::SqlRows{{"NUME", "STRADA", "NRPERS"}, {}});
  Workbook& wb = xls.Book();
  for (int c : {1, 2, 3, 4, 8}) EXPECT_EQ(wb.value(7, c).kind, CellValue::Empty) << c;
  EXPECT_EQ(wb.formula(7, 5), "D7*2");
  EXPECT_EQ(wb.text(7, 6), "fix");
  EXPECT_EQ(wb.formula(8, 4), "SUM(D6:D7)");
}

TEST_F(FillerTest, AMissingTemplateLeavesNothingOpenAndTheNextOperationFails) {
  EXPECT_FALSE(xls.OpenWorkbook(QString::fromStdString((tmp / "lipsa.xlsx").string())));
  EXPECT_FALSE(xls.IsOpen());
  // A failed open is reported by its return value, but working on without a workbook throws.
  EXPECT_THROW(xls.ReplacePlaceholder("[UAT]", QStringLiteral("x")), reports::WorkbookError);
  EXPECT_THROW(xls.FinishWorkbook(), reports::WorkbookError);
}

TEST_F(FillerTest, FinishSavesToAFreshTemporaryFileAndOpensIt) {
  ASSERT_TRUE(xls.OpenWorkbook(Template()));
  xls.WriteCell(20, 2, 45366);
  // Without a target the filler picks a file in the temporary directory, passes it to the open
  // handler and closes the workbook.
  const QString path = xls.FinishWorkbook();
  EXPECT_FALSE(xls.IsOpen());
  EXPECT_EQ(QFileInfo(path).fileName(), "XLSTmp0.xlsx");
  EXPECT_EQ(QFileInfo(path).absolutePath(), QString::fromStdString(core::Env().tempDir.string()));
  EXPECT_EQ(opened_, QStringList{path});
  // Reading the file back proves that the cell reached the disk, not just the workbook in memory.
  EXPECT_EQ(Workbook::FromFile(path)->value(20, 2).number, 45366);

  ASSERT_TRUE(xls.OpenWorkbook(Template()));
  const QString target = QString::fromStdString((tmp / "lista.xlsx").string());
  // A given target is returned as it stands, and the handler's list keeps its single path from the
  // first finish.
  EXPECT_EQ(xls.FinishWorkbook(target), target);
  EXPECT_EQ(opened_.size(), 1) << "a target file is not opened";
  EXPECT_TRUE(QFileInfo(target).isFile());
}

}  // namespace
