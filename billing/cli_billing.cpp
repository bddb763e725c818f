/*
 * Runs one billing operation per function and prints its figures as labelled lines. The operation
 * finishes before the first line is written, so if it throws, out stays empty, the message goes to
 * err and the exit code is 1 instead of 0.
 */
#include "cli_billing.h"

#include <exception>

#include "debits.h"
#include "penalty.h"

namespace billing {

int CliMonthlyDebits(QTextStream& out, QTextStream& err) {
  try {
    const MonthlyRun run = AddMonthlyDebits(core::NoProgress());
    out << "debite adaugate: " << run.debits << "\n";
    out << "linii: " << run.lines << "\n";
    // QTextStream buffers, so the text is pushed out before returning.
    out.flush();
    return 0;
  } catch (const std::exception& e) {
    err << QString::fromUtf8(e.what()) << "\n";
    err.flush();
    return 1;
  }
}

int CliBalance(qlonglong idab, QTextStream& out, QTextStream& err) {
  try {
    const Balance b = SubscriberBalance(idab);
    out << "debit=" << b.debitText() << "\n";
    out << "penalitati=" << b.penaltyText() << "\n";
    out << "avans=" << b.advanceText() << "\n";
    out << "total=" << b.totalText() << "\n";
    out.flush();
    return 0;
  } catch (const std::exception& e) {
    err << QString::fromUtf8(e.what()) << "\n";
    err.flush();
    return 1;
  }
}

}  // namespace billing
