#pragma once
// "print-receipt IDCHIT --out FILE" of salubritate-cli: the receipt workbook
// of a document, written to a file instead of being opened.
#include <QString>
#include <QTextStream>

namespace reports {

// Prints document `idchit` into `outFile`. Expects the program directory of
// the run to be set (SetProgramDir); opens the data store of the local data
// directory when none is open. Returns 0 when written, 1 after writing the
// reason to `err`.
int CliPrintReceipt(qlonglong idchit, const QString& outFile, QTextStream& err);

}  // namespace reports
