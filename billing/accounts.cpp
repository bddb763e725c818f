/*
 * Keeps tariff accounts in DefCont and turns the periodic ones into subscription lines in AbOm and
 * back debits in Debite. A dialog's values pass through ValidateAccount, then StoreAccount inserts
 * the row and, like DistributeAccount, hands the lines out through DistributeInScope.
 * SyncSubscriberLines works the other way round, from one subscriber to the accounts that fit.
 * Both directions price with LineRate and write through NewLine and InsertLine. Storing,
 * distributing, stopping, deleting and synchronising each open a WriteScope naming the tables they
 * change, and must reach commit() for the change to stay.
 */
#include "accounts.h"

#include "activitylog.h"
#include <algorithm>

#include "clock.h"
#include "columns.h"
#include "datastore.h"
#include "common.h"
#include "environment.h"
#include "lineterms.h"
#include "sqlengine.h"

namespace billing {

using detail::LineTerms;
using detail::Text;
using detail::Whole;

namespace {

// The order is a contract: AccountFromRow reads these columns by position, 0 to 15.
// SyncSubscriberLines spells out the same list with a table prefix and adds IDSERV at 16, so a new
// column has to be added in all three places.
const char* const kAccountColumns =
    "IDCON, DENUM, RATA, PRETFIX, PEPERS, ZIUAIMP, PERLUNI, MINPERS, MAXPERS, PENAL, PENALPE, PENALDELA, "
    "PENALDELAP, MAXSOLD, DATASTART, DATASTOP";

Account AccountFromRow(const QVector<QVariant>& r) {
  Account a;
  a.idcon = Whole(r[0]);
  a.denum = Text(r[1]);
  a.rataBani = core::Bani(r[2]);
  a.pretFix = Text(r[3]);
  a.pePers = Text(r[4]);
  a.ziuaImp = static_cast<int>(Whole(r[5]));
  a.perLuni = static_cast<int>(Whole(r[6]));
  a.minPers = static_cast<int>(Whole(r[7]));
  a.maxPers = static_cast<int>(Whole(r[8]));
  a.penalHundredths = core::Bani(r[9]);
  a.penalPe = Text(r[10]);
  a.penalDeLa = static_cast<int>(Whole(r[11]));
  a.penalDeLaP = Text(r[12]);
  a.maxSold = Text(r[13]);
  a.dataStart = static_cast<int>(Whole(r[14]));
  a.dataStop = static_cast<int>(Whole(r[15]));
  return a;
}

QVector<Account> Accounts(const QString& sql, const QVariantList& params) {
  QVector<Account> list;
  core::Store().forEach(sql, params, [&](const QVector<QVariant>& row) {
    list.append(AccountFromRow(row));
    return true;
  });
  return list;
}

// Hides the progress display on every way out of a block, exceptions included. It keeps only a
// reference, so the Progress must outlive it.
class ProgressGuard {
 public:
  ProgressGuard(core::Progress& p, const QString& text) : p_(p) {
    p_.show();
    p_.setText(text);
  }
  ~ProgressGuard() { p_.hide(); }

