#include "lineterms.h"

#include <sqlite3.h>

#include <QDate>

#include <algorithm>

#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "settings.h"

namespace billing::detail {

const char* const kLineColumns =
    "a.IDSERV, a.IDAB, a.IDCON, a.DENUM, a.RATA, a.ZIUAIMP, a.PERLUNI, a.PENAL, a.PENALPE, a.PENALDELA, "
    "a.PENALDELAP, a.MAXSOLD, a.DATASTART, a.DATASTOP, a.LUNAADD, b.DATAIN, b.DATAOUT, b.DATASCUT";

LineTerms LineFromRow(const QVector<QVariant>& row) {
  LineTerms l;
  l.idserv = Whole(row[0]);
  l.idab = Whole(row[1]);
  l.idcon = Whole(row[2]);
  l.denum = Text(row[3]);
  l.rataBani = core::Bani(row[4]);
  l.ziuaImp = static_cast<int>(Whole(row[5]));
  l.perLuni = static_cast<int>(Whole(row[6]));
  l.penalHundredths = core::Bani(row[7]);
  l.penalPe = Text(row[8]);
  l.penalDeLa = static_cast<int>(Whole(row[9]));
  l.penalDeLaP = Text(row[10]);
  l.maxSold = Text(row[11]);
  l.dataStart = static_cast<int>(Whole(row[12]));
  l.dataStop = static_cast<int>(Whole(row[13]));
  l.lunaAdd = Whole(row[14]);
  l.dataIn = static_cast<int>(Whole(row[15]));
  l.dataOut = static_cast<int>(Whole(row[16]));
  l.dataScut = static_cast<int>(Whole(row[17]));
  return l;
}

qint64 AddMonths(qint64 monthKey, int months) {
  qint64 index = (monthKey / 100) * 12 + (monthKey % 100 - 1) + months;
  return (index / 12) * 100 + index % 12 + 1;
}

qint64 MonthKeyOfDay(int dayNumber) { return core::MonthKeyOf(core::DateOfDayNumber(dayNumber)); }

int DebitDay(qint64 monthKey, int ziuaImp) {
  const QDate first(static_cast<int>(monthKey / 100), static_cast<int>(monthKey % 100), 1);
  const int day = std::clamp(ziuaImp, 1, first.daysInMonth());
  return core::DayNumber(first.addDays(day - 1));
}

int PenaltyDay(const LineTerms& line, int dataDeb) {
  if (line.penalDeLaP == QLatin1String("luna"))
    return core::DayNumber(core::DateOfDayNumber(dataDeb).addMonths(line.penalDeLa));
  return dataDeb + line.penalDeLa;
}

QString DebitName(const QString& lineName, qint64 monthKey) {
  return (lineName + QStringLiteral(" - ") + core::MonthKeyText(monthKey)).left(60);
}

int BillingEnd(const LineTerms& line) {
  int end = 0;
  if (line.dataStop > 1000) end = line.dataStop;
  if (line.dataOut > 1000 && (end == 0 || line.dataOut < end)) end = line.dataOut;
  return end;
}

bool ExemptOn(const LineTerms& line, int debitDay) { return line.dataScut > 0 && debitDay <= line.dataScut; }

QVector<qint64> MonthlyMonths(const LineTerms& line, int today) {
  QVector<qint64> months;
  // A line without a period would never move on; it is not a periodic line.
  if (line.perLuni < 1) return months;
  const qint64 current = MonthKeyOfDay(today);
  qint64 last = line.lunaAdd;
  if (last < 10000) last = 190001;
  qint64 e = AddMonths(last, line.perLuni);
  if (e < MonthKeyOfDay(line.dataIn)) e = MonthKeyOfDay(line.dataIn);
  if (line.dataScut > 0) {
    // The month in which the exemption ends is billed when its debit day
    // falls after the end, as the back debits count it.
    const qint64 scut = MonthKeyOfDay(line.dataScut);
    if (e <= scut) e = ExemptOn(line, DebitDay(scut, line.ziuaImp)) ? AddMonths(scut, 1) : scut;
  }
  if (e < MonthKeyOfDay(line.dataStart)) e = MonthKeyOfDay(line.dataStart);
  // A stop or exit date, passed or still to come: the months whose debit day
  // falls before it are billed, whenever the run happens.
  const int end = BillingEnd(line);
  for (; e <= current; e = AddMonths(e, line.perLuni)) {
    const int day = DebitDay(e, line.ziuaImp);
    if (end != 0 && day >= end) break;
    if (ExemptOn(line, day)) continue;
    months.append(e);
  }
  return months;
}

QVector<int> BackDebitDays(const LineTerms& line, int today) {
  QVector<int> days;
  if (line.dataIn == 0 || line.perLuni < 1) return days;
  int a = std::max(line.dataIn, line.dataStart);
  if (a < line.dataScut) a = line.dataScut + 1;
  int limit = today;
  if (const int end = BillingEnd(line); end != 0 && end < limit) limit = end;
  // The month in which the line starts is debited in full: its debit day may
  // lie before a. Each month's day is computed anew, so a due day past the end
  // of a short month comes back to itself in the next one.
  for (qint64 month = MonthKeyOfDay(a);; month = AddMonths(month, line.perLuni)) {
    const int day = DebitDay(month, line.ziuaImp);
    if (day >= limit) break;
    // Months already debited (a line handed over twice) are never written again.
    if (month <= line.lunaAdd || ExemptOn(line, day)) continue;
    days.append(day);
  }
  return days;
}

qint64 TakeIdBlock(const QString& counter, qint64 count) {
  if (count <= 0) return 0;
  if (count == 1) return core::TakeNextId(counter).toLongLong();
  qint64 first = 0;
  core::IniFile(core::DataSettingsPath())
      .update(QStringLiteral("INDEX"), counter, [&](const QString& current) {
        // As TakeNextId reads a counter: rounded to a whole number, below 1 counts as 1.
        const qint64 fixed4 = core::ParseSettingNumber(current);
        qint64 value = (fixed4 + (fixed4 < 0 ? -5000 : 5000)) / 10000;
        if (value < 1) value = 1;
        first = value;
        return core::FormatSettingNumber((value + count) * 10000);
      });
  return first;
}

void InsertDebit(core::DataStore& store, const LineTerms& line, qint64 iddeb, int dataDeb) {
  const qint64 month = MonthKeyOfDay(dataDeb);
  store.exec(QStringLiteral("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, "
                            "PENAL, PENALPE, PENALDATA, MAXSOLD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {iddeb, line.idserv, line.idab, line.idcon, dataDeb, month, DebitName(line.denum, month),
              core::Lei(line.rataBani), core::Lei(line.rataBani), core::Lei(line.penalHundredths), line.penalPe,
              PenaltyDay(line, dataDeb), line.maxSold});
}

WriteScope::WriteScope(core::DataStore& store, const QStringList& lockTables) {
  if (sqlite3_get_autocommit(store.handle()) != 0)
    tx_ = std::make_unique<core::DataStore::Transaction>(store, lockTables);
}

void WriteScope::commit() {
  if (tx_) tx_->commit();
}

}  // namespace billing::detail
