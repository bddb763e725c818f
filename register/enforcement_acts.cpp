/*
 * Keeps the acts of the Urmarire table: it lists, adds, modifies, deletes and prints them. Each
 * changing function opens a transaction on Urmarire and Log, touches the row, writes the log entry
 * and commits last, so an early return or a throw leaves without the commit. Numbering rests on a
 * counter per kind in the data settings file, which is read for the proposal and settled again
 * inside AddAct. Printing works from the stored row, with only the county, unit and locality taken
 * from the current settings.
 */
#include "enforcement_acts.h"

#include <filesystem>
#include <stdexcept>

#include "activitylog.h"
#include "clock.h"
#include "common.h"
#include "cp1250.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "formhelpers.h"
#include "penalty.h"
#include "receipts.h"
#include "rtf_replace.h"
#include "settings.h"
#include "stoppoint.h"
#include "sqlengine.h"
#include "subscribers.h"

namespace reg {

namespace fs = std::filesystem;

const QString kInstiintare = QStringLiteral("Instiintare de plata");
const QString kSomatie = QStringLiteral("Somatie/Titlu executoriu");
const QString kNoDebts = QStringLiteral("\rAcest Abonat NU are datorii!");
const QString kNumberNotStorable = QStringLiteral("Numarul contine caractere care nu pot fi memorate!");

namespace {

using core::Text;
using core::Whole;

const QString kIndex = QStringLiteral("INDEX");
const QString kConst = QStringLiteral("CONST");
// ActOfRow reads these columns by position, so a column added, removed or moved here must be
// changed there as well. The trailing space lets callers append their WHERE clause directly.
const QString kSelect = QStringLiteral(
    "SELECT IDURM, IDAB, TIPACT, UNR, UDATA, NUME, LOC, STRADA, NR, ROL, CNP, NRCON, DATACON, DEBIT, PENAL, TOTAL "
    "FROM Urmarire ");

Act ActOfRow(const QVector<QVariant>& v) {
  Act a;
  a.idurm = Whole(v[0]);
  a.idab = Whole(v[1]);
  a.tipAct = Text(v[2]);
  a.unr = Text(v[3]);
  // Dates travel as yyyy-MM-dd text in both directions. Text that does not parse gives an invalid
  // QDate, which DateText later turns into an empty string.
  a.udata = QDate::fromString(Text(v[4]), QStringLiteral("yyyy-MM-dd"));
  a.nume = Text(v[5]);
  a.loc = Text(v[6]);
  a.strada = Text(v[7]);
  a.nr = Text(v[8]);
  a.rol = Text(v[9]);
  a.cnp = Text(v[10]);
  a.nrCon = Text(v[11]);
  a.dataCon = static_cast<int>(Whole(v[12]));
  a.debitBani = core::Bani(v[13]);
  a.penalBani = core::Bani(v[14]);
  a.totalBani = core::Bani(v[15]);
  return a;
}

QString DateText(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }

// The number typed, cleaned as every typed text is, in capitals as the field
// forces them, cut to the column's 16 characters.
QString CleanNumber(const QString& typed) { return core::CleanText(typed).toUpper().left(16); }

// The dialog's "0.00" form of a stored amount.
QString TwoDecimals(qint64 bani) { return receipts::LeiEditText(bani); }

}  // namespace

const QStringList& ActKinds() {
  // The order matters beyond the display: PrepareModify in the window falls back to index 1 for a
  // kind it cannot find.
  static const QStringList kinds = {kInstiintare, kSomatie};
  return kinds;
}

QVector<Act> ListActs(qlonglong idab) {
  QVector<Act> acts;
  // UNR holds text, so acts of the same date are ordered as text and "10" comes before "9".
  core::Store().forEach(kSelect + QStringLiteral("WHERE IDAB = ? ORDER BY UDATA, UNR"), {idab},
                        [&](const QVector<QVariant>& v) {
                          acts.append(ActOfRow(v));
                          return true;
                        });
  return acts;
}

bool ReadAct(qlonglong idurm, Act* act) {
  const core::SqlRows r = core::Store().query(kSelect + QStringLiteral("WHERE IDURM = ?"), {idurm});
  // On a missing row the caller's Act is left untouched, so the result must be checked before it
  // is used.
  if (r.empty()) return false;
  *act = ActOfRow(r.rows.first());
  return true;
}

QString ProposedActNumber(const QString& kind) { return core::PeekNextId(kind); }

// Turns lei text into bani, so "125.5" gives 12550. Unreadable text gives 0, which makes AddAct
// refuse an unreadable total in the same way as a zero one.
qint64 AmountBani(const QString& text) {
  qint64 bani = 0;
  return receipts::ParseLei(text.trimmed(), &bani) ? bani : 0;
}

QString NumberProblem(const QString& number) { return core::fitsCp1250(number) ? QString() : kNumberNotStorable; }

qlonglong AddAct(qlonglong idab, ActForm& form, const ActAmounts& amounts, const QString& proposed) {
  if (AmountBani(amounts.total) <= 0) throw receipts::RefusedError(kNoDebts);
  form.number = CleanNumber(form.number);
  // Tested after cleaning, since the cleaned form is the one stored. The control name "UNr"
  // matches the object name of the number field in the dialog.
  if (!NumberProblem(form.number).isEmpty()) throw receipts::RefusedError(kNumberNotStorable, QStringLiteral("UNr"));
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, {QStringLiteral("Urmarire"), QStringLiteral("Log")});
  Subscriber s;
  // Read inside the transaction, so the identity copied into the act is the one on record at the
  // moment of adding, not the one shown when the window was opened.
  if (!ReadSubscriber(idab, &s))
    throw receipts::RefusedError(QStringLiteral("\rAbonatul nu mai exista in evidenta!"));

