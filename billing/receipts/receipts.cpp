/*
 * Turns a payment into a stored document and can undo it, and adds or deletes manual debits.
 * AllocatePayment spreads the money over the open debits in memory; IssueReceipt then writes the
 * new balances, the detail lines and the document in one transaction. Before each balance changes,
 * its old value goes to DebiteArh, and CancelReceipt puts those values back. That works only for
 * the subscriber's newest valid document, since a later one has built on the balances. Checks made
 * for a dialog are made again under the table locks before anything is written.
 */
#include "receipts.h"

#include <algorithm>
#include <exception>

#include "activitylog.h"
#include "clock.h"
#include "columns.h"
#include "common.h"
#include "datastore.h"
#include "environment.h"
#include "penalty.h"
#include "settings.h"
#include "sqlengine.h"

namespace receipts {

namespace {

const QString kConst = QStringLiteral("CONST");
const QString kDateProblem = QStringLiteral("Aveti Chitanta eliberata dupa aceasta data!");
const QString kAmountProblem = QStringLiteral("Nu ati scris Suma!");

using core::Text;
using core::Whole;

QString DateText(int dayNumber) { return core::DateOfDayNumber(dayNumber).toString(QStringLiteral("dd.MM.yyyy")); }

// Shows the progress for the length of a scope, hidden on every way out.
class ProgressScope {
 public:
  ProgressScope(core::Progress& p, const QString& text, int total) : p_(p) {
    p_.show();
    p_.setText(text);
    p_.setTotal(total);
  }
  ~ProgressScope() { p_.hide(); }

