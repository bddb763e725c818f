// Month keys, due dates, code checks, text cleaning, filter joining and the
// operator's name.
#include <gtest/gtest.h>

#include <QDate>
#include <QString>

#include <stdexcept>

#include "clock.h"
#include "common.h"

namespace {

using core::DueDateText;
using core::DueDayNumber;
using core::MonthKeyOf;
using core::MonthKeyText;

// Checks small helper functions against fixed inputs and expected results; no store or window is
// involved. Tables of cases pass through GetParam() into one-line checks, and two of the case
// structs serve two suites each. The month key, year * 100 + month, links the first suites: a date
// becomes a key, and a key with a day becomes a text or a day number. The last test replaces a
// name held by the core functions and has to take the replacement away again.
TEST(MonthKeys, OfDate) {
  EXPECT_EQ(MonthKeyOf(QDate(2020, 7, 15)), 202007);
  EXPECT_EQ(MonthKeyOf(QDate(1999, 12, 31)), 199912);
  EXPECT_EQ(MonthKeyOf(QDate(2021, 1, 1)), 202101);
  // An invalid date gives key 0, which MonthKeyText and DueDateText below show as "-".
  EXPECT_EQ(MonthKeyOf(QDate()), 0);
}

// `key` is signed, so that the suite can also feed a negative key.
struct KeyText {
  qint64 key;
  const char* text;
};
class MonthKeyTextCases : public ::testing::TestWithParam<KeyText> {};
TEST_P(MonthKeyTextCases, Formats) {
  EXPECT_EQ(MonthKeyText(GetParam().key), QString::fromLatin1(GetParam().text)) << GetParam().key;
}
// 100001 is January of the year 1000 and still formats, while 99999, one digit shorter, gives "-".
// Zero and negative keys take the same way out.
INSTANTIATE_TEST_SUITE_P(Keys, MonthKeyTextCases,
                         ::testing::Values(KeyText{202007, "07.2020"}, KeyText{202012, "12.2020"},
                                           KeyText{199901, "01.1999"}, KeyText{100001, "01.1000"},
                                           KeyText{99999, "-"}, KeyText{0, "-"},
                                           KeyText{-202007, "-"}));

struct DueCase {
  qint64 key;
  int day;
  const char* text;
};
class DueDateTextCases : public ::testing::TestWithParam<DueCase> {};
TEST_P(DueDateTextCases, Formats) {
  const DueCase& c = GetParam();
  EXPECT_EQ(DueDateText(c.key, c.day), QString::fromLatin1(c.text)) << c.key << " " << c.day;
}
// The day goes in front of the key's month and year: 202012 with 28 gives "28.12.2020". A day of 0
// or less, or a key of fewer than six digits such as 99912, gives "-" and no error.
INSTANTIATE_TEST_SUITE_P(Days, DueDateTextCases,
                         ::testing::Values(DueCase{202002, 5, "05.02.2020"},
                                           DueCase{202012, 28, "28.12.2020"},
                                           DueCase{202007, 31, "31.07.2020"},
                                           DueCase{202007, 0, "-"}, DueCase{202007, -3, "-"},
                                           DueCase{0, 5, "-"}, DueCase{99912, 5, "-"}));

TEST(DueDayNumber, CountsDaysFromTheEpochOfDayNumbers) {
  // 1 January 1900 has number 2, so number 0 falls on 30 December 1899. 29 February 2020 lies 24
  // days after the 5th: 43866 + 24 = 43890.
  EXPECT_EQ(DueDayNumber(202002, 5), 43866);   // 5 February 2020
  EXPECT_EQ(DueDayNumber(202002, 29), 43890);  // leap day
  EXPECT_EQ(DueDayNumber(202002, 5), core::DayNumber(QDate(2020, 2, 5)));
  EXPECT_EQ(DueDayNumber(190001, 1), 2);
}

// Zero means that no due date is set. It is a normal result for a day below 1 or a key of fewer
// than six digits, unlike the impossible dates of the next test, which throw.
TEST(DueDayNumber, NotSetGivesZero) {
  EXPECT_EQ(DueDayNumber(202007, 0), 0);
  EXPECT_EQ(DueDayNumber(202007, -1), 0);
  EXPECT_EQ(DueDayNumber(0, 15), 0);
  EXPECT_EQ(DueDayNumber(99999, 15), 0);
}

TEST(DueDayNumber, DayBeyondTheMonthFails) {
  // 2021 is not a leap year, so its February ends on the 28th. Keys 202013 and 202000 have six
  // digits and so do not count as unset; their months 13 and 0 make them fail.
  EXPECT_THROW(DueDayNumber(202102, 29), std::invalid_argument);
  EXPECT_THROW(DueDayNumber(202004, 31), std::invalid_argument);
  EXPECT_THROW(DueDayNumber(202013, 1), std::invalid_argument);  // no month 13
  EXPECT_THROW(DueDayNumber(202000, 1), std::invalid_argument);
  try {
    DueDayNumber(202102, 30);
    FAIL();
  } catch (const std::invalid_argument& e) {
    // The message has to contain the refused date itself, although no calendar holds a 30
    // February. A text made by way of a QDate would lose it, because an invalid QDate formats as
    // an empty string.
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("30.02.2021")), -1) << e.what();
  }
}

