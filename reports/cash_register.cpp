/*
 * Reads the till's documents from Chitante, adds and deletes hand-typed cash entries, and fills
 * the cash book of a period. The reads of balances and of documents share one SQL condition, so
 * the day's figures and the printed book select the same rows. A typed entry goes through
 * CheckCashEntry first and then AddCashEntry, which relies on the cleaned texts. Amounts are added
 * as whole bani and turned into lei when they are stored or written to a sheet. The book starts
 * the balance read on other threads, queries on the current connection meanwhile, and joins the
 * two before it opens the template.
 */
#include "cash_register.h"

#include <QMap>


#include <algorithm>
#include <limits>

#include "activitylog.h"
#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "environment.h"
#include "formhelpers.h"
#include "report_common.h"
#include "texpxlsole.h"

namespace reports {

// NULL is tested apart because ANULAT <> 'X' is not true for a NULL, which would drop those
// documents. Both OR groups stand in parentheses so that further conditions can be joined with
// AND.
const char kCashDocuments[] = "(ANULAT IS NULL OR ANULAT <> 'X') AND (DOCJUS = 'CHITANTA' OR IDAB = -1)";

namespace {

// The first data row of the book's first day block.
constexpr int kFirstDataRow = 9;

// Largest amount a DECIMAL(10,2) column holds, in bani.
constexpr qint64 kMaxAmount = 999999999;

// Puts the shared condition between head and tail: head must end in "AND " and tail must start
// with a space. The condition has no parameter of its own, so the bound values follow the question
// marks of head and tail.
QString Sql(const char* head, const char* tail = "") {
  return QString::fromLatin1(head) + QString::fromLatin1(kCashDocuments) + QString::fromLatin1(tail);
}

// The sentence of the log for a cash entry: what, which document, how much.
QString EntrySentence(const QString& verb, bool moneyOut, const QString& docJus, const QString& seria,
                      qlonglong nr, int day, qint64 bani) {
  QString text = QStringLiteral("Registru de casa: ") + verb + (moneyOut ? QStringLiteral(" plata ") : QStringLiteral(" incasare ")) +
                 docJus;
  if (!seria.isEmpty()) text += QStringLiteral(" seria ") + seria;
  text += QStringLiteral(" nr.") + QString::number(nr) + QStringLiteral(" din ") +
          DateText(core::DateOfDayNumber(day)) + QStringLiteral(" = ") + receipts::LeiEditText(bani) +
          QStringLiteral(" lei");
  return text;
}

}  // namespace

namespace {

// Each term is a whole number of bani, so the engine's sum is exact.
QString PreviousBalanceSql() {
  return Sql("SELECT COALESCE(SUM(ROUND((COALESCE(INCASAT, 0) - COALESCE(PLATIT, 0)) * 100)), 0) FROM Chitante "
             "WHERE DOCDATA < ? AND ");
}

}  // namespace

// The comparison is strictly before the date, so the day's own documents, which CashDayDocuments
// reads, are not counted twice.
qint64 PreviousBalance(const QDate& date) {
  return core::Whole(core::Store().scalar(PreviousBalanceSql(), {core::DayNumber(date)}));
}

namespace {

// The previous balance of the records numbered above `after` up to `upTo`,
// on a connection of its own.
qint64 PreviousBalancePart(const core::fs::path& dir, int day, qint64 after, qint64 upTo) {
  qint64 bani = 0;
  ForEachWholeAside(dir,
                    Sql("SELECT COALESCE(SUM(ROUND((COALESCE(INCASAT, 0) - COALESCE(PLATIT, 0)) * 100)), 0) "
                        "FROM Chitante WHERE rowid > ? AND rowid <= ? AND DOCDATA < ? AND "),
                    {after, upTo, day}, [&](const std::vector<qlonglong>& r) { bani = r[0]; });
  return bani;
}

}  // namespace

std::future<qint64> PreviousBalanceAside(const QDate& date) {
  core::DataStore& store = core::Store();
  const core::fs::path dir = store.dataDir();
  // The store is asked for the folder, fields and path here, on the calling thread; the task gets
  // copies and does not touch the store object.
  const int day = core::DayNumber(date);
  // Two halves of the table, each read on a thread of its own; the middle is
  // estimated from the file's size (any middle gives the same sum).
  qint64 reclen = 1;
  for (const auto& f : store.fields(QStringLiteral("Chitante"))) reclen += f.length;
  std::error_code ec;
  // If the size can't be read, file_size returns the largest unsigned value, which becomes -1 here
  // and 0 after the division by 2. The first part is then empty and the second reads the whole
  // table.
  const qint64 middle = static_cast<qint64>(core::fs::file_size(store.tablePath(QStringLiteral("Chitante")), ec)) / 2 / reclen;
  return std::async(std::launch::async, [dir, day, middle] {
    auto first = std::async(std::launch::async, PreviousBalancePart, dir, day, qint64(0), middle);
    // The second part runs on the outer task's own thread and has no real upper limit, so records
    // beyond an estimate that is too low are still counted. An exception in either part reaches
    // the caller through get().
    const qint64 second = PreviousBalancePart(dir, day, middle, std::numeric_limits<qint64>::max());
    return first.get() + second;
  });
}

CashDay DayBalances(qint64 previous, const core::SqlRows& documents) {
  CashDay day;
  day.previous = previous;
  for (const auto& row : documents.rows) {
    // Positions 7 and 8 are INCASAT and PLATIT in the column list of CashDayDocuments; the two
    // must change together. With 10000 bani before, 5000 in and 2000 out, final() gives 13000.
    day.in += core::Bani(row[7]);
    day.out += core::Bani(row[8]);
  }
  return day;
}

CashDay ReadCashDay(const QDate& date) { return DayBalances(PreviousBalance(date), CashDayDocuments(date)); }

core::SqlRows CashDayDocuments(const QDate& date) {
  return core::Store().query(Sql("SELECT IDCHIT, IDAB, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, INCASAT, PLATIT, REPREZ "
                                 "FROM Chitante WHERE DOCDATA = ? AND ",
                                 " ORDER BY IDCHIT"),
                             {core::DayNumber(date)});
}

CashProblem CheckCashEntry(CashEntry& entry) {
  // The texts are cleaned and cut before the checks, so the caller gets them back cleaned even
  // when a problem is returned.
  entry.docJus = core::CleanText(entry.docJus).toUpper().left(16);
  entry.docSeria = core::CleanText(entry.docSeria).toUpper().left(20);
  entry.reprez = core::CleanText(entry.reprez).left(120);
  // "0012" becomes "12"; an empty text or one that is not a whole number becomes "0", without a
  // message.
  entry.docNr = QString::number(entry.docNr.trimmed().left(10).toLongLong());
  qint64 bani = 0;
  // Accepts 0.01 to 9999999.99 lei. The direction comes from moneyOut, so a negative amount is
  // refused here.
  if (!receipts::ParseLei(entry.amount, &bani) || bani <= 0 || bani > kMaxAmount)
    return {QStringLiteral("Suma incorecta!"), QStringLiteral("Suma")};
  if (entry.docJus.isEmpty()) return {QStringLiteral("Nu ati scris ce reprezinta!"), QStringLiteral("DocJus")};
  if (!entry.date.isValid()) return {QStringLiteral("Data incorecta!"), QStringLiteral("DocData")};
  return {};
}

qlonglong AddCashEntry(const CashEntry& entry) {
  qint64 bani = 0;
  // The amount is parsed again from the typed text and the result is not tested, so the entry must
  // have passed CheckCashEntry.
  receipts::ParseLei(entry.amount, &bani);
  const int day = core::DayNumber(entry.date);
  const qlonglong nr = entry.docNr.toLongLong();
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, {QStringLiteral("Chitante"), QStringLiteral("Log")});
  const qlonglong idchit = core::TakeNextId(QStringLiteral("IDCHIT")).toLongLong();
  // IDAB -1 marks the row as a cash entry: it brings the row into the register whatever its kind
  // and lets DeleteCashEntry find it. The amount goes into one of INCASAT and PLATIT, and the
  // other gets 0.
  store.exec(QStringLiteral("INSERT INTO Chitante (IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, CNP, "
                            "ROL, STRADA, NR, NUMEPLAT, REPREZ, INCASAT, PLATIT) "
                            "VALUES (?, -1, NULL, ?, ?, ?, ?, NULL, NULL, NULL, NULL, NULL, NULL, ?, ?, ?)"),
             {idchit, entry.docJus, entry.docSeria, nr, day, entry.reprez, core::Lei(entry.moneyOut ? 0 : bani),
              core::Lei(entry.moneyOut ? bani : 0)});
  core::LogAction(EntrySentence(QStringLiteral("adaugat"), entry.moneyOut, entry.docJus, entry.docSeria, nr, day, bani));
  tx.commit();
  return idchit;
}

