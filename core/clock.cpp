/*
 * Gives the program's date from the first valid source: the one set in the process, the
 * environment, then the system. It also converts dates to day counts and back.
 */
#include "clock.h"

#include <QByteArray>
#include <QtGlobal>

namespace core {

namespace {
QDate& fixedForTests() {
  static QDate date;
  return date;
}

const QDate& epoch() {
  static const QDate e(1899, 12, 30);
  return e;
}
}  // namespace

void SetTodayForTests(const QDate& date) { fixedForTests() = date; }

QDate Today() {
  if (fixedForTests().isValid()) return fixedForTests();
  const QByteArray env = qgetenv("SALUBRITATE_TODAY");
  if (!env.isEmpty()) {
    const QDate fixed = QDate::fromString(QString::fromLatin1(env).trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (fixed.isValid()) return fixed;
  }
  return QDate::currentDate();
}

QDateTime Now() { return QDateTime(Today(), QTime::currentTime()); }

int DayNumber(const QDate& date) {
  if (!date.isValid()) return 0;
  return static_cast<int>(epoch().daysTo(date));
}

// Not a full inverse: DayNumber gives 0 for an invalid date, but 0 comes back as the valid 30
// December 1899.
QDate DateOfDayNumber(long long dayNumber) { return epoch().addDays(dayNumber); }

}  // namespace core
