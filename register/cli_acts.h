#pragma once
// The enforcement acts of salubritate-cli. Returns the exit code: 0 done, 1
// refused or failed (the message on `err`), 2 wrong usage.
//
//   act add IDAB --kind notice|summons [--number N] [--date YYYY-MM-DD]
//     Adds an act as the act dialog does (the proposed number and today's date
//     unless given; the amounts of the subscriber's balance as of today) and
//     prints "idurm=<IDURM> unr=<UNR>". A subscriber who owes nothing is
//     refused with the window's message.
//   act list IDAB
//     The subscriber's acts in the window's order, a header line, then one
//     tab-separated line per act: IDURM, TIPACT, UNR, UDATA (yyyy-MM-dd),
//     DEBIT, PENAL, TOTAL.
//   act delete IDURM
//   act print IDURM --out FILE
//     Writes the merged document to FILE instead of opening it.
//
// Works on the data directory of core::Env() (set up by the caller).
#include <QStringList>
#include <QTextStream>

namespace reg {

int CliAct(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace reg
