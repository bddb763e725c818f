/*
 * Checks the typed values of a subscriber, turns them into an Abonat row and back, and writes the
 * changes of the register. A form goes through ValidateSubscriber first, which cleans its texts in
 * place; RowFromForm then cuts them to their columns, and AddSubscriber or EditSubscriber stores
 * the result. Days are kept as whole day numbers, with 0 for a date that is not set. Adding and
 * editing also bring the subscription lines in AbOm and the charges in Debite in step with the
 * number of persons, so these steps share one transaction with the row.
 */
#include "subscribers.h"

#include <QVector>

#include "accounts.h"
#include "activitylog.h"
#include "clock.h"
#include "columns.h"
#include "common.h"
#include "datastore.h"
#include "debits.h"
#include "environment.h"
#include "sqlengine.h"

namespace reg {

namespace {

using core::Text;
using core::Whole;
// A quote at either end becomes a blank there: trimmed once more.
QString Clean(const QString& typed) { return core::CleanText(typed).trimmed(); }
// An invalid date gives 0, the value the day columns use for "not set".
int Day(const QDate& d) { return d.isValid() ? core::DayNumber(d) : 0; }

// The whole part of a typed number of persons; 0 for anything that is not one.
int WholePersons(const QString& typed) {
  bool ok = false;
  // A decimal comma is read as a point, so "2,7" parses as 2.7 and yields 2 persons.
  const double value = typed.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  if (!ok || value < 0) return 0;
  // The limit is applied before the conversion, because a double too large for an int has no
  // defined result: "1500" gives 999.
  return value > 999 ? 999 : static_cast<int>(value);
}

// Serves both as the table list of the delete transaction and as the list of tables to empty. Log
// is here for the transaction, since the log entries are written inside it; DeleteSubscriber skips
// it when deleting.
const QStringList kAllTables = {QStringLiteral("Abonat"),   QStringLiteral("AbOm"),     QStringLiteral("Debite"),
                                QStringLiteral("DebiteArh"), QStringLiteral("Chitante"), QStringLiteral("DetChit"),
                                QStringLiteral("Urmarire"), QStringLiteral("Log")};

}  // namespace

// Returns false and leaves `s` untouched when no row has this IDAB. The values are taken by
// position, so the select list and the indexes below must change together.
bool ReadSubscriber(qlonglong idab, Subscriber* s) {
  const core::SqlRows r = core::Store().query(
      QStringLiteral("SELECT IDAB, TIPPF, NUME, ROL, CNP, LOC, STRADA, NR, DATAIN, DATAOUT, DATASCUT, NRPERS, NRCON, "
                     "DATACON, OBS, OBS2 FROM Abonat WHERE IDAB = ?"),
      {idab});
  if (r.empty()) return false;
  const auto& v = r.rows.first();
  s->idab = Whole(v[0]);
  s->tipPF = Text(v[1]);
  s->nume = Text(v[2]);
  s->rol = Text(v[3]);
  s->cnp = Text(v[4]);
  s->loc = Text(v[5]);
  s->strada = Text(v[6]);
  s->nr = Text(v[7]);
  s->dataIn = static_cast<int>(Whole(v[8]));
  s->dataOut = static_cast<int>(Whole(v[9]));
  s->dataScut = static_cast<int>(Whole(v[10]));
  s->nrPers = static_cast<int>(Whole(v[11]));
  s->nrCon = Text(v[12]);
  s->dataCon = static_cast<int>(Whole(v[13]));
  // The two remark halves are taken as stored, with null as an empty string; RemarkText does the
  // trimming when it joins them.
  s->obs = v[14].isNull() ? QString() : v[14].toString();
  s->obs2 = v[15].isNull() ? QString() : v[15].toString();
  return true;
}

// Padding OBS to 200 puts OBS2 back at the position where RowFromForm split the remark. If OBS
// comes back with 199 characters because its last one was a blank, the padding restores that blank
// and the words stay apart.
QString RemarkText(const Subscriber& s) {
  if (s.obs2.trimmed().isEmpty()) return s.obs.trimmed();
  return s.obs.leftJustified(200, QLatin1Char(' '), true) + s.obs2.trimmed();
}

// Works through the fields in order and stops at the first failure, so fields after the failing
// one are still as typed. TAddAbon::MemoButClick relies on this order when it chooses which texts
// to write back.
Problem ValidateSubscriber(SubscriberForm& f) {
  f.rol = Clean(f.rol).toUpper();
  f.nume = Clean(f.nume).toUpper();
  f.nrCon = Clean(f.nrCon).toUpper();
  f.cnp = Clean(f.cnp).toUpper();
  if (f.nume.size() <= 1) return {QStringLiteral("Nu ati scris numele si prenumele!"), QStringLiteral("Nume")};
  // An empty code is accepted. A filled one is checked by the person type: as a CNP for a natural
  // person, as a fiscal code for a legal one.
  if (!f.cnp.isEmpty()) {
    if (!f.juridica && !core::IsValidCnp(f.cnp)) return {QStringLiteral("CNP incorect!"), QStringLiteral("CNPCUI")};
    if (f.juridica && !core::IsValidFiscalCode(f.cnp))
      return {QStringLiteral("Cod fiscal incorect!"), QStringLiteral("CNPCUI")};
  }
  f.loc = Clean(f.loc).toUpper();
  if (f.loc.size() <= 1) return {QStringLiteral("Nu ati scris Localitatea!"), QStringLiteral("Loc")};
  f.strada = Clean(f.strada).toUpper();
  f.nr = Clean(f.nr).toUpper();
  // The typed number is replaced by what will be stored: "2,7" becomes "2", and a text that is not
  // a number becomes "0".
  f.nrPers = QString::number(WholePersons(f.nrPers));
  // Every date must fit its day-number column, or saving would fail half-way.
  const struct {
    // False for a date whose box is not checked or that is not set: such a date is not stored from
    // the form, so its range does not matter.
    bool used;
    const QDate& date;
    const char* control;
  } dates[] = {{true, f.dataIn, "DataInD"},
               {f.dataOutChecked, f.dataOut, "DataOut"},
               {f.dataScutChecked, f.dataScut, "DataScut"},
               {f.dataCon.isValid(), f.dataCon, "DataConE"}};
  for (const auto& d : dates)
    if (d.used && !billing::DateFits(d.date)) return {billing::kDateOutOfRange, QString::fromLatin1(d.control)};
  // The comparison is strict: leaving on the very day of entry is refused, the day after is
  // accepted. The exemption date below follows the same rule.
  if (f.dataOutChecked && !(Day(f.dataOut) > Day(f.dataIn)))
    return {QStringLiteral("Data Prescrierii incorecta!"), QStringLiteral("DataOut")};
  if (f.dataScutChecked && !(Day(f.dataScut) > Day(f.dataIn)))
    return {QStringLiteral("Data Scutirii incorecta!"), QStringLiteral("DataScut")};
  return {};
}

// Expects texts already cleaned by ValidateSubscriber and only cuts them. `idab` stays 0:
// AddSubscriber takes a new number and EditSubscriber uses the one of the stored row.
Subscriber RowFromForm(const SubscriberForm& f) {
  Subscriber s;
  s.tipPF = f.juridica ? QStringLiteral("J") : QStringLiteral("F");
  // Texts longer than their column are cut at its width.
  s.nume = f.nume.left(68);
  // These widths match the maximum lengths of the fields in TAddAbon, so a text typed there is not
  // shortened here.
  s.rol = f.rol.left(9);
  s.cnp = f.cnp.left(13);
  s.loc = f.loc.left(32);
  s.strada = f.strada.left(32);
  s.nr = f.nr.left(32);
  s.dataIn = Day(f.dataIn);
  s.dataOut = f.dataOutChecked ? Day(f.dataOut) : 0;
  s.dataScut = f.dataScutChecked ? Day(f.dataScut) : 0;
  s.nrPers = WholePersons(f.nrPers);
  s.nrCon = f.nrCon.left(16);
  // An unset contract date becomes 0 here; EditSubscriber then puts the stored day back in its
  // place.
  s.dataCon = Day(f.dataCon);
  // A table field holds one line: line breaks of the remark become blanks.
  QString remark = f.obs;
  remark.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Cut to 400 before the split, so neither half exceeds its 200 characters. A remark of 450 is
  // stored as 200 and 200; one of 150 leaves OBS2 empty.
  remark = Clean(remark).left(400);
  s.obs = remark.left(200);
  s.obs2 = remark.mid(200);
  return s;
}

// Day numbers that count as not set are shown as today with their box unchecked, so the date
// fields have a valid value to start from when the user checks the box.
SubscriberForm FormFromRow(const Subscriber& s) {
  SubscriberForm f;
  const QDate today = core::Today();
  f.nume = s.nume;
  // Anything but an exact "F" is shown as a legal person, so an old row with a blank type opens as
  // JURIDICA and is stored as "J" when saved.
  f.juridica = s.tipPF != QLatin1String("F");
  f.cnp = s.cnp;
  f.rol = s.rol;
  f.loc = s.loc;
  f.strada = s.strada;
  f.nr = s.nr;
  f.nrPers = QString::number(s.nrPers);
  f.dataIn = s.dataIn > 0 ? core::DateOfDayNumber(s.dataIn) : today;
  f.dataScutChecked = s.dataScut > 0;
  f.dataScut = f.dataScutChecked ? core::DateOfDayNumber(s.dataScut) : today;
  // Values up to 100 count as no leaving date; EditSubscriber uses the same limit when it reopens
  // lines.
  f.dataOutChecked = s.dataOut > 100;
  f.dataOut = f.dataOutChecked ? core::DateOfDayNumber(s.dataOut) : today;
  f.nrCon = s.nrCon;
  // A contract date that was never set stays unset (an invalid date): the
  // dialog shows today in its place, and saving keeps what is stored.
  f.dataCon = s.dataCon > 1000 ? core::DateOfDayNumber(s.dataCon) : QDate();
  f.obs = RemarkText(s);
  return f;
}

// The row goes in first, then its lines, then the debits of those lines, since each step needs the
// ids made by the one before. DATAOUT and DATASCUT are written as 0 whatever the form holds: a new
// subscriber has neither left nor is exempt.
qlonglong AddSubscriber(const SubscriberForm& form) {
  core::DataStore& store = core::Store();
  const Subscriber s = RowFromForm(form);
  core::DataStore::Transaction tx(
      store, {QStringLiteral("Abonat"), QStringLiteral("AbOm"), QStringLiteral("Debite"), QStringLiteral("Log")});
  const qlonglong idab = core::TakeNextId(QStringLiteral("IDAB")).toLongLong();
  store.exec(QStringLiteral("INSERT INTO Abonat (IDAB, TIPPF, NUME, ROL, CNP, LOC, STRADA, NR, DATAIN, DATAOUT, "
                            "DATASCUT, NRPERS, NRCON, DATACON, OBS, OBS2) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?)"),
             {idab, s.tipPF, s.nume, s.rol, s.cnp, s.loc, s.strada, s.nr, s.dataIn, s.nrPers, s.nrCon, s.dataCon,
              s.obs, s.obs2});
  core::LogAction(QStringLiteral("Adaugare Abonat: ") + s.nume);
  billing::SyncSubscriberLines(idab, s.nrPers, s.dataIn);
  // The line ids are collected first and charged after the query has ended, so AddLineDebits does
  // not change tables while their rows are still being walked.
  QStringList lines;
  store.forEach(QStringLiteral("SELECT IDSERV FROM AbOm WHERE IDAB = ? ORDER BY DATASTOP, DENUM"), {idab},
                [&](const QVector<QVariant>& r) {
                  lines.append(QString::number(Whole(r[0])));
                  return true;
                });
  for (const QString& idserv : lines) billing::AddLineDebits(idserv);
  tx.commit();
  return idab;
}

void EditSubscriber(const Subscriber& stored, const SubscriberForm& form, int changeDay) {
  core::DataStore& store = core::Store();
  Subscriber s = RowFromForm(form);
  // Nothing typed for the contract date: what is stored stays, never today.
  if (!form.dataCon.isValid()) s.dataCon = stored.dataCon;
  // The form carries no id, so the row to change is named by `stored`, as are the old values the
  // steps below compare with.
  const qlonglong idab = stored.idab;
  const int today = core::TodayNumber();
  // Zero or a negative value means today. Only a day before today counts as dated back.
  const int day = changeDay > 0 ? changeDay : today;
  const bool backDated = day < today;
  core::DataStore::Transaction tx(
      store, {QStringLiteral("Abonat"), QStringLiteral("AbOm"), QStringLiteral("Debite"), QStringLiteral("Log")});

  // Leaving stops the lines that are still open and bill periodically; a line with PERLUNI 0 is
  // left alone. This runs before the change of persons, so the search for an open line below no
  // longer finds the lines stopped here.
  if (form.dataOutChecked) {
    const int leaving = s.dataOut;
    store.exec(QStringLiteral("UPDATE AbOm SET DATASTOP = ? WHERE IDAB = ? AND PERLUNI > 0 AND "
                              "COALESCE(DATASTOP, 0) = 0"),
               {leaving, idab});
    // RATA = SOLD means nothing was paid on the debit yet. With leaving day 45000, an unpaid debit
    // of day 45010 goes, a partly paid one of that day stays, and so does any debit of day 44990.
    store.exec(QStringLiteral("DELETE FROM Debite WHERE IDAB = ? AND IDSERV > 0 AND DATADEB >= ? AND RATA = SOLD"),
               {idab, leaving});
  } else {
    // Reopens just the lines that were stopped on the stored leaving day; a line stopped on
    // another day stays stopped. The limit of 100 keeps the statement from matching anything when
    // the subscriber had not left.
    store.exec(QStringLiteral("UPDATE AbOm SET DATASTOP = 0 WHERE IDAB = ? AND PERLUNI > 0 AND DATASTOP > 100 AND "
                              "DATASTOP = ?"),
               {idab, stored.dataOut});
  }

  if (s.nrPers != stored.nrPers) {
    core::LogAction(QStringLiteral("Modifiare numar persoane abonat ") + stored.nume + QStringLiteral(": de la ") +
                    QString::number(stored.nrPers) + QStringLiteral(" la ") + QString::number(s.nrPers));
    // Takes one open line, the first by name. It is touched below only when its account is billed
    // per range of persons (pePers "X").
    const core::SqlRows first = store.query(
        QStringLiteral("SELECT IDSERV, IDCON FROM AbOm WHERE IDAB = ? AND COALESCE(DATASTOP, 0) = 0 "
                       "ORDER BY DATASTOP, DENUM LIMIT 1"),
        {idab});
    billing::Account account;
    if (!first.empty() && billing::ReadAccount(Whole(first.value(0, 1)), &account) &&
        account.pePers == QLatin1String("X")) {
      const qlonglong idserv = Whole(first.value(0, 0));
      // With a range of 1 to 3 persons, a change from 3 to 2 keeps the line and gives it a new
      // rate, while a change from 3 to 4 stops it and leaves the new range to SyncSubscriberLines.
      if (s.nrPers < account.minPers || s.nrPers > account.maxPers) {
        store.exec(QStringLiteral("UPDATE AbOm SET DATASTOP = ? WHERE IDSERV = ?"), {day, idserv});
        // Dated back, the line bills no more from that day: as a stop does.
        if (backDated)
          store.exec(QStringLiteral("DELETE FROM Debite WHERE IDSERV = ? AND DATADEB >= ? AND RATA = SOLD"),
                     {idserv, day});
        // Drops stopped lines for which no month was ever charged. The statement names no
        // subscriber, so lines of others can go too, and the caller has to reload all lines and
        // not just those of this one.
        store.exec(QStringLiteral("DELETE FROM AbOm WHERE DATASTOP > 0 AND COALESCE(LUNAADD, 0) = 0"));
      } else {
        store.exec(QStringLiteral("UPDATE AbOm SET RATA = ? WHERE IDSERV = ?"),
                   {core::Lei(billing::LineRate(account, s.nrPers)), idserv});
      }
    }
    // Has to come after the stop above, so that the lines are matched against what is still open.
    // An empty result means no line was created.
    const QString created = billing::SyncSubscriberLines(idab, s.nrPers, day);
    if (!created.isEmpty() && !backDated) {
      // A line that starts today gets the current month as its last charged one, so this month is
      // not billed on it again.
      store.exec(QStringLiteral("UPDATE AbOm SET LUNAADD = ? WHERE IDSERV = ?"),
                 {core::MonthKeyOf(core::Today()), created.toLongLong()});
    } else if (!created.isEmpty()) {
      // Lines that start on a past day owe their months since, as a new
      // subscriber's lines do.
      QStringList fresh;
      store.forEach(QStringLiteral("SELECT IDSERV FROM AbOm WHERE IDAB = ? AND COALESCE(LUNAADD, 0) = 0 AND "
                                   "DATASTART >= ? ORDER BY DATASTOP, DENUM"),
                    {idab, day}, [&](const QVector<QVariant>& r) {
                      fresh.append(QString::number(Whole(r[0])));
                      return true;
                    });
      // The ids come from the finished query, as in AddSubscriber. Lines that already have a
      // charged month were left out, so they are not billed twice.
      for (const QString& idserv : fresh) billing::AddLineDebits(idserv);
    }
  }

  // DATAIN is not among the columns: the day of entry stays as it was when the subscriber was
  // added.
  store.exec(QStringLiteral("UPDATE Abonat SET NUME = ?, TIPPF = ?, CNP = ?, ROL = ?, LOC = ?, STRADA = ?, NR = ?, "
                            "DATASCUT = ?, DATAOUT = ?, NRPERS = ?, NRCON = ?, DATACON = ?, OBS = ?, OBS2 = ? "
                            "WHERE IDAB = ?"),
             {s.nume, s.tipPF, s.cnp, s.rol, s.loc, s.strada, s.nr, s.dataScut, s.dataOut, s.nrPers, s.nrCon,
              s.dataCon, s.obs, s.obs2, idab});
  core::LogAction(QStringLiteral("Modificare Abonat: ") + s.nume);
  tx.commit();
}

QString DeleteQuestion(const QString& nume) {
  return QStringLiteral("\rDoriti sa stergeti pe ") + nume + QStringLiteral("?");
}

// One row is enough to answer, so the query stops at the first; a null result means there is none.
bool HasDocuments(qlonglong idab) {
  return !core::Store().scalar(QStringLiteral("SELECT IDCHIT FROM Chitante WHERE IDAB = ? LIMIT 1"), {idab}).isNull();
}

// The log entries belong to the same transaction as the deletes, so neither can be kept without
// the other.
void DeleteSubscriber(qlonglong idab, const QString& nume) {
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, kAllTables);
  core::LogAction(QStringLiteral("Stergere Abonat: ") + nume);
  core::LogAction(QStringLiteral("Stergere Chitante Abonat: ") + nume);
  for (const QString& table : kAllTables) {
    // The log keeps its history, including the two entries just written.
    if (table == QLatin1String("Log")) continue;
    // The names are the constants above, never a typed text.
    store.exec(QStringLiteral("DELETE FROM %1 WHERE IDAB = ?").arg(table), {idab});
  }
  tx.commit();
}

}  // namespace reg
