#pragma once
// The reports of salubritate-cli: each writes its filled workbook to a file
// instead of opening it.
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace reports {

// "report persons --out FILE": the persons list. Expects the program
// directory of the run to be set (SetProgramDir); opens the data store of the
// local data directory when none is open. Returns 0 when written, 1 after
// writing the reason to `err`.
int CliReportPersons(const QString& outFile, QTextStream& err);

}  // namespace reports

using reports::CliReportPersons;

namespace reports {

// "cash add in|out AMOUNT --kind TEXT [--series S] [--number N]
// [--date YYYY-MM-DD] [--for TEXT]", "cash delete IDCHIT", "cash day
// YYYY-MM-DD". Returns 0 done, 1 refused or failed (reason on `err`), 2 wrong
// usage.
int CliCash(const QStringList& args, QTextStream& out, QTextStream& err);

// "report cash-book|balance|collections|collections-by-year|acts ..." with
// "--out FILE". Same exit statuses.
int CliMoneyReport(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace reports
