/*
 * Works out what a subscriber owes as of a day by reading the open debits, walking them once and
 * pricing lateness on the way. SubscriberBalance chains the steps: ReadOpenDebits supplies the
 * rows in date order, WalkBalance nets advances against them, and ComputePenalty prices each
 * uncovered remainder. Nothing is written back, so the result depends only on the rows and the
 * day.
 */
#include "penalty.h"

#include "clock.h"
#include "environment.h"
#include "sqlengine.h"

namespace billing {

namespace {

// Penalties are reckoned in units of one ten-thousandth of a ban (bani times a
// percentage in hundredths), so that nothing is rounded before the one rounding
// to whole lei.
constexpr qint64 kUnitsPerBan = 10000;
constexpr qint64 kUnitsPerLeu = 100 * kUnitsPerBan;

qint64 PositiveOrZero(qint64 bani) { return bani > 0 ? bani : 0; }

}  // namespace

qint64 ComputePenalty(const QString& kind, const QString& cap, int asOfDay, qint64 amountBani,
                      qint64 percentHundredths, int dueDay) {
  // A debit without a due day (PENALDATA 0) is always current: it never runs late.
  if (amountBani <= 0 || percentHundredths <= 0 || dueDay <= 0 || dueDay >= asOfDay) return 0;
  const qint64 days = static_cast<qint64>(asOfDay) - dueDay;
  // At least one day late here. Under "luna", 30 days give 1 + 480/487 = 1 period and 31 days give
  // 1 + 496/487 = 2.
  qint64 periods;
  if (kind.trimmed() == QLatin1String("luna")) {
    // 1 + whole spans of 365.25 / 12 = 487 / 16 days, counted exactly.
    periods = 1 + days * 16 / 487;
  } else {
    // Both ends count: one day after the due day is already 2 periods.
    periods = days + 1;
  }
  // The product of three factors may pass 64 bits. For 10000 bani at 200 over 2 periods it is
  // 4000000 units, which is 4 lei.
  __int128 units = static_cast<__int128>(periods) * amountBani * percentHundredths;
  const __int128 capUnits = static_cast<__int128>(amountBani) * kUnitsPerBan;
  if (cap.trimmed() == QLatin1String("X") && units > capUnits) units = capUnits;
  return static_cast<qint64>((units + kUnitsPerLeu / 2) / kUnitsPerLeu);
}

QString MoneyText(qint64 bani) {
  const bool negative = bani < 0;
  // Negating as unsigned keeps even the smallest qint64 well defined.
  const quint64 magnitude = negative ? 0 - static_cast<quint64>(bani) : static_cast<quint64>(bani);
  QString text = QString::number(magnitude / 100);
  if (const quint64 fraction = magnitude % 100; fraction != 0) {
    text += QLatin1Char('.') + QString::number(fraction).rightJustified(2, QLatin1Char('0'));
    // The fraction is not zero, so at most one trailing zero can go: 7050 gives "70.50", then
    // "70.5".
    if (text.endsWith(QLatin1Char('0'))) text.chop(1);
  }
  return negative ? QLatin1Char('-') + text : text;
}

QString Balance::debitText() const { return MoneyText(PositiveOrZero(debitBani)); }
QString Balance::penaltyText() const { return MoneyText(PositiveOrZero(penaltyBani)); }
QString Balance::advanceText() const { return MoneyText(PositiveOrZero(advanceBani)); }
QString Balance::totalText() const { return MoneyText(totalBani()); }

Balance WalkBalance(const QVector<OpenDebit>& debits, int asOfDay) {
  qint64 advance = 0;
  qint64 unpaid = 0;
  qint64 penaltyLei = 0;
  // Order decides the result: -3000 then 5000 leaves 2000 unpaid, while 5000 then -3000 leaves
  // 5000 unpaid and 3000 advance.
  for (const OpenDebit& d : debits) {
    const qint64 s = d.soldBani;
    if (s < 0) {
      advance += -s;
    } else if (advance >= s) {
      advance -= s;
    } else {
      const qint64 r = s - advance;
      advance = 0;
      unpaid += r;
      penaltyLei += ComputePenalty(d.penalPe, d.maxSold, asOfDay, r, d.penalHundredths, d.penalData);
    }
  }
  Balance b;
  b.debitBani = unpaid;
  b.advanceBani = advance;
  b.penaltyBani = penaltyLei * 100;
  return b;
}

QVector<OpenDebit> ReadOpenDebits(qlonglong idab) {
  QVector<OpenDebit> debits;
  core::Store().forEach(
      QStringLiteral("SELECT SOLD, PENAL, PENALPE, MAXSOLD, PENALDATA FROM Debite "
                     "WHERE IDAB = ? AND SOLD <> 0 ORDER BY DATADEB, IDDEB"),
      {idab}, [&](const QVector<QVariant>& row) {
        OpenDebit d;
        d.soldBani = core::Bani(row[0]);
        d.penalHundredths = core::Bani(row[1]);  // two decimals, like money
        d.penalPe = row[2].toString();
        d.maxSold = row[3].toString();
        d.penalData = row[4].toInt();
        debits.append(d);
        return true;
      });
  return debits;
}

Balance SubscriberBalance(qlonglong idab) { return WalkBalance(ReadOpenDebits(idab), core::TodayNumber()); }

}  // namespace billing
