#pragma once
// What the money and day columns of the tables hold. A value outside them
// makes the engine refuse the row with a technical message in the middle of
// an operation, so every dialog and operation that writes such a value checks
// it first and names the field instead.
#include <QDate>

#include "clock.h"

namespace billing {

// DECIMAL(10,2): ten characters with the point and the sign.
constexpr qint64 kMaxMoneyBani = 999999999;   //  9999999.99 lei
constexpr qint64 kMinMoneyBani = -99999999;   //  -999999.99 lei
// DECIMAL(6,0) day numbers: up to 999999 (a date in the year 4637).
constexpr qint64 kMaxDayNumber = 999999;
constexpr qint64 kMinDayNumber = -99999;
// NRPERS: 0 to 999 persons.
constexpr int kMaxPersons = 999;

inline bool MoneyFits(qint64 bani) { return bani >= kMinMoneyBani && bani <= kMaxMoneyBani; }
inline bool DayFits(qint64 day) { return day >= kMinDayNumber && day <= kMaxDayNumber; }
inline bool DateFits(const QDate& date) { return date.isValid() && DayFits(core::DayNumber(date)); }

// The balloon texts of the capacity checks.
inline const QString kDateOutOfRange = QStringLiteral("Data incorecta!");
inline const QString kAmountOutOfRange =
    QStringLiteral("Suma trebuie sa fie intre -999999.99 si 9999999.99 lei!");

}  // namespace billing
