#pragma once
// "Today" comes from one clock. SALUBRITATE_TODAY=YYYY-MM-DD fixes the date for
// tests, demonstrations and benchmarks; nothing else reads the system date.
#include <QDate>
#include <QDateTime>
#include <QTime>

namespace core {

QDate Today();
// Today's date with the current time of day.
QDateTime Now();

// Day numbers count days from 30 December 1899 (0 = not set).
int DayNumber(const QDate& date);
QDate DateOfDayNumber(long long dayNumber);
inline int TodayNumber() { return DayNumber(Today()); }

// For tests: fix today without touching the environment. An invalid date
// goes back to SALUBRITATE_TODAY or the system date.
void SetTodayForTests(const QDate& date);

}  // namespace core
