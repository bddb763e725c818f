/*
 * Builds three workbooks from the store: the list of collections in a period, the collections of a
 * year split by year of debt, and the summary of acts. Each follows the same path: query the rows,
 * open a template, replace its bracketed placeholders, fill the data rows, and finish into the
 * target file. They share the one workbook object from ExpXLS, so a template has to be opened
 * before cells are written and FinishWorkbook comes last.
 */
#include "collections_reports.h"

#include <QHash>
#include <QMap>
#include <QVector>

#include <algorithm>
#include <map>

#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "report_common.h"
#include "sqlengine.h"
#include "texpxlsole.h"
#include "romanian_collation.h"

namespace reports {

// The leading carriage return is relied on: CliMoneyReport cuts off exactly one character before
// printing the text.
const char kNoActsMessage[] = "\rNu exista niciun act in perioada selectata!";

// Both end days are included. The query names the NULL case of DOCJUS because comparing NULL with
// <> is not true in SQL and would drop those rows. IDAB > 0 also keeps out the entries carrying
// -1, which the cash register window can delete.
QString MakeBorderouIncasari(const QDate& d0, const QDate& d1, const QString& targetFile) {
  // Every collection document of a subscriber, write-offs apart; only the
  // documents never cancelled (ANULAT empty).
  const core::SqlRows rows = core::Store().query(
      QStringLiteral("SELECT DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, ROL, "
                     "(" SALUBRITATE_BANI("INCASAT") " - " SALUBRITATE_BANI("PLATIT") ") / 100.0 AS SUMA "
                     "FROM Chitante WHERE (ANULAT IS NULL OR TRIM(ANULAT) = '') AND IDAB > 0 "
                     "AND DOCDATA >= ? AND DOCDATA <= ? AND (DOCJUS IS NULL OR DOCJUS <> 'BORDEROU SCADERE') "
                     "ORDER BY DOCJUS, DOCDATA, DOCSERIA, DOCNR"),
      {core::DayNumber(d0), core::DayNumber(d1)});
  OpenCarriedTemplate(QStringLiteral("BordInc"), QStringLiteral("BordInc"));
  TExpXLSOLE& xls = ExpXLS();
  xls.ReplacePlaceholder(QStringLiteral("[UAT]"), UnitName());
  xls.ReplacePlaceholder(QStringLiteral("[PERIOADA]"),
                         QStringLiteral("in perioada ") + DateText(d0) + QStringLiteral(" - ") + DateText(d1));
  xls.FillDataRows(rows);
  return xls.FinishWorkbook(targetFile);
}

QStringList CollectionYears() {
  const core::SqlRows rows = core::Store().query(
      QStringLiteral("SELECT DISTINCT CAST(LUNADEB AS INTEGER) / 100 FROM Debite "
                     "WHERE LUNADEB IS NOT NULL AND RATA <> SOLD ORDER BY 1 DESC"));
  QStringList years;
  for (const auto& row : rows.rows) {
    // The query has already cut two digits from the key, and this keeps the first four that
    // remain. 202403 arrives as 2024; a longer key 20240301 arrives as 202403 and also becomes
    // 2024, which is why duplicates are checked again despite DISTINCT.
    const QString year = QString::number(core::Whole(row[0])).left(4);
    if (!years.contains(year)) years << year;
  }
  return years;
}

// Works in stages that depend on each other: CenDoc picks the documents, CenDet their lines, and
// the debts are then looked up through CenDet. The sums are gathered in memory by payer and year
// of debt, and the sheet is written from those.
QString MakeCollectionsByYear(int year, core::Progress& progress, const QString& targetFile) {
  core::DataStore& store = core::Store();
  WorkTables work;
  // The 4 matches the calls of scope.step() below; adding or removing a stage means changing both.
  ProgressScope scope(progress, QStringLiteral("Creez Centralizatorul incasarilor..."), 4);

  // The year's documents not cancelled, with the payer as the document names it.
  work.create(QStringLiteral("CenDoc"),
              QStringLiteral("CREATE TEMP TABLE CenDoc AS SELECT CAST(IDCHIT AS INTEGER) AS IDCHIT, NUME, CNP, ROL, "
                             "STRADA, NR FROM Chitante WHERE (ANULAT IS NULL OR ANULAT <> 'X') "
                             "AND DOCDATA >= ? AND DOCDATA < ?"),
              {core::DayNumber(QDate(year, 1, 1)), core::DayNumber(QDate(year + 1, 1, 1))});
  scope.step();
  // Their lines, and the month of the debt each line paid. The engine hands
  // a year's worth of identifiers to the table whole, which reads the file
  // once and skips the records of other years on their bytes.
  work.create(QStringLiteral("CenDet"),
              QStringLiteral("CREATE TEMP TABLE CenDet AS SELECT CAST(IDCHIT AS INTEGER) AS IDCHIT, "
                             "CAST(IDAB AS INTEGER) AS IDAB, CAST(IDDEB AS INTEGER) AS IDDEB, " SALUBRITATE_BANI(
                                 "RESTANTA") " + " SALUBRITATE_BANI("PENAL") " + " SALUBRITATE_BANI("CURENT") " AS SUMA "
                             "FROM DetChit WHERE IDCHIT IN (SELECT IDCHIT FROM CenDoc)"));
  scope.step();
  // The year of each debt paid (the first four digits of its month key).
  QHash<qlonglong, int> debtYear;
  store.forEach(QStringLiteral("SELECT CAST(IDDEB AS INTEGER), CAST(LUNADEB AS INTEGER) FROM Debite "
                               "WHERE IDDEB IN (SELECT IDDEB FROM CenDet)"),
                {}, [&](const QVector<QVariant>& r) {
                  // A key of 202403 is cut to 20240 and then to 2024; a key below 10000 is kept as
                  // it is.
                  qlonglong key = core::Whole(r[1]);
                  if (key < 0) {
                    key = QString::number(key).left(4).toInt();
                  } else {
                    while (key >= 10000) key /= 10;
                  }
                  debtYear.insert(core::Whole(r[0]), static_cast<int>(key));
                  return true;
                });
  scope.step();

  // Per payer, as the documents name it, and year of debt (the first four
  // digits of the debt's month key).
  struct Payer {
    QString fields[5];  // ROL, NUME, CNP, STRADA, NR
    std::map<int, qint64> byYear;
  };
  QVector<Payer> payerList;
  QHash<QString, int> payerIndex;
  QHash<qlonglong, int> documentPayer;
  store.forEach(QStringLiteral("SELECT IDCHIT, ROL, NUME, CNP, STRADA, NR FROM CenDoc"), {},
                [&](const QVector<QVariant>& r) {
                  Payer p;
                  for (int c = 0; c < 5; ++c) p.fields[c] = core::Text(r[c + 1]);
                  // The separator keeps different fields from running together: "AB" with "C"
                  // would otherwise equal "A" with "BC". All five fields count, so one person
                  // written with two addresses gets two rows.
                  const QString key = QStringList(std::begin(p.fields), std::end(p.fields)).join(QChar(0x1f));
                  auto it = payerIndex.find(key);
                  if (it == payerIndex.end()) {
                    it = payerIndex.insert(key, payerList.size());
                    payerList.append(p);
                  }
                  documentPayer.insert(core::Whole(r[0]), *it);
                  return true;
                });
  QVector<int> years;
  store.forEach(QStringLiteral("SELECT IDCHIT, IDDEB, SUMA FROM CenDet"), {}, [&](const QVector<QVariant>& r) {
    const auto payer = documentPayer.constFind(core::Whole(r[0]));
    const auto year = debtYear.constFind(core::Whole(r[1]));
    // A line whose document or debt was not found has no payer or year to go under, so it is left
    // out of the sums.
    if (payer == documentPayer.cend() || year == debtYear.cend()) return true;
    payerList[*payer].byYear[*year] += core::Whole(r[2]);
    if (!years.contains(*year)) years.append(*year);
    return true;
  });
  work.drop(QStringLiteral("CenDet"));
  work.drop(QStringLiteral("CenDoc"));
  std::sort(years.begin(), years.end());

  // Ordered by name and code, one column "SUMA" + year per year of debt.
  QVector<int> order;
  // Payers without a single counted line get no row; one whose sums come to zero still does.
  for (int i = 0; i < payerList.size(); ++i)
    if (!payerList[i].byYear.empty()) order.append(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const Payer& x = payerList[a];
    const Payer& y = payerList[b];
    // Indexes into Payer::fields: name and code first, then ROL, street and number to settle ties.
    for (int c : {1, 2, 0, 3, 4})
      if (const int d = core::RomanianCompare(x.fields[c], y.fields[c]); d != 0) return d < 0;
    return false;
  });
  core::SqlRows payers;
  payers.columns = {QStringLiteral("ROL"), QStringLiteral("NUME"), QStringLiteral("CNP"), QStringLiteral("STRADA"),
                    QStringLiteral("NR")};
  for (int y : years) payers.columns << QStringLiteral("SUMA") + QString::number(y);
  if (years.isEmpty()) payers.columns << QStringLiteral("SUMA");
  for (int i : order) {
    const Payer& p = payerList[i];
    // Fields not assigned below stay null, so an empty text or a year without payments leaves its
    // cell without a value.
    QVector<QVariant> out(5 + years.size());
    for (int c = 0; c < 5; ++c)
      if (!p.fields[c].isEmpty()) out[c] = p.fields[c];
    // The year is always found, since it was added to years when its sum was. With years 2022 and
    // 2024, a sum for 2024 goes to position 5 + 1 = 6.
    for (const auto& [year, bani] : p.byYear) out[5 + years.indexOf(year)] = core::Lei(bani);
    payers.rows.append(out);
  }

