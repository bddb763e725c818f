#pragma once
// salubritate-cli admin-password: for an office whose clerk forgot the
// administrator password.
#include <QStringList>
#include <QTextStream>

namespace app {

// `args` are the words after "admin-password":
//   --set TEXT    stores TEXT as the new password (as the administration
//                 window does: a salted hash in WIN of Tomvera.set)
//   --check TEXT  exit 0 when TEXT unlocks administration, 1 when not (no
//                 password stored: every entry unlocks)
//   --clear       removes the password
// The program directory must be set in core::Env() (--home); the data
// directory is chosen the way start-up chooses it (network mode included), and
// the temporary directories this makes are removed again.
// Exit status: 0 done, 1 refused or failed (message on `err`), 2 wrong usage.
int CliAdminPassword(const QStringList& args, QTextStream& out, QTextStream& err);

// The usage lines of the subcommand, for the tool's help text.
QString CliAdminPasswordUsage();

}  // namespace app
