#include "collections_reports.h"

#include <QMap>
#include <QVector>

#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "report_common.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace reports {

const char kNoActsMessage[] = "\rNu exista niciun act in perioada selectata!";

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
    const QString year = QString::number(core::Whole(row[0])).left(4);
    if (!years.contains(year)) years << year;
  }
  return years;
}

QString MakeCollectionsByYear(int year, core::Progress& progress, const QString& targetFile) {
  core::DataStore& store = core::Store();
  WorkTables work;
  ProgressScope scope(progress, QStringLiteral("Creez Centralizatorul incasarilor..."), 4);

  // The year's documents not cancelled, with the payer as the document names it.
  work.create(QStringLiteral("CenDoc"),
              QStringLiteral("CREATE TEMP TABLE CenDoc AS SELECT CAST(IDCHIT AS INTEGER) AS IDCHIT, NUME, CNP, ROL, "
                             "STRADA, NR FROM Chitante WHERE (ANULAT IS NULL OR ANULAT <> 'X') "
                             "AND DOCDATA >= ? AND DOCDATA < ?"),
              {core::DayNumber(QDate(year, 1, 1)), core::DayNumber(QDate(year + 1, 1, 1))});
  store.exec(QStringLiteral("CREATE INDEX temp.CenDocKey ON CenDoc (IDCHIT)"));
  scope.step();
  // Their lines, and the month of the debt each line paid.
  work.create(QStringLiteral("CenDet"),
              QStringLiteral("CREATE TEMP TABLE CenDet AS SELECT CAST(IDCHIT AS INTEGER) AS IDCHIT, "
                             "CAST(IDAB AS INTEGER) AS IDAB, CAST(IDDEB AS INTEGER) AS IDDEB, " SALUBRITATE_BANI(
                                 "RESTANTA") " + " SALUBRITATE_BANI("PENAL") " + " SALUBRITATE_BANI("CURENT") " AS SUMA "
                             "FROM DetChit WHERE IDCHIT IN (SELECT IDCHIT FROM CenDoc)"));
  store.exec(QStringLiteral("CREATE INDEX temp.CenDetKey ON CenDet (IDDEB)"));
  scope.step();
  work.create(QStringLiteral("CenDeb"),
              QStringLiteral("CREATE TEMP TABLE CenDeb AS SELECT CAST(IDDEB AS INTEGER) AS IDDEB, "
                             "CAST(LUNADEB AS INTEGER) AS LUNADEB FROM Debite WHERE IDDEB IN (SELECT IDDEB FROM CenDet)"));
  store.exec(QStringLiteral("CREATE INDEX temp.CenDebKey ON CenDeb (IDDEB)"));
  scope.step();

  // Per payer (as named on the documents) and year of debt. The year is the
  // first four digits of the debt's month key.
  const core::SqlRows sums = store.query(QStringLiteral(
      "SELECT c.ROL, c.NUME, c.CNP, c.STRADA, c.NR, CAST(substr(CAST(b.LUNADEB AS TEXT), 1, 4) AS INTEGER) AS ANUL, "
      "SUM(a.SUMA) FROM CenDet a JOIN CenDeb b ON b.IDDEB = a.IDDEB JOIN CenDoc c ON c.IDCHIT = a.IDCHIT "
      "GROUP BY c.ROL, c.NUME, c.CNP, c.STRADA, c.NR, ANUL "
      "ORDER BY c.NUME, c.CNP, c.ROL, c.STRADA, c.NR, ANUL"));
  work.drop(QStringLiteral("CenDet"));
  work.drop(QStringLiteral("CenDeb"));
  work.drop(QStringLiteral("CenDoc"));

  QVector<int> years;
  for (const auto& row : sums.rows) {
    const int y = static_cast<int>(core::Whole(row[5]));
    if (!years.contains(y)) years.append(y);
  }
  std::sort(years.begin(), years.end());

  // One row per payer, one column "SUMA" + year per year of debt.
  core::SqlRows payers;
  payers.columns = {QStringLiteral("ROL"), QStringLiteral("NUME"), QStringLiteral("CNP"), QStringLiteral("STRADA"),
                    QStringLiteral("NR")};
  for (int y : years) payers.columns << QStringLiteral("SUMA") + QString::number(y);
  if (years.isEmpty()) payers.columns << QStringLiteral("SUMA");
  QVector<qint64> bani;
  auto flush = [&] {
    if (bani.isEmpty()) return;
    for (int i = 0; i < bani.size(); ++i) payers.rows.back()[5 + i] = core::Lei(bani[i]);
  };
  for (int i = 0; i < sums.size(); ++i) {
    const auto& row = sums.rows[i];
    const bool same = i > 0 && [&] {
      for (int c = 0; c < 5; ++c)
        if (row[c] != sums.rows[i - 1][c]) return false;
      return true;
    }();
    if (!same) {
      flush();
      QVector<QVariant> out(5 + years.size());
      for (int c = 0; c < 5; ++c) out[c] = row[c].isNull() ? QVariant() : QVariant(core::Text(row[c]));
      payers.rows.append(out);
      bani = QVector<qint64>(years.size(), 0);
    }
    bani[years.indexOf(static_cast<int>(core::Whole(row[5])))] += core::Whole(row[6]);
  }
  flush();

  OpenCarriedTemplate(QStringLiteral("ChitAn"), QStringLiteral("Cen"));
  TExpXLSOLE& xls = ExpXLS();
  if (years.size() > 1) xls.CopyColumnBlock(7, 7, 7, years.size() - 1);
  for (int n = 0; n < years.size(); ++n) {
    xls.WriteCell(5, n + 7, years[n]);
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

QString ActsKindText(ActKind kind) {
  return kind == ActKind::Notice ? QStringLiteral("Instiintare de plata") : QStringLiteral("Somatie/Titlu executoriu");
}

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
