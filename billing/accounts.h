#pragma once
// Tariff accounts (DefCont) and the subscription lines (AbOm) made from them:
// the checks of the account dialog, storing, distribution to the subscribers,
// stopping, deleting, and the synchronisation of one subscriber's lines.
#include <QString>
#include <QVector>

#include "hooks.h"
#include "lineterms.h"

namespace core {
class DataStore;
}

namespace billing {

// One DefCont row. Money in bani, the percentage in hundredths.
struct Account {
  qlonglong idcon = 0;
  QString denum;
  qint64 rataBani = 0;
  QString pretFix;   // "X" fixed price, empty per person
  QString pePers;    // "X" only for MINPERS..MAXPERS, "-" for all
  int ziuaImp = 0;
  int perLuni = 0;
  int minPers = 0;
  int maxPers = 0;
  qint64 penalHundredths = 0;
  QString penalPe;
  int penalDeLa = 0;
  QString penalDeLaP;
  QString maxSold;
  int dataStart = 0;
  int dataStop = 0;

  bool periodic() const { return perLuni > 0; }
  bool activePeriodic() const { return perLuni > 0 && dataStop == 0; }
  bool stoppedPeriodic() const { return perLuni > 0 && dataStop != 0; }
};

// The amount of a line of the account for a subscriber of `persons` persons:
// the account's RATA for a fixed price ("X" in PRETFIX), RATA x persons for a
// price per person. Lines are made and re-rated by this rule alone.
qint64 LineRate(const Account& account, int persons);

// A new line of the account for a subscriber, with the account's terms, and
// its row in AbOm (the line's IDSERV taken by the caller).
detail::LineTerms NewLine(const Account& account, qlonglong idab, qint64 rataBani, int dataStart, int dataStop);
void InsertLine(core::DataStore& store, const detail::LineTerms& l);

// Every account ordered by DENUM.
QVector<Account> ReadAccounts();
// The manual accounts (PERLUNI 0) a subscriber of `persons` persons may get:
// without a range, or with MINPERS <= persons <= MAXPERS; ordered by DENUM.
QVector<Account> ReadManualAccounts(int persons);
// The account with that IDCON, if any.
bool ReadAccount(qlonglong idcon, Account* account);

// The values of the account dialog.
struct AccountForm {
  QString denum;
  qint64 rataBani = 0;
  bool periodic = false;       // "Adaugata automat periodic la"
  int perLuni = 0;
  int ziuaImp = 1;
  bool pePers = false;         // "La abonati cu numar de persoane de minim"
  int minPers = 0;
  int maxPers = 0;
  bool pretFix = false;        // "Pret fix"
  qint64 penalHundredths = 0;  // "Valoare %"
  QString penalPe = QStringLiteral("luna");
  QString penalDeLaP = QStringLiteral("ziua");
  int penalDeLa = 0;
  bool maxSold = false;
  int dataStart = 0;           // day number of DataStartD
};

// The first problem of the dialog's values: a balloon at `control` (the
// control's name), or a message box (`title` set) for the overlap check.
struct AccountProblem {
  QString message;
  QString control;  // balloon
  QString title;    // message box ("Verificare Cont")
  bool ok() const { return message.isEmpty(); }
  bool balloon() const { return !control.isEmpty(); }
};

// Steps 1 to 7 of "&Memoreaza": cleans the name and cuts the percentage to its
// whole part in `form` (the dialog writes both back), then checks in order;
// after the amount, that it fits its column (for a price per person, times
// the largest household it can reach), and after the period the start date.
AccountProblem ValidateAccount(AccountForm& form);

// Stores a new account from a checked form: takes IDCON, inserts the row, logs
// "Adaugare Cont " + name and, for a periodic account, distributes it. All of
// it is one atomic change. Returns the new IDCON; `distributed` gets the number
// of subscribers that received a line (0 for a manual account).
qlonglong StoreAccount(const AccountForm& form, core::Progress& progress, int* distributed = nullptr);

// Gives a periodic account's line to every eligible subscriber, with the back
// debits of each line; progress "Adaugare Cont la Abonati...". Does nothing for
// a manual account. Returns the number of subscribers. One atomic change (or
// part of the caller's Transaction).
int DistributeAccount(const Account& account, core::Progress& progress);

// The closing message of a distribution.
QString DistributedMessage(const QString& denum, int subscribers);

// Stops an active periodic account from day `stopDay`: the account and all its
// lines get DATASTOP, its wholly unpaid debits dated on or after that day go,
// and "Oprire cont " + name is logged. Returns the refusal text (the stop day
// before the account's start) or empty when done.
QString StopAccount(const Account& account, int stopDay);

// Deletes an account: logs "Stergere Cont: " + name, removes the row and its
// lines, and leaves its debits as manual ones (IDSERV -1).
void DeleteAccount(const Account& account);

// Creates the lines of the accounts that apply to a subscriber of `persons`
// persons from day `day`, and re-rates its existing lines of those accounts.
// Returns the IDSERV of the last line created, or empty. One atomic change.
QString SyncSubscriberLines(qlonglong idab, int persons, int day);

}  // namespace billing
