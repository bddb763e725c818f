#pragma once
// Subscriber records: the checks of the subscriber dialog and the three
// changes of the register (add, modify, delete). Plain operations over the
// data store; each change is one DataStore::Transaction, so a crash leaves the
// subscriber as it was or fully changed.
#include <QDate>
#include <QString>

namespace reg {

// One Abonat row.
struct Subscriber {
  qlonglong idab = 0;
  QString tipPF;  // "F", "J", or blank in old rows
  QString nume;
  QString rol;
  QString cnp;
  QString loc;
  QString strada;
  QString nr;
  int dataIn = 0;
  int dataOut = 0;
  int dataScut = 0;
  int nrPers = 0;
  QString nrCon;
  int dataCon = 0;
  QString obs;
  QString obs2;
};

bool ReadSubscriber(qlonglong idab, Subscriber* s);

// The remark as the register shows it: OBS, or OBS padded to 200 characters
// followed by OBS2 when OBS2 is not blank.
QString RemarkText(const Subscriber& s);

// The values of the subscriber dialog.
struct SubscriberForm {
  QString nume;
  bool juridica = false;  // TipPFC "JURIDICA"
  QString cnp;
  QString rol;
  QString loc;
  QString strada;
  QString nr;
  QString nrPers;  // as typed
  QDate dataIn;
  bool dataOutChecked = false;
  QDate dataOut;
  bool dataScutChecked = false;
  QDate dataScut;
  QString nrCon;
  QDate dataCon;  // invalid: not set (a stored 0 that the user left alone)
  QString obs;
};

struct Problem {
  QString message;
  QString control;  // the dialog control the balloon points at
  bool ok() const { return message.isEmpty(); }
};

// "&Memoreaza": cleans the texts in `form` (the dialog writes them back) and
// returns the first failing check, in the dialog's order.
Problem ValidateSubscriber(SubscriberForm& form);

// The row a checked form stores (texts cut to their columns, the remark
// split over OBS and OBS2, unchecked dates 0). IDAB and DATAIN are the caller's.
Subscriber RowFromForm(const SubscriberForm& form);
// The form that shows a stored row (modify mode).
SubscriberForm FormFromRow(const Subscriber& s);

// Adds a subscriber with its lines and their back debits; returns its IDAB.
qlonglong AddSubscriber(const SubscriberForm& form);

// Modifies subscriber `stored` from a checked form: leaving (its lines stopped,
// its untouched automatic debits from that day on deleted), returning, the
// change of the number of persons (re-rating or stopping the per-range line,
// new lines), the row itself and the log entries.
//
// The change of persons takes effect on `changeDay` (0: today, as the dialog
// does). A day before today dates it back: the per-range line it stops stops
// on that day and loses its untouched debits from then on, and the new lines
// start on that day with their back debits up to today.
void EditSubscriber(const Subscriber& stored, const SubscriberForm& form, int changeDay = 0);

// The questions of deleting; the second only for a subscriber with documents.
QString DeleteQuestion(const QString& nume);
inline const QString kDeleteReceiptsQuestion =
    QStringLiteral("!! ATENTIE !!\rSe vor sterge si chitantele!\rSunteti sigur ca doriti sa continuati?");
bool HasDocuments(qlonglong idab);
// Deletes the subscriber and every row of it in Abonat, AbOm, Debite,
// DebiteArh, Chitante, DetChit and Urmarire, with both log entries.
void DeleteSubscriber(qlonglong idab, const QString& nume);

}  // namespace reg