  OpenCarriedTemplate(QStringLiteral("ChitAn"), QStringLiteral("Cen"));
  TExpXLSOLE& xls = ExpXLS();
  // Column 7 of the template serves the first year, so one copy fewer than the number of years is
  // asked for: three years need two copies and use columns 7 to 9.
  if (years.size() > 1) xls.CopyColumnBlock(7, 7, 7, years.size() - 1);
  for (int n = 0; n < years.size(); ++n) {
    xls.WriteCell(5, n + 7, years[n]);
    // The mark has to match the column name built above, for example #SUMA2024 for SUMA2024, and
    // be in place before FillDataRows runs.
    xls.WriteCell(7, n + 7, QStringLiteral("#SUMA") + QString::number(years[n]));
  }
  xls.ReplacePlaceholder(QStringLiteral("[ANUL]"), year);
  xls.FillDataRows(payers);
  scope.step();
  return xls.FinishWorkbook(targetFile);
}

QString ActsTitle(ActKind kind) {
  return kind == ActKind::Notice ? QStringLiteral("Centralizator Instiintari")
                                 : QStringLiteral("Centralizator Somatii/Titluri");
}

// Compared with TIPACT in the query of MakeActsSummary, so changing this wording changes which
// acts are found; ActsTitle is just shown in the sheet.
QString ActsKindText(ActKind kind) {
  return kind == ActKind::Notice ? QStringLiteral("Instiintare de plata") : QStringLiteral("Somatie/Titlu executoriu");
}