 private:
  core::Progress& p_;
};

// Made on first use and empty until SetReceiptPrinter fills it, so callers test it before the
// call.
ReceiptPrinter& Printer() {
  static ReceiptPrinter printer;
  return printer;
}

// Half up to whole lei of the rational amount num / den bani (den > 0, num >= 0).
qint64 RoundedLeiShare(__int128 num, __int128 den) {
  // Adding 50 * den before dividing by 100 * den rounds in one step. A share of 4950 bani becomes
  // 5000, and 4949 becomes 4900.
  return static_cast<qint64>((num + 50 * den) / (100 * den)) * 100;
}

}  // namespace

const QStringList& DocumentKinds() {
  static const QStringList kinds = {kChitanta, kVirament, kBorderou};
  return kinds;
}

// The order by date and then IDDEB is the order in which AllocatePayment pays the debits, oldest
// first.
QVector<DebitRow> ReadOpenDebitRows(qlonglong idab) {
  QVector<DebitRow> rows;
  core::Store().forEach(
      QStringLiteral("SELECT IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENAL, PENALPE, "
                     "PENALDATA, MAXSOLD FROM Debite WHERE IDAB = ? AND SOLD <> 0 ORDER BY DATADEB, IDDEB"),
      {idab}, [&](const QVector<QVariant>& r) {
        DebitRow d;
        d.iddeb = Whole(r[0]);
        d.idserv = Whole(r[1]);
        d.idab = Whole(r[2]);
        d.idcon = Whole(r[3]);
        d.dataDeb = static_cast<int>(Whole(r[4]));
        d.lunaDeb = Whole(r[5]);
        d.denum = Text(r[6]);
        d.rataBani = core::Bani(r[7]);
        d.soldBani = core::Bani(r[8]);
        d.penalHundredths = core::Bani(r[9]);
        d.penalPe = Text(r[10]);
        d.penalData = static_cast<int>(Whole(r[11]));
        d.maxSold = Text(r[12]);
        rows.append(d);
        return true;
      });
  return rows;
}

// Changes nothing in the store, so CheckReceipt can use it as a trial run. The amounts of all
// returned rows add up to the payment. With an advance of -3000, a debit of 5000 not yet due and a
// payment of 4000, the advance row shows -3000, the debit 5000 and a new advance row 2000,
// together 4000.
QVector<WorkRow> AllocatePayment(const QVector<DebitRow>& open, qlonglong idab, qint64 paymentBani, int today) {
  QVector<WorkRow> work;
  work.reserve(open.size() + 1);
  qint64 pool = 0;  // V: the advance of every advance row, pooled
  for (const DebitRow& d : open) {
    WorkRow w;
    static_cast<DebitRow&>(w) = d;
    if (d.soldBani >= 0) {
      w.tipAvans = QLatin1Char('N');
    } else {
      // An old advance is always used up whole: its balance becomes 0 and its negative amount goes
      // to the detail line. Whatever the debits do not absorb comes back below as a new advance
      // row.
      w.tipAvans = QLatin1Char('D');
      w.soldBani = 0;
      w.curentiBani = d.soldBani;
      w.denum = (QStringLiteral("SOLD ") + d.denum).left(60);
      pool += -d.soldBani;
    }
    work.append(w);
  }

  qint64 p = paymentBani;
  for (WorkRow& w : work) {
    // Both sources are spent, so the later debits stay untouched.
    if (p + pool == 0) break;
    if (w.tipAvans != QLatin1Char('N')) continue;
    // The due day itself already counts as overdue here, while ComputePenalty charges only from
    // the day after. A debit paid on its due day is therefore listed under RESTANTA with no
    // penalty.
    const bool due = w.penalData > 0 && today >= w.penalData;
    qint64& target = due ? w.restiBani : w.curentiBani;
    // The pooled advance goes first and carries no penalty: the part of a debit it covers is
    // settled at face value.
    if (pool > 0) {
      const qint64 s = w.soldBani;
      if (pool >= s) {
        target = s;
        w.soldBani = 0;
        pool -= s;
      } else {
        target = pool;
        w.soldBani = s - pool;
        pool = 0;
      }
    }
    // Cash is touched only once the pool is empty, and it may finish a debit the pool covered in
    // part. If the pool covered the debit exactly, b is 0 and this block adds nothing.
    if (pool == 0 && p > 0) {
      const qint64 b = w.soldBani;
      // The penalty is taken on what the advance left open. ComputePenalty answers in whole lei,
      // hence the factor 100.
      const qint64 pen =
          billing::ComputePenalty(w.penalPe, w.maxSold, today, b, w.penalHundredths, w.penalData) * 100;
      if (b + pen <= p) {
        if (due) {
          w.restiBani += b;
          w.penaliBani += pen;
        } else {
          w.curentiBani += b;
        }
        w.soldBani = 0;
        p -= b + pen;
      } else {
        // A payment too small for debit and penalty is split in proportion. With b = 10000, pen =
        // 400 and p = 5200 the debit gets 10000 * 5200 / 10400 = 5000, the penalty 200, and 5000
        // stays open.
        if (due) {
          // The debit's share b * p / (b + pen), rounded to whole lei. Rounding
          // up may pass the debit itself when it holds less than a leu; the
          // share stops there, so a debit never turns into a credit.
          qint64 q = RoundedLeiShare(static_cast<__int128>(b) * p, b + pen);
          if (q > b) q = b;
          w.restiBani += q;
          w.penaliBani += p - q;
          w.soldBani = b - q;
        } else {
          // A debit not yet due has no penalty, so this branch means b > p and the remaining
          // balance stays above 0.
          w.curentiBani += p;
          w.soldBani = b - p;
        }
        p = 0;
      }
    }
  }

  // Unused old advance and unused cash merge into a single new advance.
  const qint64 rest = pool + p;
  if (rest > 0) {
    WorkRow a;
    // IDDEB 0 marks a row that is not yet in Debite. IssueReceipt gives it a real number, and
    // CheckReceipt recognises the leftover by it, relying on this row being the last.
    a.iddeb = 0;
    a.idserv = -1;
    a.idab = idab;
    a.idcon = -1;
    a.dataDeb = today;
    a.lunaDeb = core::MonthKeyOf(core::DateOfDayNumber(today));
    a.denum = kAdvanceName;
    // The debit is negative because it is credit for the subscriber; the detail line below shows
    // the same sum as positive, being part of the money received.
    a.rataBani = -rest;
    a.soldBani = -rest;
    a.tipAvans = QLatin1Char('D');
    a.penalHundredths = 0;
    a.penalPe = QStringLiteral("luna");
    a.penalData = 0;
    a.maxSold = QStringLiteral("-");
    a.curentiBani = rest;
    work.append(a);
  }
  return work;
}

// Returns the first problem found, with the name of the control it belongs to. It runs for the
// dialog through ValidateReceipt and again inside IssueReceipt's transaction, so it must not
// change the form.
Problem CheckReceipt(const ReceiptForm& form, int newestDocDay, qlonglong idab) {
  // A document dated the same day as the newest one is accepted; only an earlier day is refused.
  if (!form.date.isValid() || core::DayNumber(form.date) < newestDocDay) return {kDateProblem, QStringLiteral("DocData")};
  if (!billing::DateFits(form.date)) return {billing::kDateOutOfRange, QStringLiteral("DocData")};
  if (form.amountBani <= 0) return {kAmountProblem, QStringLiteral("Suma")};
  if (!billing::MoneyFits(form.amountBani)) return {billing::kAmountOutOfRange, QStringLiteral("Suma")};
  // Number 0 passes this test.
  if (form.number < 0 || form.number > kMaxDocumentNumber)
    return {QStringLiteral("Numarul documentului are cel mult 10 cifre!"), QStringLiteral("DocNr")};
  // With idab 0 there are no debits to try the payment on. Otherwise the trial uses today and not
  // the form's date, as the issue itself does.
  if (idab != 0) {
    // What is left over becomes one advance debit, whose negative amount has
    // a narrower column than the payment.
    const QVector<WorkRow> work = AllocatePayment(ReadOpenDebitRows(idab), idab, form.amountBani, core::TodayNumber());
    if (!work.isEmpty() && work.last().iddeb == 0 && !billing::MoneyFits(work.last().rataBani))
      return {QStringLiteral("Din aceasta suma ar ramane un avans de ") + billing::MoneyText(-work.last().rataBani) +
                  QStringLiteral(" lei; avansul poate fi de cel mult 999999.99 lei!"),
              QStringLiteral("Suma")};
  }
  // A number typed from a book of pre-printed receipts is used once only.
  if (!form.autoNr && (form.kind == kChitanta || form.kind == kBorderou)) {
    // A receipt is identified by series and number together, a borderou by its number alone.
    // Numbers of the remaining kind are not compared.
    const bool bySeries = form.kind == kChitanta;
    // ANULAT is read but does not filter: a cancelled receipt still stands in Chitante and keeps
    // its number occupied. COALESCE makes a stored NULL series equal to an empty one.
    const core::SqlRows used = core::Store().query(
        bySeries ? QStringLiteral("SELECT DOCSERIA, DOCNR, DOCDATA, NUME, ANULAT, IDAB FROM Chitante "
                                  "WHERE DOCJUS = ? AND DOCNR = ? AND COALESCE(DOCSERIA, '') = ? LIMIT 1")
                 : QStringLiteral("SELECT DOCSERIA, DOCNR, DOCDATA, NUME, ANULAT, IDAB FROM Chitante "
                                  "WHERE DOCJUS = ? AND DOCNR = ? LIMIT 1"),
        bySeries ? QVariantList{form.kind, form.number, form.series} : QVariantList{form.kind, form.number});
    if (!used.empty()) {
      QString doc = form.kind;
      if (bySeries && !form.series.isEmpty()) doc += QStringLiteral(" seria ") + form.series;
      doc += QStringLiteral(" nr.") + QString::number(form.number);
      QString whose = Text(used.value(0, 3));
      // IDAB -1 marks a cash register entry, which is named as such in place of a payer.
      if (Whole(used.value(0, 5)) == -1) whose = QStringLiteral("Registrul de casa");
      QString text = QStringLiteral("Numarul este deja folosit: ") + doc + QStringLiteral(" din ") +
                     DateText(static_cast<int>(Whole(used.value(0, 2))));
      if (!whose.isEmpty()) text += QStringLiteral(", ") + whose;
      if (Text(used.value(0, 4)) == QLatin1String("X")) text += QStringLiteral(" (anulat)");
      return {text + QLatin1Char('!'), QStringLiteral("DocNr")};
    }
  }
  return {};
}

// Tidies the form in place before checking it. IssueReceipt checks but does not tidy, so callers
// should come through here first for the stored texts to be trimmed, in capitals and within
// length.
Problem ValidateReceipt(ReceiptForm& form, int newestDocDay, qlonglong idab) {
  // The cut comes after toUpper because capitals can be longer than the text typed ("ß" becomes
  // "SS").
  form.series = core::CleanText(form.series).trimmed().toUpper().left(20);
  form.payer = core::CleanText(form.payer).trimmed().toUpper().left(120);
  form.reprez = core::CleanText(form.reprez).trimmed().toUpper().left(120);
  return CheckReceipt(form, newestDocDay, idab);
}

// Cancelled documents that are still stored count too, so a new document cannot be dated before
// them.
int NewestDocumentDay(qlonglong idab) {
  return static_cast<int>(
      Whole(core::Store().scalar(QStringLiteral("SELECT MAX(DOCDATA) FROM Chitante WHERE IDAB = ?"), {idab})));
}

QString PayerDescription(const QString& nume, const QString& cnp) {
  return nume.trimmed() + QStringLiteral(" C.N.P. ") + cnp.trimmed();
}

// Only proposes: automatic numbers are peeked at, not taken, so the number finally stored may be a
// later one. The automatic series and counters come from the data settings, the manual ones from
// this workstation's local settings. A borderou leaves *series alone, and any other kind leaves
// both texts alone.
void ProposeNumbering(const QString& kind, bool autoNr, QString* series, QString* number) {
  if (kind == kChitanta) {
    if (autoNr) {
      *series = core::ReadDataSetting(kConst, QStringLiteral("CHITSERIA"));
      *number = core::PeekNextId(QStringLiteral("CHITNR"));
    } else {
      *series = core::ReadLocalSetting(kConst, QStringLiteral("CHITSERIA"));
      *number = core::ReadLocalSetting(kConst, QStringLiteral("CHITNR"));
    }
  } else if (kind == kBorderou) {
    *number = autoNr ? core::PeekNextId(QStringLiteral("NCNR")) : core::ReadLocalSetting(kConst, QStringLiteral("NCNR"));
  }
}

// Reserves the whole block in one update of the counter, so the numbers are consecutive. A counter
// at 7 with count 3 returns 7 and stores 10, giving the caller 7, 8 and 9. A count of 0 or less
// takes nothing and returns 0.
qint64 TakeIdBlock(const QString& counter, qint64 count) {
  if (count <= 0) return 0;
  if (count == 1) return core::TakeNextId(counter).toLongLong();
  qint64 first = 0;
  core::IniFile(core::DataSettingsPath()).update(QStringLiteral("INDEX"), counter, [&](const QString& current) {
    // Read as TakeNextId reads a counter: whole, below 1 counts as 1.
    const qint64 fixed4 = core::ParseSettingNumber(current);
    // The setting is held in ten-thousandths; adding or subtracting half a unit before the
    // division rounds it. 2.5 arrives as 25000 and gives 3, 2.4 gives 2.
    qint64 value = (fixed4 + (fixed4 < 0 ? -5000 : 5000)) / 10000;
    if (value < 1) value = 1;
    first = value;
    return core::FormatSettingNumber((value + count) * 10000);
  });
  return first;
}

namespace {

// A document number taken from its counter by an issue still in progress.
struct TakenNumber {
  // Stays empty when the number was typed by hand or the kind has no counter; nothing is then
  // given back on failure.
  QString counter;
  qint64 value = 0;
  bool taken() const { return !counter.isEmpty(); }
};

// Takes the automatic number of the form's kind, if it has one.
TakenNumber TakeDocumentNumber(ReceiptForm& form) {
  TakenNumber n;
  if (form.autoNr && form.kind == kChitanta) n.counter = QStringLiteral("CHITNR");
  else if (form.autoNr && form.kind == kBorderou) n.counter = QStringLiteral("NCNR");
  if (n.taken()) {
    n.value = core::TakeNextId(n.counter).toLongLong();
    // The number taken replaces the one proposed in the dialog, which may have been used since it
    // was peeked at.
    form.number = n.value;
  }
  return n;
}

// Asked only after a failed commit, when it is unclear whether the document got through. Giving
// back the number of a stored document would let a second document carry it.
bool DocumentStored(qlonglong idchit) {
  try {
    return !core::Store().scalar(QStringLiteral("SELECT IDCHIT FROM Chitante WHERE IDCHIT = ?"), {idchit}).isNull();
  } catch (const std::exception&) {
    return true;  // not known: the number is not given back
  }
}

// Rethrowing is the way to reach the text behind an exception_ptr. simplified() folds line breaks,
// so the reason fits on one log line.
QString ReasonOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what()).simplified();
  } catch (...) {
    return QStringLiteral("eroare necunoscuta");
  }
}

}  // namespace

