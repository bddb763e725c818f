// References in formulas follow copies, insertions and deletions the way a
// spreadsheet program moves them.
#include <gtest/gtest.h>

#include "formula.h"

namespace {

using reports::Axis;
using reports::Formula;
using reports::SheetChange;

// One formula, one change to the sheet, and the text the formula must have afterwards.
struct ChangeCase {
  const char* formula;
  SheetChange change;
  const char* expected;
};

// Rows and columns count from 1, and "at" is the first one inserted or deleted. DelRows(11, 6)
// removes rows 11 to 16, so C13 breaks and C20 becomes C14.
constexpr SheetChange InsRows(int at, int n) { return {SheetChange::Insert, Axis::Row, at, n}; }
constexpr SheetChange DelRows(int at, int n) { return {SheetChange::Delete, Axis::Row, at, n}; }
constexpr SheetChange InsCols(int at, int n) { return {SheetChange::Insert, Axis::Col, at, n}; }
constexpr SheetChange DelCols(int at, int n) { return {SheetChange::Delete, Axis::Col, at, n}; }

class ChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeTest, RewritesReferencesOfTheChangedSheet) {
  const ChangeCase& c = GetParam();
  Formula f(c.formula);
  // Both names are "Raport", so a reference without a sheet name counts as one to the changed
  // sheet, while Alta!B2 does not.
  f.apply(c.change, QStringLiteral("Raport"), QStringLiteral("Raport"));
  EXPECT_EQ(f.text(), c.expected) << c.formula;
}

// On an insertion, a row number at or after "at" grows by n and a smaller one stays. For G6:G7
// with two rows at 7 only the end moves, giving G6:G9; at 6 both ends move. On a deletion, a range
// end inside the gap is pulled to its edge: E9:E17 without rows 5 to 10 becomes E5:E11.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeTest,
    ::testing::Values(
        // Totals under a data row widen when rows go in at the data row.
        ChangeCase{"SUM(G6:G7)", InsRows(7, 2), "SUM(G6:G9)"},
        ChangeCase{"SUM(G6:G7)", InsRows(6, 2), "SUM(G8:G9)"},  // at the first row: the range moves
        ChangeCase{"SUM(G6:G7)", InsRows(8, 2), "SUM(G6:G7)"},  // below it: untouched
        ChangeCase{"C7+E10-F10", InsRows(9, 3), "C7+E13-F13"},
        ChangeCase{"$C$7+C$10+$C10", InsRows(8, 1), "$C$7+C$11+$C11"},  // absolute parts move too
        ChangeCase{"E5+SUM(E9:E17)/2", InsRows(17, 6), "E5+SUM(E9:E23)/2"},
        ChangeCase{"SUM(A:A)", InsRows(1, 5), "SUM(A:A)"},
        ChangeCase{"SUM($5:$6)", InsRows(5, 1), "SUM($6:$7)"},
        ChangeCase{"Raport!B2*2", InsRows(1, 1), "Raport!B3*2"},
        ChangeCase{"'Raport'!B2*2", InsRows(1, 1), "'Raport'!B3*2"},
        ChangeCase{"raport!B2", InsRows(1, 1), "raport!B3"},  // sheet names ignore case
        ChangeCase{"Alta!B2+B2", InsRows(1, 1), "Alta!B2+B3"},  // other sheets are left alone
        ChangeCase{"'Alt raport'!B2:B9", InsRows(1, 4), "'Alt raport'!B2:B9"},
        ChangeCase{"IF(A1=\"B2\",LOG10(B2),0)", InsRows(1, 1), "IF(A2=\"B2\",LOG10(B3),0)"},
        ChangeCase{"#REF!+A1", InsRows(1, 1), "#REF!+A2"},
        ChangeCase{"SUM(Tabel1[Suma])+A1", InsRows(1, 1), "SUM(Tabel1[Suma])+A2"},
        ChangeCase{"[1]Raport!A1+A1", InsRows(1, 1), "[1]Raport!A1+A2"},  // another workbook
        ChangeCase{"1E5+A1", InsRows(1, 1), "1E5+A2"},
        // Deleting rows: ranges shrink, references into the deleted rows break.
        ChangeCase{"SUM(E8:E9)", DelRows(11, 6), "SUM(E8:E9)"},
        ChangeCase{"SUM(E9:E17)", DelRows(11, 6), "SUM(E9:E11)"},
        ChangeCase{"SUM(E9:E17)", DelRows(5, 6), "SUM(E5:E11)"},
        ChangeCase{"C13+1", DelRows(11, 6), "#REF!+1"},
        ChangeCase{"SUM(E12:E14)", DelRows(11, 6), "SUM(#REF!)"},
        ChangeCase{"C20", DelRows(11, 6), "C14"}));

