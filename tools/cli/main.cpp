// salubritate-cli: the operations of the program for administrators and
// scripts, without windows. Each subcommand is a thin call of an operation.
#include <QCommandLineOption>
#include <QCommandLineParser>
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

#include "cli_acts.h"
#include "cli_app.h"
#include "clock.h"
#include "cli_billing.h"
#include "cli_import.h"
#include "cli_receipt.h"
#include "cli_register.h"
#include "cli_reports.h"
#include "cli_remote.h"
#include "cli_safety.h"
#include "clitext.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "presence.h"
#include "sqlengine.h"
#include "startupdata.h"
#include "table_limits.h"
#include "storelocks.h"

namespace {

namespace fs = std::filesystem;

// Writes the text as UTF-8 whatever the locale is, through the C stream's own buffer. The
// QTextStreams used by other commands keep a buffer of their own, so they must be flushed or
// destroyed before a later Print for the output to stay in order.
void Print(FILE* out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
}

// Wrong usage: one line, which also says where the help is.
int UsageError(const QString& message, const char* command = nullptr) {
  const QString prefix = QStringLiteral("salubritate-cli");
  QString line = message;
  // The final period goes because "(see '...')" follows. Callers may pass a bare message or one
  // that already starts with the tool's name; only the bare one gets the prefix. So "init takes no
  // arguments" becomes "salubritate-cli: init takes no arguments (see 'salubritate-cli --help')".
  if (line.endsWith(QLatin1Char('.'))) line.chop(1);
  if (!line.startsWith(prefix))
    line = prefix + (command ? QStringLiteral(" ") + QString::fromLatin1(command) : QString()) + QStringLiteral(": ") + line;
  const QString help = command ? QStringLiteral("salubritate-cli %1 --help").arg(QString::fromLatin1(command))
                               : QStringLiteral("salubritate-cli --help");
  Print(stderr, QStringLiteral("%1 (see '%2')\n").arg(line, help));
  // The status is always 2, so callers can return this call's result directly as their own exit
  // status.
  return 2;
}

// A bar on standard error, only when someone is watching it.
class TextProgress : public core::Progress {
 public:
  TextProgress() : tty_(::isatty(STDERR_FILENO) == 1) {}
  void setText(const QString& text) override { text_ = text; }
  void setTotal(int total) override {
    // Each new total starts the count again, so one object can serve several steps that each have
    // their own length.
    total_ = total;
    done_ = 0;
  }
  void step() override {
    ++done_;
    // A total of zero or less draws nothing, which also keeps the division below from dividing by
    // zero.
    if (!tty_ || total_ <= 0) return;
    const int width = 30;
    // With 10 of 40 steps done, 10 * 30 / 40 gives 7 marks and 23 blanks. The cap at 30 keeps the
    // count of blanks from going negative when more steps come than were announced. The carriage
    // return redraws the same line, and the line break comes only once the total is reached.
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
// A batch runs many commands in one process: its own run directories and one
// open store serve them all, so the look-up indexes stay warm between them.
bool& InBatch() {
  // Handed out by reference: Batch sets and clears it, while RunDirectories and OpenDataDirectory
  // read it to learn whether an outer command already owns the directories and the store.
  static bool inBatch = false;
  return inBatch;
}

// The constructor notes which run directories do not exist yet, and the destructor removes just
// those. A command must therefore create this object before it opens the store or does anything
// else that could make the directories; declared first, it is also destroyed last, after the
// streams and rows of the command. Inside a batch both ends do nothing, and the object held by
// Batch does the work once.
class RunDirectories {
 public:
  RunDirectories() {
    if (InBatch()) return;
    const core::Environment& env = core::Env();
    for (const fs::path& dir : {env.tempDir, env.scratchDir}) {
      std::error_code ec;
      if (!dir.empty() && !fs::exists(dir, ec)) made_.push_back(dir);
    }
  }
  ~RunDirectories() {
    if (InBatch()) return;
    // The presence is given up and the store closed before the directories are removed, so this
    // run is no longer working in them. Both calls are made even when there is no directory to
    // remove, since closing the store is part of ending every run that has such an object.
    core::Presence::Leave();
    core::CloseStore();
    // Another program that came meanwhile may be working in the temporary
    // directory (a backup's work copy): then it stays for that one to remove.
    for (const fs::path& dir : made_)
      if (!core::TempDirUsedByOthers(dir)) core::RemoveDirectoryTree(dir);
  }

 private:
  std::vector<fs::path> made_;
};

// The data directory of the run's mode, with the store open over it (kept
// open between the commands of a batch).
void OpenDataDirectory() {
  // In a batch the first command that gets here opens the store and the later ones return at once.
  // The test asks for the store as well as the flag, so if a command leaves no store open, the
  // next one goes through all the steps again.
  if (InBatch() && core::HasStore()) return;
  // The choice comes first because OpenStore is given no path: it depends on the directory having
  // been settled beforehand.
  core::ChooseDataDirectory({});
  core::OpenStore();
  core::JoinNetworkDataDirectory();
}

int Init(const QStringList& args) {
  // CheckCommandLine counts positional arguments only, while this looks at the raw words, so even
  // a lone "--" is refused.
  if (!args.isEmpty()) return UsageError(QStringLiteral("init takes no arguments"));
  RunDirectories run;
  TextProgress progress;
  core::RunStartupDataSteps({}, progress);
  // Size warnings go to standard error and leave the exit status at 0. A step that throws never
  // gets this far: RunChecked prints its message and returns 1.
  for (const QString& warning : core::CheckTableSizes(core::Today())) Print(stderr, warning + QLatin1Char('\n'));
  return 0;
}

// Whether the statement returns columns, and that it is one statement. A text
// that SQLite does not prepare as written is left to the store (which reports
// its error), judged by its first word.
bool ReturnsColumns(const QString& statement) {
  // This array must live until the tail has been read below, because SQLite sets the tail to point
  // into these bytes.
  const QByteArray utf8 = statement.toUtf8();
  sqlite3_stmt* prepared = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(core::Store().handle(), utf8.constData(), static_cast<int>(utf8.size()), &prepared,
                         &tail) == SQLITE_OK &&
      prepared != nullptr) {
    // The column count is known once the statement is prepared, without running it: 1 for "SELECT
    // 1", 0 for a plain DELETE. A change with a RETURNING clause has columns too, so its rows get
    // printed like those of a query.
    const bool columns = sqlite3_column_count(prepared) > 0;
    sqlite3_finalize(prepared);
    // The tail is what follows the first statement. "SELECT 1;" leaves nothing and "SELECT 1;;"
    // leaves a lone semicolon, and both pass. "SELECT 1; DELETE FROM T" leaves the DELETE and
    // throws, at a point where neither statement has been run.
    const QString rest = tail ? QString::fromUtf8(tail).trimmed() : QString();
    if (!rest.isEmpty() && rest != QLatin1String(";"))
      throw core::SqlError("salubritate-cli runs one statement at a time");
    return columns;
  }
  if (prepared) sqlite3_finalize(prepared);
  // The word ends at a blank or an opening bracket, so "values(1)" gives VALUES. The answer only
  // decides between query and exec in Sql.
  const QString word = statement.trimmed().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0).toUpper();
  return word == QLatin1String("SELECT") || word == QLatin1String("WITH") || word == QLatin1String("VALUES") ||
         word == QLatin1String("PRAGMA") || word == QLatin1String("EXPLAIN");
}

int Sql(const QStringList& args) {
  if (args.isEmpty()) return UsageError(QStringLiteral("sql needs a statement"));
  RunDirectories run;
  // Only the data directory is chosen: no tables are created or changed.
  OpenDataDirectory();
  QVariantList values;
  // The statement itself is args[0], so the values start at 1 and keep their order: the first one
  // goes to the first "?".
  for (qsizetype i = 1; i < args.size(); ++i) values.append(cli::BoundValue(args[i]));
  // Changes of the tables' structure are made on the dBase files or refused:
  // the engine alone would make a table that vanishes with the command.
  QString message;
  switch (app::RunSchemaStatement(args.first(), &message)) {
    case app::SchemaOutcome::Done: return 0;
    case app::SchemaOutcome::Refused:
      Print(stderr, QStringLiteral("salubritate-cli sql: %1\n").arg(message));
      return 1;
    case app::SchemaOutcome::NotSchema: break;
  }
  // The schema check above sees the text as it was typed. From here on only the rewritten text is
  // used, so that ReturnsColumns judges the same statement that is then run.
  const QString statement = app::WithCutCasts(args.first());

  // A statement without columns prints nothing at all; success shows only in the exit status.
  if (!ReturnsColumns(statement)) {
    core::Store().exec(statement, values);
    return 0;
  }
  // The whole table is collected before anything is printed, so a query that throws leaves
  // standard output empty instead of ending in half a table. The header line is printed even when
  // there are no rows. Columns ID and NAME with one row of 7 and NULL give "ID", tab, "NAME", then
  // "7", tab and an empty field.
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
  // The order of these declarations matters: `run` has to look at the directories before the store
  // is opened, and because it is declared before the streams it is destroyed after them.
  RunDirectories run;
  OpenDataDirectory();
  QTextStream out(stdout);
  QTextStream err(stderr);
  out.setEncoding(QStringConverter::Utf8);
  err.setEncoding(QStringConverter::Utf8);
  // The function does the command's work and its return value becomes the exit status unchanged.
  // It is called before this method returns, which is why the callers' lambdas can capture their
  // arguments by reference.
  const int rc = fn(out, err);
  // Flushing here puts the command's output ahead of anything printed afterwards, such as the exit
  // line of a batch.
  out.flush();
  err.flush();
  return rc;
}

// The raw words are read by position, so "persons" has to come first and "--out" directly after
// it. Any other first word sends the whole list to CliMoneyReport, which has to read its own
// options. An empty list ends in the usage error, since the size is tested before args[0] is
// touched.
int Report(const QStringList& args) {
  if (!args.isEmpty() && args[0] != QLatin1String("persons"))
    return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return reports::CliMoneyReport(args, out, err); });
  // report persons --out FILE
  if (args.size() != 3 || args[0] != QLatin1String("persons") || args[1] != QLatin1String("--out"))
    return UsageError(QStringLiteral("usage: report persons --out FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return reports::CliReportPersons(args[2], err); });
}

// Like the other thin commands, this passes on the words exactly as typed, options included.
// CheckCommandLine has checked them but hands over none of what it parsed, so the called function
// reads them again.
int Cash(const QStringList& args) {
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return reports::CliCash(args, out, err); });
}

