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
// TEXT "-" reads the password from the first line of `in` (standard input
// when null), so it need not appear on the command line.
// The program directory must be set in core::Env() (--home); the data
// directory is chosen the way start-up chooses it (network mode included), and
// the temporary directories this makes are removed again.
// Exit status: 0 done, 1 refused or failed (message on `err`), 2 wrong usage.
int CliAdminPassword(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream* in = nullptr);

// The usage lines of the subcommand, for the tool's help text.
QString CliAdminPasswordUsage();

}  // namespace app

namespace app {

// salubritate-cli sql: what the engine alone would get wrong on the dBase
// tables. Statements that change the tables' structure are carried out on the
// files (CREATE TABLE makes a new dBase file, ALTER TABLE ... ADD [COLUMN]
// adds a field and keeps every row) or refused with a message; none reports
// success without its effect.
enum class SchemaOutcome {
  NotSchema,  // not a statement on the tables' structure: run it as it is
  Done,       // carried out (`message` says what was made)
  Refused,    // nothing done (`message` says why)
};
SchemaOutcome RunSchemaStatement(const QString& statement, QString* message);

// CAST(x AS CHAR(n)) and VARCHAR(n) cut the text to n characters, as an
// administrator expects (the engine ignores the length): the statement with
// those casts written as SUBSTR(CAST(x AS TEXT), 1, n).
QString WithCutCasts(const QString& statement);

}  // namespace app
