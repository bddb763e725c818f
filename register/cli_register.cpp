/*
 * Carries out the payment, cancellation, person count, debit deletion and demonstration commands.
 * The first four follow one path: parse the arguments, read the stored row, ask the shared rules
 * for a refusal, and only then change data and print the result. Wrong usage returns through Usage
 * with 2, a broken rule through Refused with 1. CliDemo differs in that it points the shared
 * core::Env() at another directory, so it must close the store before and after the switch and put
 * the environment back.
 */
#include "cli_register.h"

#include <QDate>
#include <QDir>

#include "cli_support.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "formhelpers.h"
#include "receipts.h"
#include "sqlengine.h"
#include "subscribers.h"

namespace reg {

namespace {

using cli_support::Refused;
using cli_support::Usage;
using cli_support::WholeArg;

}  // namespace

int CliPay(const QStringList& argsIn, QTextStream& out, QTextStream& err) {
  QStringList args = argsIn;
  QStringList plain;
  receipts::ReceiptForm form;
  form.date = core::Today();
  // Set by --series as well as by --number: either one alone turns automatic numbering off.
  bool manual = false;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    // Takes the option's value off the list, or returns false when the option was the last
    // argument.
    auto value = [&](QString* v) {
      if (args.isEmpty()) return false;
      *v = args.takeFirst();
      return true;
    };
    QString v;
    if (a == QLatin1String("--kind")) {
      // The kind is compared and stored in capitals, so "chitanta" is accepted too.
      if (!value(&v) || !receipts::DocumentKinds().contains(v.toUpper()))
        return Usage(err, QStringLiteral("--kind takes CHITANTA, \"VIRAMENT BANCAR\" or \"BORDEROU SCADERE\""));
      form.kind = v.toUpper();
    } else if (a == QLatin1String("--date")) {
      if (!value(&v)) return Usage(err, QStringLiteral("--date needs YYYY-MM-DD"));
      form.date = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
      if (!form.date.isValid()) return Usage(err, QStringLiteral("--date needs YYYY-MM-DD"));
    } else if (a == QLatin1String("--series")) {
      if (!value(&v)) return Usage(err, QStringLiteral("--series needs a text"));
      form.series = v;
      manual = true;
    } else if (a == QLatin1String("--number")) {
      qlonglong n = 0;
      // The upper bound is the largest ten-digit number; zero is allowed.
      if (!value(&v) || !WholeArg(v, &n) || n < 0 || n > 9999999999LL)
        return Usage(err, QStringLiteral("--number needs a whole number of up to 10 digits"));
      form.number = n;
      manual = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      return Usage(err, QStringLiteral("unknown option %1").arg(a));
    } else {
      plain << a;
    }
  }
  if (plain.size() != 2) return Usage(err, QStringLiteral("pay needs IDAB and AMOUNT"));
  qlonglong idab = 0;
  if (!WholeArg(plain[0], &idab)) return Usage(err, QStringLiteral("IDAB must be a whole number"));
  qint64 amount = 0;
  // The amount is in bani: 999999999 is 9999999.99 lei, the seven digits that the message speaks
  // of.
  if (!receipts::ParseLei(plain[1], &amount) || amount > 999999999)
    return Usage(err, QStringLiteral("AMOUNT must be lei with at most two decimals and 7 digits before them"));
  form.amountBani = amount;
  form.autoNr = !manual;

