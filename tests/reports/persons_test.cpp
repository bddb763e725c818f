// The persons list over a data directory of the test's own.
#include <gtest/gtest.h>

#include <QTextStream>

#include <algorithm>

#include "programdir.h"
#include "cli_reports.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "paperfit.h"
#include "persons.h"
#include "reports_support.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace {

using reports::CellValue;
using reports::TExpXLSOLE;
using reports::Workbook;
using namespace reports_test;

// Fixture giving each test its own program directory and store under a temporary folder. Tests
// insert subscribers by SQL, build the list, then read the written workbook back cell by cell.
// Files the exporter would open are only recorded in opened_.
class PersonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory comes first, since the tables are created in it, and the store is opened once
    // they exist.
    testing_support::UseProgramDirIn(tmp, QDate(2024, 3, 15), false);
    core::CreateMissingTables();
    core::OpenStore();
    // The open handler is static, so it outlasts the test object while the lambda holds this.
    // TearDown must put the previous one back, or a later export would write into a destroyed
    // fixture.
    previous_ = TExpXLSOLE::SetOpenHandler([this](const QString& path) { opened_ << path; });
  }
  void TearDown() override {
    TExpXLSOLE::SetOpenHandler(previous_);
    core::CloseStore();
    core::Env() = {};
    core::SetTodayForTests(QDate());
  }
  // The id doubles as the house number, and every subscriber gets the same CNP. Without a valid
  // leaving date DATAOUT is stored as 0, which means still subscribed.
  void Add(int id, const QString& name, int persons, const QDate& left = {}, const QString& street = "LIBERTATII") {
    core::Store().exec(
        "INSERT INTO Abonat (IDAB, NUME, CNP, LOC, STRADA, NR, NRPERS, DATAOUT) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {id, name, QStringLiteral("1800101123456"), QStringLiteral("SAT"), street, QString::number(id), persons,
         left.isValid() ? core::DayNumber(left) : 0});
  }

  testing_support::TempDir tmp;
  QStringList opened_;
  TExpXLSOLE::OpenFn previous_;
};

TEST_F(PersonsTest, ListsCurrentSubscribersByNameWithTheirPersons) {
  Add(1, "POPESCU ION", 3);
  Add(2, "IONESCU ANA", 0, {}, QString());
  // With today at 15 March, a leaving date of the 14th drops the subscriber, while one of the 16th
  // in the next line keeps them listed. Three of the four rows therefore remain.
  Add(3, "PLECAT IERI", 4, QDate(2024, 3, 14));
  Add(4, "PLEACA MAINE", 2, QDate(2024, 3, 16));
  const QString path = reports::MakePersonsList(QString::fromStdString((tmp / "lista.xlsx").string()));
  // Naming a target path writes the file without passing it to the open handler.
  EXPECT_TRUE(opened_.isEmpty());
  auto wb = Workbook::FromFile(path);
  EXPECT_EQ(wb->text(3, 1), "la data de 15.03.2024");
  EXPECT_EQ(wb->text(7, 2), "IONESCU ANA");
  EXPECT_EQ(wb->text(8, 2), "PLEACA MAINE");
  EXPECT_EQ(wb->text(9, 2), "POPESCU ION");
  EXPECT_EQ(wb->value(7, 7).kind, CellValue::Empty) << "0 persons: an empty cell";
  EXPECT_EQ(wb->value(7, 4).kind, CellValue::Empty);
  EXPECT_EQ(wb->value(9, 7).number, 3);
  // Column 1 is the position in the list and not the id: POPESCU has id 1 but sorts third, so row
  // 9 shows 3.
  EXPECT_EQ(wb->value(9, 1).number, 3);
  EXPECT_EQ(wb->text(9, 3), "SAT");
  EXPECT_EQ(wb->text(9, 6), "1800101123456");
  EXPECT_EQ(wb->text(10, 6), "TOTAL");
  // Subscribers start at row 7, so three of them fill rows 7 to 9 and the total lands on row 10.
  // The summed range starts one row above the first subscriber and must stretch with the list.
  EXPECT_EQ(wb->formula(10, 7), "SUM(G6:G9)");
  EXPECT_EQ(wb->value(7, 8).kind, CellValue::Empty) << "marker cleared";
}