bool DeleteCashEntry(qlonglong idchit) {
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, {QStringLiteral("Chitante"), QStringLiteral("Log")});
  // The row is read before it is deleted because the log sentence is built from its stored values.
  // The IDAB condition is what refuses receipts.
  const core::SqlRows r = store.query(
      QStringLiteral("SELECT DOCJUS, DOCSERIA, DOCNR, DOCDATA, INCASAT, PLATIT FROM Chitante WHERE IDCHIT = ? AND IDAB = -1"),
      {idchit});
  if (r.empty()) return false;
  const qint64 in = core::Bani(r.value(0, 4));
  const qint64 out = core::Bani(r.value(0, 5));
  store.exec(QStringLiteral("DELETE FROM Chitante WHERE IDCHIT = ? AND IDAB = -1"), {idchit});
  core::LogAction(EntrySentence(QStringLiteral("sters"), out > 0, core::Text(r.value(0, 0)), core::Text(r.value(0, 1)),
                                core::Whole(r.value(0, 2)), static_cast<int>(core::Whole(r.value(0, 3))),
                                out > 0 ? out : in));
  tx.commit();
  return true;
}

// The search covers all of Chitante, not just the register's documents, so bank transfers and
// write-offs can turn up and are dropped by name. Kinds used on cancelled documents are still
// suggested.
QStringList CashKindSuggestions(bool moneyOut) {
  const core::SqlRows r = core::Store().query(
      moneyOut ? QStringLiteral("SELECT DISTINCT DOCJUS FROM Chitante WHERE PLATIT > 0 AND DOCJUS IS NOT NULL ORDER BY DOCJUS")
               : QStringLiteral("SELECT DISTINCT DOCJUS FROM Chitante WHERE INCASAT > 0 AND DOCJUS IS NOT NULL ORDER BY DOCJUS"));
  QStringList kinds;
  for (const auto& row : r.rows) {
    const QString kind = core::Text(row[0]);
    if (kind.isEmpty() || kind == QLatin1String("VIRAMENT BANCAR") || kind == QLatin1String("BORDEROU SCADERE")) continue;
    if (!kinds.contains(kind)) kinds << kind;
  }
  return kinds;
}