  Subscriber s;
  if (!ReadSubscriber(idab, &s)) return Refused(err, QStringLiteral("Abonatul %1 nu exista!").arg(idab));
  // Only the proposed series goes into the form. The proposed number is dropped, and the one
  // printed below comes from the issued receipt.
  if (form.autoNr && form.kind == receipts::kChitanta) {
    QString number;
    receipts::ProposeNumbering(form.kind, true, &form.series, &number);
  }
  form.payer = receipts::PayerDescription(s.nume, s.cnp);
  form.reprez = QStringLiteral("incasare debite ") + form.payer;
  // The check needs the subscriber's newest document day as well as the form, so it runs after the
  // numbering and the payer are filled in and before anything is issued.
  const receipts::Problem p = receipts::ValidateReceipt(form, receipts::NewestDocumentDay(idab), idab);
  if (!p.ok()) return Refused(err, p.message);
  try {
    // Issuing can still refuse after the check above has passed, hence the catch.
    const receipts::IssuedReceipt r = receipts::IssueReceipt(idab, form);
    out << "idchit=" << r.idchit << "\n" << "docnr=" << r.docNr << "\n";
    out.flush();
  } catch (const receipts::RefusedError& e) {
    return Refused(err, e.text());
  }
  return 0;
}

int CliCancel(const QStringList& args, QTextStream& out, QTextStream& err) {
  qlonglong idchit = 0;
  if (args.size() != 1 || !WholeArg(args[0], &idchit)) return Usage(err, QStringLiteral("cancel needs IDCHIT"));
  receipts::DocumentHead head;
  // The head is needed for its IDAB, which the refusal rule takes together with the document's own
  // number.
  if (!receipts::ReadDocumentHead(idchit, &head))
    return Refused(err, QStringLiteral("Documentul %1 nu exista!").arg(idchit));
  if (const QString refusal = receipts::CancelRefusal(head.idab, idchit); !refusal.isEmpty())
    return Refused(err, refusal);
  try {
    receipts::CancelReceipt(idchit);
  } catch (const receipts::RefusedError& e) {
    return Refused(err, e.text());
  }
  out << "anulat idchit=" << idchit << "\n";
  out.flush();
  return 0;
}

int CliSubscriberPersons(const QStringList& argsIn, QTextStream& out, QTextStream& err) {
  QStringList args = argsIn;
  QDate date = core::Today();
  QStringList plain;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    if (a == QLatin1String("--date")) {
      date = args.isEmpty() ? QDate() : QDate::fromString(args.takeFirst(), QStringLiteral("yyyy-MM-dd"));
      if (!date.isValid()) return Usage(err, QStringLiteral("--date needs YYYY-MM-DD"));
    } else if (a.startsWith(QLatin1String("--"))) {
      return Usage(err, QStringLiteral("unknown option %1").arg(a));
    } else {
      plain << a;
    }
  }
  qlonglong idab = 0, persons = 0;
  // The size is tested first, so plain[0] and plain[1] are read only when they exist.
  if (plain.size() != 2 || !WholeArg(plain[0], &idab) || !WholeArg(plain[1], &persons))
    return Usage(err, QStringLiteral("usage: subscriber persons IDAB N [--date YYYY-MM-DD]"));
  if (persons < 0 || persons > 999) return Usage(err, QStringLiteral("N must be 0 to 999"));
  Subscriber stored;
  if (!ReadSubscriber(idab, &stored)) return Refused(err, QStringLiteral("Abonatul %1 nu exista!").arg(idab));
  // Dates are compared as day numbers, the form in which the row keeps dataIn. The change may fall
  // on the day of registration or on today, but not outside that span.
  const int day = core::DayNumber(date);
  if (day > core::TodayNumber())
    return Refused(err, QStringLiteral("Data schimbarii nu poate fi dupa ziua de azi!"));
  if (day < stored.dataIn)
    return Refused(err, QStringLiteral("Data schimbarii este inainte de luarea in evidenta a abonatului!"));
  // The dialog's values as "Modifica Abonat" shows them, with the new count.
  SubscriberForm form = FormFromRow(stored);
  // Only the count differs from the stored row; the other fields go back as FormFromRow gave them,
  // so the edit does not alter them by accident.
  form.nrPers = QString::number(persons);
  if (const Problem p = ValidateSubscriber(form); !p.ok()) return Refused(err, p.message);
  EditSubscriber(stored, form, day);
  // The old count comes from the row read before the edit.
  out << "persoane idab=" << idab << " " << stored.nrPers << " -> " << persons << "\n";
  out.flush();
  return 0;
}

