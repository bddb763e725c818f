// salubritate-cli as scripts use it: run as a program, output and exit status read back.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdint>

#include "dbf.h"
#include "environment.h"
#include "settings.h"
#include "tables.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// The default status of -1 remains when the tool runs out of time; a crash gives it too.
struct Result {
  int status = -1;
  QString out;
  QString err;
};

// Reads the record count from a dBase header, where bytes 4 to 7 hold it with the lowest byte
// first: 2, 1, 0, 0 gives 2 + 256 = 258. Rows marked as deleted are still counted until the table
// is packed, which the packing test relies on. A missing or shorter file gives 0.
uint32_t RecordCount(const fs::path& file) {
  const std::string bytes = ReadFileBytes(file);
  if (bytes.size() < 8) return 0;
  // The casts to uint8_t keep bytes above 127 from being sign-extended. The top byte is widened to
  // uint32_t before its shift, since shifting it by 24 as an int could reach the sign bit.
  return static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8 |
         static_cast<uint8_t>(bytes[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[7])) << 24;
}

// Each test has a temporary directory of its own, and each Run is a new process, so state passes
// from one command to the next only through the files under dir_. Nothing is created in advance:
// home() does not exist until a command makes it.
class Cli : public ::testing::Test {
 protected:
  fs::path home() const { return dir_ / "home"; }
  fs::path data() const { return home() / "Data"; }