// Checks again under the locks, allocates the payment, updates the balances, writes the detail
// lines and stores the document last. Any failure leaves as an exception with the transaction
// uncommitted. The form is changed too: it receives the automatic number.
IssuedReceipt IssueReceipt(qlonglong idab, ReceiptForm& form) {
  core::DataStore& store = core::Store();
  const int today = core::TodayNumber();
  const qint64 payment = form.amountBani;
  if (payment <= 0) throw RefusedError(kAmountProblem, QStringLiteral("Suma"));
  IssuedReceipt out;
  TakenNumber number;
  QString lostBecause;  // a taken number that could not be given back, and why
  // Two nested handlers are needed. The inner one runs while the transaction object still exists
  // and can return the number under its locks; the outer one runs after that object is gone, so
  // its log entry does not belong to the abandoned transaction.
  try {
    core::DataStore::Transaction tx(store, {QStringLiteral("Debite"), QStringLiteral("DebiteArh"),
                                            QStringLiteral("Chitante"), QStringLiteral("DetChit"),
                                            QStringLiteral("Log")});
    qlonglong idchit = 0;
    bool committing = false;
    try {
      // Under the lock of Chitante: a document another workstation issued
      // since the dialog opened counts too, and so does a number it used.
      if (const Problem p = CheckReceipt(form, NewestDocumentDay(idab), idab); !p.ok())
        throw RefusedError(p.message, p.control);
      const core::SqlRows sub = store.query(
          QStringLiteral("SELECT NUME, CNP, ROL, STRADA, NR FROM Abonat WHERE IDAB = ?"), {idab});
      if (sub.empty()) throw RefusedError(QStringLiteral("\rAbonatul nu mai exista!"));
      const QString nume = Text(sub.value(0, 0));
      const QString cnp = Text(sub.value(0, 1));

      // Allocated anew from balances read under the lock; a trial run from the dialog may be out
      // of date.
      QVector<WorkRow> work = AllocatePayment(ReadOpenDebitRows(idab), idab, payment, today);
      // Unlike the document number, this identifier is not handed back if the issue fails, so
      // IDCHIT may have gaps.
      idchit = core::TakeNextId(QStringLiteral("IDCHIT")).toLongLong();
      // Open debits the money did not reach get neither a saved balance nor a detail line. The new
      // advance row has IDDEB 0 at this point and is kept.
      work.erase(std::remove_if(work.begin(), work.end(),
                                [](const WorkRow& w) { return w.iddeb > 0 && !w.touched(); }),
                 work.end());

      for (WorkRow& w : work) {
        if (w.iddeb > 0) {
          // The old balance must be copied before the UPDATE below; the other way round, a
          // cancellation would restore the balance already paid.
          store.exec(QStringLiteral("INSERT INTO DebiteArh (IDCHIT, IDDEB, IDAB, SOLD) "
                                    "SELECT ?, IDDEB, IDAB, SOLD FROM Debite WHERE IDDEB = ?"),
                     {idchit, w.iddeb});
          store.exec(QStringLiteral("UPDATE Debite SET SOLD = ? WHERE IDDEB = ?"), {core::Lei(w.soldBani), w.iddeb});
        } else {
          w.iddeb = core::TakeNextId(QStringLiteral("IDDEB")).toLongLong();
          // IDAB 0 is the mark for a debit this document created. CancelReceipt deletes such a
          // debit instead of restoring a balance.
          store.exec(QStringLiteral("INSERT INTO DebiteArh (IDCHIT, IDDEB, IDAB, SOLD) VALUES (?, ?, 0, 0)"),
                     {idchit, w.iddeb});
          store.exec(QStringLiteral("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, "
                                    "SOLD, PENAL, PENALPE, PENALDATA, MAXSOLD) "
                                    "VALUES (?, -1, ?, -1, ?, ?, ?, ?, ?, 0, '-', 0, NULL)"),
                     {w.iddeb, idab, today, w.lunaDeb, kAdvanceName, core::Lei(w.rataBani), core::Lei(w.soldBani)});
        }
      }

      // Advance lines first, then the owed debits, each group by date; rows
      // equal in both keep the work table's order.
      std::stable_sort(work.begin(), work.end(), [](const WorkRow& a, const WorkRow& b) {
        // 'D' sorts before 'N', which puts the advances first.
        if (a.tipAvans != b.tipAvans) return a.tipAvans < b.tipAvans;
        return a.dataDeb < b.dataDeb;
      });
      // Numbered after sorting, so that IDDCHIT follows the order of the lines on the document.
      qint64 iddchit = TakeIdBlock(QStringLiteral("IDDCHIT"), work.size());
      for (const WorkRow& w : work) {
        store.exec(QStringLiteral("INSERT INTO DetChit (IDDCHIT, IDCHIT, IDDEB, IDSERV, IDAB, DENUM, RESTANTA, PENAL, "
                                  "CURENT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {iddchit++, idchit, w.iddeb, w.idserv, idab, w.denum, core::Lei(w.restiBani),
                    core::Lei(w.penaliBani), core::Lei(w.curentiBani)});
      }

      // The document number is taken last, so that as little as possible can
      // fail between taking it and storing the document.
      number = TakeDocumentNumber(form);
      // The subscriber's name and address are copied into the document, so later changes to Abonat
      // do not alter it.
      store.exec(QStringLiteral("INSERT INTO Chitante (IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, "
                                "CNP, ROL, STRADA, NR, NUMEPLAT, INCASAT, PLATIT, REPREZ) "
                                "VALUES (?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)"),
                 {idchit, idab, form.kind, form.series, form.number, core::DayNumber(form.date), nume, cnp,
                  Text(sub.value(0, 2)), Text(sub.value(0, 3)), Text(sub.value(0, 4)), form.payer,
                  core::Lei(payment), form.reprez});
      // Logged before the commit, with Log among the transaction's tables, so that the entry and
      // the document are kept or dropped together.
      core::LogAction(QStringLiteral("Eliberat ") + form.kind + QStringLiteral(" nr.") +
                      QString::number(form.number) + QStringLiteral(" = ") + billing::MoneyText(payment) +
                      QStringLiteral(" lei, ") + PayerDescription(nume, cnp));
      // Set just before the call: an error from commit itself leaves the outcome open, and the
      // handler then asks DocumentStored before returning the number.
      committing = true;
      tx.commit();
      out.idchit = idchit;
      out.lines = work;
    } catch (...) {
      // Before the commit the tables are still locked, so no other issue can
      // have taken a number since and the number goes back. A failed commit
      // has let them go already; a document stored all the same keeps it.
      if (number.taken() && !(committing && DocumentStored(idchit)) &&
          !core::GiveBackId(number.counter, number.value))
        lostBecause = ReasonOf(std::current_exception());
      throw;
    }
  } catch (...) {
    // Reached with text only when a taken number could not be returned. The inner catch absorbs a
    // failure to log, so the caller still receives the original error.
    if (!lostBecause.isEmpty()) {
      // Another workstation took a later number meanwhile: the gap stays, and
      // the log says why, for whoever checks the series.
      try {
        core::LogAction(QStringLiteral("Numar nefolosit: ") + form.kind + QStringLiteral(" nr.") +
                        QString::number(number.value) + QStringLiteral(" - ") + lostBecause);
      } catch (...) {
        // The store itself failed: the error that stopped the issue says so.
      }
    }
    throw;
  }
  out.docNr = form.number;
  out.series = form.series;
  // Manual numbering proposes the next number on this workstation; remembered
  // only once the document is stored.
  if (!form.autoNr && form.kind == kChitanta) {
    // After receipt 120 the next manual proposal here is 121, with the same series.
    core::WriteLocalSetting(kConst, QStringLiteral("CHITSERIA"), form.series);
    core::WriteLocalSetting(kConst, QStringLiteral("CHITNR"), QString::number(form.number + 1));
  } else if (!form.autoNr && form.kind == kBorderou) {
    core::WriteLocalSetting(kConst, QStringLiteral("NCNR"), QString::number(form.number + 1));
  }
  return out;
}

