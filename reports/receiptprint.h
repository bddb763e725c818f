#pragma once
// The printed receipt: a document of Chitante with its DetChit lines, filled
// into the data directory's receipt template ModelChitanta.xlsx, which holds
// two identical copies of the paper (one for the payer, one for the office).
#include <QString>

namespace reports {

// The file name of the receipt template in the data directory (looked up
// without regard to case).
inline const QString kReceiptTemplate = QStringLiteral("ModelChitanta.xlsx");

// The template of the data directory, written from the carried one first when
// the office has none (or it was deleted while the program runs). Returns its
// path. Throws std::runtime_error when it cannot be written.
QString ReceiptTemplatePath();

// The address line of a receipt: "loc." + locality + " " + "str." + street
// (when there is one) + " nr." + number (when there is one).
QString ReceiptAddress(const QString& locality, const QString& street, const QString& number);


// Prints document `idchit` (active or cancelled): the placeholders of the
// template get the document's values, the lines fill the data row of each
// copy in IDDCHIT order (the advance lines were written first), and a
// cancelled document is marked "ANULAT" in both copies. `locality` is the LOC
// of the subscriber selected in the register; when it is null it is read from
// the document's subscriber. Without a target the workbook goes to a fresh
// temporary file and is opened with the desktop's spreadsheet application;
// with one it is written there and nothing is opened. Returns the path
// written. Throws std::runtime_error (Romanian text) for a missing document,
// WorkbookError for an unreadable template or an unwritable target, and
// core::SqlError for engine errors.
QString PrintReceipt(qlonglong idchit, const QString& locality = QString(), const QString& targetFile = QString());

}  // namespace reports
