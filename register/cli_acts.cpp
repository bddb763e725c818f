/*
 * Runs the act subcommands: CliAct takes the first argument as the verb and passes the rest to the
 * matching function. Each function checks its arguments before it reads or changes an act, so
 * wrong usage ends with 2 and leaves the data as it was. Add works from the subscriber's balance
 * and a proposed number, while Delete and Print first read the act, because an unknown IDURM must
 * end as a refusal with 1. Add turns RefusedError into a message; other exceptions go on to the
 * caller of CliAct.
 */
#include "cli_acts.h"

#include <QDate>

#include "cli_support.h"
#include "clock.h"
#include "enforcement_acts.h"
#include "penalty.h"
#include "receipts.h"

namespace reg {

namespace {

using cli_support::Refused;
using cli_support::Usage;
using cli_support::WholeArg;

int Add(QStringList args, QTextStream& out, QTextStream& err) {
  const QString usage = QStringLiteral("usage: act add IDAB --kind notice|summons [--number N] [--date YYYY-MM-DD]");
  QStringList plain;
  ActForm form;
  form.date = core::Today();
  bool numberGiven = false;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    if (a == QLatin1String("--kind") || a == QLatin1String("--number") || a == QLatin1String("--date")) {
      if (args.isEmpty()) return Usage(err, usage);
      const QString v = args.takeFirst();
      if (a == QLatin1String("--kind")) {
        if (v == QLatin1String("notice"))
          form.kind = kInstiintare;
        else if (v == QLatin1String("summons"))
          form.kind = kSomatie;
        else
          return Usage(err, QStringLiteral("--kind takes notice or summons"));
      } else if (a == QLatin1String("--number")) {
        if (v.size() > 16) return Usage(err, QStringLiteral("--number takes at most 16 characters"));
        form.number = v;
        // A flag, not a test for empty text: --number "" counts as given and is not replaced by
        // the proposal.
        numberGiven = true;
      } else {
        form.date = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
        // An impossible day such as 2023-02-30 also parses to an invalid date and stops here.
        if (!form.date.isValid()) return Usage(err, QStringLiteral("--date needs YYYY-MM-DD"));
      }
    } else if (a.startsWith(QLatin1String("--"))) {
      return Usage(err, QStringLiteral("unknown option %1").arg(a));
    } else {
      plain << a;
    }
  }
  qlonglong idab = 0;
  // The kind has no default on the command line, so an empty one means that --kind was left out.
  if (plain.size() != 1 || !WholeArg(plain[0], &idab) || form.kind.isEmpty()) return Usage(err, usage);
  const billing::Balance balance = billing::SubscriberBalance(idab);
  const ActAmounts amounts{balance.debitText(), balance.penaltyText(), balance.totalText()};
  const QString proposed = ProposedActNumber(form.kind);
  if (!numberGiven) form.number = proposed;
  try {
    // The last argument tells the two cases apart: the proposal when the program chose the number,
    // empty when the user typed one.
    const qlonglong idurm = AddAct(idab, form, amounts, numberGiven ? QString() : proposed);
    out << "idurm=" << idurm << " unr=" << form.number << "\n";
  } catch (const receipts::RefusedError& e) {
    return Refused(err, e.text());
  }
  return 0;
}

int List(const QStringList& args, QTextStream& out, QTextStream& err) {
  qlonglong idab = 0;
  if (args.size() != 1 || !WholeArg(args[0], &idab)) return Usage(err, QStringLiteral("usage: act list IDAB"));
  out << "IDURM\tTIPACT\tUNR\tUDATA\tDEBIT\tPENAL\tTOTAL\n";
  // With no acts to list, the header is still printed and the code is 0.
  for (const Act& a : ListActs(idab))
    out << a.idurm << '\t' << a.tipAct << '\t' << a.unr << '\t' << a.udata.toString(QStringLiteral("yyyy-MM-dd"))
        << '\t' << PrintedAmount(a.debitBani) << '\t' << PrintedAmount(a.penalBani) << '\t'
        << PrintedAmount(a.totalBani) << '\n';
  return 0;
}

int Delete(const QStringList& args, QTextStream& err) {
  qlonglong idurm = 0;
  if (args.size() != 1 || !WholeArg(args[0], &idurm)) return Usage(err, QStringLiteral("usage: act delete IDURM"));
  Act act;
  // The row is read only to learn whether the act exists; its values are not used.
  if (!ReadAct(idurm, &act)) return Refused(err, QStringLiteral("Actul %1 nu exista!").arg(idurm));
  DeleteAct(idurm);
  return 0;
}

int Print(const QStringList& args, QTextStream& err) {
  qlonglong idurm = 0;
  // The option is matched by position, so --out must come after IDURM.
  if (args.size() != 3 || !WholeArg(args[0], &idurm) || args[1] != QLatin1String("--out") || args[2].isEmpty())
    return Usage(err, QStringLiteral("usage: act print IDURM --out FILE"));
  Act act;
  if (!ReadAct(idurm, &act)) return Refused(err, QStringLiteral("Actul %1 nu exista!").arg(idurm));
  PrintAct(idurm, args[2]);
  return 0;
}

}  // namespace

int CliAct(const QStringList& argsIn, QTextStream& out, QTextStream& err) {
  QStringList args = argsIn;
  // Without arguments the verb stays empty, matches no branch and ends in the usage message.
  const QString sub = args.isEmpty() ? QString() : args.takeFirst();
  int rc = 2;
  if (sub == QLatin1String("add"))
    rc = Add(args, out, err);
  else if (sub == QLatin1String("list"))
    rc = List(args, out, err);
  else if (sub == QLatin1String("delete"))
    rc = Delete(args, err);
  else if (sub == QLatin1String("print"))
    rc = Print(args, err);
  else
    return Usage(err, QStringLiteral("usage: act add|list|delete|print ..."));
  out.flush();
  return rc;
}

}  // namespace reg
