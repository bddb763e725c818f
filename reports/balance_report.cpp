#include "balance_report.h"

#include <QHash>
#include <QMap>
#include <QPair>
#include <QVector>

#include <algorithm>
#include <map>
#include <exception>
#include <future>

#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "report_common.h"
#include "texpxlsole.h"
#include "romanian_collation.h"

namespace reports {

namespace {

// One subscriber's year: what was billed, when first, the lines of that first
// day, and what was collected and written off.
struct YearRow {
  qint64 debit = 0;
  int firstDay = 0;
  QVector<QPair<qlonglong, qint64>> firstLines;  // account, amount billed
  qint64 collected = 0;
  qint64 writtenOff = 0;
  bool billed = false;
};

struct Subscriber {
  QString rol, nume, cnp;
  std::map<int, YearRow> years;  // by year
};

// The calendar year of a day number (day 0 is 30.12.1899).
int YearOfDay(qlonglong day) { return core::DateOfDayNumber(day).year(); }

}  // namespace

QString MakeBalanceReport(core::Progress& progress, const QString& targetFile) {
  core::DataStore& store = core::Store();
  ProgressScope scope(progress, QStringLiteral("Creez Bilantul..."), 5);

  QHash<qlonglong, Subscriber> subscribers;
  store.forEach(QStringLiteral("SELECT IDAB, ROL, NUME, CNP FROM Abonat"), {}, [&](const QVector<QVariant>& r) {
    const qlonglong id = core::Whole(r[0]);
    if (subscribers.contains(id)) return true;
    Subscriber& s = subscribers[id];
    s.rol = core::Text(r[1]);
    s.nume = core::Text(r[2]);
    s.cnp = core::Text(r[3]);
    return true;
  });

  // The divisor of an account: what one person is billed on it now; for an
  // account no longer defined, the smallest amount billed on it; 0 counts as
  // 10000 lei.
  QHash<qlonglong, qint64> divisor;
  store.forEach(QStringLiteral("SELECT IDCON, RATA FROM DefCont"), {}, [&](const QVector<QVariant>& r) {
    const qlonglong id = core::Whole(r[0]);
    if (!divisor.contains(id)) divisor.insert(id, core::Bani(r[1]));
    return true;
  });
  scope.step();

  // The documents: collections (receipts and bank transfers) and write-offs,
  // each in the calendar year of its date, by subscriber; read on a
  // connection of their own while this one reads the debits.
  using YearSums = std::map<int, std::pair<qint64, qint64>>;  // collected, written off
  auto documentsRead = std::async(std::launch::async, [dir = store.dataDir()] {
    QHash<qlonglong, YearSums> byPayer;
    // Documents come mostly in date order: the year of the last day is kept.
    qlonglong lastDay = -1;
    int lastYear = 0;
    ForEachWholeAside(dir,
                      QStringLiteral("SELECT IDAB, DOCJUS = 'BORDEROU SCADERE', DOCDATA, " SALUBRITATE_BANI(
                          "INCASAT") " - " SALUBRITATE_BANI("PLATIT") " FROM Chitante "
                                     "WHERE (ANULAT IS NULL OR ANULAT <> 'X') AND IDAB > 0 "
                                     "AND DOCJUS IN ('CHITANTA', 'VIRAMENT BANCAR', 'BORDEROU SCADERE')"),
                      {}, [&](const std::vector<qlonglong>& r) {
                        if (r[2] != lastDay) {
                          lastDay = r[2];
                          lastYear = YearOfDay(lastDay);
                        }
                        auto& sums = byPayer[r[0]][lastYear];
                        (r[1] != 0 ? sums.second : sums.first) += r[3];
                      });
    return byPayer;
  });

  // The billed debit lines (the amount billed, not the balance) of the
  // subscribers in the register, by subscriber and year of the month key.
  QHash<qlonglong, qint64> smallest;
  // The windows repaint now and then during the long reads.
  qint64 seen = 0;
  auto breathe = [&seen] {
    if ((++seen & 0xFFFF) == 0) core::LetEventsRun();
  };
  // Amounts come as whole bani from the engine (a field of two decimals
  // times 100, rounded, is exactly its bani).
  store.forEach(
      QStringLiteral("SELECT IDAB, LUNADEB, IDCON, " SALUBRITATE_BANI("RATA") ", DATADEB FROM Debite "
                     "WHERE IDCON > 0 AND RATA > 0"),
      {},
      [&](const QVector<QVariant>& r) {
        breathe();
        auto s = subscribers.find(core::Whole(r[0]));
        if (s == subscribers.end()) return true;
        const qlonglong idcon = core::Whole(r[2]);
        const qint64 bani = core::Whole(r[3]);
        const int day = static_cast<int>(core::Whole(r[4]));
        auto m = smallest.find(idcon);
        if (m == smallest.end()) smallest.insert(idcon, bani);
        else if (bani < *m) *m = bani;
        YearRow& y = s->years[static_cast<int>(core::Whole(r[1]) / 100)];
        y.debit += bani;
        if (!y.billed || day < y.firstDay) {
          y.billed = true;
          y.firstDay = day;
          y.firstLines.clear();
        }
        if (day == y.firstDay) y.firstLines.append({idcon, bani});
        return true;
      });
  scope.step();
  for (auto it = smallest.cbegin(); it != smallest.cend(); ++it)
    if (!divisor.contains(it.key())) divisor.insert(it.key(), it.value());
  const QHash<qlonglong, YearSums> documents = documentsRead.get();

  // (The documents, read meanwhile on a connection of their own.)
  for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
    auto sub = subscribers.find(it.key());
    if (sub == subscribers.end()) continue;
    for (const auto& [year, sums] : it.value()) {
      YearRow& y = sub->years[year];
      y.collected += sums.first;
      y.writtenOff += sums.second;
    }
  }
  scope.step();