// UDATA is compared as ISO text, where alphabetical order is also date order, and both end days
// count. With no acts it returns an empty string before any template is opened, which the caller
// can tell from a finished workbook.
QString MakeActsSummary(ActKind kind, const QDate& d0, const QDate& d1, const QString& targetFile) {
  core::SqlRows acts = core::Store().query(
      QStringLiteral("SELECT * FROM Urmarire WHERE TIPACT = ? AND UDATA >= ? AND UDATA <= ? ORDER BY UDATA, UNR"),
      {ActsKindText(kind), d0.toString(Qt::ISODate), d1.toString(Qt::ISODate)});
  if (acts.empty()) return {};
  // The act's date is a date field: it goes into the sheet as a date.
  const int dateCol = acts.column(QStringLiteral("UDATA"));
  if (dateCol >= 0)
    for (auto& row : acts.rows) row[dateCol] = QDate::fromString(core::Text(row[dateCol]), Qt::ISODate);
  OpenCarriedTemplate(QStringLiteral("CenIns"), QStringLiteral("CenIns"));
  TExpXLSOLE& xls = ExpXLS();
  xls.ReplacePlaceholder(QStringLiteral("[UNITATE]"), UnitName());
  xls.ReplacePlaceholder(QStringLiteral("[TIPACT]"), ActsTitle(kind));
  xls.ReplacePlaceholder(QStringLiteral("[PERIOADA]"), DateText(d0) + QStringLiteral(" - ") + DateText(d1));
  xls.FillDataRows(acts);
  return xls.FinishWorkbook(targetFile);
}

}  // namespace reports