int PrintReceipt(const QStringList& args) {
  // print-receipt IDCHIT --out FILE
  bool ok = false;
  // With any count but three the conversion is skipped and `ok` stays false, so args[1] is not
  // reached on a shorter list. "12 --out r.xlsx" gives 12, while "abc --out r.xlsx" fails the
  // conversion and shows the usage.
  const qlonglong idchit = args.size() == 3 ? args[0].toLongLong(&ok) : 0;
  if (!ok || args[1] != QLatin1String("--out")) return UsageError(QStringLiteral("usage: print-receipt IDCHIT --out FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return reports::CliPrintReceipt(idchit, args[2], err); });
}

int Backup(const QStringList& args) {
  if (args.size() != 1) return UsageError(QStringLiteral("usage: backup FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return safety::CliBackup(args[0], err); });
}

// The store is already open over the data directory when CliRestore starts, as it is for the other
// commands run through OnDataDirectory.
int Restore(const QStringList& args) {
  if (args.size() != 1) return UsageError(QStringLiteral("usage: restore FILE"));
  return OnDataDirectory([&](QTextStream&, QTextStream& err) { return safety::CliRestore(args[0], err); });
}

int Remote(const QStringList& args) {
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return remote::CliRemote(args, out, err); });
}

// No data directory is chosen and no store opened here, which is why OnDataDirectory is not used.
// The streams are not flushed by hand: they write out what they hold when they are destroyed on
// return, before `run` is.
int Suggest(const QStringList& args) {
  RunDirectories run;
  QTextStream out(stdout);
  QTextStream err(stderr);
  out.setEncoding(QStringConverter::Utf8);
  err.setEncoding(QStringConverter::Utf8);
  return remote::CliSuggest(args, out, err);
}

int MonthlyDebits(const QStringList& args) {
  if (!args.isEmpty()) return UsageError(QStringLiteral("monthly-debits takes no arguments"));
  return OnDataDirectory([](QTextStream& out, QTextStream& err) { return billing::CliMonthlyDebits(out, err); });
}

int Balance(const QStringList& args) {
  bool ok = false;
  // `ok` starts as false and only a successful conversion sets it, so a wrong count and a text
  // that is not a number end in the same usage error.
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

int Subscriber(const QStringList& args) {
  // The word is checked before the data directory is opened, so a mistyped one costs nothing but
  // the message.
  if (args.isEmpty() || args[0] != QLatin1String("persons"))
    return UsageError(QStringLiteral("usage: subscriber persons IDAB N [--date YYYY-MM-DD]"), "subscriber");
  // The word "persons" is cut off here, so CliSubscriberPersons finds IDAB at index 0.
  return OnDataDirectory(
      [&](QTextStream& out, QTextStream& err) { return reg::CliSubscriberPersons(args.mid(1), out, err); });
}

int Debit(const QStringList& args) {
  if (args.isEmpty() || args[0] != QLatin1String("delete"))
    return UsageError(QStringLiteral("usage: debit delete IDDEB"), "debit");
  // Unlike in Subscriber, the list is passed whole: CliDebitDelete gets "delete" at index 0 and
  // the number after it.
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return reg::CliDebitDelete(args, out, err); });
}

int Act(const QStringList& args) {
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return reg::CliAct(args, out, err); });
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

