#include "debits.h"

#include <QHash>

#include "clock.h"
#include "environment.h"
#include "lineterms.h"
#include "sqlengine.h"

namespace billing {

using detail::LineTerms;

namespace {

// Hides the progress window on every way out.
class ProgressGuard {
 public:
  explicit ProgressGuard(core::Progress& p) : p_(p) {}
  ~ProgressGuard() {
    if (shown_) p_.hide();
  }
  void show(const QString& text, int total) {
    p_.show();
    p_.setText(text);
    p_.setTotal(total);
    shown_ = true;
  }

 private:
  core::Progress& p_;
  bool shown_ = false;
};

// The line still qualifies for the monthly run of month `current`. Lines
// stopped and subscribers gone are read too: the months before their stop or
// exit that no run has written yet are still owed (MonthlyMonths stops there).
bool Selected(const LineTerms& l, int today, qint64 current) {
  return (l.dataScut == 0 || l.dataScut < today) && (l.lunaAdd == 0 || l.lunaAdd < current);
}

}  // namespace

MonthlyRun AddMonthlyDebits(core::Progress& progress) {
  core::DataStore& store = core::Store();
  const int today = core::TodayNumber();
  const qint64 current = detail::MonthKeyOfDay(today);

  QVector<LineTerms> lines;
  store.forEach(QStringLiteral("SELECT %1 FROM Abonat b JOIN AbOm a ON a.IDAB = b.IDAB "
                               "WHERE COALESCE(a.LUNAADD, 0) < ?")
                    .arg(QLatin1String(detail::kLineColumns)),
                {current}, [&](const QVector<QVariant>& row) {
                  const LineTerms l = detail::LineFromRow(row);
                  // Only lines that are owed a month: a line long stopped is
                  // not counted (nor shown as progress) at every start.
                  if (Selected(l, today, current) && !detail::MonthlyMonths(l, today).isEmpty()) lines.append(l);
                  return true;
                });
  MonthlyRun run;
  if (lines.isEmpty()) return run;

  ProgressGuard guard(progress);
  guard.show(QStringLiteral("Adaug debite pe luna curenta..."), lines.size());

  // The whole run is one atomic change: its debits and the lines' LUNAADD
  // survive together or not at all, so a cut never debits a month twice.
  detail::WriteScope scope(store, {QStringLiteral("AbOm"), QStringLiteral("Debite")});
  // Under the lock: what another workstation's run may have written since
  // the selection was read.
  QHash<qlonglong, QPair<qint64, int>> fresh;
  store.forEach(QStringLiteral("SELECT IDSERV, LUNAADD, DATASTOP FROM AbOm"), {}, [&](const QVector<QVariant>& row) {
    fresh.insert(detail::Whole(row[0]), {detail::Whole(row[1]), static_cast<int>(detail::Whole(row[2]))});
    return true;
  });
  QVector<QVector<qint64>> months(lines.size());
  qint64 total = 0;
  for (int i = 0; i < lines.size(); ++i) {
    LineTerms& l = lines[i];
    const auto it = fresh.constFind(l.idserv);
    if (it == fresh.constEnd()) continue;  // deleted meanwhile
    l.lunaAdd = it->first;
    l.dataStop = it->second;
    if (!Selected(l, today, current)) continue;
    months[i] = detail::MonthlyMonths(l, today);
    total += months[i].size();
  }
  // Every number of the run is taken at once under the counter's lock, so
  // another workstation taking identifiers meanwhile never gets one of them.
  qint64 next = detail::TakeIdBlock(QStringLiteral("IDDEB"), total);
  for (int i = 0; i < lines.size(); ++i) {
    const LineTerms& l = lines[i];
    for (qint64 month : months[i]) {
      detail::InsertDebit(store, l, next++, detail::DebitDay(month, l.ziuaImp));
      ++run.debits;
      core::LetEventsRun();
    }
    if (!months[i].isEmpty()) {
      store.exec(QStringLiteral("UPDATE AbOm SET LUNAADD = ? WHERE IDSERV = ?"), {months[i].last(), l.idserv});
      ++run.lines;
    }
    progress.step();
  }
  scope.commit();
  return run;
}

QString AddLineDebits(const QString& idserv) {
  core::DataStore& store = core::Store();
  const qlonglong id = idserv.trimmed().toLongLong();
  const core::SqlRows rows = store.query(QStringLiteral("SELECT %1 FROM AbOm a JOIN Abonat b ON b.IDAB = a.IDAB "
                                                        "WHERE a.IDSERV = ?")
                                             .arg(QLatin1String(detail::kLineColumns)),
                                         {id});
  if (rows.empty()) return {};
  LineTerms line = detail::LineFromRow(rows.rows.first());

  detail::WriteScope scope(store, {QStringLiteral("AbOm"), QStringLiteral("Debite")});
  // Read again under the lock, so that two hand-overs of one line never both write.
  const core::SqlRows now = store.query(QStringLiteral("SELECT LUNAADD, DATASTOP FROM AbOm WHERE IDSERV = ?"), {id});
  if (now.empty()) return {};
  line.lunaAdd = detail::Whole(now.value(0, 0));
  line.dataStop = static_cast<int>(detail::Whole(now.value(0, 1)));
  const QVector<int> days = detail::BackDebitDays(line, core::TodayNumber());
  if (days.isEmpty()) return {};
  qint64 next = detail::TakeIdBlock(QStringLiteral("IDDEB"), days.size());
  for (int day : days) detail::InsertDebit(store, line, next++, day);
  store.exec(QStringLiteral("UPDATE AbOm SET LUNAADD = ? WHERE IDSERV = ?"),
             {detail::MonthKeyOfDay(days.last()), line.idserv});
  scope.commit();
  return QString::number(next - 1);
}

}  // namespace billing
