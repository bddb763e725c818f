/*
 * Turns command-line words into calls of the report and cash functions and their results into exit
 * statuses. The two larger commands work in the same order: they settle the verb, parse and check
 * the arguments, open the store through EnsureStore, then do the work inside a try block. Usage
 * ends a malformed call with 2, while Failed ends a refused or failed one with 1. Thanks to that
 * order, wrong usage is reported before this code opens a store.
 */
#include "cli_reports.h"

#include <QCommandLineParser>
#include <QDate>
#include <QFileInfo>

#include <exception>

#include "datastore.h"
#include "environment.h"
#include "balance_report.h"
#include "cash_register.h"
#include "clock.h"
#include "collections_reports.h"
#include "formhelpers.h"
#include "persons.h"

namespace reports {

int CliReportPersons(const QString& outFile, QTextStream& err) {
  // A missing file name gives status 1 here, whereas CliMoneyReport treats it as wrong usage and
  // returns 2.
  if (outFile.isEmpty()) {
    err << "report persons: --out FILE is needed\n";
    err.flush();
    return 1;
  }
  try {
    if (!core::HasStore()) {
      core::ChooseDataDirectory({});
      core::OpenStore();
    }
    MakePersonsList(QFileInfo(outFile).absoluteFilePath());
    return 0;
  } catch (const std::exception& error) {
    err << "report persons: " << QString::fromUtf8(error.what()) << "\n";
    err.flush();
    return 1;
  }
}

namespace {

constexpr int kUsageError = 2;

int Usage(QTextStream& err, const QString& usage) {
  err << "salubritate-cli: usage: " << usage << "\n";
  err.flush();
  return kUsageError;
}

int Failed(QTextStream& err, const QString& what, const QString& why) {
  err << what << ": " << why << "\n";
  err.flush();
  return 1;
}

// Takes year, month and day in this one form. Text that is no real day, such as 2023-02-30, gives
// false and leaves an invalid date in *date, so callers must stop on false.
bool ParseDay(const QString& text, QDate* date) {
  *date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  return date->isValid();
}

// A parser over `args` (without the program name) with the given value options.
bool Parse(QCommandLineParser& parser, const QStringList& args, const QStringList& options) {
  // Reads -kind the same as --kind instead of as a cluster of one-letter options. It also means
  // that an amount typed as -5 is an unknown option, which makes parse() fail.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const QString& name : options) parser.addOption(QCommandLineOption(name, name, QStringLiteral("value")));
  // parse() skips the first item as the program name, so one is put in front of the arguments.
  return parser.parse(QStringList{QStringLiteral("salubritate-cli")} + args);
}

void EnsureStore() {
  if (!core::HasStore()) {
    core::ChooseDataDirectory({});
    core::OpenStore();
  }
}

QString Absolute(const QString& file) { return QFileInfo(file).absoluteFilePath(); }

}  // namespace

// Handles one verb per call, and an unknown verb ends in the usage text. Results go to `out` as
// name=value pairs, reasons to `err`.
int CliCash(const QStringList& args, QTextStream& out, QTextStream& err) {
  const QString usage = QStringLiteral(
      "cash add in|out AMOUNT --kind TEXT [--series S] [--number N] [--date YYYY-MM-DD] [--for TEXT] | "
      "cash delete IDCHIT | cash day YYYY-MM-DD");
  if (args.isEmpty()) return Usage(err, usage);
  const QString verb = args.first();
  const QStringList rest = args.mid(1);
  try {
    if (verb == QLatin1String("add")) {
      QCommandLineParser p;
      // "add" needs exactly two free words, the direction and the amount, plus --kind; the
      // remaining options may be left out.
      if (!Parse(p, rest, {QStringLiteral("kind"), QStringLiteral("series"), QStringLiteral("number"),
                           QStringLiteral("date"), QStringLiteral("for")}) ||
          p.positionalArguments().size() != 2 || !p.isSet(QStringLiteral("kind")))
        return Usage(err, usage);
      const QString direction = p.positionalArguments()[0];
      if (direction != QLatin1String("in") && direction != QLatin1String("out")) return Usage(err, usage);
      CashEntry entry;
      entry.moneyOut = direction == QLatin1String("out");
      entry.amount = p.positionalArguments()[1];
      entry.docJus = p.value(QStringLiteral("kind"));
      entry.docSeria = p.value(QStringLiteral("series"));
      entry.docNr = p.isSet(QStringLiteral("number")) ? p.value(QStringLiteral("number")) : QStringLiteral("0");
      entry.reprez = p.value(QStringLiteral("for"));
      bool numberOk = false;
      // The number must be unsigned digits that convert, and at most 10 characters long, the limit
      // DocNr has in the entry dialog. So "12a" fails the conversion, and the 11 digits of
      // "12345678901" fail on length although they convert.
      entry.docNr.toULongLong(&numberOk);
      if (!numberOk || entry.docNr.size() > 10) return Failed(err, QStringLiteral("cash add"), QStringLiteral("Numar incorect!"));
      // Today stands unless --date is given, in which case ParseDay overwrites it in place.
      entry.date = core::Today();
      if (p.isSet(QStringLiteral("date")) && !ParseDay(p.value(QStringLiteral("date")), &entry.date))
        return Usage(err, usage);
      EnsureStore();
      // The same check as in the entry dialog, run before anything is stored; a refusal becomes
      // status 1 with its message.
      const CashProblem problem = CheckCashEntry(entry);
      if (!problem.message.isEmpty()) return Failed(err, QStringLiteral("cash add"), problem.message);
      out << "idchit=" << AddCashEntry(entry) << "\n";
      out.flush();
      return 0;
    }
    if (verb == QLatin1String("delete")) {
      bool ok = false;
      // rest[0] is read just when there is exactly one word; otherwise ok stays false and the
      // usage text follows.
      const qlonglong idchit = rest.size() == 1 ? rest[0].toLongLong(&ok) : 0;
      if (!ok) return Usage(err, usage);
      EnsureStore();
      // A false result means that no cash entry was deleted under this number, which is reported
      // as a failure and not as wrong usage.
      if (!DeleteCashEntry(idchit))
        return Failed(err, QStringLiteral("cash delete"),
                      QStringLiteral("documentul %1 nu este o operatiune a registrului de casa").arg(idchit));
      return 0;
    }
    if (verb == QLatin1String("day")) {
      QDate date;
      if (rest.size() != 1 || !ParseDay(rest[0], &date)) return Usage(err, usage);
      EnsureStore();
      const CashDay day = ReadCashDay(date);
      out << "sold_precedent=" << receipts::LeiEditText(day.previous) << " incasat=" << receipts::LeiEditText(day.in)
          << " platit=" << receipts::LeiEditText(day.out) << " sold_final=" << receipts::LeiEditText(day.final())
          << "\n";
      out.flush();
      return 0;
    }
    return Usage(err, usage);
  } catch (const std::exception& error) {
    return Failed(err, QStringLiteral("cash ") + verb, QString::fromUtf8(error.what()));
  }
}

int CliMoneyReport(const QStringList& args, QTextStream& out, QTextStream& err) {
  const QString usage = QStringLiteral(
      "report cash-book --from YYYY-MM-DD --to YYYY-MM-DD --out FILE | report balance --out FILE | "
      "report collections --from YYYY-MM-DD --to YYYY-MM-DD --out FILE | "
      "report collections-by-year YEAR --out FILE | "
      "report acts notice|summons --from YYYY-MM-DD --to YYYY-MM-DD --out FILE");
  (void)out;
  if (args.isEmpty()) return Usage(err, usage);
  const QString what = args.first();
  QCommandLineParser p;
  if (!Parse(p, args.mid(1), {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("out")}) ||
      p.value(QStringLiteral("out")).isEmpty())
    return Usage(err, usage);
  const QString target = Absolute(p.value(QStringLiteral("out")));
  const QStringList positional = p.positionalArguments();
  // These three reports cover a span of days and need both --from and --to. The others refuse
  // either option instead of ignoring it.
  const bool period = what == QLatin1String("cash-book") || what == QLatin1String("collections") ||
                      what == QLatin1String("acts");
  QDate d0, d1;
  if (period) {
    if (!ParseDay(p.value(QStringLiteral("from")), &d0) || !ParseDay(p.value(QStringLiteral("to")), &d1))
      return Usage(err, usage);
  } else if (p.isSet(QStringLiteral("from")) || p.isSet(QStringLiteral("to"))) {
    return Usage(err, usage);
  }
  const QString name = QStringLiteral("report ") + what;
  try {
    // The same day at both ends is accepted; an end before the start is a failure with status 1,
    // not a usage error.
    if (period && d1 < d0) return Failed(err, name, QStringLiteral("Perioada incorecta!"));
    // The count of free words is part of each condition, so a known report with a surplus word
    // falls through to the usage text at the end.
    if (what == QLatin1String("cash-book") && positional.isEmpty()) {
      EnsureStore();
      MakeCashBook(d0, d1, core::NoProgress(), target);
    } else if (what == QLatin1String("balance") && positional.isEmpty()) {
      EnsureStore();
      MakeBalanceReport(core::NoProgress(), target);
    } else if (what == QLatin1String("collections") && positional.isEmpty()) {
      EnsureStore();
      MakeBorderouIncasari(d0, d1, target);
    } else if (what == QLatin1String("collections-by-year") && positional.size() == 1) {
      bool ok = false;
      const int year = positional[0].toInt(&ok);
      if (!ok || year < 1900 || year > 9999) return Usage(err, usage);
      EnsureStore();
      MakeCollectionsByYear(year, core::NoProgress(), target);
    } else if (what == QLatin1String("acts") && positional.size() == 1 &&
               (positional[0] == QLatin1String("notice") || positional[0] == QLatin1String("summons"))) {
      EnsureStore();
      const ActKind kind = positional[0] == QLatin1String("notice") ? ActKind::Notice : ActKind::Summons;
      // An empty result means there were no acts in the period. The message begins with a carriage
      // return, which mid(1) leaves out for the console.
      if (MakeActsSummary(kind, d0, d1, target).isEmpty())
        return Failed(err, name, QString::fromLatin1(kNoActsMessage).mid(1));
    } else {
      return Usage(err, usage);
    }
    return 0;
  } catch (const std::exception& error) {
    return Failed(err, name, QString::fromUtf8(error.what()));
  }
}

}  // namespace reports