// ---------------------------------------------------------------- cancellation

QString CancelRefusal(qlonglong idab, qlonglong idchit) {
  // Cash register entries carry IDAB -1 and are refused before any query.
  if (idab == -1) return kCancelCashEntry;
  // Cancelled documents are skipped, so after one cancellation the document before it becomes the
  // newest and can be cancelled in turn. IDCHIT decides between documents of the same day.
  const QVariant newest = core::Store().scalar(
      QStringLiteral("SELECT IDCHIT FROM Chitante WHERE IDAB = ? AND (ANULAT IS NULL OR ANULAT <> 'X') "
                     "ORDER BY DOCDATA DESC, IDCHIT DESC LIMIT 1"),
      {idab});
  if (newest.isNull() || Whole(newest) != idchit) return kCancelOnlyNewest;
  return {};
}

bool ReadDocumentHead(qlonglong idchit, DocumentHead* head) {
  const core::SqlRows r = core::Store().query(
      QStringLiteral("SELECT IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME FROM Chitante "
                     "WHERE IDCHIT = ?"),
      {idchit});
  // On false, *head keeps what the caller had in it.
  if (r.empty()) return false;
  head->idchit = Whole(r.value(0, 0));
  head->idab = Whole(r.value(0, 1));
  head->anulat = Text(r.value(0, 2)) == QLatin1String("X");
  head->docJus = Text(r.value(0, 3));
  head->docSeria = Text(r.value(0, 4));
  head->docNr = Whole(r.value(0, 5));
  head->docData = static_cast<int>(Whole(r.value(0, 6)));
  head->nume = Text(r.value(0, 7));
  return true;
}