int ImportRa(const QStringList& args) {
  return OnDataDirectory([&](QTextStream& out, QTextStream& err) { return reg::CliImportRa(args, out, err); });
}

int AdminPassword(const QStringList& args) {
  // It chooses the data directory itself and cleans up what it made.
  QTextStream out(stdout);
  QTextStream err(stderr);
  out.setEncoding(QStringConverter::Utf8);
  err.setEncoding(QStringConverter::Utf8);
  return app::CliAdminPassword(args, out, err);
}

// One subcommand: what its help says and how it runs. The parser checks the
// options and the count of arguments against this description, so the help,
// the manual page and the errors all come from one place; `run` then gets the
// arguments after the command's name as they were given.
int Batch(const QStringList& args);

// The table in Commands fills these fields by position, so a new field belongs at the end with a
// default, or every entry has to change with it.
struct Command {
  const char* name;
  // An empty synopsis also changes the error: CheckCommandLine then says "takes no arguments"
  // instead of showing a usage.
  const char* synopsis;     // the arguments, after the name
  const char* description;  // what it does (lines of the help)
  std::vector<QCommandLineOption> options;
  // The counts cover positional arguments, the subcommand's word among them, but not options or
  // their values. "subscriber persons 15 4" has three.
  int minArgs;
  int maxArgs;  // -1: any number
  // Returns the exit status. It may also throw a std::exception, which RunChecked turns into a
  // message and status 1.
  int (*run)(const QStringList& args);
  // `sql` takes values such as "-12" after its statement: everything after
  // the first argument is an argument, never an option.
  bool argumentsOnlyAfterFirst = false;
};

