#pragma once
// What the debit generation, the distribution of an account and the
// synchronisation of a subscriber's lines share: a line's terms, the months and
// days it is debited for, the debit row it gets, blocks of identifiers and the
// atomic scope of a change. Internal to billing.
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>

#include "lines.h"
#include "sqlengine.h"

namespace billing::detail {

// A subscription line (AbOm) with the dates of its subscriber.
struct LineTerms : Line {
  int dataIn = 0;
  int dataOut = 0;
  int dataScut = 0;
};

// The columns read for a LineTerms, in the order FromRow expects:
// a.IDSERV ... a.LUNAADD from AbOm "a", then b.DATAIN, b.DATAOUT, b.DATASCUT
// from Abonat "b".
extern const char* const kLineColumns;
LineTerms LineFromRow(const QVector<QVariant>& row);

qint64 AddMonths(qint64 monthKey, int months);
qint64 MonthKeyOfDay(int dayNumber);
// The day number of day `ziuaImp` of the month (kept inside the month).
int DebitDay(qint64 monthKey, int ziuaImp);
// PENALDATA of a debit of the line dated `dataDeb`.
int PenaltyDay(const LineTerms& line, int dataDeb);
// DENUM of a periodic debit: the line's name, " - ", "MM.yyyy", cut to 60.
QString DebitName(const QString& lineName, qint64 monthKey);

// The day from which the line bills no more: the earlier of its stop date
// and its subscriber's exit date (each when set), 0 for none.
int BillingEnd(const LineTerms& line);
// The subscriber is exempt on that debit day (it is not after DATASCUT).
bool ExemptOn(const LineTerms& line, int debitDay);

// The months AddMonthlyDebits writes for the line as of `today`: up to the
// month of today, each with its debit day before the line's end and after the
// exemption.
QVector<qint64> MonthlyMonths(const LineTerms& line, int today);
// The debit days AddLineDebits writes for the line as of `today` (strictly
// before the earliest of today, the stop date and the exit date, and after the
// exemption), leaving out months already debited (up to LUNAADD).
QVector<int> BackDebitDays(const LineTerms& line, int today);

// Takes `count` consecutive numbers from a counter under the lock of the data
// settings file; returns the first. Nobody else can get any of them.
qint64 TakeIdBlock(const QString& counter, qint64 count);

// Inserts one debit of the line.
void InsertDebit(core::DataStore& store, const LineTerms& line, qint64 iddeb, int dataDeb);

// An atomic scope: its own Transaction, or nothing when the caller already
// holds one (its commit then covers these changes too).
class WriteScope {
 public:
  WriteScope(core::DataStore& store, const QStringList& lockTables);
  void commit();

 private:
  std::unique_ptr<core::DataStore::Transaction> tx_;
};

using core::Text;
using core::Whole;

}  // namespace billing::detail