QString CancelQuestion(const DocumentHead& doc) {
  return QStringLiteral("\rDoriti sa anulati ") + doc.docJus + QStringLiteral(" nr.") + QString::number(doc.docNr) +
         QStringLiteral(" / ") + DateText(doc.docData) + QStringLiteral(" ?");
}

// Undoes a document by writing back the balances saved at its issue. The refusal is tested again
// inside the transaction, because a newer document may have been issued after the question was
// shown.
void CancelReceipt(qlonglong idchit, core::Progress& progress) {
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, {QStringLiteral("Chitante"), QStringLiteral("DetChit"),
                                          QStringLiteral("Debite"), QStringLiteral("DebiteArh"),
                                          QStringLiteral("Log")});
  DocumentHead doc;
  // A document that no longer exists gets the same refusal as one that is not the newest.
  if (!ReadDocumentHead(idchit, &doc)) throw RefusedError(kCancelOnlyNewest);
  if (const QString refusal = CancelRefusal(doc.idab, idchit); !refusal.isEmpty()) throw RefusedError(refusal);

  core::LogAction(QStringLiteral("Anulare ") + doc.docJus + QStringLiteral(" nr.") + QString::number(doc.docNr) +
                  QStringLiteral("/") + DateText(doc.docData) + QStringLiteral(" - ") + doc.nume);
  ProgressScope scope(progress, QStringLiteral("Anulare ") + doc.docJus + QStringLiteral("..."), 3);

  store.exec(QStringLiteral("UPDATE Chitante SET ANULAT = 'X' WHERE IDCHIT = ?"), {idchit});
  progress.step();

  const core::SqlRows saved =
      store.query(QStringLiteral("SELECT IDDEB, IDAB, SOLD FROM DebiteArh WHERE IDCHIT = ?"), {idchit});
  for (const auto& r : saved.rows) {
    // An IDAB other than 0 is a debit that existed before the payment and gets its old balance
    // back. With 0 the debit is the advance this document created, and it goes away.
    if (Whole(r[1]) != 0)
      store.exec(QStringLiteral("UPDATE Debite SET SOLD = ? WHERE IDDEB = ?"), {core::Lei(core::Bani(r[2])), Whole(r[0])});
    else
      store.exec(QStringLiteral("DELETE FROM Debite WHERE IDDEB = ?"), {Whole(r[0])});
  }
  progress.step();

  // The saved balances have served; left behind, they would still describe a payment that no
  // longer counts.
  store.exec(QStringLiteral("DELETE FROM DebiteArh WHERE IDCHIT = ?"), {idchit});
  progress.step();

  // A cancelled receipt stays in Chitante, marked 'X', with its detail lines, and its number stays
  // used. Other kinds are removed entirely, so a borderou number can be typed again.
  if (doc.docJus != kChitanta) {
    store.exec(QStringLiteral("DELETE FROM Chitante WHERE IDCHIT = ?"), {idchit});
    store.exec(QStringLiteral("DELETE FROM DetChit WHERE IDCHIT = ?"), {idchit});
  }
  tx.commit();
}