// The value name is what makes Qt expect a value after the option. FlagOption leaves it out, so
// its option stands alone and the next word is not taken for a value.
QCommandLineOption ValueOption(const char* name, const char* valueName, const char* description) {
  return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description), QString::fromLatin1(valueName));
}
QCommandLineOption FlagOption(const char* name, const char* description) {
  return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description));
}

// The table is built on the first call and then kept for the whole process, so the pointers to its
// entries that main and Batch hold stay valid. ToolHelp lists the commands in the order of the
// table.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"init", "",
       "Run the data steps of start-up: choose the data directory, create missing\n"
       "tables, prune the log, write the carried files, upgrade the tables, pack\n"
       "them once a week, realign the counters.",
       {}, 0, 0, Init},
      {"sql", "STATEMENT [VALUE...]",
       "Run one statement over the tables of the data directory, binding the\n"
       "VALUEs to its \"?\" in order. A VALUE that is a plain whole number (-12, 0,\n"
       "126; no leading zero) binds as an integer, a plain decimal (12.5, -0.25) as\n"
       "a number; anything else, the empty text and \"007\" included, binds as text.\n"
       "A statement that returns columns prints a line of column names, then one\n"
       "line per row, fields separated by a tab (NULL prints as nothing, tabs and\n"
       "line breaks inside a text as blanks).\n"
       "CREATE TABLE NAME (COLUMN TYPE, ...) makes a new dBase file and ALTER TABLE\n"
       "NAME ADD COLUMN TYPE adds a field keeping every row (TYPE: CHAR(n),\n"
       "NUMERIC(n,d), INTEGER, DATE, LOGICAL); other changes of structure are\n"
       "refused. CAST(x AS CHAR(n)) cuts to n characters.",
       {}, 1, -1, Sql, true},
      {"report", "KIND [YEAR|notice|summons] [--from YYYY-MM-DD --to YYYY-MM-DD] --out FILE",
       "Write a report workbook to FILE. KIND is one of:\n"
       "  persons                              the persons list\n"
       "  cash-book --from D --to D            the cash register book of the period\n"
       "  balance                              the balance report (Bilant)\n"
       "  collections --from D --to D          \"Borderou Incasari\" of the period\n"
       "  collections-by-year YEAR             the collections of YEAR by year of debt\n"
       "  acts notice|summons --from D --to D  the enforcement acts of the kind issued\n"
       "                                       in the period (exit 1 when none)",
       {ValueOption("out", "FILE", "the workbook to write"), ValueOption("from", "YYYY-MM-DD", "the period's first day"),
        ValueOption("to", "YYYY-MM-DD", "the period's last day")},
       1, 2, Report},
      {"cash", "add in|out AMOUNT --kind TEXT [--series S] [--number N] [--date YYYY-MM-DD] [--for TEXT] | delete IDCHIT | day YYYY-MM-DD",
       "The cash register. add: add an entry of money in or out; prints idchit=N.\n"
       "delete: delete a cash register entry (a receipt is refused). day: print\n"
       "the day's sold_precedent, incasat, platit and sold_final.",
       {ValueOption("kind", "TEXT", "the kind of document"), ValueOption("series", "S", "its series"),
        ValueOption("number", "N", "its number"), ValueOption("date", "YYYY-MM-DD", "its date"),
        ValueOption("for", "TEXT", "what it is for")},
       2, 3, Cash},
      {"print-receipt", "IDCHIT --out FILE", "Write the receipt workbook of the document to FILE.",
       {ValueOption("out", "FILE", "the workbook to write")}, 1, 1, PrintReceipt},
      {"backup", "FILE", "Write a backup archive of the data directory to FILE (an existing FILE\nis not replaced).",
       {}, 1, 1, Backup},
      {"restore", "FILE", "Replace the data directory by the archive FILE (the old files are kept\nin DataBAK).",
       {}, 1, 1, Restore},
      {"admin-password", "--set TEXT | --check TEXT | --clear",
       "Store a new administrator password, check one (exit 0 when it unlocks, 1\n"
       "when not), or remove it. TEXT \"-\" reads the password from the first line\n"
       "of standard input, so it need not appear on the command line.",
       {ValueOption("set", "TEXT", "store TEXT as the new password"),
        ValueOption("check", "TEXT", "check whether TEXT unlocks administration"),
        FlagOption("clear", "remove the password")},
       0, 0, AdminPassword},
      {"monthly-debits", "",
       "Add the debits of every line up to the current month, as the start-up\n"
       "does; prints how many it wrote.",
       {}, 0, 0, MonthlyDebits},
      {"balance", "IDAB", "Print the subscriber's debit, penalties, advance and total as of today,\none per line.",
       {}, 1, 1, Balance},
      {"pay", "IDAB AMOUNT [--kind KIND] [--date YYYY-MM-DD] [--series S --number N]",
       "Issue a document as the receipt dialog does; prints idchit=N and docnr=N.\n"
       "KIND is CHITANTA (the default), \"VIRAMENT BANCAR\" or \"BORDEROU SCADERE\".",
       {ValueOption("kind", "KIND", "the kind of document"), ValueOption("date", "YYYY-MM-DD", "the document's date"),
        ValueOption("series", "S", "the series of a manually numbered document"),
        ValueOption("number", "N", "the number of a manually numbered document")},
       2, 2, Pay},
      {"cancel", "IDCHIT", "Cancel the newest document as the register does.", {}, 1, 1, Cancel},
      {"subscriber", "persons IDAB N [--date YYYY-MM-DD]",
       "Change the number of persons as \"Modifica Abonat\" does (re-rating, lines\n"
       "stopped and started, back debits); --date dates the change back. Prints\n"
       "persoane idab=IDAB OLD -> N.",
       {ValueOption("date", "YYYY-MM-DD", "the day of the change")}, 3, 3, Subscriber},
      {"debit", "delete IDDEB", "Delete a debit as \"Sterge Debit\" does, with its refusals; prints\nsters iddeb=IDDEB.",
       {}, 2, 2, Debit},
      {"act", "add IDAB --kind notice|summons [--number N] [--date YYYY-MM-DD] | list IDAB | delete IDURM | print IDURM --out FILE",
       "Enforcement acts. add: add an act as the act dialog does (the proposed\n"
       "number and today unless given); prints idurm=N unr=TEXT. list: the\n"
       "subscriber's acts, tab-separated, header line first. delete: delete an\n"
       "act. print: write the merged document of the act to FILE.",
       {ValueOption("kind", "KIND", "notice or summons"), ValueOption("number", "N", "the act's number"),
        ValueOption("date", "YYYY-MM-DD", "the act's date"), ValueOption("out", "FILE", "the document to write")},
       2, 2, Act},
      {"remote", "info | upload [--remark T] [--archive FILE] | list | download IDSTOC --out FILE | delete IDSTOC | email-pass | set-pass | check-code CODE  [--email E]",
       "The remote backup service's operations. The password comes from\n"
       "SALUBRITATE_REMOTE_PASSWORD or standard input (set-pass: the new one from\n"
       "SALUBRITATE_REMOTE_NEW_PASSWORD or the next line); list prints IDSTOC, the\n"
       "date and time and the remark, separated by tabs. upload without --archive\n"
       "makes a new copy of the data directory.",
       {ValueOption("remark", "T", "the remark of an uploaded copy"), ValueOption("archive", "FILE", "the archive to upload"),
        ValueOption("out", "FILE", "where a downloaded copy goes"), ValueOption("email", "E", "the account's e-mail")},
       1, 2, Remote},
      {"suggest", "--name N --locality L --phone P --email E --text T",
       "Send a suggestion to the maker's web server (SALUBRITATE_WEB, else the\nmachine setting WEBSERVER).",
       {ValueOption("name", "N", "your name"), ValueOption("locality", "L", "your locality"),
        ValueOption("phone", "P", "your telephone"), ValueOption("email", "E", "your e-mail"),
        ValueOption("text", "T", "the suggestion")},
       0, 0, Suggest},
      {"batch", "",
       "Run the commands read from standard input, one per line (arguments split\n"
       "as a shell would, with double or single quotes), in one process. After\n"
       "each command's own output comes the line exit=N with its exit status;\n"
       "empty lines and lines starting with # are skipped. The batch exits 0\n"
       "when every command did, else 1.",
       {}, 0, 0, Batch},
      {"demo", "DIR [--subscribers N] [--years Y] [--from-ra]",
       "Make a demonstration data directory DIR (absent or empty). --from-ra: the\n"
       "first households come from an agricultural-register backup, imported on\n"
       "the first day.",
       {ValueOption("subscribers", "N", "how many subscribers"), ValueOption("years", "Y", "years of history"),
        ValueOption("seed", "S", "the seed of the random choices"),
        FlagOption("from-ra", "take the first households from an agricultural-register backup")},
       1, 1, Demo},
      {"import-ra", "FILE --date YYYY-MM-DD",
       "Import the households of an agricultural-register backup into an empty\n"
       "register, adding from the date; prints abonati=N linii=M debite=K.",
       {ValueOption("date", "YYYY-MM-DD", "the day the households are added")}, 1, 1, ImportRa},
  };
  return commands;
}

