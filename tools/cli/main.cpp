// salubritate-cli: the operations of the program for administrators and
// scripts, without windows. Each subcommand is a thin call of an operation.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "cli_app.h"
#include "cli_billing.h"
#include "cli_receipt.h"
#include "cli_register.h"
#include "cli_reports.h"
#include "cli_safety.h"
#include "clitext.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "sqlengine.h"
#include "startupdata.h"
#include "storelocks.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "Usage: salubritate-cli [--home DIR] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  init                 run the data steps of start-up: choose the data\n"
    "                       directory, create missing tables, prune the log,\n"
    "                       write the carried files, upgrade the tables, pack\n"
    "                       them once a week, realign the counters\n"
    "  sql STATEMENT [VALUE...]\n"
    "                       run one statement over the tables of the data\n"
    "                       directory, binding the VALUEs to its \"?\" in order.\n"
    "                       A VALUE that is a plain whole number (-12, 0, 126;\n"
    "                       no leading zero) binds as an integer, a plain decimal\n"
    "                       (12.5, -0.25) as a number; anything else, the empty\n"
    "                       text and \"007\" included, binds as text.\n"
    "                       A statement that returns columns prints a line of\n"
    "                       column names, then one line per row, fields separated\n"
    "                       by a tab (NULL prints as nothing, tabs and line breaks\n"
    "                       inside a text as blanks).\n"
    "  report persons --out FILE\n"
    "                       write the persons list workbook to FILE\n"
    "  print-receipt IDCHIT --out FILE\n"
    "                       write the receipt workbook of the document to FILE\n"
    "  backup FILE          write a backup archive of the data directory to FILE\n"
    "                       (an existing FILE is not replaced)\n"
    "  restore FILE         replace the data directory by the archive FILE (the\n"
    "                       old files are kept in DataBAK)\n"
    "  admin-password --set TEXT | --check TEXT | --clear\n"
    "                       store a new administrator password, check one (exit\n"
    "                       0 when it unlocks, 1 when not), or remove it\n"
    "  monthly-debits       add the debits of every line up to the current month,\n"
    "                       as the start-up does; prints how many it wrote\n"
    "  balance IDAB         print the subscriber's debit, penalties, advance and\n"
    "                       total as of today, one per line\n"
    "  pay IDAB AMOUNT [--kind CHITANTA|\"VIRAMENT BANCAR\"|\"BORDEROU SCADERE\"]\n"
    "      [--date YYYY-MM-DD] [--series S --number N]\n"
    "                       issue a document as the receipt dialog does; prints\n"
    "                       idchit=N and docnr=N\n"
    "  cancel IDCHIT        cancel the newest document as the register does\n"
    "  demo DIR [--subscribers N] [--years Y]\n"
    "                       make a demonstration data directory DIR\n"
    "\n"
    "Options:\n"
    "  --home DIR           the program directory (its Data is the local data\n"
    "                       directory); default SALUBRITATE_HOME, else the\n"
    "                       directory of the program file\n"
    "  -h, --help           show this text\n"
    "\n"
    "Environment: SALUBRITATE_TODAY=YYYY-MM-DD fixes today's date;\n"
    "SALUBRITATE_MACHINE_DIR is the directory of the machine settings file.\n"
    "Exit status: 0 done, 1 the operation failed (message on standard error),\n"
    "2 wrong usage.\n";

void Print(FILE* out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
}

int UsageError(const QString& message) {
  Print(stderr, QStringLiteral("salubritate-cli: %1\n").arg(message));
  Print(stderr, QStringLiteral("Try 'salubritate-cli --help'.\n"));
  return 2;
}