// Shared by the two code suites. `why` is printed beside the code when a case fails and takes no
// part in the check.
struct CodeCase {
  const char* code;
  bool valid;
  const char* why;
};

class CnpCases : public ::testing::TestWithParam<CodeCase> {};
TEST_P(CnpCases, Judged) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(core::IsValidCnp(QString::fromUtf8(c.code)), c.valid) << c.code << ": " << c.why;
}
// The control digit is a weighted sum modulo 11, with weights 2 7 9 1 4 6 3 5 8 2 7 9. For
// 1800101221144 the sum is 136, and 136 = 12 * 11 + 4, so it ends in 4. For 180010100000 the sum
// is 65, the remainder is 10, and the control becomes 1. The rows for first digits 3, 4, 7 and 8,
// for month 13 and for 29 February have a matching control digit, so it is their digit or date
// that must get them refused.
INSTANTIATE_TEST_SUITE_P(
    Codes, CnpCases,
    ::testing::Values(
        CodeCase{"1800101221144", true, "man born 1 January 1980"},
        CodeCase{"2960229400124", true, "woman born on the leap day 1996"},
        CodeCase{"5000229123453", true, "born 29 February 2000 (leap year)"},
        CodeCase{"6121231123452", true, "born 2012"},
        CodeCase{"9050505400016", true, "foreign resident"},
        CodeCase{"1800101000001", true, "remainder 10 gives control 1"},
        CodeCase{"1800101000000", false, "remainder 10 does not give 0"},
        CodeCase{"1800101221145", false, "wrong control digit"},
        CodeCase{"3800101221148", false, "first digit 3"},
        CodeCase{"4800101221141", false, "first digit 4"},
        CodeCase{"7800101221145", false, "first digit 7"},
        CodeCase{"8800101221147", false, "first digit 8"},
        CodeCase{"0800101221140", false, "first digit 0"},
        CodeCase{"1801301221142", false, "month 13"},
        CodeCase{"1800001221144", false, "month 0"},
        CodeCase{"1800100221144", false, "day 0"},
        CodeCase{"1010229123454", false, "29 February 1901"},
        CodeCase{"5010229123451", false, "29 February 2001"},
        CodeCase{"2000229123458", false, "29 February 1900 (not a leap year)"},
        CodeCase{"18001012211A4", false, "a letter"},
        CodeCase{"A800101221144", false, "a letter first"},
        CodeCase{"180010122114", false, "12 digits"},
        CodeCase{"18001012211440", false, "14 digits"},
        CodeCase{" 180010122114", false, "a blank"},
        CodeCase{"18001012211\u0664\u0664", false, "digits of another script"},
        CodeCase{"", false, "empty"}));

class FiscalCodeCases : public ::testing::TestWithParam<CodeCase> {};
TEST_P(FiscalCodeCases, Judged) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(core::IsValidFiscalCode(QString::fromUtf8(c.code)), c.valid) << c.code << ": " << c.why;
}
// The digits before the control digit are padded on the left to nine and weighted 7 5 3 2 1 7 5 3
// 2; the sum times 10, modulo 11, is the control. For 124 that is 1 * 3 + 2 * 2 = 7, then 70 mod
// 11 = 4. For 990 the sum is 45, 450 mod 11 is 10, and 10 counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, FiscalCodeCases,
    ::testing::Values(
        CodeCase{"14399840", true, "eight digits"},
        CodeCase{"RO 14399840", true, "prefix and blank"},
        CodeCase{"ro14399840", true, "lower-case prefix"},
        CodeCase{" R O 1439 9840 ", true, "blanks anywhere"},
        CodeCase{"RO 0014399840", true, "zeros on the left change nothing"},
        CodeCase{"RO 14399841", false, "wrong control digit"},
        CodeCase{"1859424", true, "seven digits"},
        CodeCase{"124", true, "three digits, padded on the left"},
        CodeCase{"421", false, "padding on the right would accept it"},
        CodeCase{"990", true, "remainder 10 gives control 0"},
        CodeCase{"10080", true, "remainder 10 gives control 0"},
        CodeCase{"1234567897", true, "ten digits"},
        CodeCase{"12345678970", false, "eleven digits"},
        CodeCase{"RO12", false, "two digits after the prefix"},
        CodeCase{"12", false, "two digits"},
        CodeCase{"RO", false, "no digits"},
        CodeCase{"RO 1439A840", false, "a letter among the digits"},
        CodeCase{"14399840 RO", false, "letters after the digits"},
        CodeCase{"", false, "empty"}));