const char kToolDescription[] =
    "The operations of Salubritate for administrators and scripts, without\n"
    "windows, on the data directory of the program directory's mode.";

// Ends both the general help and the help of each command; the leading line break sets it apart
// from the options above.
const char kEpilog[] =
    "\n"
    "Environment: SALUBRITATE_TODAY=YYYY-MM-DD fixes today's date;\n"
    "SALUBRITATE_MACHINE_DIR is the directory of the machine settings file.\n"
    "Exit status: 0 done, 1 the operation failed (message on standard error),\n"
    "2 wrong usage.\n";

// Each line ends in a line break, the last one included, so pieces can be joined without adding
// one. An empty text still gives one line, made of blanks only.
QString Indented(const char* text, int width) {
  QString out;
  for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n')))
    out += QString(width, QLatin1Char(' ')) + line + QLatin1Char('\n');
  return out;
}

// The commands come from the table, but the options at the end are written by hand and have to be
// kept in step with those that main adds to its parser.
QString ToolHelp() {
  QString out = QStringLiteral("Usage: salubritate-cli [--home DIR] COMMAND [ARGUMENTS]\n\n");
  out += QString::fromUtf8(kToolDescription) + QStringLiteral("\n\nCommands:\n");
  for (const Command& c : Commands()) {
    const QString synopsis = QString::fromUtf8(c.synopsis);
    out += QStringLiteral("  ") + QString::fromLatin1(c.name) + (synopsis.isEmpty() ? QString() : QLatin1Char(' ') + synopsis) +
           QLatin1Char('\n');
    out += Indented(c.description, 6);
  }
  out += QStringLiteral(
      "\nOptions:\n"
      "  --home DIR    the program directory (its Data is the local data directory);\n"
      "                default SALUBRITATE_HOME, else the directory of the program file\n"
      "  -h, --help    show this text; COMMAND --help shows the command's own\n"
      "  --version     show the version\n");
  out += QString::fromUtf8(kEpilog);
  return out;
}