  // The persons of a year: those of the first billing day, the larger count
  // when several lines were billed that day.
  auto persons = [&](const YearRow& y) {
    qint64 most = 0;
    for (const auto& [idcon, bani] : y.firstLines) {
      qint64 div = divisor.value(idcon, 0);
      if (div <= 0) div = 1000000;
      most = std::max(most, (bani * 2 + div) / (2 * div));  // nearest whole count
    }
    return most;
  };

  // One row per subscriber with a debit or a document, ordered by name.
  QVector<qlonglong> ids;
  for (auto it = subscribers.cbegin(); it != subscribers.cend(); ++it)
    if (!it->years.empty()) ids.append(it.key());
  std::sort(ids.begin(), ids.end(), [&](qlonglong a, qlonglong b) {
    const int c = core::RomanianCompare(subscribers[a].nume, subscribers[b].nume);
    return c != 0 ? c < 0 : a < b;
  });

  // The workbook: one column block per year above 2000.
  QVector<int> years;
  for (qlonglong id : ids)
    for (const auto& [year, row] : subscribers[id].years)
      if (year > 2000 && !years.contains(year)) years.append(year);
  std::sort(years.begin(), years.end());

  OpenCarriedTemplate(QStringLiteral("Bilant"), QStringLiteral("Bilant"));
  TExpXLSOLE& xls = ExpXLS();
  const int y = years.size();
  if (y > 2) xls.CopyColumnBlock(11, 16, 17, y - 2);
  if (y < 2) xls.DeleteColumns(11, 6);
  for (int k = 0; k < y; ++k) xls.WriteCell(5, 6 * k + 5, QString::number(years[k]));
  xls.ReplacePlaceholder(QStringLiteral("[UAT]"), UnitName());
  if (ids.size() > 1) xls.CopyRowBlock(7, 7, 7, ids.size() - 1);
  scope.step();

  Workbook& book = xls.Book();
  int sheetRow = 6;
  for (qlonglong id : ids) {
    const Subscriber& s = subscribers[id];
    ++sheetRow;
    book.setNumber(sheetRow, 1, sheetRow - 6);
    book.setText(sheetRow, 2, s.rol);
    book.setText(sheetRow, 3, s.nume);
    book.setText(sheetRow, 4, s.cnp);
    for (const auto& [year, row] : s.years) {
      const int k = static_cast<int>(years.indexOf(year));
      if (k < 0) continue;  // 2000 or earlier
      book.setNumber(sheetRow, 6 * k + 5, static_cast<double>(persons(row)));
      book.setNumber(sheetRow, 6 * k + 7, core::Lei(row.debit));
      book.setNumber(sheetRow, 6 * k + 8, core::Lei(row.collected));
      book.setNumber(sheetRow, 6 * k + 9, core::Lei(row.writtenOff));
    }
    if ((sheetRow & 255) == 0) core::LetEventsRun();
  }
  scope.step();
  return xls.FinishWorkbook(targetFile);
}

}  // namespace reports
