// The printed receipt over a data directory of the test's own: the
// placeholders, the address, both copies of the lines and the cancelled mark.
#include <gtest/gtest.h>

#include <QTextStream>

#include "programdir.h"
#include "cli_receipt.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "paperfit.h"
#include "receiptprint.h"
#include "reports_support.h"
#include "settings.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace {

using reports::CellValue;
using reports::TExpXLSOLE;
using reports::Workbook;
using namespace reports_test;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// One row of DetChit as a test states it. The amounts are in lei, and a zero is expected to print
// as an empty cell; iddchit decides the printed order, whatever the order of insertion.
struct Line {
  qlonglong iddchit;
  const char* denum;
  double restanta, penal, curent;
};

// The first row of the second copy before any fill; a fill of n lines moves
// it down by n - 1.
constexpr int kSecondCopy = 22;

class ReceiptPrintTest : public ::testing::Test {
 protected:
  // Subscriber 7 is registered at NOUA 99, while AddReceipt writes LIBERTATII 12A into the
  // document by default. A receipt that took the street from the register instead of the document
  // would thus fail the address checks.
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp, QDate(2024, 3, 15));
    core::CreateMissingTables();
    core::OpenStore();
    core::WriteDataSetting("CONST", "UNITATE", "PRIMARIA COMUNEI VALENI");
    core::WriteDataSetting("CONST", "LOCALIT", "VALENI");
    core::WriteDataNumber("CONST", "JUDET", 12 * 10000);  // CLUJ
    core::Store().exec("INSERT INTO Abonat (IDAB, NUME, LOC, STRADA, NR) VALUES (7, 'POPESCU ION', 'SAT MIC', "
                       "'NOUA', '99')");
    // Paths are collected in opened_ instead of starting a program. The lambda holds this, so
    // TearDown has to put the earlier handler back before the fixture is gone.
    previous_ = TExpXLSOLE::SetOpenHandler([this](const QString& path) { opened_ << path; });
  }
  // Gives back the process-wide state that SetUp took, since other tests run in the same process:
  // the open handler, the store, the environment and the fixed day. The store is closed before the
  // environment is cleared.
  void TearDown() override {
    TExpXLSOLE::SetOpenHandler(previous_);
    core::CloseStore();
    core::Env() = {};
    core::SetTodayForTests(QDate());
  }

  // A document of subscriber 7 dated 15.03.2024 with its lines, written as
  // they are stored (the lines in the order given, not by IDDCHIT).
  void AddReceipt(qlonglong idchit, const QString& anulat, const std::vector<Line>& lines,
                  const QString& street = "LIBERTATII", const QString& nr = "12A") {
    core::DataStore::Transaction tx(core::Store());
    // Summed in whole bani so that rounding of doubles cannot add up: for kFiveLines 1345 + 500 +
    // 2020 + 1455 + 1235 = 6555, which Lei turns into the 65.55 stored as INCASAT.
    qint64 total = 0;
    for (const Line& l : lines) {
      core::Store().exec("INSERT INTO DetChit (IDDCHIT, IDCHIT, IDDEB, IDSERV, IDAB, DENUM, RESTANTA, PENAL, CURENT) "
                         "VALUES (?, ?, ?, 1, 7, ?, ?, ?, ?)",
                         {l.iddchit, idchit, l.iddchit + 100, QString::fromUtf8(l.denum), l.restanta, l.penal,
                          l.curent});
      total += core::Bani(l.restanta) + core::Bani(l.penal) + core::Bani(l.curent);
    }
    core::Store().exec(
        "INSERT INTO Chitante (IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, CNP, ROL, STRADA, NR, "
        "NUMEPLAT, REPREZ, INCASAT, PLATIT) VALUES (?, 7, ?, 'CHITANTA', 'VLN', 1234, ?, 'POPESCU ION', "
        "'1800101123456', 'R-17', ?, ?, 'POPESCU MARIA', 'TAXA SALUBRITATE', ?, 0)",
        {idchit, anulat, core::DayNumber(QDate(2024, 3, 15)), street, nr, core::Lei(total)});
    tx.commit();
  }
  QString Out(const std::string& name) const { return QString::fromStdString((tmp / name).string()); }

  testing_support::TempDir tmp;
  QStringList opened_;
  TExpXLSOLE::OpenFn previous_;
};

