#pragma once
// Collections: the documents a subscriber pays with ("CHITANTA", "VIRAMENT
// BANCAR", "BORDEROU SCADERE"), the allocation of a payment over the open
// debits, the issue of a document, its cancellation, and the manual debits of
// the register. Plain operations over the data store, no widgets; the dialogs
// call them. Money in whole bani.
//
// Every write here is one DataStore::Transaction: a document is either fully
// written (debits, before-images, document, lines, log entry) or not at all,
// and so is a cancellation. Numbers come from the counters of Tomvera.set,
// whose lock makes them unique across workstations.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <stdexcept>

#include "accounts.h"
#include "hooks.h"

namespace receipts {

// The kinds of document, in the order of the dialog's list.
inline const QString kChitanta = QStringLiteral("CHITANTA");
inline const QString kVirament = QStringLiteral("VIRAMENT BANCAR");
inline const QString kBorderou = QStringLiteral("BORDEROU SCADERE");
const QStringList& DocumentKinds();

inline const QString kAdvanceName = QStringLiteral("PLATA IN AVANS");

// One open debit (a Debite row with SOLD <> 0), as the allocation reads it.
struct DebitRow {
  qlonglong iddeb = 0;
  qlonglong idserv = 0;
  qlonglong idab = 0;
  qlonglong idcon = 0;
  int dataDeb = 0;
  qint64 lunaDeb = 0;
  QString denum;
  qint64 rataBani = 0;
  qint64 soldBani = 0;
  qint64 penalHundredths = 0;  // PENAL, 2% is 200
  QString penalPe;
  int penalData = 0;
  QString maxSold;
};

// A row of the allocation's work table: the debit with what this payment (or
// the advance) gives it.
struct WorkRow : DebitRow {
  qint64 restiBani = 0;    // pays the debit as arrears
  qint64 penaliBani = 0;   // pays its penalty
  qint64 curentiBani = 0;  // pays it as current; for an advance row, the advance moved
  QChar tipAvans = QLatin1Char('N');  // 'N' owed debit, 'D' advance row
  bool touched() const { return restiBani != 0 || penaliBani != 0 || curentiBani != 0; }
};

// The open debits of a subscriber in their order (DATADEB, then IDDEB).
QVector<DebitRow> ReadOpenDebitRows(qlonglong idab);

// Spreads a payment of `paymentBani` over the open debits (in their order) as
// of day `today`: the advance rows are pooled first and pay the oldest debits
// (no penalty); then the payment pays each debit and, when due, its penalty;
// a part payment of a due debit gives the debit its share rounded to whole lei.
// What is left over is a new advance row (IDDEB 0, "PLATA IN AVANS") at the end.
QVector<WorkRow> AllocatePayment(const QVector<DebitRow>& open, qlonglong idab, qint64 paymentBani, int today);

// The values of the receipt dialog.
struct ReceiptForm {
  QString kind = kChitanta;  // DOCJUS
  bool autoNr = true;        // "Numerotare automata"
  QString series;            // DOCSERIA
  qint64 number = 0;         // DOCNR
  QDate date;                // DOCDATA
  qint64 amountBani = 0;     // INCASAT
  QString payer;             // NUMEPLAT
  QString reprez;            // REPREZ
};

// The first problem of the dialog's values: a balloon on `control`.
struct Problem {
  QString message;
  QString control;
  bool ok() const { return message.isEmpty(); }
};

// The largest document number (DOCNR holds ten digits).
constexpr qint64 kMaxDocumentNumber = 9999999999LL;

// "&Memoreaza": cleans the series, the payer and the text in `form` (the
// dialog writes them back), then checks the date against `newestDocDay` (the
// DOCDATA of the subscriber's newest document, cancelled or not; 0 for none),
// the amount, and what the columns hold: the date, the amount, the number
// and, for subscriber `idab` (0: not known yet), the advance the payment
// would leave. A series and number typed by hand ("CHITANTA"; the number
// alone for "BORDEROU SCADERE") that a stored document already carries,
// cancelled or not, is refused with that document named.
Problem ValidateReceipt(ReceiptForm& form, int newestDocDay, qlonglong idab = 0);
// The checks of ValidateReceipt on values already cleaned.
Problem CheckReceipt(const ReceiptForm& form, int newestDocDay, qlonglong idab);

// The newest DOCDATA of the subscriber's documents (cancelled ones included), or 0.
int NewestDocumentDay(qlonglong idab);

// The payer description of a subscriber: NUME + " C.N.P. " + CNP.
QString PayerDescription(const QString& nume, const QString& cnp);
// The series and number the dialog shows for a kind and numbering choice:
// automatic "CHITANTA" the data settings' series and the next "CHITNR" (not
// taken); manual ones what Local.set remembers; "BORDEROU SCADERE" only the
// number ("NCNR"). Fields not changed by the kind are left as they are.
void ProposeNumbering(const QString& kind, bool autoNr, QString* series, QString* number);

struct IssuedReceipt {
  qlonglong idchit = 0;
  qint64 docNr = 0;
  QString series;
  QVector<WorkRow> lines;  // as written to DetChit, in their order
};

// Issues a checked document for subscriber `idab`, as one atomic change:
// under the locks of the tables it writes, checks the form again (another
// workstation may have issued a document or used a number since), allocates
// the payment, writes DebiteArh, Debite and DetChit (advance lines first),
// and last takes the automatic number and writes Chitante and the log entry.
// A refusal uses no number. When the issue fails after taking one, the number
// is given back; when another workstation took a later one meanwhile, the gap
// is logged ("Numar nefolosit: ...") with the reason. Manual numbering is
// remembered in Local.set after the commit. Throws RefusedError with the
// balloon text and its control, core::SqlError for the engine.
IssuedReceipt IssueReceipt(qlonglong idab, ReceiptForm& form);

// A refusal found by an operation: the text the window shows.
class RefusedError : public std::runtime_error {
 public:
  RefusedError(const QString& text, const QString& control = {})
      : std::runtime_error(text.toStdString()), text_(text), control_(control) {}
  const QString& text() const { return text_; }
  const QString& control() const { return control_; }

