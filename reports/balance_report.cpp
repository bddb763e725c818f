#include "balance_report.h"

#include <QVector>

#include <algorithm>
#include <exception>

#include "datastore.h"
#include "environment.h"
#include "report_common.h"
#include "texpxlsole.h"

namespace reports {

namespace {

// The persons of a subscriber's year are those of its first billing day of
// the year, the larger count when several lines were billed that day. One
// pass finds both: the smallest of DATADEB * kPersonsRoom + (kPersonsRoom - 1
// - NRPERS) holds the first day and, for that day, the largest count.
constexpr qint64 kPersonsRoom = 1000000;

// The year of a day number is its calendar year (day 0 is 30.12.1899, Julian
// day 2415018.5).
#define SALUBRITATE_YEAR_OF(day) "CAST(strftime('%Y', " day " + 2415018.5) AS INTEGER)"

}  // namespace

QString MakeBalanceReport(core::Progress& progress, const QString& targetFile) {
  core::DataStore& store = core::Store();
  WorkTables work;
  progress.setText(QStringLiteral("Creez Bilantul..."));
  progress.show();
  struct Hide {
    core::Progress& p;
    ~Hide() { p.hide(); }
  } hide{progress};
  progress.setTotal(6);

  // Stage 1: the billed debit lines (amount billed, not the balance), in bani.
  work.create(QStringLiteral("BilTmp"),
              QStringLiteral("CREATE TEMP TABLE BilTmp AS SELECT CAST(IDAB AS INTEGER) AS IDAB, "
                             "CAST(IDCON AS INTEGER) AS IDCON, " SALUBRITATE_BANI("RATA") " AS DEBIT, "
                             "CAST(LUNADEB AS INTEGER) / 100 AS ANUL, CAST(DATADEB AS INTEGER) AS DATADEB "
                             "FROM Debite WHERE IDCON > 0 AND RATA > 0"));
  progress.step();
  // The divisor of each account: what one person is billed on it now, or for
  // an account no longer defined the smallest amount billed on it; 0 means
  // 10000 lei.
  work.create(QStringLiteral("BilDiv"),
              QStringLiteral("CREATE TEMP TABLE BilDiv AS SELECT g.IDCON AS IDCON, "
                             "COALESCE((SELECT " SALUBRITATE_BANI("d.RATA") " FROM DefCont d WHERE d.IDCON = g.IDCON "
                             "LIMIT 1), g.SMALLEST) AS DIV FROM (SELECT IDCON, MIN(DEBIT) AS SMALLEST FROM BilTmp "
                             "GROUP BY IDCON) g"));
  store.exec(QStringLiteral("UPDATE temp.BilDiv SET DIV = 1000000 WHERE DIV IS NULL OR DIV = 0"));
  store.exec(QStringLiteral("CREATE UNIQUE INDEX temp.BilDivKey ON BilDiv (IDCON)"));
  progress.step();

  // Stage 2: per subscriber and year, the amount billed and the persons.
  work.create(QStringLiteral("BilD"),
              QStringLiteral("CREATE TEMP TABLE BilD AS SELECT b.IDAB AS IDAB, b.ANUL AS ANUL, SUM(b.DEBIT) AS DEBIT, "
                             "MIN(b.DATADEB * ?1 + (?1 - 1 - MIN(MAX(CAST(ROUND(b.DEBIT * 1.0 / v.DIV) AS INTEGER), 0), "
                             "?1 - 1))) AS FIRSTKEY FROM BilTmp b JOIN BilDiv v ON v.IDCON = b.IDCON "
                             "GROUP BY b.IDAB, b.ANUL"),
              {kPersonsRoom});
  work.drop(QStringLiteral("BilTmp"));
  work.drop(QStringLiteral("BilDiv"));
  progress.step();

  // Stage 3: the documents of each subscriber and calendar year: collections
  // (receipts and bank transfers) and write-offs.
  work.create(QStringLiteral("IncTmp"),
              QStringLiteral("CREATE TEMP TABLE IncTmp AS SELECT CAST(IDAB AS INTEGER) AS IDAB, " SALUBRITATE_YEAR_OF(
                  "DOCDATA") " AS ANUL, "
                             "SUM(CASE WHEN DOCJUS IN ('CHITANTA', 'VIRAMENT BANCAR') THEN " SALUBRITATE_BANI(
                                 "INCASAT") " - " SALUBRITATE_BANI("PLATIT") " ELSE 0 END) AS INCASAT, "
                             "SUM(CASE WHEN DOCJUS = 'BORDEROU SCADERE' THEN " SALUBRITATE_BANI(
                                 "INCASAT") " - " SALUBRITATE_BANI("PLATIT") " ELSE 0 END) AS BS "
                             "FROM Chitante WHERE (ANULAT IS NULL OR ANULAT <> 'X') AND IDAB > 0 "
                             "AND DOCJUS IN ('CHITANTA', 'VIRAMENT BANCAR', 'BORDEROU SCADERE') "
                             "GROUP BY 1, 2"));
  progress.step();
  work.create(QStringLiteral("BilAb"), QStringLiteral("CREATE TEMP TABLE BilAb AS SELECT CAST(IDAB AS INTEGER) AS IDAB, "
                                                      "ROL, NUME, CNP FROM Abonat"));
  store.exec(QStringLiteral("CREATE INDEX temp.BilAbKey ON BilAb (IDAB)"));
  store.exec(QStringLiteral("CREATE UNIQUE INDEX temp.BilDKey ON BilD (IDAB, ANUL)"));
  store.exec(QStringLiteral("CREATE UNIQUE INDEX temp.IncTmpKey ON IncTmp (IDAB, ANUL)"));

  // The report's rows: every subscriber and year with a debit or a document.
  // A year in which a subscriber paid or was written off without being billed
  // keeps its row (0 persons, 0 debit), so that its balance carries on.
  const core::SqlRows rows = store.query(QStringLiteral(
      "SELECT k.IDAB, a.ROL, a.NUME, a.CNP, k.ANUL, "
      "COALESCE(d.FIRSTKEY, 0), COALESCE(d.DEBIT, 0), COALESCE(i.INCASAT, 0), COALESCE(i.BS, 0) "
      "FROM (SELECT IDAB, ANUL FROM BilD UNION SELECT IDAB, ANUL FROM IncTmp) k "
      "JOIN (SELECT IDAB, MAX(ROL) AS ROL, MAX(NUME) AS NUME, MAX(CNP) AS CNP FROM BilAb GROUP BY IDAB) a "
      "ON a.IDAB = k.IDAB "
      "LEFT JOIN BilD d ON d.IDAB = k.IDAB AND d.ANUL = k.ANUL "
      "LEFT JOIN IncTmp i ON i.IDAB = k.IDAB AND i.ANUL = k.ANUL "
      "ORDER BY a.NUME, k.IDAB, k.ANUL"));
  work.drop(QStringLiteral("BilD"));
  work.drop(QStringLiteral("IncTmp"));
  work.drop(QStringLiteral("BilAb"));
  progress.step();

  // Stage 4: the workbook, one column block per year above 2000.
  QVector<int> years;
  int subscribers = 0;
  qlonglong lastId = 0;
  bool any = false;
  for (const auto& row : rows.rows) {
    const int year = static_cast<int>(core::Whole(row[4]));
    if (year > 2000 && !years.contains(year)) years.append(year);
    const qlonglong id = core::Whole(row[0]);
    if (!any || id != lastId) ++subscribers;
    lastId = id;
    any = true;
  }
  std::sort(years.begin(), years.end());

  OpenCarriedTemplate(QStringLiteral("Bilant"), QStringLiteral("Bilant"));
  TExpXLSOLE& xls = ExpXLS();
  const int y = years.size();
  if (y > 2) xls.CopyColumnBlock(11, 16, 17, y - 2);
  if (y < 2) xls.DeleteColumns(11, 6);
  for (int k = 0; k < y; ++k) xls.WriteCell(5, 6 * k + 5, QString::number(years[k]));
  xls.ReplacePlaceholder(QStringLiteral("[UAT]"), UnitName());
  if (subscribers > 1) xls.CopyRowBlock(7, 7, 7, subscribers - 1);

  Workbook& book = xls.Book();
  int sheetRow = 6;
  lastId = 0;
  any = false;
  int n = 0;
  for (const auto& row : rows.rows) {
    const qlonglong id = core::Whole(row[0]);
    if (!any || id != lastId) {
      ++sheetRow;
      book.setNumber(sheetRow, 1, sheetRow - 6);
      book.setText(sheetRow, 2, core::Text(row[1]));
      book.setText(sheetRow, 3, core::Text(row[2]));
      book.setText(sheetRow, 4, core::Text(row[3]));
    }
    lastId = id;
    any = true;
    const int k = static_cast<int>(years.indexOf(static_cast<int>(core::Whole(row[4]))));
    if (k < 0) continue;
    const qint64 key = core::Whole(row[5]);
    const qint64 persons = key > 0 ? kPersonsRoom - 1 - key % kPersonsRoom : 0;
    book.setNumber(sheetRow, 6 * k + 5, static_cast<double>(persons));
    book.setNumber(sheetRow, 6 * k + 7, core::Lei(core::Whole(row[6])));
    book.setNumber(sheetRow, 6 * k + 8, core::Lei(core::Whole(row[7])));
    book.setNumber(sheetRow, 6 * k + 9, core::Lei(core::Whole(row[8])));
    if ((++n & 255) == 0) core::LetEventsRun();
  }
  progress.step();
  return xls.FinishWorkbook(targetFile);
}

}  // namespace reports
