#pragma once
// Import of the households of an agricultural-register backup (".rg3") into an
// empty register: every household of type 1 of the current year becomes a
// subscriber named after its head and counted by its living members, with the
// subscription lines of the periodic accounts and their debits from the chosen
// day up to today.
//
// The whole import is one atomic change of the data store: a failure or a
// crash at any step leaves Abonat, AbOm, Debite and the counters as they were.
// It is refused while Abonat, AbOm or Debite holds any row, since it numbers
// subscribers, lines and debits from 1.
#include <QDate>
#include <QString>

#include <functional>
#include <stdexcept>

#include "hooks.h"

class QWidget;

namespace reg {

// A message box the import ends with instead of importing (its title and text,
// the text starting with a line break as the office's boxes do).
class ImportStopped : public std::runtime_error {
 public:
  ImportStopped(QString title, QString text);
  const QString& title() const { return title_; }
  const QString& text() const { return text_; }

 private:
  QString title_;
  QString text_;
};

struct ImportCounts {
  bool done = false;  // false: the date dialog was cancelled, nothing written
  int abonati = 0;
  int linii = 0;
  int debite = 0;
};

// The refusal when the register is not empty, or empty when the import may run.
QString ImportRefusal();

// Steps from the unpacking to the closing log entry, without questions:
// unpacks `archive` into a fresh "TmpRA" work folder (removed whatever
// happens), checks it, asks `chooseDate` for the day of adding (false: stop,
// nothing written; the CLI answers with its --date) and imports. Throws
// ImportStopped for the office's messages (unreadable backup, no Cap1.dbf, no
// household of type 1 this year, a table without a field the import reads, the
// refusal) and core::SqlError or std::runtime_error for an error of the store;
// in every case nothing is written.
ImportCounts ImportAgriculturalBackup(const QString& archive, const std::function<bool(QDate*)>& chooseDate,
                                      core::Progress& progress = core::NoProgress());

// The import as the register window offers it: the question, the choice of the
// file, the date dialog, the progress window and the closing message.
void RunAgriculturalImport(QWidget* parent);

}  // namespace reg