// A bar on standard error, only when someone is watching it.
class TextProgress : public core::Progress {
 public:
  TextProgress() : tty_(::isatty(STDERR_FILENO) == 1) {}
  void setText(const QString& text) override { text_ = text; }
  void setTotal(int total) override {
    total_ = total;
    done_ = 0;
  }
  void step() override {
    ++done_;
    if (!tty_ || total_ <= 0) return;
    const int width = 30;
    const int filled = qMin(width, done_ * width / total_);
    Print(stderr, QStringLiteral("\r%1 [%2%3] %4/%5")
                      .arg(text_, QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
                      .arg(done_)
                      .arg(total_));
    if (done_ >= total_) Print(stderr, QStringLiteral("\n"));
  }

 private:
  bool tty_;
  QString text_;
  int total_ = 0;
  int done_ = 0;
};

// The run's temporary and scratch directories are removed at the end only when
// this run made them: a program working on the same directory keeps its files.
class RunDirectories {
 public:
  RunDirectories() {
    const core::Environment& env = core::Env();
    for (const fs::path& dir : {env.tempDir, env.scratchDir}) {
      std::error_code ec;
      if (!dir.empty() && !fs::exists(dir, ec)) made_.push_back(dir);
    }
  }
  ~RunDirectories() {
    core::CloseStore();
    // Another program that came meanwhile may be working in the temporary
    // directory (a backup's work copy): then it stays for that one to remove.
    for (const fs::path& dir : made_)
      if (!core::TempDirUsedByOthers(dir)) core::RemoveDirectoryTree(dir);
  }

 private:
  std::vector<fs::path> made_;
};

int Init(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(QStringLiteral("init takes no arguments"));
  RunDirectories run;
  TextProgress progress;
  core::RunStartupDataSteps({}, progress);
  return 0;
}

// Whether the statement returns columns, and that it is one statement. A text
// that SQLite does not prepare as written is left to the store (which reports
// its error), judged by its first word.
bool ReturnsColumns(const QString& statement) {
  const QByteArray utf8 = statement.toUtf8();
  sqlite3_stmt* prepared = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(core::Store().handle(), utf8.constData(), static_cast<int>(utf8.size()), &prepared,
                         &tail) == SQLITE_OK &&
      prepared != nullptr) {
    const bool columns = sqlite3_column_count(prepared) > 0;
    sqlite3_finalize(prepared);
    const QString rest = tail ? QString::fromUtf8(tail).trimmed() : QString();
    if (!rest.isEmpty() && rest != QLatin1String(";"))
      throw core::SqlError("salubritate-cli runs one statement at a time");
    return columns;
  }
  if (prepared) sqlite3_finalize(prepared);
  const QString word = statement.trimmed().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0).toUpper();
  return word == QLatin1String("SELECT") || word == QLatin1String("WITH") || word == QLatin1String("VALUES") ||
         word == QLatin1String("PRAGMA") || word == QLatin1String("EXPLAIN");
}

int Sql(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("sql needs a statement"));
  RunDirectories run;
  // Only the data directory is chosen: no tables are created or changed.
  core::ChooseDataDirectory({});
  core::OpenStore();
  const QString statement = args.first();
  QVariantList values;
  for (qsizetype i = 1; i < args.size(); ++i) values.append(cli::BoundValue(args[i]));

  if (!ReturnsColumns(statement)) {
    core::Store().exec(statement, values);
    return 0;
  }
  const core::SqlRows rows = core::Store().query(statement, values);
  QString out = rows.columns.join(QLatin1Char('\t'));
  out += QLatin1Char('\n');
  for (const auto& row : rows.rows) {
    QStringList fields;
    fields.reserve(row.size());
    for (const QVariant& value : row) fields.append(cli::FieldText(value));
    out += fields.join(QLatin1Char('\t'));
    out += QLatin1Char('\n');
  }
  Print(stdout, out);
  return 0;
}

// A command that works on the data directory as it is: the directory of the
// run's mode is chosen and the store opened, nothing is created or upgraded.
template <typename Fn>
int OnDataDirectory(Fn fn) {
  RunDirectories run;
  core::ChooseDataDirectory({});
  core::OpenStore();
  QTextStream out(stdout);
  QTextStream err(stderr);
  out.setEncoding(QStringConverter::Utf8);
  err.setEncoding(QStringConverter::Utf8);
  const int rc = fn(out, err);
  out.flush();
  err.flush();
  return rc;
}