QString CommandHelp(const Command& c, QCommandLineParser& parser) {
  QString out = QStringLiteral("Usage: salubritate-cli [--home DIR] %1 %2\n\n")
                    .arg(QString::fromLatin1(c.name), QString::fromUtf8(c.synopsis));
  out += QString::fromUtf8(c.description) + QLatin1Char('\n');
  // QCommandLineParser lays the options out; its usage line is ours instead.
  const QString generated = parser.helpText();
  const qsizetype options = generated.indexOf(QStringLiteral("Options:"));
  if (options >= 0) out += QLatin1Char('\n') + generated.mid(options);
  out += QString::fromUtf8(kEpilog);
  return out;
}

// Checks `args` (after the command's name) against the command; prints the
// help or a one-line error. Returns -1 when the command is to run.
int CheckCommandLine(const Command& c, const QStringList& args) {
  QCommandLineParser parser;
  // With this mode "-out" is read as "--out" and not as the three short options o, u and t.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // Without this, the -12 in sql "SELECT ?" -12 would be refused as an unknown option. It also
  // means that --help is seen only before the statement; after it, it is one more value.
  if (c.argumentsOnlyAfterFirst) parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this text"));
  parser.addOption(help);
  for (const QCommandLineOption& option : c.options) parser.addOption(option);
  const QString prefix = QStringLiteral("salubritate-cli %1: ").arg(QString::fromLatin1(c.name));
  // parse() skips the first element as the name of the program, so a name is put in front;
  // otherwise the first real argument would be lost. Only the first line of the error text is
  // kept, because a usage error is a single line.
  if (!parser.parse(QStringList{QStringLiteral("salubritate-cli")} + args))
    return UsageError(prefix + parser.errorText().split(QLatin1Char('\n')).first(), c.name);
  // Help is tested before the count, so "pay --help" works although pay needs two arguments. An
  // unknown option is reported first, even with --help beside it.
  if (parser.isSet(help)) {
    Print(stdout, CommandHelp(c, parser));
    return 0;
  }
  const qsizetype count = parser.positionalArguments().size();
  // "pay 15 20 --kind CHITANTA" counts as two, because the option has taken its value, and fits
  // the limits of 2 and 2. A negative maximum switches the upper test off, as for sql.
  if (count < c.minArgs || (c.maxArgs >= 0 && count > c.maxArgs)) {
    const QString synopsis = QString::fromUtf8(c.synopsis);
    return UsageError(prefix + (synopsis.isEmpty() ? QStringLiteral("takes no arguments")
                                                   : QStringLiteral("usage: %1 %2").arg(QString::fromLatin1(c.name), synopsis)),
                      c.name);
  }
  return -1;
}

