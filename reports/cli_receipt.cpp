/*
 * Checks that a file name was given, opens the store when none is open, and hands PrintReceipt the
 * absolute path, turning an exception into a message and status 1.
 */
#include "cli_receipt.h"

#include <QFileInfo>

#include <exception>

#include "datastore.h"
#include "environment.h"
#include "receiptprint.h"

namespace reports {

int CliPrintReceipt(qlonglong idchit, const QString& outFile, QTextStream& err) {
  if (outFile.isEmpty()) {
    err << "print-receipt: --out FILE is needed\n";
    err.flush();
    return 1;
  }
  try {
    // A store that is already open is used as it is.
    if (!core::HasStore()) {
      core::ChooseDataDirectory({});
      core::OpenStore();
    }
    // The address takes the locality of the document's subscriber.
    PrintReceipt(idchit, QString(), QFileInfo(outFile).absoluteFilePath());
    return 0;
  } catch (const std::exception& error) {
    err << "print-receipt: " << QString::fromUtf8(error.what()) << "\n";
    err.flush();
    return 1;
  }
}

}  // namespace reports
