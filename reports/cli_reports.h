#pragma once
// The reports of salubritate-cli: each writes its filled workbook to a file
// instead of opening it.
#include <QString>
#include <QTextStream>

namespace reports {

// "report persons --out FILE": the persons list. Expects the program
// directory of the run to be set (SetProgramDir); opens the data store of the
// local data directory when none is open. Returns 0 when written, 1 after
// writing the reason to `err`.
int CliReportPersons(const QString& outFile, QTextStream& err);

}  // namespace reports

using reports::CliReportPersons;