int RunChecked(const Command& c, const QStringList& args) {
  // Any status from 0 up means the line has been dealt with, by the help or by an error; only -1
  // goes on to run the command.
  if (const int rc = CheckCommandLine(c, args); rc >= 0) return rc;
  try {
    return c.run(args);
  } catch (const std::exception& error) {
    Print(stderr, QStringLiteral("salubritate-cli: %1\n").arg(QString::fromUtf8(error.what())));
    return 1;
  }
}

// The words of one batch line, split as a shell would: blanks separate them;
// '...' is taken as it stands, "..." lets \" and \\ through, a backslash
// outside quotes takes the next character as it is.
QStringList SplitWords(const QString& line) {
  QStringList words;
  QString word;
  // Kept apart from `word` because a word can be empty: '' sets the flag without adding a
  // character, so sql 'SELECT ?' "" gives three words, the last of them empty.
  bool inWord = false;
  // Holds the quote character that is open; the null character means that the position is outside
  // quotes.
  QChar quote;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line.at(i);
    if (quote == QLatin1Char('\'')) {
      if (c == quote) quote = QChar(); else word += c;
    } else if (quote == QLatin1Char('"')) {
      // Inside double quotes a backslash is dropped only before a double quote or another
      // backslash. Before anything else it stays, so "C:\new" keeps all its characters.
      if (c == quote) quote = QChar();
      else if (c == QLatin1Char('\\') && i + 1 < line.size() && (line.at(i + 1) == QLatin1Char('"') || line.at(i + 1) == QLatin1Char('\\')))
        word += line.at(++i);
      else word += c;
    } else if (c.isSpace()) {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else {
      inWord = true;
      // A quote may open in the middle of a word and does not end it: ab'c d'e is the single word
      // "abc de". A backslash that is the last character of the line has nothing to take and is
      // kept as itself.
      if (c == QLatin1Char('\'') || c == QLatin1Char('"')) quote = c;
      else if (c == QLatin1Char('\\') && i + 1 < line.size()) word += line.at(++i);
      else word += c;
    }
  }
  // The last word has no blank after it to close it. A quote left open runs to the end of the
  // line, and what it gathered is added here.
  if (inWord) words << word;
  return words;
}

