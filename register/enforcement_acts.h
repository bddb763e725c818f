#pragma once
// Enforcement acts: the payment notice and the summons with the enforcement
// title recorded against a subscriber who does not pay. An act keeps a frozen
// copy of the subscriber's identity and of the amounts owed on the day it was
// made, so that what it prints stays as it was issued. Plain operations over
// the data store; every change is one DataStore::Transaction with its log entry.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

namespace reg {

// The two kinds (TIPACT); the longer fills the 24 characters of the column.
extern const QString kInstiintare;  // "Instiintare de plata"
extern const QString kSomatie;      // "Somatie/Titlu executoriu"
const QStringList& ActKinds();      // in the order of the dialog's list

extern const QString kNoDebts;      // "\rAcest Abonat NU are datorii!"

// One Urmarire row.
struct Act {
  qlonglong idurm = 0;
  qlonglong idab = 0;
  QString tipAct;
  QString unr;
  QDate udata;
  QString nume;
  QString loc;
  QString strada;
  QString nr;
  QString rol;
  QString cnp;
  QString nrCon;
  int dataCon = 0;  // day number, 0 when not set
  qint64 debitBani = 0;
  qint64 penalBani = 0;
  qint64 totalBani = 0;
};

// The subscriber's acts ordered by UDATA, then UNR.
QVector<Act> ListActs(qlonglong idab);
bool ReadAct(qlonglong idurm, Act* act);

// The number the dialog proposes for a kind: its counter in section INDEX
// under the kind's text, a missing or 0 value counting as 1.
QString ProposedActNumber(const QString& kind);

// What the dialog gives: kind, number (as typed) and date.
struct ActForm {
  QString kind;
  QString number;
  QDate date;
};

// The three amounts as the register shows them ("125.5", "40"); a text that
// is not an amount counts as 0.
struct ActAmounts {
  QString debit;
  QString penal;
  QString total;
};
qint64 AmountBani(const QString& text);

// The dialog's only check: the number must be storable in the table's code
// page (what it cannot hold would be stored as "?"). Empty when it is.
QString NumberProblem(const QString& number);
extern const QString kNumberNotStorable;

// Adds an act for subscriber `idab` (its identity read from Abonat now). The
// number is cleaned; when it is still the `proposed` one and another
// workstation has taken that number meanwhile, the counter's current number is
// used instead. The kind's counter is advanced under the settings file's lock:
// the number plus 1 when it is a whole number other than 0, else 0. Returns the
// new IDURM; `form.number` becomes the number stored. Throws
// receipts::RefusedError with kNoDebts when the total is not above 0 or with
// kNumberNotStorable (control "UNr"), and
// core::SqlError for the engine.
qlonglong AddAct(qlonglong idab, ActForm& form, const ActAmounts& amounts, const QString& proposed);
// Changes kind, number and date of an act; the copy and the amounts stay.
void ModifyAct(qlonglong idurm, ActForm& form);
// Deletes an act with its log entry.
void DeleteAct(qlonglong idurm);

// The template of a kind in the data directory (Instiintare.rtf for the
// notice, SomTit.rtf for any other kind), found without regard to case.
QString ActTemplatePath(const QString& kind);
// The amounts as the document prints them: shortest plain form ("125.5", "40").
QString PrintedAmount(qint64 bani);
// Merges the act into `dest` (empty: the next free "Executare<n>.rtf" of the
// temporary folder) and returns the path written. Throws std::runtime_error
// (Romanian text) when the template is missing or unusable or a file cannot be written.
QString PrintAct(qlonglong idurm, const QString& dest = {});

}  // namespace reg