// The columns add up to 24.70 restante, 3.30 penal and 37.55 curent, together 65.55. Each column
// has zeros in it, so empty cells are tested along with the sums.
const std::vector<Line> kFiveLines = {
    // Stored out of IDDCHIT order: the print must follow IDDCHIT, which puts
    // the advance line (written first by the issue) first.
    {13, "SALUBRITATE - 02.2024", 12.35, 1.10, 0},
    {11, "PLATA IN AVANS", 0, 0, 5.00},
    {15, "SALUBRITATE - 04.2024", 0, 0, 20.20},
    {12, "SALUBRITATE - 01.2024", 12.35, 2.20, 0},
    {14, "SALUBRITATE - 03.2024", 0, 0, 12.35},
};

TEST_F(ReceiptPrintTest, PlaceholdersGetTheDocumentsValuesInBothCopies) {
  AddReceipt(5, QString(), {{1, "SALUBRITATE - 03.2024", 0, 0, 10}, {2, "SALUBRITATE - 04.2024", 0, 0, 10}});
  const QString path = reports::PrintReceipt(5, "SAT MARE", Out("chit.xlsx"));
  EXPECT_EQ(path, Out("chit.xlsx"));
  EXPECT_TRUE(opened_.isEmpty()) << "a target is written, not opened";
  auto wb = Workbook::FromFile(path);
  struct Expect {
    int row, col;
    const char* text;
  };
  // Rows and columns count from 1. Lines start in row 14, so the second of two lands in row 15 and
  // the total in row 16. The single blank at row 6, column 5 is what a document that is not
  // cancelled gets in place of the mark.
  const Expect cells[] = {
      {1, 1, "PRIMARIA COMUNEI VALENI"}, {2, 1, "VALENI"},         {3, 2, "CLUJ"},
      {4, 3, "CHITANTA"},                {5, 4, "VLN"},            {5, 6, "1234"},
      {6, 4, "15.03.2024"},              {6, 5, " "},              {7, 6, "R-17"},
      {8, 2, "POPESCU ION"},             {8, 5, "1800101123456"},  {9, 2, "loc.SAT MARE str.LIBERTATII nr.12A"},
      {10, 3, "POPESCU MARIA"},          {15, 2, "SALUBRITATE - 04.2024"}, {16, 2, "TOTAL"},
  };
  // With two lines the second copy starts at row 23 rather than 22, so its cells lie 22 rows below
  // those of the first copy.
  for (int offset : {0, kSecondCopy - 1 + 1 /* two lines: one row more */}) {
    SCOPED_TRACE(offset ? "second copy" : "first copy");
    for (const Expect& e : cells) EXPECT_EQ(wb->text(e.row + offset, e.col), e.text) << e.row + offset << "," << e.col;
  }
  EXPECT_EQ(wb->value(5, 6).kind, CellValue::Text) << "the number is printed as text";
  // Nothing of the template's own markers is left on the paper.
  wb->forEachCell([&](int r, int c) {
    const QString t = wb->text(r, c);
    EXPECT_FALSE(t.startsWith('#') || t.contains('[') || t.contains("%NRCRT")) << r << "," << c << ": "
                                                                                << t.toStdString();
  });
}