int Batch(const QStringList&) {
  // This object is made while the flag is still false, so it is the one that notes the missing
  // directories. Setting the flag first would turn it off together with those of the single
  // commands.
  RunDirectories run;
  InBatch() = true;
  bool allDone = true;
  QTextStream in(stdin);
  in.setEncoding(QStringConverter::Utf8);
  QString line;
  while (in.readLineInto(&line)) {
    // Trimming also takes off a carriage return at the end, so input with Windows line ends works.
    // It lets a comment line start with blanks before its # as well.
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
    QStringList words = SplitWords(trimmed);
    const QString name = words.isEmpty() ? QString() : words.takeFirst();
    // A batch within a batch is passed over and so reported as an unknown command. The inner one
    // would read on from the same standard input and clear the flag while the outer one still
    // needs it.
    const Command* found = nullptr;
    for (const Command& c : Commands())
      if (name == QLatin1String(c.name) && name != QLatin1String("batch")) found = &c;
    const int rc = found ? RunChecked(*found, words) : UsageError(QStringLiteral("unknown command %1").arg(name));
    // Errors are pushed out before the exit line is written, and that line right after it. A
    // program that drives the batch through pipes can thus wait for exit=N and have the answer at
    // once, not when a buffer fills up.
    std::fflush(stderr);
    Print(stdout, QStringLiteral("exit=%1\n").arg(rc));
    std::fflush(stdout);
    // One failure is remembered to the end but does not stop the loop. Wrong usage, status 2,
    // counts like any other failure.
    allDone = allDone && rc == 0;
  }
  // Must be cleared before the return: `run` is destroyed after it and, with the flag still set,
  // would leave the store open and its directories in place.
  InBatch() = false;
  return allDone ? 0 : 1;
}

}  // namespace

// Takes the tool's own options, finds the command, settles the program directory and then leaves
// the rest to RunChecked, whose result is the exit status of the process.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("salubritate"));
  QCoreApplication::setApplicationVersion(core::kProgramVersionText);
  QStringList args = app.arguments();

  // The options before the command are the tool's own; the rest belong to it.
  QCommandLineParser parser;
  // In "--home D pay 15 20 --kind CHITANTA" parsing stops being about options at "pay", so --kind
  // reaches that command. Without this mode it would be refused here as unknown.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption homeOption(QStringLiteral("home"), QStringLiteral("the program directory"), QStringLiteral("DIR"));
  const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show the help"));
  const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("show the version"));
  parser.addOptions({homeOption, helpOption, versionOption});
  if (!parser.parse(args)) return UsageError(QStringLiteral("salubritate-cli: ") + parser.errorText().split(QLatin1Char('\n')).first());
  // Help and version are answered before any directory is looked at, so they work even when the
  // program directory cannot be used.
  if (parser.isSet(helpOption)) {
    Print(stdout, ToolHelp());
    return 0;
  }
  if (parser.isSet(versionOption)) {
    Print(stdout, QStringLiteral("salubritate-cli %1\n").arg(core::kProgramVersionText));
    return 0;
  }
  const QString home = parser.value(homeOption);
  // An option that was given but is empty, as from an unset variable in a script, is an error.
  // Otherwise it would look the same as no option and the run would quietly work on the default
  // directory.
  if (parser.isSet(homeOption) && home.isEmpty()) return UsageError(QStringLiteral("salubritate-cli: --home needs a directory"));
  args = parser.positionalArguments();
  if (args.isEmpty()) return UsageError(QStringLiteral("salubritate-cli: no command given"));
  const QString command = args.takeFirst();
  const Command* found = nullptr;
  // Names must match exactly, case included.
  for (const Command& c : Commands())
    if (command == QLatin1String(c.name)) found = &c;
  if (!found) return UsageError(QStringLiteral("salubritate-cli: unknown command %1").arg(command));
  // The directories are set before the command runs because the commands take theirs from the
  // environment. These lines lie outside the try block of RunChecked, so they need their own to
  // end in the same message and status.
  try {
    core::Env().machineDir = core::DefaultMachineDir();
    const fs::path programDir = home.isEmpty() ? core::DefaultProgramDir() : fs::path(home.toStdString());
    // A relative directory is resolved against the current one now: "prog" given in /srv becomes
    // /srv/prog. This does not ask whether the directory exists.
    core::SetProgramDir(fs::absolute(programDir));
  } catch (const std::exception& error) {
    Print(stderr, QStringLiteral("salubritate-cli: %1\n").arg(QString::fromUtf8(error.what())));
    return 1;
  }
  return RunChecked(*found, args);
}