  // The number and the counter are settled under one lock of the settings
  // file: a proposal read before another workstation stored the same number
  // is replaced by the number that is free now.
  core::IniFile(core::DataSettingsPath()).update(kIndex, form.kind, [&](const QString& current) {
    // The parsed setting is scaled by 10000, so a counter of 12 arrives as 120000 and the division
    // restores 12. A value below 1 counts as 1, matching the proposal.
    const qint64 now = core::ParseSettingNumber(current) / 10000;
    const QString free = QString::number(now < 1 ? 1 : now);
    // Only an untouched proposal is replaced. With "12" proposed and the counter meanwhile at 13,
    // the act gets "13" and the counter becomes 14. A number the user typed differently is kept
    // even when the counter has moved.
    if (!proposed.isEmpty() && form.number == proposed && free != proposed) form.number = free;
    bool whole = false;
    const qlonglong n = form.number.toLongLong(&whole);
    // The counter follows the number stored, not its own old value: typing "7" while it stands at
    // 13 sets it to 8. A number such as "A-5" sets it to 0, so the next proposal is 1. At most 16
    // characters are left by the cleaning, so n + 1 cannot overflow.
    return whole && n != 0 ? QString::number(n + 1) : QStringLiteral("0");
  });

  const qlonglong idurm = core::TakeNextId(QStringLiteral("IDURM")).toLongLong();
  store.exec(QStringLiteral("INSERT INTO Urmarire (IDURM, IDAB, TIPACT, UNR, UDATA, NUME, LOC, STRADA, NR, ROL, CNP, "
                            "NRCON, DATACON, DEBIT, PENAL, TOTAL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {idurm, idab, form.kind, form.number, form.date.toString(QStringLiteral("yyyy-MM-dd")), s.nume, s.loc,
              s.strada, s.nr, s.rol, s.cnp, s.nrCon, s.dataCon > 0 ? s.dataCon : 0,
              core::Lei(AmountBani(amounts.debit)), core::Lei(AmountBani(amounts.penal)),
              core::Lei(AmountBani(amounts.total))});
  core::StopPoint("acts.before-log");
  core::LogAction(QStringLiteral("Adaugare ") + form.kind + QStringLiteral(": ") + s.nume + QStringLiteral("=") +
                  amounts.total + QStringLiteral(" lei."));
  tx.commit();
  return idurm;
}

void ModifyAct(qlonglong idurm, ActForm& form) {
  form.number = CleanNumber(form.number);
  if (!NumberProblem(form.number).isEmpty()) throw receipts::RefusedError(kNumberNotStorable, QStringLiteral("UNr"));
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, {QStringLiteral("Urmarire"), QStringLiteral("Log")});
  Act act;
  // The row is read first because the log entry needs its name and total, and because an UPDATE
  // that matches no row would otherwise pass for a change. The counter of the kind is not moved
  // here.
  if (!ReadAct(idurm, &act)) throw receipts::RefusedError(QStringLiteral("\rActul nu mai exista!"));
  store.exec(QStringLiteral("UPDATE Urmarire SET UNR = ?, UDATA = ?, TIPACT = ? WHERE IDURM = ?"),
             {form.number, form.date.toString(QStringLiteral("yyyy-MM-dd")), form.kind, idurm});
  core::LogAction(QStringLiteral("Modificare ") + form.kind + QStringLiteral(": ") + act.nume + QStringLiteral("=") +
                  TwoDecimals(act.totalBani) + QStringLiteral(" lei."));
  tx.commit();
}

