#pragma once
// salubritate-cli backup FILE / restore FILE: the backup window's save and
// load without windows, over the data directory of Env(). Messages (the same
// texts as the window's) go to `err`; a question is answered "Nu", so an
// existing FILE is never replaced. Exit status 0 done, 1 failed.
#include <QString>
#include <QTextStream>

namespace safety {

int CliBackup(const QString& file, QTextStream& err);
int CliRestore(const QString& file, QTextStream& err);

}  // namespace safety