int Report(const QStringList& args) {
  // report persons --out FILE
  if (args.size() != 3 || args[0] != QLatin1String("persons") || args[1] != QLatin1String("--out"))
    return UsageError(QStringLiteral("usage: report persons --out FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return reports::CliReportPersons(args[2], err); });
}

int PrintReceipt(const QStringList& args) {
  // print-receipt IDCHIT --out FILE
  bool ok = false;
  const qlonglong idchit = args.size() == 3 ? args[0].toLongLong(&ok) : 0;
  if (!ok || args[1] != QLatin1String("--out")) return UsageError(QStringLiteral("usage: print-receipt IDCHIT --out FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return reports::CliPrintReceipt(idchit, args[2], err); });
}

int Backup(const QStringList& args) {
  if (args.size() != 1) return UsageError(QStringLiteral("usage: backup FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return safety::CliBackup(args[0], err); });
}

int Restore(const QStringList& args) {
  if (args.size() != 1) return UsageError(QStringLiteral("usage: restore FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return safety::CliRestore(args[0], err); });
}

int MonthlyDebits(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(QStringLiteral("monthly-debits takes no arguments"));
  return OnDataDirectory([](QTextStream& out, QTextStream& err) { return billing::CliMonthlyDebits(out, err); });
}

int Balance(const QStringList& args) {
  bool ok = false;
  const qlonglong idab = args.size() == 1 ? args[0].toLongLong(&ok) : 0;
  if (!ok) return UsageError(QStringLiteral("usage: balance IDAB"));
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return billing::CliBalance(idab, out, err); });
}

int Pay(const QStringList& args) {
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return reg::CliPay(args, out, err); });
}

int Cancel(const QStringList& args) {
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return reg::CliCancel(args, out, err); });
}

int Demo(const QStringList& args) {
  // DIR is a data directory of its own: the run's mode does not matter.
  RunDirectories run;
  QTextStream out(stdout);
  QTextStream err(stderr);
  out.setEncoding(QStringConverter::Utf8);
  err.setEncoding(QStringConverter::Utf8);
  return reg::CliDemo(args, out, err);
}

int AdminPassword(const QStringList& args) {
  // It chooses the data directory itself and cleans up what it made.
  QTextStream out(stdout);
  QTextStream err(stderr);
  out.setEncoding(QStringConverter::Utf8);
  err.setEncoding(QStringConverter::Utf8);
  return app::CliAdminPassword(args, out, err);
}

struct Command {
  const char* name;
  int (*run)(const QStringList& args);
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"init", Init},
      {"sql", Sql},
      {"report", Report},
      {"print-receipt", PrintReceipt},
      {"backup", Backup},
      {"restore", Restore},
      {"admin-password", AdminPassword},
      {"monthly-debits", MonthlyDebits},
      {"balance", Balance},
      {"pay", Pay},
      {"cancel", Cancel},
      {"demo", Demo},
  };
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("salubritate"));
  QStringList args = app.arguments();
  args.removeFirst();

  QString home;
  while (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))) {
    const QString option = args.takeFirst();
    if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
      Print(stdout, QString::fromLatin1(kUsage));
      return 0;
    }
    if (option == QLatin1String("--home")) {
      if (args.isEmpty()) return UsageError(QStringLiteral("--home needs a directory"));
      home = args.takeFirst();
    } else if (option.startsWith(QLatin1String("--home="))) {
      home = option.mid(7);
    } else {
      return UsageError(QStringLiteral("unknown option %1").arg(option));
    }
    if (home.isEmpty()) return UsageError(QStringLiteral("--home needs a directory"));
  }
  if (args.isEmpty()) return UsageError(QStringLiteral("no command given"));
  const QString command = args.takeFirst();
  const Command* found = nullptr;
  for (const Command& c : Commands())
    if (command == QLatin1String(c.name)) found = &c;
  if (!found) return UsageError(QStringLiteral("unknown command %1").arg(command));

  try {
    core::Env().machineDir = core::DefaultMachineDir();
    const fs::path programDir = home.isEmpty() ? core::DefaultProgramDir() : fs::path(home.toStdString());
    core::SetProgramDir(fs::absolute(programDir));
    return found->run(args);
  } catch (const std::exception& error) {
    Print(stderr, QStringLiteral("salubritate-cli: %1\n").arg(QString::fromUtf8(error.what())));
    return 1;
  }
}