  // `extraEnv`: more NAME=VALUE settings of the environment; `input`: standard input.
  Result Run(const QStringList& args, const QString& today = QStringLiteral("2024-03-15"),
             const QStringList& extraEnv = {}, const QByteArray& input = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SALUBRITATE_TODAY"), today);
    // Added after SALUBRITATE_TODAY, so a test can replace the date here, but before the machine
    // directory, which therefore cannot be replaced.
    for (const QString& e : extraEnv) env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("SALUBRITATE_MACHINE_DIR"), QString::fromStdString((dir_ / "machine").string()));
    // A value inherited from the developer's shell must not compete with the --home argument.
    env.remove(QStringLiteral("SALUBRITATE_HOME"));
    process.setProcessEnvironment(env);
    QStringList all = {QStringLiteral("--home"), QString::fromStdString(home().string())};
    all += args;
    process.start(QStringLiteral(SALUBRITATE_CLI), all);
    process.write(input);
    process.closeWriteChannel();
    Result result;
    // On a timeout the result keeps status -1 and empty texts, and the QProcess destructor kills
    // the tool.
    if (!process.waitForFinished(120000)) return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }
  // The first element is the statement; the others are the values for its question marks, in
  // order.
  Result Sql(const QStringList& statementAndValues) { return Run(QStringList{QStringLiteral("sql")} + statementAndValues); }
  void Init() {
    const Result r = Run({QStringLiteral("init")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
  }

  TempDir dir_;
};

TEST_F(Cli, InitPreparesAnEmptyHomeQuietly) {
  const Result r = Run({QStringLiteral("init")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_TRUE(fs::exists(home() / "Local.set"));
  // The lookup ignores case, because the name on disk may be written differently from the name in
  // the list.
  for (const QString& table : core::TableList())
    EXPECT_FALSE(dbf::findNoCase(data(), (table + ".dbf").toStdString()).empty()) << table.toStdString();
  // The level is kept twice: 44 in the data directory's settings, and 1.0044 in the machine
  // settings, which Run places under dir_.
  EXPECT_EQ(core::IniFile(data() / "Tomvera.set").read(QStringLiteral("INDEX"), QStringLiteral("VERSIUNE")),
            QStringLiteral("44"));
  EXPECT_EQ(core::IniFile(dir_ / "machine" / "KVT.dII").read(QStringLiteral("88"), QStringLiteral("VER")),
            QStringLiteral("1.0044"));
  // The run's own temporary directories do not outlive it.
  EXPECT_FALSE(fs::exists(home() / "Temp"));
  EXPECT_FALSE(fs::exists(home() / "TEMPORAR"));
}

TEST_F(Cli, SelectPrintsHeaderAndTabSeparatedRows) {
  Init();
  ASSERT_EQ(Sql({QStringLiteral("INSERT INTO Abonat (IDAB, NUME, NRPERS, OBS) VALUES (1, 'POPESCU ŞTEFAN', 3, NULL)")}).status, 0);
  ASSERT_EQ(Sql({QStringLiteral("INSERT INTO Debite (IDDEB, IDAB, RATA, SOLD) VALUES (1, 1, 12.5, 0.1)")}).status, 0);
  ASSERT_EQ(Sql({QStringLiteral("INSERT INTO Debite (IDDEB, IDAB, RATA, SOLD) VALUES (2, 1, 1000000, 2.675)")}).status, 0);

  Result r = Sql({QStringLiteral("SELECT IDAB, NUME, OBS, NRPERS FROM Abonat")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // A NULL prints as an empty field, which leaves two tabs in a row between NUME and NRPERS. The
  // letter Ş has to survive the way into the table and back.
  EXPECT_EQ(r.out, QStringLiteral("IDAB\tNUME\tOBS\tNRPERS\n1\tPOPESCU ŞTEFAN\t\t3\n"));

  r = Sql({QStringLiteral("SELECT IDDEB, RATA, SOLD, RATA + SOLD AS TOT FROM Debite ORDER BY IDDEB")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // SOLD comes back with two decimals, so 2.675 reads as 2.68 and the sum is 1000000 + 2.68 =
  // 1000002.68. In the first row 12.5 + 0.1 prints as 12.6, without binary rounding digits, and
  // the million is written without an exponent.
  EXPECT_EQ(r.out, QStringLiteral("IDDEB\tRATA\tSOLD\tTOT\n1\t12.5\t0.1\t12.6\n2\t1000000\t2.68\t1000002.68\n"));

  // No rows: the header alone.
  r = Sql({QStringLiteral("SELECT IDAB FROM Abonat WHERE IDAB > 5")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("IDAB\n"));
}

TEST_F(Cli, BindsValuesInOrder) {
  Init();
  // The values are chosen to break a statement put together from text: one holds both kinds of
  // quotes and a second statement, the other has leading zeros that a conversion to a number would
  // lose.
  const QString insert = QStringLiteral("INSERT INTO Abonat (IDAB, NUME, ROL, NRPERS) VALUES (?, ?, ?, ?)");
  Result r = Sql({insert, QStringLiteral("7"), QStringLiteral("O'NEIL \"ANA\"; DROP TABLE Abonat"),
                  QStringLiteral("007"), QStringLiteral("2")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());

  r = Sql({QStringLiteral("SELECT NUME, ROL, NRPERS * 2 AS DUBLU FROM Abonat WHERE IDAB = ? AND ROL = ?"),
           QStringLiteral("7"), QStringLiteral("007")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // The name comes back unchanged, ROL keeps 007 as text, and NRPERS was stored as a number: 2 * 2
  // = 4.
  EXPECT_EQ(r.out, QStringLiteral("NUME\tROL\tDUBLU\nO'NEIL \"ANA\"; DROP TABLE Abonat\t007\t4\n"));

  // A decimal binds as a number.
  r = Sql({QStringLiteral("SELECT ? * 2 AS X"), QStringLiteral("1.25")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("X\n2.5\n"));
}

// Separates two kinds of failure: a statement that is refused gives status 1 with a message and no
// output, while a command line that cannot be understood gives 2.
TEST_F(Cli, ErrorsGoToStandardErrorWithStatusOne) {
  Init();
  // The last entry holds two statements; it must fail as a whole and not print the result of the
  // first.
  const QStringList bad[] = {
      {QStringLiteral("SELECT NOSUCH FROM Abonat")},
      {QStringLiteral("SELEC 1")},
      {QStringLiteral("SELECT * FROM NoSuchTable")},
      {QStringLiteral("SELECT 1; DELETE FROM Abonat")},
  };
  for (const QStringList& args : bad) {
    const Result r = Sql(args);
    EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_FALSE(r.err.trimmed().isEmpty()) << args.join(' ').toStdString();
  }
  // An unknown command, and sql without a statement, are errors of usage.
  EXPECT_EQ(Run({QStringLiteral("nosuchcommand")}).status, 2);
  EXPECT_EQ(Run({QStringLiteral("sql")}).status, 2);
}

TEST_F(Cli, EveryCommandHasItsHelpAndWrongUsageIsOneLine) {
  const Result top = Run({QStringLiteral("--help")});
  ASSERT_EQ(top.status, 0);
  // Takes the command names from the help text itself, so a new command is checked without a
  // change here. The list starts after the line "Commands:" and ends at the first line that does
  // not begin with a space, an empty one included. A name stands after exactly two spaces; deeper
  // lines continue a description. A line such as "  pay ID SUM" would give "pay".
  QStringList commands;
  bool inCommands = false;
  for (const QString& line : top.out.split(QLatin1Char('\n'))) {
    if (line == QLatin1String("Commands:")) inCommands = true;
    else if (!line.startsWith(QLatin1Char(' '))) inCommands = false;
    else if (inCommands && line.startsWith(QLatin1String("  ")) && line.at(2) != QLatin1Char(' '))
      commands << line.mid(2).section(QLatin1Char(' '), 0, 0);
  }
  // Without a lower bound, a changed help layout could leave the list empty and the loop below
  // would check nothing.
  ASSERT_GE(commands.size(), 12) << top.out.toStdString();
  for (const QString& command : commands) {
    const Result help = Run({command, QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0) << command.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: salubritate-cli [--home DIR] ") + command)) << help.out.toStdString();
  }
  EXPECT_TRUE(Run({QStringLiteral("--version")}).out.startsWith(QStringLiteral("salubritate-cli 1.0044")));

  // In order: no command, an unknown option, an unknown command, a surplus argument, two commands
  // with too few arguments, an unknown option after valid arguments, and an option without its
  // value.
  const QStringList wrong[] = {
      {},
      {QStringLiteral("--bogus")},
      {QStringLiteral("frobnicate")},
      {QStringLiteral("init"), QStringLiteral("extra")},
      {QStringLiteral("balance")},
      {QStringLiteral("pay"), QStringLiteral("1")},
      {QStringLiteral("pay"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("--colour"), QStringLiteral("red")},
      {QStringLiteral("report"), QStringLiteral("persons"), QStringLiteral("--out")},
  };
  for (const QStringList& args : wrong) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
    // One line break means one line of message, so the full usage text must not be printed here.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
}

TEST_F(Cli, ABatchRunsEachLineWithItsOwnStatus) {
  Init();
  // The input mixes both kinds of quotes, an empty line, a remark and a command with wrong usage.
  // The last line reads the row inserted by the line before it, so the effects of a command are
  // visible to later ones.
  const Result r = Run({QStringLiteral("batch")}, QStringLiteral("2024-03-15"), {},
                       "sql \"SELECT 'a b' AS x\"\n"
                       "\n# a remark\n"
                       "balance notanumber\n"
                       "sql 'INSERT INTO Log (IDLOG, ACTIUNE) VALUES (?, ?)' 77 'din lot'\n"
                       "sql \"SELECT ACTIUNE FROM Log WHERE IDLOG = 77\"\n");
  EXPECT_EQ(r.status, 1) << "one command failed";
  // Each command's output is followed by its exit line: the first SELECT gives x, "a b" and
  // exit=0, the balance gives exit=2, the INSERT exit=0, and the last SELECT its row and exit=0.
  // The empty line and the remark leave no exit line. The batch itself ends with 1, not with the 2
  // of the failed command.
  EXPECT_EQ(r.out, QStringLiteral("x\na b\nexit=0\nexit=2\nexit=0\nACTIUNE\ndin lot\nexit=0\n"));
  EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
  // With no failed command the batch ends with 0.
  EXPECT_EQ(Run({QStringLiteral("batch")}, QStringLiteral("2024-03-15"), {}, "sql \"SELECT 1 AS one\"\n").status, 0);
}

// A change of structure is made on the dBase files or refused; nothing
// reports success without its effect.
TEST_F(Cli, StructureChangesAreMadeOnTheFilesOrRefused) {
  Init();
  Result r = Sql({QStringLiteral("CREATE TABLE Extra (COD CHAR(12), SUMA NUMERIC(10,2), ZI DATE, NR INTEGER);")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const fs::path extra = dbf::findNoCase(data(), "Extra.dbf");
  ASSERT_FALSE(extra.empty());
  // Reads the structure from the file itself, so the check does not depend on what the tool
  // reports.
  const std::vector<dbf::Field> fields = dbf::readFields(extra);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].type, 'C');
  EXPECT_EQ(fields[0].length, 12);
  EXPECT_EQ(fields[1].type, 'N');
  EXPECT_EQ(fields[1].decimals, 2);
  EXPECT_EQ(fields[2].type, 'D');
  ASSERT_EQ(Sql({QStringLiteral("INSERT INTO Extra (COD, SUMA) VALUES ('A1', 12.5)")}).status, 0);

  r = Sql({QStringLiteral("ALTER TABLE Extra ADD COLUMN OBS CHAR(20)")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  r = Sql({QStringLiteral("SELECT COD, SUMA, OBS FROM Extra")});
  EXPECT_EQ(r.out, QStringLiteral("COD\tSUMA\tOBS\nA1\t12.5\t\n")) << "the row is kept";

  // Some entries break limits of the dBase format: a field name has at most 10 characters and
  // NUMEFOARTELUNG has 14, and a character field cannot be 300 long. The others ask for something
  // the tool refuses or conflict with what exists. Extra still has to be there when they run,
  // since several of them name it.
  const char* refused[] = {
      "CREATE TABLE Extra (X CHAR(2))",              // exists
      "CREATE TEMP TABLE T (X CHAR(2))",             // ends with the command
      "CREATE TABLE T AS SELECT * FROM Abonat",
      "CREATE TABLE T (X CHAR(2) PRIMARY KEY)",
      "CREATE TABLE T (X BLOB)",
      "CREATE TABLE T (X CHAR(300))",
      "CREATE TABLE T (NUMEFOARTELUNG CHAR(2))",
      "ALTER TABLE Extra ADD OBS CHAR(5)",           // has it
      "ALTER TABLE Extra RENAME TO Alta",
      "ALTER TABLE Extra DROP COLUMN OBS",
      "ALTER TABLE Nimic ADD X CHAR(1)",
      "DROP TABLE Extra",
      "CREATE INDEX I ON Abonat (NUME)",
  };
  for (const char* statement : refused) {
    r = Sql({QString::fromLatin1(statement)});
    EXPECT_EQ(r.status, 1) << statement;
    EXPECT_FALSE(r.err.trimmed().isEmpty()) << statement;
  }
  // A refused CREATE must not leave a file behind, and Extra keeps its five fields: the four it
  // was created with and OBS.
  EXPECT_TRUE(dbf::findNoCase(data(), "T.dbf").empty());
  EXPECT_FALSE(dbf::findNoCase(data(), "Extra.dbf").empty());
  EXPECT_EQ(dbf::readFields(extra).size(), 5u);
  // Unlike the plain CREATE above, this form accepts an existing table and reports success.
  r = Sql({QStringLiteral("CREATE TABLE IF NOT EXISTS Extra (X CHAR(2))")});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

TEST_F(Cli, CastToCharOfALengthCuts) {
  Init();
  ASSERT_EQ(Sql({QStringLiteral("INSERT INTO Abonat (IDAB, NUME) VALUES (1, 'POPESCU ION')")}).status, 0);
  const Result r = Sql({QStringLiteral(
      "SELECT CAST(NUME AS CHAR(7)) AS A, CAST(NUME || ' X' AS VARCHAR( 3 )) AS B, CAST(IDAB AS TEXT) AS C, "
      "'CAST(x AS CHAR(1))' AS D, CAST(CAST(NUME AS CHAR(4)) AS CHAR(10)) AS E FROM Abonat")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // From 'POPESCU ION', CHAR(7) gives POPESCU, and VARCHAR( 3 ) cuts the joined text to POP
  // despite the spaces in its brackets. TEXT has no length and cuts nothing. The cast inside
  // quotes is plain text and stays as written. The nested one is cut to POPE first, and CHAR(10)
  // adds no padding.
  EXPECT_EQ(r.out, QStringLiteral("A\tB\tC\tD\tE\nPOPESCU\tPOP\t1\tCAST(x AS CHAR(1))\tPOPE\n"));
}

// Demonstration data are made at the current level: their first start
// upgrades nothing and sets no template aside as an "Old" copy.
TEST_F(Cli, DemoDataStartWithoutAnUpgrade) {
  // The demonstration goes into the same directory that init opens by default, so the init below
  // is its first start.
  const fs::path demo = data();
  Result r = Run({QStringLiteral("demo"), QString::fromStdString(demo.string()), QStringLiteral("--subscribers"),
                  QStringLiteral("3"), QStringLiteral("--years"), QStringLiteral("1")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(core::IniFile(demo / "Tomvera.set").read(QStringLiteral("INDEX"), QStringLiteral("VERSIUNE")),
            QStringLiteral("44"));
  r = Run({QStringLiteral("init")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  for (const auto& entry : fs::directory_iterator(demo))
    EXPECT_EQ(entry.path().filename().string().find("Old"), std::string::npos) << entry.path();
}

TEST_F(Cli, SqlDoesNotRunTheStartUp) {
  const Result r = Sql({QStringLiteral("SELECT 1 AS ONE")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("ONE\n1\n"));
  // The data directory is chosen, but no table is made.
  EXPECT_TRUE(dbf::findNoCase(data(), "Abonat.dbf").empty());
}

TEST_F(Cli, InitTwiceInAWeekPacksOnce) {
  Init();
  ASSERT_EQ(Sql({QStringLiteral("INSERT INTO Abonat (IDAB, NUME) VALUES (1, 'A')")}).status, 0);
  ASSERT_EQ(Sql({QStringLiteral("INSERT INTO Abonat (IDAB, NUME) VALUES (2, 'B')")}).status, 0);
  // A delete marks the row in the dBase file without removing it, so the header still counts 2
  // afterwards.
  ASSERT_EQ(Sql({QStringLiteral("DELETE FROM Abonat WHERE IDAB = 2")}).status, 0);
  const fs::path abonat = dbf::findNoCase(data(), "Abonat.dbf");
  ASSERT_EQ(RecordCount(abonat), 2u);

  Init();  // same week: the deleted row stays in the file
  EXPECT_EQ(RecordCount(abonat), 2u);
  // The stored number is still 2 although the row that had it is deleted; the highest one among
  // the remaining rows would be 1.
  EXPECT_EQ(core::IniFile(data() / "Tomvera.set").read(QStringLiteral("INDEX"), QStringLiteral("IDAB")),
            QStringLiteral("2"));

  const Result r = Run({QStringLiteral("init")}, QStringLiteral("2024-03-16"));  // a Saturday: a new week
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  // Packing has dropped the marked row, which leaves subscriber 1.
  EXPECT_EQ(RecordCount(abonat), 1u);
}

}  // namespace

namespace {

TEST_F(Cli, ActsAreAddedListedPrintedAndDeleted) {
  Init();
  // DATACON is a day count from 30.12.1899, so 44000 is 18.06.2020, the date looked for in the
  // printed act at the end. Subscriber 2 has neither a contract number nor a date.
  ASSERT_EQ(Sql({"INSERT INTO Abonat (IDAB, TIPPF, NUME, LOC, STRADA, NR, NRPERS, NRCON, DATACON) "
                 "VALUES (1, 'F', 'ANA POP', 'VALENI', 'MARE', '3', 1, '12', 44000), (2, 'F', 'ION POP', 'VALENI', "
                 "'MARE', '4', 1, '', 0)"})
                .status,
            0);
  // Subscriber 1 owes 125.5. Subscriber 2 has a balance of -5, which is no debt, so an act for him
  // is refused below.
  ASSERT_EQ(Sql({"INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, DENUM, RATA, SOLD) "
                 "VALUES (1, -1, 1, 1, 45300, 'SALUBRIZARE', 125.5, 125.5), (2, -1, 2, 1, 45300, 'AVANS', -5, -5)"})
                .status,
            0);
  // One command with the exact status and texts expected from it. The steps run in order on the
  // same data, so adding or moving one shifts the numbers in those that follow.
  struct Step {
    QStringList args;
    int status;
    QString out;
    QString err;
  };
  const QString doc = QString::fromStdString((dir_ / "act.rtf").string());
  // IDURM counts across both kinds of act (1, 2, 3), while notices have a numbering of their own:
  // the summons 7/b in between does not disturb it, so the second notice gets 2. A given number is
  // stored in capitals. The list goes by date, which puts act 2 of 1 March before act 1 of 15
  // March. Status 1 stands for a request refused because of the data, 2 for a wrong command line.
  const QVector<Step> steps = {
      {{"act", "add", "1", "--kind", "notice"}, 0, "idurm=1 unr=1\n", ""},
      {{"act", "add", "1", "--kind", "summons", "--number", "7/b", "--date", "2024-03-01"}, 0, "idurm=2 unr=7/B\n", ""},
      {{"act", "add", "1", "--kind", "notice"}, 0, "idurm=3 unr=2\n", ""},
      {{"act", "list", "1"},
       0,
       "IDURM\tTIPACT\tUNR\tUDATA\tDEBIT\tPENAL\tTOTAL\n"
       "2\tSomatie/Titlu executoriu\t7/B\t2024-03-01\t125.5\t0\t125.5\n"
       "1\tInstiintare de plata\t1\t2024-03-15\t125.5\t0\t125.5\n"
       "3\tInstiintare de plata\t2\t2024-03-15\t125.5\t0\t125.5\n",
       ""},
      {{"act", "delete", "3"}, 0, "", ""},
      {{"act", "delete", "3"}, 1, "", "Actul 3 nu exista!\n"},
      {{"act", "print", "2", "--out", doc}, 0, "", ""},
      {{"act", "add", "2", "--kind", "notice"}, 1, "", "Acest Abonat NU are datorii!\n"},
      {{"act", "add", "1", "--kind", "other"}, 2, "", "salubritate-cli: --kind takes notice or summons\n"},
      {{"act", "list", "2"}, 0, "IDURM\tTIPACT\tUNR\tUDATA\tDEBIT\tPENAL\tTOTAL\n", ""},
      {{"act", "add", "1", "--kind", "notice", "--number", QString::fromUtf8("№4")},
       1,
       "",
       "Numarul contine caractere care nu pot fi memorate!\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args.join(' ').toStdString());
    const Result r = Run(s.args);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.out.toStdString(), s.out.toStdString());
    EXPECT_EQ(r.err.toStdString(), s.err.toStdString());
  }
  // A workstation that dies in the middle of adding an act leaves no trace of it.
  const Result killed = Run({"act", "add", "1", "--kind", "notice"}, "2024-03-15", {"SALUBRITATE_STOP_AT=acts.before-log"});
  // Any status but 0 will do, as Run gives -1 when the process does not exit normally.
  EXPECT_NE(killed.status, 0);
  // Three line breaks are the header and acts 1 and 2; act 3 was deleted above and the interrupted
  // one must not appear.
  EXPECT_EQ(Run({"act", "list", "1"}).out.count('\n'), 3);
  // The three entries belong to acts 1, 2 and 3: deleting act 3 keeps its entry, and neither the
  // refused additions nor the interrupted one wrote any.
  EXPECT_EQ(Sql({"SELECT COUNT(*) FROM Log WHERE ACTIUNE LIKE 'Adaugare%'"}).out, "COUNT(*)\n3\n");

  // The file was printed from act 2, a summons, so it has to carry that title, the subscriber's
  // name, and the contract number with its date.
  const std::string printed = ReadFileBytes(doc.toStdString());
  EXPECT_NE(printed.find("TITLU EXECUTORIU"), std::string::npos);
  EXPECT_NE(printed.find("ANA POP"), std::string::npos);
  EXPECT_NE(printed.find("12 / 18.06.2020"), std::string::npos);
}

}  // namespace
