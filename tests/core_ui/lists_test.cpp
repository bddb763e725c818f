// Pick lists filled from a column of a real data store, and selecting in them.
#include <gtest/gtest.h>

#include <QComboBox>

#include <stdexcept>

#include "clock.h"
#include "common.h"
#include "environment.h"
#include "sqlengine.h"
#include "testsupport.h"

namespace {

// Fills combo boxes from a small table in a real store and compares their entries, collected by
// Items, with the expected order. The fixture builds the store anew for each of its tests in a
// temporary folder and closes it afterwards. Its tests go from good columns and filters to empty
// results, refused names and errors of the engine itself. The last test selects in a list filled
// by hand and needs no store.
QStringList Items(const QComboBox& list) {
  QStringList items;
  for (int i = 0; i < list.count(); ++i) items.append(list.itemText(i));
  return items;
}

class FillDistinctListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::SetTodayForTests(QDate(2021, 3, 15));
    // The store is opened in the folder named here, so this has to come before OpenStore.
    core::Env().dataDir = dir.path();
    core::OpenStore();
    core::Store().createTable(QStringLiteral("Plati"), {{"DOCJUS", 'C', 20, 0},
                                                        {"INCASAT", 'N', 10, 2},
                                                        {"AN", 'N', 4, 0}});
    // The rows cover the cases of the tests: a repeated text, an amount of 0 for the filter to
    // drop, two kinds of blank, a Romanian text and three different years.
    struct Row {
      QVariant doc;
      double amount;
      int year;
    } rows[] = {
        {QStringLiteral("CHITANTA"), 10.5, 2021},
        {QStringLiteral("VIRAMENT BANCAR"), 0, 2020},
        {QStringLiteral("CHITANTA"), 3, 2020},
        {QStringLiteral("BORDEROU SCADERE"), 7, 2021},
        {QString(), 5, 2021},            // blank: left out
        {QStringLiteral("   "), 5, 2021},  // blanks only: left out
        {QStringLiteral("ÎNCASARE ŞTEFĂNEŞTI"), 2, 2019},
    };
    // The values are bound to the placeholders, so the texts need no quoting.
    for (const Row& r : rows)
      core::Store().exec(QStringLiteral("INSERT INTO Plati (DOCJUS, INCASAT, AN) VALUES (?, ?, ?)"),
                         {r.doc, r.amount, r.year});
  }
  // Runs before the member `dir` is destroyed, so the store is closed while its folder still
  // exists.
  void TearDown() override {
    core::CloseStore();
    core::SetTodayForTests(QDate());
  }
  testing_support::TempDir dir;
};

TEST_F(FillDistinctListTest, AppendsDistinctValuesInOrderAndSelectsTheFirst) {
  QComboBox list;
  list.addItem(QStringLiteral("* indiferent *"));
  list.addItem(QStringLiteral("ALTUL"));
  // Moves the selection off the first entry, so that index 0 at the end shows that the fill
  // selected it.
  list.setCurrentIndex(1);
  core::FillDistinctList(&list, QStringLiteral("Plati"), QString(), QStringLiteral("DOCJUS"));
  // The entries already there stay in front, and the seven rows add four: one repeat and two
  // blanks drop out. The text starting with Î comes after the one with V, so the order does not
  // follow the Romanian alphabet.
  EXPECT_EQ(Items(list), (QStringList{QStringLiteral("* indiferent *"), QStringLiteral("ALTUL"),
                                      QStringLiteral("BORDEROU SCADERE"), QStringLiteral("CHITANTA"),
                                      QStringLiteral("VIRAMENT BANCAR"), QStringLiteral("ÎNCASARE ŞTEFĂNEŞTI")}));
  EXPECT_EQ(list.currentIndex(), 0);
}