// Both texts are read as UTF-8, so the cases may hold Romanian letters.
struct TextCase {
  const char* input;
  const char* output;
};
class CleanTextCases : public ::testing::TestWithParam<TextCase> {};
TEST_P(CleanTextCases, Cleans) {
  EXPECT_EQ(core::CleanText(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().output))
      << GetParam().input;
}
// The results fix the order of the steps: trim the ends, turn each double quote into a blank, then
// shrink runs of blanks to one. A quoted "ION" therefore keeps a blank on both sides, since its
// quotes become blanks after the trimming. Three quotes between A and B leave a single blank.
INSTANTIATE_TEST_SUITE_P(
    Texts, CleanTextCases,
    ::testing::Values(TextCase{"POPESCU\"ION", "POPESCU ION"},
                      TextCase{"POPESCU \"ION\" VASILE", "POPESCU ION VASILE"},
                      TextCase{"\"ION\"", " ION "},
                      TextCase{"  Ion    Pop  ", "Ion Pop"},
                      TextCase{"\t\r\nIon Pop\r\n", "Ion Pop"},
                      TextCase{"Ştefan  Ţuţea, str. Mărăşeşti", "Ştefan Ţuţea, str. Mărăşeşti"},
                      TextCase{"A\"\"\"B", "A B"},
                      TextCase{"   ", ""}, TextCase{"", ""}));

// Here quotes stand next to blanks, so shrinking the runs before replacing the quotes would leave
// double blanks behind.
TEST(CleanText, LeavesNoDoubleQuoteAndNoDoubleBlank) {
  const QString cleaned = core::CleanText(QStringLiteral(" \" a\"\"b  \"c \" "));
  EXPECT_FALSE(cleaned.contains(QLatin1Char('"')));
  EXPECT_FALSE(cleaned.contains(QStringLiteral("  ")));
}

class JoinFiltersCases : public ::testing::TestWithParam<TextCase> {};
TEST_P(JoinFiltersCases, Joins) {
  EXPECT_EQ(core::JoinFilters(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().output))
      << GetParam().input;
}
// AND goes in where one condition closes and the next opens directly after it. The OR inside the
// nested pair is left alone, since there is text between those brackets. Blank input gives an
// empty filter with no stray AND.
INSTANTIATE_TEST_SUITE_P(
    Filters, JoinFiltersCases,
    ::testing::Values(TextCase{"(A=1)(B=2)(C=3)", "(A=1) AND (B=2) AND (C=3)"},
                      TextCase{"  (IDAB=5)(SOLD<>0)  ", "(IDAB=5) AND (SOLD<>0)"},
                      TextCase{"((A=1) OR (B=2))(C=3)", "((A=1) OR (B=2)) AND (C=3)"},
                      TextCase{"(A=1)", "(A=1)"}, TextCase{"", ""}, TextCase{"   ", ""}));

TEST(OperatorName, ComputerDashUser) {
  // An empty name removes a replacement, so an earlier test cannot influence the computed name
  // read next.
  core::SetOperatorNameForTests(QString());
  const QString name = core::OperatorName();
  const int dash = name.indexOf(QStringLiteral(" - "));
  ASSERT_GE(dash, 0) << name.toStdString();
  // The position of the first " - " equals the length of the computer part, which may have at most
  // 15 characters. The three characters of the separator are skipped before the user part is
  // checked.
  EXPECT_LE(dash, 15);
  EXPECT_FALSE(name.mid(dash + 3).isEmpty());
  EXPECT_EQ(core::OperatorName(), name);

  core::SetOperatorNameForTests(QStringLiteral("PRIMARIE - ion"));
  EXPECT_EQ(core::OperatorName(), QStringLiteral("PRIMARIE - ion"));
  // Taking the replacement away must bring back the same computed name as before.
  core::SetOperatorNameForTests(QString());
  EXPECT_EQ(core::OperatorName(), name);
}

}  // namespace