// ---------------------------------------------------------------- printing

void SetReceiptPrinter(ReceiptPrinter printer) { Printer() = std::move(printer); }
bool HasReceiptPrinter() { return static_cast<bool>(Printer()); }
// Does nothing when no printer was set; HasReceiptPrinter tells the caller beforehand.
void PrintReceipt(qlonglong idchit, const QString& locality) {
  if (Printer()) Printer()(idchit, locality);
}

// ---------------------------------------------------------------- manual debits

qint64 ManualDebitDefault(const billing::Account& account, int persons) {
  return billing::LineRate(account, persons);
}

// Returns 0 for an account without a penalty, which ComputePenalty reads as never late. Under
// "luna" the term is in calendar months, and addMonths stays inside the target month: 31 January
// plus 1 month is the last day of February. Any other unit counts days.
int ManualPenaltyDay(const billing::Account& account, int dataDeb) {
  if (account.penalHundredths == 0) return 0;
  if (account.penalDeLaP != QLatin1String("luna")) return dataDeb + account.penalDeLa;
  return core::DayNumber(core::DateOfDayNumber(dataDeb).addMonths(account.penalDeLa));
}

Problem ManualDebitProblem(const QDate& date, qint64 amountBani, const billing::Account* account) {
  // Only zero is refused here; a negative amount goes on to the range test.
  if (amountBani == 0) return {QStringLiteral("Valoare incorecta!"), QStringLiteral("Rata")};
  if (!billing::MoneyFits(amountBani)) return {billing::kAmountOutOfRange, QStringLiteral("Rata")};
  // The penalty day lies later than the debit's own date and can leave the valid range even when
  // that date fits. Without an account only the date is tested.
  if (!billing::DateFits(date) ||
      (account && !billing::DayFits(ManualPenaltyDay(*account, core::DayNumber(date)))))
    return {billing::kDateOutOfRange, QStringLiteral("DataDeb")};
  return {};
}

