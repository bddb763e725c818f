#pragma once
// The cash register book ("Registru de casa"): the money that entered and left
// the office's till day by day. Its documents are the valid receipts of kind
// "CHITANTA" and the cash entries typed in the register (Chitante rows with
// IDAB -1); bank transfers and write-offs never enter it. Every balance is
// whole bani.
#include <QDate>
#include <QString>
#include <QStringList>

#include <future>

#include "hooks.h"
#include "sqlengine.h"

namespace reports {

// The condition that selects the register's documents from Chitante.
extern const char kCashDocuments[];

struct CashDay {
  qint64 previous = 0;  // documents dated before the day
  qint64 in = 0;        // "Total incasat" of the day
  qint64 out = 0;       // "Total platit" of the day
  qint64 final() const { return previous + in - out; }
};

// The balances of `day`.
CashDay ReadCashDay(const QDate& day);

// The documents of `day` in IDCHIT order: IDCHIT, IDAB, DOCJUS, DOCSERIA,
// DOCNR, DOCDATA, NUME, INCASAT, PLATIT, REPREZ.
core::SqlRows CashDayDocuments(const QDate& day);
// The balance of the documents dated before `day`, in bani.
qint64 PreviousBalance(const QDate& day);
// The same read on a connection of its own, so that it runs while this
// connection reads the day's documents. Not while a Transaction of this
// connection holds Chitante (the other connection would wait for it).
std::future<qint64> PreviousBalanceAside(const QDate& day);
// The day's balances from the previous balance and the day's documents.
CashDay DayBalances(qint64 previous, const core::SqlRows& documents);

// A cash entry as the dialog holds it.
struct CashEntry {
  bool moneyOut = false;  // "plata"; else "incasare"
  QDate date;
  QString docJus;
  QString docSeria;
  QString docNr;   // as typed (digits)
  QString amount;  // as typed, lei
  QString reprez;
};

struct CashProblem {
  QString message;  // empty: none
  QString control;  // objectName of the field it belongs to
};

// Cleans the texts of the entry (written back) and returns the first problem:
// "Suma incorecta!" at Suma, "Nu ati scris ce reprezinta!" at DocJus.
CashProblem CheckCashEntry(CashEntry& entry);

// Writes the checked entry with a new IDCHIT and its log entry, all or
// nothing. Returns the IDCHIT.
qlonglong AddCashEntry(const CashEntry& entry);

// Deletes a cash entry and writes its log entry. A receipt (or a document
// that does not exist) is refused: false, nothing changed.
bool DeleteCashEntry(qlonglong idchit);

// The suggestions of the dialog's document kind: the kinds already used for
// money out (or in), without "VIRAMENT BANCAR" and "BORDEROU SCADERE".
QStringList CashKindSuggestions(bool moneyOut);

// The book of the period d0..d1 filled into the carried template "RegCasa".
// Without a target the workbook opens for the user; with one it is written
// there. Returns the path written.
QString MakeCashBook(const QDate& d0, const QDate& d1, core::Progress& progress,
                     const QString& targetFile = QString());

// The default period of the book: the calendar month before `day`'s month.
void PreviousMonth(const QDate& day, QDate* first, QDate* last);

}  // namespace reports