 private:
  core::Progress& p_;
};

// A new line of `account` for a subscriber: the account's terms, the penalty
// terms only when the account has a penalty.
int DistributeInScope(core::DataStore& store, const Account& account, core::Progress& progress) {
  // Works in two passes: the query fills lines and days, which match by index, and only then are
  // numbers taken and rows written, so the counters are asked once for exact amounts. The caller
  // must hold an open WriteScope and commit it.
  QString sql = QStringLiteral("SELECT IDAB, NRPERS, DATAIN, DATAOUT, DATASCUT FROM Abonat "
                               "WHERE (COALESCE(DATAOUT, 0) = 0 OR DATAOUT > ?)");
  QVariantList params{account.dataStart};
  if (account.pePers == QLatin1String("X")) {
    sql += QStringLiteral(" AND NRPERS >= ? AND NRPERS <= ?");
    params << account.minPers << account.maxPers;
  }
  // Read once, so that all lines are debited up to the same day even if the run passes midnight.
  const int today = core::TodayNumber();
  QVector<LineTerms> lines;
  QVector<QVector<int>> days;
  qint64 debits = 0;
  store.forEach(sql, params, [&](const QVector<QVariant>& r) {
    const qlonglong idab = Whole(r[0]);
    const qint64 persons = Whole(r[1]);
    const int dataIn = static_cast<int>(Whole(r[2]));
    const qint64 rata = LineRate(account, static_cast<int>(persons));
    // The later of the two days: an account from day 9000 and a subscriber from day 9100 give a
    // line from 9100.
    const int start = account.dataStart < dataIn ? dataIn : account.dataStart;
    LineTerms l = NewLine(account, idab, rata, start, account.dataStop < 1001 ? 0 : account.dataStop);
    l.dataIn = dataIn;
    l.dataOut = static_cast<int>(Whole(r[3]));
    l.dataScut = static_cast<int>(Whole(r[4]));
    days.append(detail::BackDebitDays(l, today));
    debits += days.last().size();
    lines.append(l);
    return true;
  });

  // One step per full hundred lines, matching the test in the loop: 250 lines give a total of 2,
  // with steps after 100 and 200.
  progress.setTotal(lines.size() / 100);
  // The numbers of the whole distribution are taken at once under the
  // counters' locks.
  qint64 nextLine = detail::TakeIdBlock(QStringLiteral("IDSERV"), lines.size());
  qint64 nextDebit = detail::TakeIdBlock(QStringLiteral("IDDEB"), debits);
  for (int i = 0; i < lines.size(); ++i) {
    LineTerms& l = lines[i];
    l.idserv = nextLine++;
    // Has to come before InsertLine, which stores lunaAdd. A line without back debits keeps the
    // default.
    if (!days[i].isEmpty()) l.lunaAdd = detail::MonthKeyOfDay(days[i].last());
    InsertLine(store, l);
    for (int day : days[i]) detail::InsertDebit(store, l, nextDebit++, day);
    if ((i + 1) % 100 == 0) progress.step();
    core::LetEventsRun();
  }
  return lines.size();
}

}  // namespace

// Leaves idserv and lunaAdd to the caller, who must set idserv before InsertLine. With a zero
// penalty the three penalty terms keep their LineTerms defaults.
LineTerms NewLine(const Account& account, qlonglong idab, qint64 rataBani, int dataStart, int dataStop) {
  LineTerms l;
  l.idab = idab;
  l.idcon = account.idcon;
  l.denum = account.denum;
  l.rataBani = rataBani;
  l.ziuaImp = account.ziuaImp;
  l.perLuni = account.perLuni;
  l.penalHundredths = account.penalHundredths;
  l.maxSold = account.maxSold;
  if (account.penalHundredths != 0) {
    l.penalPe = account.penalPe;
    l.penalDeLa = account.penalDeLa;
    l.penalDeLaP = account.penalDeLaP;
  }
  l.dataStart = dataStart;
  l.dataStop = dataStop;
  return l;
}

void InsertLine(core::DataStore& store, const LineTerms& l) {
  store.exec(QStringLiteral("INSERT INTO AbOm (IDSERV, IDAB, IDCON, DENUM, RATA, ZIUAIMP, PERLUNI, PENAL, PENALPE, "
                            "PENALDELA, PENALDELAP, MAXSOLD, DATASTART, DATASTOP, LUNAADD) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {l.idserv, l.idab, l.idcon, l.denum, core::Lei(l.rataBani), l.ziuaImp, l.perLuni,
              core::Lei(l.penalHundredths), l.penalPe, l.penalDeLa, l.penalDeLaP, l.maxSold, l.dataStart, l.dataStop,
              l.lunaAdd});
}

// At 1250 bani, three persons pay 3750 for a price per person and 1250 for a fixed one.
qint64 LineRate(const Account& account, int persons) {
  return account.pretFix == QLatin1String("X") ? account.rataBani : account.rataBani * persons;
}

QVector<Account> ReadAccounts() {
  return Accounts(QStringLiteral("SELECT %1 FROM DefCont ORDER BY DENUM").arg(QLatin1String(kAccountColumns)), {});
}

// A range of 0 to 0, or NULLs, means no limit, which is how StoreAccount writes an account without
// a range. persons is passed twice because the range test has two placeholders.
QVector<Account> ReadManualAccounts(int persons) {
  return Accounts(QStringLiteral("SELECT %1 FROM DefCont WHERE COALESCE(PERLUNI, 0) = 0 AND "
                                 "((COALESCE(MINPERS, 0) = 0 AND COALESCE(MAXPERS, 0) = 0) OR "
                                 "(MINPERS <= ? AND ? <= MAXPERS)) ORDER BY DENUM")
                      .arg(QLatin1String(kAccountColumns)),
                  {persons, persons});
}

bool ReadAccount(qlonglong idcon, Account* account) {
  const QVector<Account> list =
      Accounts(QStringLiteral("SELECT %1 FROM DefCont WHERE IDCON = ?").arg(QLatin1String(kAccountColumns)), {idcon});
  if (list.isEmpty()) return false;
  if (account) *account = list.first();
  return true;
}

// Returns at the first problem, so the order decides which message shows. The name is changed in
// the form at once, the percentage only when the checks before it have passed.
AccountProblem ValidateAccount(AccountForm& f) {
  // Cleaned, then trimmed again: a name of quotes alone would leave a blank.
  f.denum = core::CleanText(f.denum).trimmed();
  if (f.denum.isEmpty()) return {QStringLiteral("Lipseste Denumirea Contului!"), QStringLiteral("Denum"), {}};
  if (f.rataBani == 0) return {QStringLiteral("Lipseste Suma!"), QStringLiteral("Rata"), {}};
  // The amount, and for a price per person the amount of the largest
  // household the account can reach, must fit a line's and a debit's column.
  if (!MoneyFits(f.rataBani)) return {kAmountOutOfRange, QStringLiteral("Rata"), {}};
  if (!f.pretFix) {
    // A limited account is tested at its upper bound, held within 0 and kMaxPersons; an open one
    // at kMaxPersons. With 1000 bani and at most 4 persons, 4000 bani must fit.
    const int most = f.pePers ? std::clamp(f.maxPers, 0, kMaxPersons) : kMaxPersons;
    if (!MoneyFits(f.rataBani * most))
      return {QStringLiteral("Suma x %1 persoane trebuie sa fie intre -999999.99 si 9999999.99 lei!").arg(most),
              QStringLiteral("Rata"), {}};
  }
  if (f.pePers && f.maxPers < f.minPers)
    return {QStringLiteral("Numar persoane incorect!"), QStringLiteral("MaxPers"), {}};
  if (f.periodic) {
    if (f.perLuni < 1) return {QStringLiteral("Lipseste Perioada!"), QStringLiteral("PerLuni"), {}};
    if (f.ziuaImp <= 0) return {QStringLiteral("Lipseste Ziua debitarii!"), QStringLiteral("ZiuaImp"), {}};
  }
  if (!DayFits(f.dataStart)) return {kDateOutOfRange, QStringLiteral("DataStartD"), {}};
  // Integer division drops the part below a whole percent: 250 becomes 200, and 99 becomes 0,
  // after which no starting point is asked for.
  f.penalHundredths = f.penalHundredths / 100 * 100;
  if (f.penalHundredths > 0 && f.penalDeLa < 1)
    return {QStringLiteral("Lipseste ") + f.penalDeLaP + QStringLiteral(" de la care incep Penalitatile!"),
            QStringLiteral("PenalDeLa"), {}};
  if (f.periodic) {
    // Two ranges meet when each starts no later than the other ends. For a form of 3 to 5, an
    // existing 5 to 8 clashes (5 <= 5 and 8 >= 3) while 6 to 8 does not.
    const QVariant other = core::Store().scalar(
        QStringLiteral("SELECT DENUM FROM DefCont WHERE PERLUNI > 0 AND DATASTART > 1000 AND "
                       "COALESCE(DATASTOP, 0) < 1000 AND ((COALESCE(MINPERS, 0) = 0 AND COALESCE(MAXPERS, 0) = 0) OR "
                       "(MINPERS <= ? AND MAXPERS >= ?)) ORDER BY IDCON LIMIT 1"),
        {f.maxPers, f.minPers});
    if (!other.isNull())
      return {QStringLiteral("\rContul tip abonament ") + Text(other) +
                  QStringLiteral(" existent se dubleaza cu acesta la unele persoane!"),
              {}, QStringLiteral("Verificare Cont")};
  }
  return {};
}

qlonglong StoreAccount(const AccountForm& f, core::Progress& progress, int* distributed) {
  core::DataStore& store = core::Store();
  Account a;
  a.denum = f.denum;
  a.rataBani = f.rataBani;
  a.pretFix = f.pretFix ? QStringLiteral("X") : QString();
  a.pePers = f.pePers ? QStringLiteral("X") : QStringLiteral("-");
  // Options switched off are stored as 0 whatever the form still holds, since the queries here
  // read 0 to 0 as no range and PERLUNI 0 as a manual account.
  a.minPers = f.pePers ? f.minPers : 0;
  a.maxPers = f.pePers ? f.maxPers : 0;
  a.perLuni = f.periodic ? f.perLuni : 0;
  a.ziuaImp = f.periodic ? f.ziuaImp : 0;
  const qint64 whole = f.penalHundredths / 100 * 100;
  if (whole != 0) {
    a.penalHundredths = whole;
    a.penalDeLa = f.penalDeLa;
    a.penalPe = f.penalPe;
    a.penalDeLaP = f.penalDeLaP;
    a.maxSold = f.maxSold ? QStringLiteral("X") : QStringLiteral("-");
  } else {
    a.penalPe = QStringLiteral("luna");
    a.penalDeLaP = QStringLiteral("ziua");
    a.maxSold = QStringLiteral("-");
  }
  a.dataStart = f.dataStart;
  a.dataStop = 0;

  // The account, its log entry and its lines are one change: a failure never
  // leaves an account distributed to some subscribers only.
  detail::WriteScope scope(store, {QStringLiteral("DefCont"), QStringLiteral("AbOm"), QStringLiteral("Debite"),
                                   QStringLiteral("Log")});
  a.idcon = core::TakeNextId(QStringLiteral("IDCON")).toLongLong();
  store.exec(QStringLiteral("INSERT INTO DefCont (IDCON, DENUM, RATA, PRETFIX, PEPERS, MINPERS, MAXPERS, PERLUNI, "
                            "ZIUAIMP, PENAL, PENALDELA, PENALPE, PENALDELAP, MAXSOLD, DATASTART, DATASTOP) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {a.idcon, a.denum, core::Lei(a.rataBani), a.pretFix, a.pePers, a.minPers, a.maxPers, a.perLuni,
              a.ziuaImp, core::Lei(a.penalHundredths), a.penalDeLa, a.penalPe, a.penalDeLaP, a.maxSold, a.dataStart,
              a.dataStop});
  core::LogAction(QStringLiteral("Adaugare Cont ") + a.denum);
  int count = 0;
  if (a.periodic()) {
    ProgressGuard guard(progress, QStringLiteral("Adaugare Cont la Abonati..."));
    count = DistributeInScope(store, a, progress);
  }
  scope.commit();
  // Written after the commit, so a failure leaves the caller's count as it was.
  if (distributed) *distributed = count;
  return a.idcon;
}

// AbOm is not searched for lines the account already has, so each call adds a full new set. The
// guard is declared before the scope and outlives it, hiding the progress once the change is
// closed.
int DistributeAccount(const Account& account, core::Progress& progress) {
  if (account.perLuni == 0) return 0;
  core::DataStore& store = core::Store();
  ProgressGuard guard(progress, QStringLiteral("Adaugare Cont la Abonati..."));
  detail::WriteScope scope(store, {QStringLiteral("AbOm"), QStringLiteral("Debite")});
  const int count = DistributeInScope(store, account, progress);
  scope.commit();
  return count;
}

QString DistributedMessage(const QString& denum, int subscribers) {
  return QStringLiteral("\rAbonamentul ") + denum + QStringLiteral(" a fost distribuit la ") +
         QString::number(subscribers) + QStringLiteral(" abonati!");
}

// Both refusals come before the WriteScope, so a refused stop writes nothing; stopping on the
// start day itself is accepted.
QString StopAccount(const Account& account, int stopDay) {
  if (stopDay < account.dataStart)
    return QStringLiteral("\rData de dezactivare aleasa este anterioara activarii contului!");
  if (!DayFits(stopDay)) return QStringLiteral("\rData de dezactivare aleasa este incorecta!");
  core::DataStore& store = core::Store();
  detail::WriteScope scope(store, {QStringLiteral("DefCont"), QStringLiteral("AbOm"), QStringLiteral("Debite"),
                                   QStringLiteral("Log")});
  store.exec(QStringLiteral("UPDATE DefCont SET DATASTOP = ? WHERE IDCON = ?"), {stopDay, account.idcon});
  store.exec(QStringLiteral("UPDATE AbOm SET DATASTOP = ? WHERE IDCON = ?"), {stopDay, account.idcon});
  // SOLD equal to RATA marks a debit nothing was paid on. With RATA 20, one with SOLD 20 goes and
  // one with SOLD 5 stays.
  store.exec(QStringLiteral("DELETE FROM Debite WHERE IDCON = ? AND DATADEB >= ? AND SOLD = RATA"),
             {account.idcon, stopDay});
  core::LogAction(QStringLiteral("Oprire cont ") + account.denum);
  scope.commit();
  return {};
}

void DeleteAccount(const Account& account) {
  core::DataStore& store = core::Store();
  detail::WriteScope scope(store, {QStringLiteral("DefCont"), QStringLiteral("AbOm"), QStringLiteral("Debite"),
                                   QStringLiteral("Log")});
  core::LogAction(QStringLiteral("Stergere Cont: ") + account.denum);
  store.exec(QStringLiteral("DELETE FROM DefCont WHERE IDCON = ?"), {account.idcon});
  store.exec(QStringLiteral("DELETE FROM AbOm WHERE IDCON = ?"), {account.idcon});
  // The debits outlive the account; -1 replaces the number of a line that was just deleted.
  store.exec(QStringLiteral("UPDATE Debite SET IDSERV = -1 WHERE IDCON = ?"), {account.idcon});
  scope.commit();
}

QString SyncSubscriberLines(qlonglong idab, int persons, int day) {
  core::DataStore& store = core::Store();
  detail::WriteScope scope(store, {QStringLiteral("AbOm")});

  // The work table of the subscriber's lines, removed on every way out.
  struct WorkTable {
    core::DataStore& store;
    // Drops a leftover first, because a temporary table lasts as long as its connection and CREATE
    // would fail on an existing one.
    explicit WorkTable(core::DataStore& s) : store(s) {
      store.exec(QStringLiteral("DROP TABLE IF EXISTS temp.AddAbon"));
      store.exec(QStringLiteral("CREATE TEMP TABLE AddAbon (IDCON INTEGER, IDSERV INTEGER)"));
    }
    ~WorkTable() {
      // An exception leaving a destructor would end the program, so errors stop here.
      try {
        store.exec(QStringLiteral("DROP TABLE IF EXISTS temp.AddAbon"));
      } catch (...) {
        // A rolled-back change takes the work table with it.
      }
    }
  } work(store);
  store.exec(QStringLiteral("INSERT INTO temp.AddAbon (IDCON, IDSERV) SELECT IDCON, IDSERV FROM AbOm WHERE IDAB = ?"),
             {idab});

  struct Kept {
    Account account;
    qlonglong idserv;
  };
  QVector<Kept> kept;
  // The test on d.PERLUNI drops rows without an account, so two cases remain: an account with one
  // of the subscriber's lines, or one with a NULL IDSERV, for which a line is made. Accounts whose
  // range does not fit are not returned, and their lines keep the old rate. Rows are collected
  // first, so AbOm is not written while the query runs.
  store.forEach(
      QStringLiteral("SELECT d.IDCON, d.DENUM, d.RATA, d.PRETFIX, d.PEPERS, d.ZIUAIMP, d.PERLUNI, d.MINPERS, "
                     "d.MAXPERS, d.PENAL, d.PENALPE, d.PENALDELA, d.PENALDELAP, d.MAXSOLD, d.DATASTART, d.DATASTOP, "
                     "t.IDSERV FROM DefCont d FULL OUTER JOIN temp.AddAbon t ON t.IDCON = d.IDCON "
                     "WHERE d.PERLUNI > 0 AND (COALESCE(d.DATASTOP, 0) = 0 OR d.DATASTOP > ?) AND "
                     "((COALESCE(d.MINPERS, 0) = 0 AND COALESCE(d.MAXPERS, 0) = 0) OR "
                     "(d.PEPERS = 'X' AND d.MINPERS <= ? AND ? <= d.MAXPERS)) ORDER BY d.DENUM, t.IDSERV"),
      {day, persons, persons}, [&](const QVector<QVariant>& r) {
        kept.append({AccountFromRow(r), Whole(r[16])});
        return true;
      });

  QString last;
  for (const Kept& k : kept) {
    const Account& a = k.account;
    // An existing line is re-rated by the same rule that made it: the
    // pricing choice decides, never the distribution flag.
    const qint64 rata = LineRate(a, persons);
    if (k.idserv > 0) {
      store.exec(QStringLiteral("UPDATE AbOm SET RATA = ? WHERE IDSERV = ?"), {core::Lei(rata), k.idserv});
    } else {
      // Starts on the later of day and the account's own start. Unlike a distribution, this makes
      // no back debits.
      LineTerms l = NewLine(a, idab, rata, day > a.dataStart ? day : a.dataStart, a.dataStop);
      l.idserv = core::TakeNextId(QStringLiteral("IDSERV")).toLongLong();
      InsertLine(store, l);
      // Set for new lines alone, so the result stays empty when lines were only re-rated; among
      // several new ones the last by DENUM wins.
      last = QString::number(l.idserv);
    }
  }
  scope.commit();
  return last;
}

}  // namespace billing