TEST_F(FillDistinctListTest, FilterAndNumericColumns) {
  QComboBox list;
  // VIRAMENT BANCAR has the amount 0, so INCASAT>0 leaves it out.
  core::FillDistinctList(&list, QStringLiteral("Plati"), QStringLiteral("INCASAT>0"), QStringLiteral("DOCJUS"));
  EXPECT_EQ(Items(list), (QStringList{QStringLiteral("BORDEROU SCADERE"), QStringLiteral("CHITANTA"),
                                      QStringLiteral("ÎNCASARE ŞTEFĂNEŞTI")}));
  EXPECT_EQ(list.currentText(), QStringLiteral("BORDEROU SCADERE"));

  QComboBox years;
  // The table's name is found in lower case too. Numbers become plain texts without decimals, and
  // 2020 comes first although the first row inserted is of 2021.
  core::FillDistinctList(&years, QStringLiteral("plati"), QStringLiteral("(AN>=2020)"), QStringLiteral("AN"));
  EXPECT_EQ(Items(years), (QStringList{QStringLiteral("2020"), QStringLiteral("2021")}));
}

TEST_F(FillDistinctListTest, NothingFoundLeavesTheListAsItWas) {
  QComboBox list;
  // The largest amount is 10.5, so no row matches. With nothing to select the index stays at -1.
  core::FillDistinctList(&list, QStringLiteral("Plati"), QStringLiteral("INCASAT>1000"), QStringLiteral("DOCJUS"));
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.currentIndex(), -1);
}

TEST_F(FillDistinctListTest, OnlyPlainNamesReachTheStatement) {
  QComboBox list;
  // A column name with a quote, a blank or a bracket, with a digit in front, or with no characters
  // is refused with invalid_argument.
  for (const char* column : {"DOCJUS\" FROM Plati; --", "DOC JUS", "", "1AN", "AN)"})
    EXPECT_THROW(core::FillDistinctList(&list, QStringLiteral("Plati"), QString(), QString::fromUtf8(column)),
                 std::invalid_argument)
        << column;
  for (const char* table : {"Plati\" --", "../Plati", ""})
    EXPECT_THROW(core::FillDistinctList(&list, QString::fromUtf8(table), QString(), QStringLiteral("AN")),
                 std::invalid_argument)
        << table;
  // The names are refused before the list is touched.
  EXPECT_EQ(list.count(), 0);
}

TEST_F(FillDistinctListTest, EngineErrorsPassOn) {
  QComboBox list;
  // These names are well formed and pass the check on names; it is the engine that does not find
  // them. Callers can thus tell a malformed name from a missing column or table.
  EXPECT_THROW(core::FillDistinctList(&list, QStringLiteral("Plati"), QString(), QStringLiteral("NUEXISTA")),
               core::SqlError);
  EXPECT_THROW(core::FillDistinctList(&list, QStringLiteral("Lipsa"), QString(), QStringLiteral("AN")),
               core::SqlError);
}

TEST(SelectListItem, FirstEqualEntryIgnoringCase) {
  QComboBox list;
  list.addItems({QStringLiteral("* indiferent *"), QStringLiteral("Chitanta"), QStringLiteral("CHITANTA"),
                 QStringLiteral("ştefăneşti")});
  // Entries 1 and 2 both match when case is ignored, and the first one wins.
  core::SelectListItem(&list, QStringLiteral("chitanta"));
  EXPECT_EQ(list.currentIndex(), 1);
  // Case is ignored for Ş and Ă as well, not just for plain Latin letters.
  core::SelectListItem(&list, QStringLiteral("ŞTEFĂNEŞTI"));
  EXPECT_EQ(list.currentIndex(), 3);
  // The start of an entry is not a match. A text that is not found clears the selection instead of
  // keeping the entry chosen before.
  core::SelectListItem(&list, QStringLiteral("chitant"));
  EXPECT_EQ(list.currentIndex(), -1);
  core::SelectListItem(&list, QString());
  EXPECT_EQ(list.currentIndex(), -1);
}

}  // namespace