qlonglong AddManualDebit(qlonglong idab, const QString& nume, const billing::Account& account, const QDate& date,
                         qint64 amountBani) {
  // Tested again here, before the transaction opens, so that a caller that skipped the check
  // cannot store values out of range.
  if (const Problem p = ManualDebitProblem(date, amountBani, &account); !p.ok())
    throw RefusedError(p.message, p.control);
  core::DataStore& store = core::Store();
  const int dataDeb = core::DayNumber(date);
  const bool penal = account.penalHundredths != 0;
  core::DataStore::Transaction tx(store, {QStringLiteral("Debite"), QStringLiteral("Log")});
  const qlonglong iddeb = core::TakeNextId(QStringLiteral("IDDEB")).toLongLong();
  // IDSERV -1 marks the debit as manual, and SOLD starts equal to RATA. DeleteDebitRefusal relies
  // on both: the first tells manual debits from those of a line, the second shows that no payment
  // has changed the debit.
  store.exec(QStringLiteral("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, "
                            "PENAL, PENALPE, PENALDATA, MAXSOLD) VALUES (?, -1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {iddeb, idab, account.idcon, dataDeb, core::MonthKeyOf(date), account.denum, core::Lei(amountBani),
              core::Lei(amountBani), core::Lei(account.penalHundredths), penal ? account.penalPe : QString(),
              ManualPenaltyDay(account, dataDeb), penal ? account.maxSold : QString()});
  core::LogAction(QStringLiteral("Adaugare debit: ") + nume + QStringLiteral(" - ") + account.denum);
  tx.commit();
  return iddeb;
}