void DeleteAct(qlonglong idurm) {
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, {QStringLiteral("Urmarire"), QStringLiteral("Log")});
  Act act;
  // An act that is already gone counts as deleted: nothing is logged and no error is raised. The
  // log entry below needs the name and total, so the row is read before it is removed.
  if (!ReadAct(idurm, &act)) return;
  core::LogAction(QStringLiteral("Stergere ") + act.tipAct + QStringLiteral(": ") + act.nume + QStringLiteral("=") +
                  billing::MoneyText(act.totalBani) + QStringLiteral(" lei."));
  store.exec(QStringLiteral("DELETE FROM Urmarire WHERE IDURM = ?"), {idurm});
  tx.commit();
}

QString ActTemplatePath(const QString& kind) {
  const fs::path& dir = core::Env().dataDir;
  const std::string name = kind == kInstiintare ? "Instiintare.rtf" : "SomTit.rtf";
  // When no file matches, the plain path is returned instead of an empty one, leaving it to
  // BeginDocument in PrintAct to report the failure.
  const fs::path found = dbf::findNoCase(dir, name);
  return QString::fromStdString((found.empty() ? dir / name : found).string());
}

QString PrintedAmount(qint64 bani) { return billing::MoneyText(bani); }

QString PrintAct(qlonglong idurm, const QString& dest) {
  Act act;
  if (!ReadAct(idurm, &act)) throw std::runtime_error("Actul nu mai exista.");
  TRTFReplace rtf;
  rtf.RTFSursa = ActTemplatePath(act.tipAct);
  rtf.RTFDest = dest.isEmpty() ? NewDocumentFile() : dest;
  if (rtf.RTFDest.isEmpty())
    throw std::runtime_error("Nu se poate crea documentul in directorul temporar al programului.");
  // The template is opened before any pair is added, and its failure text is passed on through the
  // exception. The pairs must all be in place before WriteBody.
  if (!rtf.BeginDocument()) throw std::runtime_error(rtf.lastError().toStdString());
  rtf.AddPair(QStringLiteral("[JUDET]"),
              core::CountyName(core::ReadDataNumber(kConst, QStringLiteral("JUDET")) / 10000));
  rtf.AddPair(QStringLiteral("[UNITATE]"), core::ReadDataSetting(kConst, QStringLiteral("UNITATE")));
  rtf.AddPair(QStringLiteral("[UDATA]"), DateText(act.udata));
  rtf.AddPair(QStringLiteral("[UNR]"), act.unr);
  rtf.AddPair(QStringLiteral("[LOCALIT]"), core::ReadDataSetting(kConst, QStringLiteral("LOCALIT")));
  rtf.AddPair(QStringLiteral("[NUME]"), act.nume);
  rtf.AddPair(QStringLiteral("[LOC]"), act.loc);
  rtf.AddPair(QStringLiteral("[STRADA]"), act.strada);
  rtf.AddPair(QStringLiteral("[NR]"), act.nr);
  rtf.AddPair(QStringLiteral("[CNP]"), act.cnp);
  rtf.AddPair(QStringLiteral("[NRCON]"), act.nrCon);
  // A contract without a date prints dots, not the first day of the calendar.
  rtf.AddPair(QStringLiteral("[DATACON]"),
              act.dataCon > 1000 ? DateText(core::DateOfDayNumber(act.dataCon)) : QString());
  rtf.AddPair(QStringLiteral("[DEBIT]"), PrintedAmount(act.debitBani));
  rtf.AddPair(QStringLiteral("[PEN]"), PrintedAmount(act.penalBani));
  rtf.AddPair(QStringLiteral("[TOTAL]"), PrintedAmount(act.totalBani));
  rtf.WriteBody(1);
  rtf.EndDocument();
  return rtf.RTFDest;
}

}  // namespace reg
