#pragma once
// Small operations every window uses: month keys and due dates, the checks of
// Romanian personal and fiscal codes, cleaning of typed text, joining of
// filter terms, pick lists filled from a column, and the operator's name.
#include <QDate>
#include <QString>
#include <QStringList>

class QComboBox;

namespace core {

// --- Month keys (year * 100 + month; 0 = not set, below 100000 shown "-") ---

// The month key of a date (202007 for any day of July 2020); 0 for an invalid date.
qint64 MonthKeyOf(const QDate& date);
// "MM.yyyy" ("07.2020"), or "-" when the key is below 100000.
QString MonthKeyText(qint64 key);
// "dd.MM.yyyy" of the day in the key's month ("05.02.2020"), or "-" when the
// key is below 100000 or the day is 0 or less. The day is not checked against
// the month's length: this is only a text.
QString DueDateText(qint64 key, int day);
// The day number of that date, or 0 when the key is below 100000 or the day
// is below 1. Throws std::invalid_argument (Romanian text) when the key and
// day do not form a calendar date (31 February, month 13).
int DueDayNumber(qint64 key, int day);

// --- Codes ---

// Personal numeric code: 13 digits, sex/century digit, birth date, control digit.
bool IsValidCnp(const QString& text);
// Fiscal code of a firm: 3 to 10 digits after any prefix ("RO 123..."), control digit.
bool IsValidFiscalCode(const QString& text);

// --- Texts ---

// Trims blanks and control characters at both ends, turns double quotes into
// blanks and collapses runs of blanks into one. Every typed text goes through
// it before it is stored, so no stored text holds a double quote.
QString CleanText(const QString& text);
// "(A)(B)(C)" -> "(A) AND (B) AND (C)": terms written back to back are joined.
QString JoinFilters(const QString& terms);

// --- Pick lists ---

// Appends the distinct non-blank values of `column` of table `table` (a table
// of the data store, by its name), ordered by the column, restricted by
// `filter` when not empty; then selects the first entry. The list is not
// emptied first. `filter` is pasted into the statement, so it must be a
// constant condition written in the code (such as "INCASAT>0"), never a typed
// text. Table and column must be plain names (letters, digits, "_"), else
// std::invalid_argument; engine errors pass on as core::SqlError.
void FillDistinctList(QComboBox* list, const QString& table, const QString& filter,
                      const QString& column);
// Selects the first entry equal to `text` without regard to case; none when
// there is no such entry.
void SelectListItem(QComboBox* list, const QString& text);

// --- Counties ---

// The counties in the order of the administration window's list. The setting
// JUDET stores the position in it, so the order is part of the data.
const QStringList& CountyList();
// The county at `index`, or an empty text outside the list.
QString CountyName(qint64 index);

// --- Operator ---

// "<computer name, up to 15 characters> - <user name or "Unknown">", taken
// from the system once and kept for the whole run.
QString OperatorName();
// Fixes the operator name (tests); an empty text goes back to the system's.
void SetOperatorNameForTests(const QString& name);

}  // namespace core
