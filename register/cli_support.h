#pragma once
// What the register's subcommands of salubritate-cli share: the usage and
// refusal messages with their exit codes, and whole-number arguments.
#include <QString>
#include <QTextStream>

namespace reg::cli_support {

// "salubritate-cli: <text>" on `err`; returns 2 (wrong usage).
inline int Usage(QTextStream& err, const QString& text) {
  err << "salubritate-cli: " << text << "\n";
  err.flush();
  return 2;
}

// The window's message (its "\r" line breaks as new lines) on `err`; returns 1.
inline int Refused(QTextStream& err, const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  err << t.trimmed() << "\n";
  err.flush();
  return 1;
}

inline bool WholeArg(const QString& text, qlonglong* value) {
  bool ok = false;
  *value = text.toLongLong(&ok);
  return ok;
}

}  // namespace reg::cli_support