// Ă after A, Â after Ă, Î after I, Ş after S, Ţ after T, all before the next
// letter: never after Z. The comma-below forms (as typed) and the cedilla
// ones (as old data hold them) sort alike.
TEST_F(PersonsTest, NamesAreInRomanianOrder) {
  const QStringList expected = {"ALBU", "ĂLBAN", "ÂRSENE", "BRAN", "IONESCU", "ÎNCIU", "SAVA", "ŞERBAN",
                                "ȘTEFAN", "TOMA", "ŢEPEŞ", "ȚURCANU", "ZAHARIA"};
  QStringList shuffled = expected;
  std::reverse(shuffled.begin(), shuffled.end());
  // The swap makes the insertion order neither sorted nor an exact reversal, so the expected order
  // can only come from the list's own sorting.
  std::swap(shuffled[2], shuffled[7]);
  for (int i = 0; i < shuffled.size(); ++i) Add(i + 1, shuffled[i], 1);
  const QString path = reports::MakePersonsList(QString::fromStdString((tmp / "ro.xlsx").string()));
  auto wb = Workbook::FromFile(path);
  QStringList listed;
  for (int r = 7; r < 7 + expected.size(); ++r) listed << wb->text(r, 2);
  // Stored in CP1250: ș and ț come back as ş and ţ.
  QStringList stored = expected;
  // Only capitals are mapped, as all the names are in capitals: ȘTEFAN goes in with U+0218 and is
  // expected back with U+015E.
  for (QString& name : stored) name.replace(QChar(0x0218), QChar(0x015E)).replace(QChar(0x021A), QChar(0x0162));
  EXPECT_EQ(listed, stored);
}

// A long number or name wraps inside its cell and its row grows; a short row
// keeps its height.
TEST_F(PersonsTest, LongTextsWrapInTallerRows) {
  Add(1, "ALBU", 1);
  // Inserted directly because Add fixes the locality and derives the house number from the id. CNP
  // and DATAOUT are left out, and the subscriber must still be listed as current.
  core::Store().exec("INSERT INTO Abonat (IDAB, NUME, LOC, STRADA, NR, NRPERS) VALUES (2, ?, ?, ?, ?, 2)",
                     {QString(68, QLatin1Char('N')), QString(32, QLatin1Char('L')), QString(32, QLatin1Char('S')),
                      QStringLiteral("219 BL. A2 AP. 16")});
  auto wb = Workbook::FromFile(reports::MakePersonsList(QString::fromStdString((tmp / "lung.xlsx").string())));
  EXPECT_EQ(wb->text(8, 5), "219 BL. A2 AP. 16");
  // Zero means the row carries no height of its own, so short rows must not be given one.
  EXPECT_EQ(wb->rowHeight(7), 0);
  // A lower bound, since the exact number of lines depends on how the 68-letter name wraps in its
  // column.
  EXPECT_GE(wb->rowHeight(8), 3 * reports::kLineHeight);
}

TEST_F(PersonsTest, LibreOfficeTotalsThePersonsOfThreeSubscribers) {
  if (!HasSoffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  Add(1, "ALBU", 3);
  Add(2, "BARBU", 5);
  Add(3, "CIOBANU", 1);
  const fs::path out = tmp / "persoane.xlsx";
  reports::MakePersonsList(QString::fromStdString(out.string()));
  // Workbook only shows the formula's text, so LibreOffice recalculates the file to prove the
  // total: 3 + 5 + 1 gives 9 in row 10.
  const auto cells = RecomputedCells(out, tmp / "lo");
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(CsvCell(cells, 2, 1), "LISTA ABONATI - NUMAR DE PERSOANE");
  EXPECT_EQ(CsvCell(cells, 9, 1), "3");
  EXPECT_EQ(CsvCell(cells, 9, 2), "CIOBANU");
  EXPECT_EQ(CsvCell(cells, 10, 6), "TOTAL");
  EXPECT_EQ(CsvCell(cells, 10, 7), "9");
}

TEST_F(PersonsTest, WithoutATargetTheListOpensFromTheTemporaryFolder) {
  Add(1, "ALBU", 3);
  reports::Rap1Click();
  // Fatal on failure, because the lines below index opened_[0]. With no target given, the handler
  // must receive the path exactly once.
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_TRUE(opened_[0].startsWith(QString::fromStdString(core::Env().tempDir.string())));
  EXPECT_EQ(Workbook::FromFile(opened_[0])->text(7, 2), "ALBU");
}

TEST_F(PersonsTest, CommandLineWritesTheFileOrSaysWhy) {
  Add(1, "ALBU", 3);
  QString messages;
  QTextStream err(&messages);
  const fs::path out = tmp / "cli.xlsx";
  EXPECT_EQ(reports::CliReportPersons(QString::fromStdString(out.string()), err), 0);
  EXPECT_EQ(Workbook::FromFile(QString::fromStdString(out.string()))->value(7, 7).number, 3);
  EXPECT_TRUE(opened_.isEmpty());
  // The folders nu/exista are never created, so the file cannot be written. The command must then
  // return 1 and put its reason in the stream it was given.
  EXPECT_EQ(reports::CliReportPersons(QString::fromStdString((tmp / "nu/exista/x.xlsx").string()), err), 1);
  EXPECT_TRUE(messages.contains("report persons:")) << messages.toStdString();
}

}  // namespace