// The expected texts follow one pattern: "loc." with the locality and a blank, then "str." with
// the trimmed street if there is one, then " nr." with the number if it is not blank. With both
// missing, the blank after the locality stays.
TEST_F(ReceiptPrintTest, AddressTakesLocalityStreetAndNumber) {
  struct Case {
    const char* loc;
    const char* street;
    const char* nr;
    const char* address;
  } cases[] = {
      {"SAT MIC", "LIBERTATII", "5", "loc.SAT MIC str.LIBERTATII nr.5"},
      {"SAT MIC", "", "5", "loc.SAT MIC  nr.5"},  // no street: two blanks before "nr."
      {"SAT MIC", "  GARII ", "", "loc.SAT MIC str.GARII"},
      {"SAT MIC", "", " ", "loc.SAT MIC "},
      {"", "GARII", "3", "loc. str.GARII nr.3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reports::ReceiptAddress(c.loc, c.street, c.nr), c.address) << c.street << "|" << c.nr;

  // Without the register's locality, the document's subscriber gives it; the
  // street and number are those copied into the document.
  AddReceipt(6, QString(), {{1, "SALUBRITATE - 03.2024", 0, 0, 10}}, QString(), "4");
  // The null locality makes the print fall back on SAT MIC of subscriber 7. The document's street
  // is null and its number 4, so neither NOUA nor 99 of the register may appear.
  auto wb = Workbook::FromFile(reports::PrintReceipt(6, QString(), Out("a.xlsx")));
  EXPECT_EQ(wb->text(9, 2), "loc.SAT MIC  nr.4");
  // One line moves nothing: the second copy starts at row 22, 21 rows below the first, and its
  // address is in row 30.
  EXPECT_EQ(wb->text(9 + 21, 2), "loc.SAT MIC  nr.4");
}

TEST_F(ReceiptPrintTest, CancelledReceiptIsMarkedInBothCopiesAndAnActiveOneIsBlank) {
  struct Case {
    qlonglong idchit;
    const char* anulat;
    const char* mark;
  } cases[] = {{8, "X", "ANULAT"}, {9, "", " "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anulat);
    AddReceipt(c.idchit, c.anulat, kFiveLines);
    // Both rounds write the same target, so the second also shows that an existing file is
    // replaced: an old ANULAT left there would fail the blank check.
    auto wb = Workbook::FromFile(reports::PrintReceipt(c.idchit, "SAT MIC", Out("anulat.xlsx")));
    EXPECT_EQ(wb->text(6, 5), c.mark);
    // Five lines move the second copy by 4, from row 22 to 26; its mark is in the sixth row of the
    // copy, 26 + 5 = 31.
    EXPECT_EQ(wb->text(kSecondCopy + 4 + 5, 5), c.mark);
    EXPECT_EQ(wb->text(kSecondCopy + 4, 1), "PRIMARIA COMUNEI VALENI") << "the second copy moved down by four rows";
  }
}

TEST_F(ReceiptPrintTest, FiveLinesShowNumberedInIdOrderWithTheirTotalsInLibreOffice) {
  if (!HasSoffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  AddReceipt(3, QString(), kFiveLines);
  // A second document with a line of its own: if the print took lines without regard to IDCHIT,
  // its 99 would appear and change the totals.
  AddReceipt(4, QString(), {{20, "ALT DOCUMENT", 99, 0, 0}});
  const fs::path out = tmp / "chitanta.xlsx";
  reports::PrintReceipt(3, "SAT MIC", QString::fromStdString(out.string()));
  // The totals are formulas, which is why LibreOffice computes the file before the cells are
  // compared as shown text.
  const auto cells = RecomputedCells(out, tmp / "lo");
  ASSERT_FALSE(cells.empty()) << "LibreOffice gave nothing";

  struct Row {
    const char* denum;
    const char* restanta;
    const char* penal;
    const char* curent;
    const char* total;
  } rows[] = {
      {"PLATA IN AVANS", "", "", "5.00", "5.00"},
      {"SALUBRITATE - 01.2024", "12.35", "2.20", "", "14.55"},
      {"SALUBRITATE - 02.2024", "12.35", "1.10", "", "13.45"},
      {"SALUBRITATE - 03.2024", "", "", "12.35", "12.35"},
      {"SALUBRITATE - 04.2024", "", "", "20.20", "20.20"},
  };
  // The row of the first line in each copy: 14, and 22 + 4 + 13 = 39 once five lines have moved
  // the second copy. Ten rows above it is the title, five below it the total.
  for (int first : {14, kSecondCopy + 4 + 13}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(CsvCell(cells, first - 10, 3), "CHITANTA");
    for (int i = 0; i < 5; ++i) {
      const int r = first + i;
      EXPECT_EQ(CsvCell(cells, r, 1), QString::number(i + 1));
      EXPECT_EQ(CsvCell(cells, r, 2), rows[i].denum);
      EXPECT_EQ(CsvCell(cells, r, 3), rows[i].restanta);
      EXPECT_EQ(CsvCell(cells, r, 4), rows[i].penal);
      EXPECT_EQ(CsvCell(cells, r, 5), rows[i].curent);
      EXPECT_EQ(CsvCell(cells, r, 6), rows[i].total);
    }
    EXPECT_EQ(CsvCell(cells, first + 5, 2), "TOTAL");
    EXPECT_EQ(CsvCell(cells, first + 5, 3), "24.70");
    EXPECT_EQ(CsvCell(cells, first + 5, 4), "3.30");
    EXPECT_EQ(CsvCell(cells, first + 5, 5), "37.55");
    EXPECT_EQ(CsvCell(cells, first + 5, 6), "65.55") << "the amount received";
    EXPECT_EQ(CsvCell(cells, first + 6, 2), "INCASATOR,");
  }
}

TEST_F(ReceiptPrintTest, TemplateOfTheDataDirectoryIsFoundInAnyCaseAndNeverChanged) {
  AddReceipt(5, QString(), {{1, "SALUBRITATE - 03.2024", 0, 0, 10}});
  const fs::path data = core::Env().dataDir;
  // None there: the carried receipt is written first.
  ASSERT_FALSE(fs::exists(data / "ModelChitanta.xlsx"));
  reports::PrintReceipt(5, "SAT MIC", Out("1.xlsx"));
  ASSERT_TRUE(fs::exists(data / "ModelChitanta.xlsx"));

  // The office's own template, saved under another spelling.
  fs::remove(data / "ModelChitanta.xlsx");
  {
    // The carried template is altered in a temporary copy and then saved under the other spelling,
    // so that the data directory holds just that one when the second print looks for a template.
    const QString copy = core::NewTempFile("own", ".xlsx");
    core::WriteCarriedFile("ModelChitanta", "model", copy.toStdString());
    auto own = Workbook::FromFile(copy);
    // The marker is in lower case and has text after it; the check below expects it to be replaced
    // and the rest of the cell kept.
    own->setText(1, 1, "#unitate - serviciul de salubritate");
    own->save(QString::fromStdString((data / "modelchitanta.XLSX").string()));
  }
  const std::string before = ReadFileBytes(data / "modelchitanta.XLSX");
  auto wb = Workbook::FromFile(reports::PrintReceipt(5, "SAT MIC", Out("2.xlsx")));
  EXPECT_EQ(wb->text(1, 1), "PRIMARIA COMUNEI VALENI - serviciul de salubritate");
  EXPECT_EQ(ReadFileBytes(data / "modelchitanta.XLSX"), before);
  // If the search went by the exact name, the carried template would have been written here again
  // beside the office's own.
  EXPECT_FALSE(fs::exists(data / "ModelChitanta.xlsx"));
}

TEST_F(ReceiptPrintTest, SecondCopyOfALongReceiptStartsItsOwnPage) {
  // Ten lines still fit both copies on one A4 page; more would break the
  // second copy's table across two pages.
  struct Case {
    int lines;
    int pageBreakRow;  // 0: none
  } cases[] = {{5, 0}, {10, 0}, {16, kSecondCopy + 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<Line> lines;
    // The number of lines serves as IDCHIT too, and the line ids start just above 100 times it
    // (501, 1001, 1601), so the documents share no line ids.
    for (int i = 1; i <= c.lines; ++i) lines.push_back({100 * c.lines + i, "SALUBRITATE", 10.0 * i, 1, 0});
    AddReceipt(c.lines, QString(), lines);
    const fs::path out = tmp / ("lung" + std::to_string(c.lines) + ".xlsx");
    reports::PrintReceipt(c.lines, "SAT MIC", QString::fromStdString(out.string()));
    const std::string sheet = ZipPart(ReadFileBytes(out), "xl/worksheets/sheet1.xml");
    if (c.pageBreakRow) {
      // The id of a break is the row above it: for 16 lines the second copy starts at row 22 + 15
      // = 37, so the id is 36. The max of 16383 is the last column counted from 0.
      EXPECT_NE(sheet.find("<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"" +
                           std::to_string(c.pageBreakRow - 1) + "\" max=\"16383\" man=\"1\"/></rowBreaks>"),
                std::string::npos)
          << sheet.substr(sheet.find("</sheetData>"));
      EXPECT_LT(sheet.find("<pageSetup"), sheet.find("<rowBreaks")) << "in the worksheet's order of parts";
      auto wb = Workbook::FromFile(QString::fromStdString(out.string()));
      EXPECT_EQ(wb->text(c.pageBreakRow, 1), "PRIMARIA COMUNEI VALENI") << "the page starts with the second copy";
      EXPECT_EQ(wb->text(c.pageBreakRow + 13 + c.lines, 2), "TOTAL");
    } else {
      EXPECT_EQ(sheet.find("rowBreaks"), std::string::npos);
    }
  }
}

// The longest texts the tables hold wrap within their areas: the rows of the
// contributor, address and payer grow, in both copies, and the two copies
// still share one A4 page.
TEST_F(ReceiptPrintTest, LongestTextsWrapInRowsTallEnoughAndStayOnOnePage) {
  const QString name = QStringLiteral("POPESCU-IONESCU MARIA-MAGDALENA ŞTEFĂNESCU ŢĂRANU ÎNCIULESCU ANDREIX");
  ASSERT_EQ(name.size(), 68);
  const QString street(32, QLatin1Char('W')), number = QStringLiteral("219 BL. A2 SC. B ET. 10 AP. 160X");
  AddReceipt(9, QString(), {{1, "SALUBRITATE", 10, 0, 0}}, street, number);
  // AddReceipt writes fixed names, so the long ones are put into the stored document afterwards,
  // before it is printed.
  core::Store().exec("UPDATE Chitante SET NUME = ?, NUMEPLAT = ?, DOCSERIA = ? WHERE IDCHIT = 9",
                     {name, name + " C.N.P. 1800101123456", QString(20, QLatin1Char('S'))});
  const QString path = reports::PrintReceipt(9, QString(32, QLatin1Char('L')), Out("lung.xlsx"));
  auto wb = Workbook::FromFile(path);
  for (int copy : {0, kSecondCopy - 1}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(wb->text(8 + copy, 2), name);
    EXPECT_GE(wb->rowHeight(8 + copy), 2 * reports::kLineHeight) << "the name takes two lines";
    EXPECT_GE(wb->rowHeight(9 + copy), 2 * reports::kLineHeight) << "the address takes two lines";
    EXPECT_GE(wb->rowHeight(10 + copy), 3 * reports::kLineHeight) << "the payer takes three lines";
    EXPECT_GE(wb->rowHeight(5 + copy), 2 * reports::kLineHeight) << "a series of 20 characters";
    // A height of 0 stands for a row that was given none of its own.
    EXPECT_EQ(wb->rowHeight(7 + copy), 0) << "a row of short texts keeps its height";
    EXPECT_EQ(wb->rowHeight(14 + copy), 0) << "the lines' table keeps its height";
  }
  EXPECT_EQ(ZipPart(ReadFileBytes(fs::path(path.toStdString())), "xl/worksheets/sheet1.xml").find("rowBreaks"),
            std::string::npos);
}

// An empty text still takes one line. Twenty W at width 10 take 4 lines and not 2, since a W
// counts as wider than one unit; a text with blanks breaks at them, as TAXA SALUBRITATE, 16
// characters, does at width 14.
TEST(PaperFit, WrappedLinesCountsAsASpreadsheetWraps) {
  const struct {
    const char* text;
    double width;
    bool bold;
    int lines;
  } cases[] = {
      {"", 10, false, 1},
      {"POPESCU ION", 28, false, 1},
      {"219 BL. A2 AP. 16", 11, false, 2},
      {"1800101123456", 14, false, 1},           // a C.N.P. fits its column
      {"WWWWWWWWWWWWWWWWWWWW", 10, false, 4},    // one long word is broken
      {"POPESCU-IONESCU MARIA-MAGDALENA ŞTEFĂNESCU ŢĂRANU ÎNCIULESCU ANDREIX", 57, true, 2},
      {"TAXA SALUBRITATE", 14, false, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reports::WrappedLines(QString::fromUtf8(c.text), c.width, c.bold), c.lines) << c.text;
}

TEST_F(ReceiptPrintTest, WithoutATargetTheReceiptOpensFromTheTemporaryFolder) {
  AddReceipt(5, QString(), {{1, "SALUBRITATE - 03.2024", 0, 0, 10}});
  const QString path = reports::PrintReceipt(5);
  ASSERT_EQ(opened_, QStringList{path});
  EXPECT_TRUE(path.startsWith(QString::fromStdString(core::Env().tempDir.string())));
  EXPECT_EQ(Workbook::FromFile(path)->text(8, 2), "POPESCU ION");

  // A long one too, once its second copy has its own page.
  std::vector<Line> lines;
  // Twelve lines are more than the ten that fit both copies on one page, so this print has to
  // carry the page break.
  for (int i = 1; i <= 12; ++i) lines.push_back({50 + i, "SALUBRITATE", 10, 0, 0});
  AddReceipt(6, QString(), lines);
  const QString longPath = reports::PrintReceipt(6);
  ASSERT_EQ(opened_, (QStringList{path, longPath}));
  EXPECT_NE(ZipPart(ReadFileBytes(longPath.toStdString()), "xl/worksheets/sheet1.xml").find("<rowBreaks"),
            std::string::npos);
}

TEST_F(ReceiptPrintTest, CommandLineWritesTheReceiptOrSaysWhy) {
  AddReceipt(5, "X", kFiveLines);
  QString messages;
  QTextStream err(&messages);
  EXPECT_EQ(reports::CliPrintReceipt(5, Out("cli.xlsx"), err), 0) << messages.toStdString();
  // The command is given no locality, so the SAT MIC checked below comes from the subscriber's
  // row.
  auto wb = Workbook::FromFile(Out("cli.xlsx"));
  EXPECT_EQ(wb->text(6, 5), "ANULAT");
  EXPECT_EQ(wb->text(9, 2), "loc.SAT MIC str.LIBERTATII nr.12A");
  EXPECT_TRUE(opened_.isEmpty());

  // No document has the id 404: the command reports it, returns 1 and must leave no file at the
  // target.
  EXPECT_EQ(reports::CliPrintReceipt(404, Out("none.xlsx"), err), 1);
  EXPECT_TRUE(messages.contains("print-receipt: Documentul")) << messages.toStdString();
  EXPECT_FALSE(fs::exists(tmp / "none.xlsx"));
  EXPECT_EQ(reports::CliPrintReceipt(5, Out("nu/exista/x.xlsx"), err), 1);
}

}  // namespace