int CliDebitDelete(const QStringList& args, QTextStream& out, QTextStream& err) {
  qlonglong iddeb = 0;
  // The word "delete" arrives here as the first argument and is checked along with the number.
  if (args.size() != 2 || args[0] != QLatin1String("delete") || !WholeArg(args[1], &iddeb))
    return Usage(err, QStringLiteral("usage: debit delete IDDEB"));
  receipts::DebitHead debit;
  if (!receipts::ReadDebitHead(iddeb, &debit)) return Refused(err, QStringLiteral("Debitul %1 nu exista!").arg(iddeb));
  // The debit's head is read first because the refusal is decided from it, and its IDAB then leads
  // to the subscriber's name.
  if (const QString refusal = receipts::DeleteDebitRefusal(debit); !refusal.isEmpty()) return Refused(err, refusal);
  Subscriber s;
  ReadSubscriber(debit.idab, &s);
  try {
    receipts::DeleteManualDebit(debit, s.nume);
  } catch (const receipts::RefusedError& e) {
    return Refused(err, e.text());
  }
  out << "sters iddeb=" << iddeb << "\n";
  out.flush();
  return 0;
}

int CliDemo(const QStringList& argsIn, QTextStream& out, QTextStream& err) {
  QStringList args = argsIn;
  DemoOptions o;
  QString dir;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    if (a == QLatin1String("--subscribers") || a == QLatin1String("--years") || a == QLatin1String("--seed")) {
      qlonglong n = 0;
      // One range serves all three options, so zero and negative values are usage errors.
      if (args.isEmpty() || !WholeArg(args.takeFirst(), &n) || n < 1 || n > 100000)
        return Usage(err, QStringLiteral("%1 needs a whole number").arg(a));
      if (a == QLatin1String("--subscribers")) o.subscribers = static_cast<int>(n);
      else if (a == QLatin1String("--years")) o.years = static_cast<int>(qMin<qlonglong>(n, 30));
      else o.seed = static_cast<quint64>(n);
    } else if (a == QLatin1String("--from-ra")) {
      o.fromAgriculturalRegister = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      return Usage(err, QStringLiteral("unknown option %1").arg(a));
    } else if (dir.isEmpty()) {
      dir = a;
    } else {
      return Usage(err, QStringLiteral("demo takes one directory"));
    }
  }
  if (dir.isEmpty()) return Usage(err, QStringLiteral("demo needs a directory"));
  const QDir d(dir);
  // An existing directory is accepted only when empty, so demonstration rows never mix with real
  // ones.
  if (d.exists() && !d.isEmpty()) return Refused(err, QStringLiteral("Directorul %1 nu este gol!").arg(dir));
  QDir().mkpath(dir);

  const core::Environment saved = core::Env();
  // The store is closed before dataDir changes, so that the next access opens the demonstration
  // directory and not the caller's.
  core::CloseStore();
  core::Env().dataDir = QDir(dir).absolutePath().toStdString();
  int rc = 0;
  try {
    const DemoSummary s = MakeDemoData(o, &err);
    out << "demo: " << s.subscribers << " abonati, " << s.debits << " debite, " << s.documents << " documente ("
        << s.cancelled << " anulate) in " << dir << "\n";
    out.flush();
  } catch (const std::exception& e) {
    // The error is kept as a code and not returned at once, because the environment below must be
    // restored in this case too.
    err << "salubritate-cli: " << QString::fromUtf8(e.what()) << "\n";
    err.flush();
    rc = 1;
  }
  // Same order as above: close the demonstration store first, then restore the caller's settings.
  core::CloseStore();
  core::Env() = saved;
  return rc;
}

}  // namespace reg