void PreviousMonth(const QDate& day, QDate* first, QDate* last) {
  // Going back from the first of the month avoids day numbers the earlier month lacks: 31.03.2024
  // gives 01.02.2024 to 29.02.2024, and a day in January gives December of the year before.
  const QDate start = QDate(day.year(), day.month(), 1).addMonths(-1);
  *first = start;
  *last = start.addDays(start.daysInMonth() - 1);
}

QString MakeCashBook(const QDate& d0, const QDate& d1, core::Progress& progress, const QString& targetFile) {
  core::DataStore& store = core::Store();
  const int day0 = core::DayNumber(d0);
  const int day1 = core::DayNumber(d1);
  const int yearStart = core::DayNumber(QDate(d0.year(), 1, 1));

  // The balance carried into the period is read aside while this connection
  // reads the year's totals up to the day before the period (the records of
  // other years are skipped on their bytes) and the period's rows.
  std::future<qint64> carried = PreviousBalanceAside(d0);
  // For a period from 1 March this covers 1 January to the end of February; for one from 1 January
  // it is empty and both sums are 0. The carried balance, in contrast, reaches back over all
  // years.
  const core::SqlRows before = store.query(
      Sql("SELECT COALESCE(SUM(ROUND(COALESCE(INCASAT, 0) * 100)), 0), COALESCE(SUM(ROUND(COALESCE(PLATIT, 0) * 100)), 0) "
          "FROM Chitante WHERE DOCDATA >= ? AND DOCDATA < ? AND "),
      {yearStart, day0});
  const qint64 ii = core::Whole(before.value(0, 0));
  const qint64 pi = core::Whole(before.value(0, 1));

  // The period's rows, money in before money out within a day.
  const core::SqlRows rows = store.query(
      Sql("SELECT DOCDATA, TRIM(COALESCE(DOCJUS, '') || ' ' || COALESCE(DOCSERIA, '') || ' nr.' || "
          "CAST(COALESCE(DOCNR, 0) AS INTEGER)) AS DOCJUSNR, INCASAT, PLATIT, REPREZ "
          "FROM Chitante WHERE DOCDATA >= ? AND DOCDATA <= ? AND ",
          " ORDER BY DOCDATA, PLATIT, IDCHIT"),
      {day0, day1});
  QVector<int> days;
  QVector<core::SqlRows> perDay;
  for (const auto& row : rows.rows) {
    const int day = static_cast<int>(core::Whole(row[0]));
    // Comparing with the last day alone is enough because the rows come ordered by DOCDATA. A day
    // without documents gets no block.
    if (days.isEmpty() || days.back() != day) {
      days.append(day);
      perDay.append(core::SqlRows{rows.columns, {}});
    }
    perDay.back().rows.append(row);
  }
  const int k = days.size();
  const qint64 sp = carried.get();

  OpenCarriedTemplate(QStringLiteral("RegCasa"), QStringLiteral("RegCasa"));
  TExpXLSOLE& xls = ExpXLS();
  xls.ReplacePlaceholder(QStringLiteral("[SC]"), UnitName());
  xls.ReplacePlaceholder(QStringLiteral("[PERIOADA]"),
                         QStringLiteral("perioada ") + DateText(d0) + QStringLiteral(" - ") + DateText(d1));
  xls.ReplacePlaceholder(QStringLiteral("[II]"), core::Lei(ii));
  xls.ReplacePlaceholder(QStringLiteral("[PI]"), core::Lei(pi));
  xls.ReplacePlaceholder(QStringLiteral("[SP]"), core::Lei(sp));

  // The template has two day blocks, the second at rows 11 to 16. It is removed for zero or one
  // day, and for more days the last block is copied below itself: day 3 copies rows 11-16 to 17.
  // This must precede the filling, since the row numbers assume one data row per day.
  if (k < 2) xls.DeleteRowBlock(11, 6);
  for (int i = 3; i <= k; ++i) xls.CopyRowBlock(6 * i - 7, 6 * i - 2, 6 * i - 1, 1);

  if (k >= 1) {
    ProgressScope scope(progress, QStringLiteral("Creez Registrul de casa..."), k);
    int row = 3;
    for (int i = 0; i < k; ++i) {
      row += 3;
      xls.WriteCell(row, 2, days[i]);
      xls.FillDataRows(perDay[i]);
      // Moves to the day's last data row, and the 3 added next reach the following day's date row.
      // With 4 documents on the first day, row goes from 6 to 12, and the second date is written
      // at 15.
      row += perDay[i].size() + 2;
      scope.step();
    }
  } else {
    // A period without documents keeps the first block with a single row of zero amounts.
    xls.WriteCell(9, 1, 1);
    xls.WriteCell(9, 2, QString());
    xls.WriteCell(9, 4, QString());
    xls.WriteCell(9, 7, QString());
    xls.WriteCell(9, 5, 0.0);
    xls.WriteCell(9, 6, 0.0);
  }
  xls.ReplacePlaceholder(QStringLiteral("[ZIUA]"), QStringLiteral("-"));

  // "Final" adds the year's totals before the period to every day's rows and
  // "TOTAL" (hence the halving). Repeating the first day's rows inserts them
  // at the top of its range, which would move the range's start below the
  // first row; the range is set again to run from the first day's rows to
  // the row above "Final".
  Workbook& book = xls.Book();
  for (int r = 9; r <= book.lastRow(); ++r) {
    if (book.text(r, 4) != QLatin1String("Final")) continue;
    for (const char* col : {"E", "F"}) {
      const QString c = QString::fromLatin1(col);
      // The halving applies to the SUM alone, not to row 5. Day rows of 100 and 50 with their
      // TOTAL of 150 sum to 300, and half of it is the 150 collected.
      book.setFormula(r, c == QLatin1String("E") ? 5 : 6,
                      c + QStringLiteral("5+SUM(") + c + QString::number(kFirstDataRow) + QLatin1Char(':') + c +
                          QString::number(r - 1) + QStringLiteral(")/2"));
    }
    break;
  }
  return xls.FinishWorkbook(targetFile);
}

}  // namespace reports