 private:
  QString text_;
  QString control_;
};

// --- Cancellation ---

// The refusal of cancelling document `idchit` of subscriber `idab` (only the
// newest active document of a subscriber can be cancelled; a cash-register
// entry, IDAB -1, never: the cash register deletes it), or empty.
QString CancelRefusal(qlonglong idab, qlonglong idchit);
inline const QString kCancelOnlyNewest = QStringLiteral(
    "\rNu puteti anula decat cea mai recenta incasare efectuata, respectiv prima din tabelul cu Incasari!");
inline const QString kCancelCashEntry = QStringLiteral(
    "\rAcesta este un document al Registrului de casa, nu o incasare de la un abonat!\r"
    "Se sterge din Registrul de casa.");

struct DocumentHead {
  qlonglong idchit = 0;
  qlonglong idab = 0;
  bool anulat = false;
  QString docJus;
  QString docSeria;
  qint64 docNr = 0;
  int docData = 0;
  QString nume;
};
// The document, if it exists.
bool ReadDocumentHead(qlonglong idchit, DocumentHead* head);

// The question asked before a cancellation.
QString CancelQuestion(const DocumentHead& doc);
// Cancels the document as one atomic change (refusing, with RefusedError,
// when it is not the subscriber's newest active document any more): logs,
// marks it "X", restores the balances saved in DebiteArh, deletes the advance
// it made and its DebiteArh rows, and removes a document other than
// "CHITANTA". The progress gets the caption "Anulare <kind>..." and three steps.
void CancelReceipt(qlonglong idchit, core::Progress& progress = core::NoProgress());

// --- Printing (filled in by the workbook part) ---
// Prints document `idchit`; `locality` is the LOC of the subscriber selected
// in the register (the address of the receipt uses it).
using ReceiptPrinter = std::function<void(qlonglong idchit, const QString& locality)>;
void SetReceiptPrinter(ReceiptPrinter printer);
bool HasReceiptPrinter();
// Calls the installed printer; does nothing without one.
void PrintReceipt(qlonglong idchit, const QString& locality);

// --- Manual debits ---

// The amount the value dialog proposes: the account's RATA for a fixed price,
// RATA x persons for a price per person (as a line's amount).
qint64 ManualDebitDefault(const billing::Account& account, int persons);
// PENALDATA of a manual debit of `account` dated `dataDeb`.
int ManualPenaltyDay(const billing::Account& account, int dataDeb);
// The first problem of a manual debit's values, as the value dialog shows it:
// an amount of 0 ("Valoare incorecta!") or one its column does not hold at
// "Rata"; a date, or the penalty date it gives with `account`, that its column
// does not hold at "DataDeb".
Problem ManualDebitProblem(const QDate& date, qint64 amountBani, const billing::Account* account = nullptr);
// Adds a manual debit (one atomic change with its log entry "Adaugare debit: "
// + name + " - " + account); refuses (RefusedError) what ManualDebitProblem
// finds. Returns its IDDEB.
qlonglong AddManualDebit(qlonglong idab, const QString& nume, const billing::Account& account, const QDate& date,
                         qint64 amountBani);

struct DebitHead {
  qlonglong iddeb = 0;
  qlonglong idserv = 0;
  QString denum;
  qint64 rataBani = 0;
  qint64 soldBani = 0;
  qlonglong idcon = 0;
  qlonglong idab = 0;
};
// The debit as stored, if it exists.
bool ReadDebitHead(qlonglong iddeb, DebitHead* head);
inline const QString kDeleteFromLine = QStringLiteral(
    "Acest debit este de la un Abonament!\rCa sa-l stergeti, trebuie sa Modificati/Opriti abonamentul!");
inline const QString kDeleteTouched = QStringLiteral(
    "La acest Debit s-au operat Chitante!\rCa sa-l stergeti, trebuie sa anulati incasarea!");
inline const QString kDeleteAdvance = QStringLiteral(
    "Acest debit este o plata in avans facuta printr-o incasare!\rCa sa-l stergeti, trebuie sa anulati incasarea!");
// The refusal of deleting a debit, or empty: one of a subscription line, one
// that a document touched, or an advance (IDCON -1, a credit a receipt made,
// which goes only with that receipt). Judged on the debit as stored now when
// it is still there: the grid's copy may be older than another workstation's
// receipt.
QString DeleteDebitRefusal(const DebitHead& debit);
QString DeleteDebitQuestion(const DebitHead& debit);
// Deletes the debit with its log entry "Stergere debit: " + name + " - " +
// DENUM + "=" + SOLD; refuses (RefusedError) when the debit changed meanwhile.
void DeleteManualDebit(const DebitHead& debit, const QString& nume);

// Takes `count` consecutive numbers of a counter under the lock of the data
// settings file; returns the first.
qint64 TakeIdBlock(const QString& counter, qint64 count);

}  // namespace receipts