// The same rules with column numbers, where K is 11 and P is 16. Deleting six columns at 11 breaks
// L7, brings Q7 to K7 and cuts E8:P8 back to E8:J8. Whole-row references such as 1:1 have no
// column to move.
INSTANTIATE_TEST_SUITE_P(
    Columns, ChangeTest,
    ::testing::Values(ChangeCase{"L7+M7-N7-O7", InsCols(17, 6), "L7+M7-N7-O7"},
                      ChangeCase{"SUM(E6:P6)", InsCols(11, 6), "SUM(E6:V6)"},
                      ChangeCase{"J7", InsCols(11, 6), "J7"},
                      ChangeCase{"P7+$Q$1", InsCols(11, 6), "V7+$W$1"},
                      ChangeCase{"SUM(G:H)", InsCols(8, 2), "SUM(G:J)"},
                      ChangeCase{"SUM(1:1)", InsCols(1, 3), "SUM(1:1)"},
                      ChangeCase{"L7+Q7", DelCols(11, 6), "#REF!+K7"},
                      ChangeCase{"SUM(E8:P8)", DelCols(11, 6), "SUM(E8:J8)"}));

// dr and dc say how many rows down and columns right the formula is copied; negative values go up
// or left.
struct ShiftCase {
  const char* formula;
  int dr, dc;
  const char* expected;
};

class ShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTest, RelativePartsFollowTheCopy) {
  const ShiftCase& c = GetParam();
  // A copy differs from a sheet change: parts fixed with $ stay as they are, and the result is
  // returned as text.
  EXPECT_EQ(Formula(c.formula).shifted(c.dr, c.dc), c.expected) << c.formula;
}

// With a shift of 2 and 2, A$1 becomes C$1 and $A1 becomes $A3. Moving A2 up two rows would need
// row 0, so it turns into #REF!. A cell name inside quotes is plain text and stays.
INSTANTIATE_TEST_SUITE_P(
    Copies, ShiftTest,
    ::testing::Values(ShiftCase{"SUM(C14:E14)", 3, 0, "SUM(C17:E17)"},
                      ShiftCase{"$A$1+A$1+$A1+A1", 2, 2, "$A$1+C$1+$A3+C3"},
                      ShiftCase{"C10", 6, 0, "C16"},             // the day block's previous balance
                      ShiftCase{"L7+M7-N7-O7", 0, 6, "R7+S7-T7-U7"},
                      ShiftCase{"Alta!A1", 1, 0, "Alta!A2"},     // relative parts follow on any sheet
                      ShiftCase{"A2", -2, 0, "#REF!"},
                      ShiftCase{"\"A1\"&B1", 1, 0, "\"A1\"&B2"},
                      ShiftCase{"SUM(A:A)", 5, 1, "SUM(B:B)"}));

TEST(AreaList, DropsWhatIsDeletedAndMovesTheRest) {
  // Deleting row 5 removes D5 from the list without leaving a #REF!, and C7:C9 moves up by one.
  EXPECT_EQ(reports::ApplyToAreaList("A1:B2 D5 C7:C9", DelRows(5, 1)), "A1:B2 C6:C8");
  EXPECT_EQ(reports::ApplyToAreaList("A1:B2 D5", InsRows(2, 3)), "A1:B5 D8");
  // When the last area goes, the result is an empty list, which callers have to expect.
  EXPECT_EQ(reports::ApplyToAreaList("D5", DelRows(5, 1)), "");
}

TEST(CellNames, ConvertBothWays) {
  EXPECT_EQ(reports::ColumnName(1), "A");
  // Names have no zero digit: 28 is 26 + 2, so "AB". XFD, 16384, is the last column of a sheet; a
  // name beyond it gives 0.
  EXPECT_EQ(reports::ColumnName(28), "AB");
  EXPECT_EQ(reports::ColumnName(16384), "XFD");
  EXPECT_EQ(reports::ColumnNumber("xfd"), 16384);
  EXPECT_EQ(reports::ColumnNumber("XFE"), 0);
  int r = 0, c = 0;
  // The row comes out first and the column second, with the $ signs ignored. Row 0 and trailing
  // characters are refused.
  EXPECT_TRUE(reports::ParseCellName("$B$7", r, c));
  EXPECT_EQ(r, 7);
  EXPECT_EQ(c, 2);
  EXPECT_FALSE(reports::ParseCellName("B0", r, c));
  EXPECT_FALSE(reports::ParseCellName("B7x", r, c));
}

}  // namespace
