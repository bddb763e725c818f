#pragma once
// The balance report ("Bilant analitic/sintetic"): for every subscriber and
// every year above 2000, the persons billed, the amount billed, collected and
// written off, and the balance carried from year to year, filled into the
// carried template "Bilant".
#include <QString>

#include "hooks.h"

namespace reports {

// Makes the report over all data. Without a target the workbook opens for
// the user; with one it is written there. Returns the path written. The
// engine's work tables are gone when it returns or throws.
QString MakeBalanceReport(core::Progress& progress, const QString& targetFile = QString());


}  // namespace reports
