#pragma once
// The register's subcommands of salubritate-cli. Each returns the exit code:
// 0 done, 1 refused or failed (the message on `err`), 2 wrong usage.
//
//   pay IDAB AMOUNT [--kind CHITANTA|"VIRAMENT BANCAR"|"BORDEROU SCADERE"]
//       [--date YYYY-MM-DD] [--series S --number N]
//     Issues a document as the receipt dialog does (automatic numbering unless
//     a series or number is given) and prints two lines:
//       idchit=<IDCHIT>
//       docnr=<DOCNR>
//   cancel IDCHIT
//     Cancels as "Anuleaza Incasare" does and prints "anulat idchit=<IDCHIT>".
//   subscriber persons IDAB N [--date YYYY-MM-DD]
//     Changes the number of persons as "Modifica Abonat" does (re-rating, the
//     per-range line stopped, new lines); --date dates the change back (the
//     new lines get their back debits). Prints "persoane idab=<IDAB> <old> -> <N>".
//   debit delete IDDEB
//     Deletes a debit as "Sterge Debit" does, with its refusals, and prints
//     "sters iddeb=<IDDEB>".
//   demo DIR [--subscribers N] [--years Y] [--from-ra]
//     Makes a demonstration data directory DIR (absent or empty) with the
//     program's own operations, and prints a summary line. With --from-ra the
//     households of the first day come from a made-up agricultural-register
//     backup, imported as a commune starting with the program would.
//
// pay, cancel, subscriber and debit work on the data directory of core::Env() (set up by the
// caller); demo on DIR, restoring the caller's environment at the end.
#include <QStringList>
#include <QTextStream>

namespace reg {

int CliPay(const QStringList& args, QTextStream& out, QTextStream& err);
int CliCancel(const QStringList& args, QTextStream& out, QTextStream& err);
int CliSubscriberPersons(const QStringList& args, QTextStream& out, QTextStream& err);
int CliDebitDelete(const QStringList& args, QTextStream& out, QTextStream& err);
int CliDemo(const QStringList& args, QTextStream& out, QTextStream& err);

struct DemoOptions {
  int subscribers = 150;
  int years = 3;
  quint64 seed = 1;
  bool fromAgriculturalRegister = false;
};
struct DemoSummary {
  int subscribers = 0;
  int documents = 0;
  int cancelled = 0;
  int debits = 0;
};
// Builds the demonstration data in the data directory of core::Env() (its
// tables are created when missing). Today is the clock's today; the history
// runs from `years` years before it.
DemoSummary MakeDemoData(const DemoOptions& options, QTextStream* progress = nullptr);

}  // namespace reg
