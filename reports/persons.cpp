#include "persons.h"

#include <exception>

#include "clock.h"
#include "contor.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "paperfit.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace reports {

namespace {

// The row of the data marker "#DBF"; 0 when the template has none.
int DataRowOf(const Workbook& book) {
  int found = 0;
  book.forEachCell([&](int r, int c) {
    if (!found && book.value(r, c).kind == CellValue::Text &&
        book.text(r, c).trimmed().compare(QLatin1String("#DBF"), Qt::CaseInsensitive) == 0)
      found = r;
  });
  return found;
}

}  // namespace

QString MakePersonsList(const QString& targetFile) {
  const QString copy = core::NewTempFile(QStringLiteral("R1S"), QStringLiteral(".xlsx"));
  if (copy.isEmpty()) throw WorkbookError("Nu gasesc un nume liber in directorul temporar");
  core::WriteCarriedFile(QStringLiteral("Rap1"), QStringLiteral("model"), copy.toStdString());
  TExpXLSOLE& xls = ExpXLS();
  xls.OpenWorkbook(copy, false);
  xls.ReplacePlaceholder(QStringLiteral("[DATA]"),
                         QStringLiteral("la data de ") + core::Today().toString(QStringLiteral("dd.MM.yyyy")));
  // Current subscribers: not left, or leaving after today.
  const core::SqlRows rows = core::Store().query(
      QStringLiteral("SELECT NUME, CNP, NRPERS, LOC, STRADA, NR FROM Abonat "
                     "WHERE DATAOUT IS NULL OR DATAOUT = 0 OR DATAOUT > ? ORDER BY NUME COLLATE ROMANA"),
      {core::TodayNumber()});
  const int dataRow = DataRowOf(xls.Book());
  xls.FillDataRows(rows);
  // Long names and addresses wrap within their cells: their rows grow.
  if (dataRow > 0 && rows.size() > 0) FitRowsToText(xls.Book(), dataRow, dataRow + rows.size() - 1, 1, 7);
  return xls.FinishWorkbook(targetFile);
}

void Rap1Click() {
  try {
    // A town's list takes a few seconds: the busy pointer, then the progress.
    core::BusyWhileLoading busy(QStringLiteral("Pregatesc lista abonatilor..."));
    MakePersonsList();
  } catch (const std::exception& error) {
    core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
  }
}

}  // namespace reports
