#pragma once
// salubritate-cli import-ra FILE --date YYYY-MM-DD: the agricultural-register
// import without questions (the answers are the file and the date), on the
// data directory of core::Env(). Prints "abonati=N linii=M debite=K"; exits 1
// with the office's message (or the refusal) on `err` when nothing was
// imported, 2 on wrong usage.
#include <QStringList>
#include <QTextStream>

namespace reg {

int CliImportRa(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace reg