bool ReadDebitHead(qlonglong iddeb, DebitHead* head) {
  const core::SqlRows r = core::Store().query(
      QStringLiteral("SELECT IDDEB, IDSERV, DENUM, RATA, SOLD, IDCON, IDAB FROM Debite WHERE IDDEB = ?"), {iddeb});
  if (r.empty()) return false;
  head->iddeb = Whole(r.value(0, 0));
  head->idserv = Whole(r.value(0, 1));
  head->denum = Text(r.value(0, 2));
  head->rataBani = core::Bani(r.value(0, 3));
  head->soldBani = core::Bani(r.value(0, 4));
  head->idcon = Whole(r.value(0, 5));
  head->idab = Whole(r.value(0, 6));
  return true;
}

QString DeleteDebitRefusal(const DebitHead& shown) {
  // Starts from the values shown and replaces them with the stored ones. If the row is gone the
  // read leaves the copy as it was, and the answer rests on what was shown.
  DebitHead debit = shown;
  ReadDebitHead(shown.iddeb, &debit);
  if (debit.idserv != -1) return kDeleteFromLine;
  // Any payment or use of the debit moves SOLD away from RATA. Cancelling that document restores
  // SOLD, and the debit can be deleted again.
  if (debit.soldBani != debit.rataBani) return kDeleteTouched;
  // Deleting an unused advance would take the subscriber's credit away while
  // the receipt that paid it stays valid.
  if (debit.idcon == -1 && debit.soldBani < 0) return kDeleteAdvance;
  return {};
}

QString DeleteDebitQuestion(const DebitHead& debit) {
  return QStringLiteral("\rDoriti sa stergeti debitul ") + debit.denum + QStringLiteral(" ?");
}

void DeleteManualDebit(const DebitHead& debit, const QString& nume) {
  core::DataStore& store = core::Store();
  core::DataStore::Transaction tx(store, {QStringLiteral("Debite"), QStringLiteral("Log")});
  // Read again under the lock: a receipt issued meanwhile elsewhere refuses it.
  DebitHead current;
  // A debit already deleted elsewhere needs no further work: the method returns without an error
  // and without a log entry.
  if (!ReadDebitHead(debit.iddeb, &current)) return;
  if (const QString refusal = DeleteDebitRefusal(current); !refusal.isEmpty()) throw RefusedError(refusal);
  core::LogAction(QStringLiteral("Stergere debit: ") + nume + QStringLiteral(" - ") + debit.denum +
                  QStringLiteral("=") + billing::MoneyText(current.soldBani));
  store.exec(QStringLiteral("DELETE FROM Debite WHERE IDDEB = ?"), {debit.iddeb});
  tx.commit();
}

}  // namespace receipts
