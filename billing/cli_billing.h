#pragma once
// The billing subcommands of salubritate-cli. Both expect core::Env() and
// core::Store() to be set up by the caller, and return the exit code.
#include <QTextStream>

namespace billing {

// "monthly-debits": runs the monthly debit generation as the start-up does
// (as of today, which SALUBRITATE_TODAY may fix) and prints
// "debite adaugate: N" (N debits written, on M lines: "linii: M").
int CliMonthlyDebits(QTextStream& out, QTextStream& err);

// "balance IDAB": prints the four balance figures of the subscriber as of
// today, one per line: debit=, penalitati=, avans=, total=.
int CliBalance(qlonglong idab, QTextStream& out, QTextStream& err);

}  // namespace billing
