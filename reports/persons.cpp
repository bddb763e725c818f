#include "persons.h"

#include <exception>

#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace reports {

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
  xls.FillDataRows(rows);
  return xls.FinishWorkbook(targetFile);
}

void Rap1Click() {
  try {
    MakePersonsList();
  } catch (const std::exception& error) {
    core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
  }
}

}  // namespace reports
