// The import of households from an agricultural-register backup: who becomes a
// subscriber and how, the lines and debits they get, the refusals and the
// broken backups that write nothing, the dBase levels and code pages of the
// backup, and a process killed in the middle.
#include <QDateEdit>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "agricultural_import.h"
#include "archive.h"
#include "import_date_dialog.h"
#include "ra_backup.h"
#include "receipts_fixture.h"
#include "settings.h"
#include "terori.h"
#include "tevidenta.h"

namespace receipts_test {
namespace {

using ragen::Household;
using ragen::Member;

// The fields stand in the column order of the SELECT in Subscribers, because both that query and
// the expected rows fill the struct by position. A new column has to be added in all three places
// at the same index. `datain` holds a day number, not a calendar date.
struct Row {
  qlonglong idab;
  QString nume, rol, cnp, loc, strada, nr, obs, tippf;
  int nrpers, datain;
};

class Import : public StoreTest {
 protected:
  fs::path backup() const { return tmp / "gospodarii.rg3"; }

  // One household of type 1 in VALENI with its members of 2024.
  static void AddHousehold(ragen::Register& r, qlonglong idid, const QString& strada, const QString& nr,
                           const QVector<Member>& members, qlonglong idvol = 1, bool anulat = false) {
    // The household id doubles as its `rol`, so a test can recognise a household in the table
    // after the import has renumbered it: household 50 comes back with ROL "50".
    Household h;
    h.idid = idid;
    h.idvol = idvol;
    h.rol = QString::number(idid);
    h.strada = strada;
    h.nr = nr;
    h.anulat = anulat;
    r.households.append(h);
    // The loop takes each member by value, so the caller's list stays as it was while the copy
    // gets the household id. A year of 0 means "not given" and becomes 2024; Person(..., 2023)
    // keeps its own year, which is how a household of a past year is made.
    for (Member m : members) {
      m.idid = idid;
      if (m.anul == 0) m.anul = 2024;
      r.members.append(m);
    }
  }
  static Member Person(int rand, const QString& nume, const QString& prenume, bool decedat = false, int anul = 0) {
    Member m;
    m.rand = rand;
    m.nume = nume;
    m.prenume = prenume;
    m.decedat = decedat;
    m.anul = anul;
    return m;
  }
  static ragen::Register Volumes() {
    ragen::Register r;
    // Each volume gives its id, its type and its locality. Volume 2 shares VALENI with volume 1
    // and differs only in its type, so a household left out through it is left out for the type
    // alone. Volume 3 is of type 1 in another locality, which lets the tests see the order by
    // locality.
    r.volumes = {{1, 1, QStringLiteral("VALENI")}, {2, 2, QStringLiteral("VALENI")}, {3, 1, QStringLiteral("POIANA")}};
    return r;
  }

  // Imports the backup file with a date chooser that answers at once instead of opening the
  // dialog. Returning true means that a date was chosen; the dialog's counterpart,
  // ChooseImportDate, returns false when it is left with Escape. A stopped import reaches the
  // caller as reg::ImportStopped.
  reg::ImportCounts Run(const QDate& date, const ragen::Format& format = {}) {
    return reg::ImportAgriculturalBackup(QString::fromStdString(backup().string()), [date](QDate* d) {
      *d = date;
      return true;
    });
  }

  // Reads the whole table ordered by IDAB, so that the index in the result follows the numbers
  // given by the import and can be compared with a list written in the expected order.
  QVector<Row> Subscribers() {
    QVector<Row> out;
    const core::SqlRows rows = store().query(QStringLiteral(
        "SELECT IDAB, NUME, ROL, CNP, LOC, STRADA, NR, OBS, TIPPF, NRPERS, DATAIN FROM Abonat ORDER BY IDAB"));
    for (const auto& r : rows.rows)
      out.append({core::Whole(r[0]), core::Text(r[1]), core::Text(r[2]), core::Text(r[3]), core::Text(r[4]),
                  core::Text(r[5]), core::Text(r[6]), core::Text(r[7]), core::Text(r[8]),
                  static_cast<int>(core::Whole(r[9])), static_cast<int>(core::Whole(r[10]))});
    return out;
  }
  // The table name is put into the text of the statement because SQL takes bound values only for
  // data, not for table names. Callers pass fixed names.
  qlonglong Count(const char* table) {
    return core::Whole(store().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))));
  }
  // Looks for the TmpRA folders under the temporary directory. It is checked after a finished
  // import as well as after each stopped one, since both ways out have to remove the unpacked
  // tables.
  bool WorkFolderLeft() {
    return !QDir(QString::fromStdString(core::Env().tempDir.string()))
                .entryList({QStringLiteral("TmpRA*")}, QDir::Dirs)
                .isEmpty();
  }
};

// Of the nine households three remain. POIANA sorts before VALENI, so household 90 gets number 1;
// within PRINCIPALA number 3 comes before number 5, so household 40 gets 2 and household 50 gets
// 3.
TEST_F(Import, HouseholdsBecomeSubscribersNumberedInOrder) {
  ragen::Register r = Volumes();
  // Listed out of order: the import orders by locality, street and number.
  AddHousehold(r, 50, "PRINCIPALA", "5", {Person(1, "ionescu", "maria")});
  // These lines change the household appended last, so they must stay directly after its
  // AddHousehold call. Block, staircase and flat are expected to be joined to the street number,
  // as "5 BL.A1 SC.B AP.7".
  r.households.last().bloc = "A1";
  r.households.last().scara = "B";
  r.households.last().apart = "7";
  // The person in row 1 gives the name even when deceased: the subscriber is STAN ION with the
  // remark "Decedat". Only the living are counted, so three members with one deceased give 2
  // persons.
  AddHousehold(r, 40, "PRINCIPALA", "3", {Person(1, "Stan", "Ion", true), Person(2, "Stan", "Ana"), Person(3, "Stan", "Dan")});
  AddHousehold(r, 30, "PRINCIPALA", "2", {Person(1, "Dead", "A", true), Person(2, "Dead", "B", true)});
  AddHousehold(r, 20, "PRINCIPALA", "1", {Person(2, "Fara", "Cap"), Person(3, "Fara", "Cap")});
  AddHousehold(r, 10, "BISERICII", "9", {Person(1, "  ", "Anonim")});
  AddHousehold(r, 60, "PRINCIPALA", "6", {Person(1, "Anulat", "X")}, 1, true);
  AddHousehold(r, 70, "PRINCIPALA", "7", {Person(1, "Tip", "Doi")}, 2);
  AddHousehold(r, 80, "PRINCIPALA", "8", {Person(1, "Plecat", "Anul", false, 2023)});
  AddHousehold(r, 90, "GARII", "1", {Person(1, "şerban", "ştefan"), Person(2, "x", "y"), Person(3, "x", "z"),
                                     Person(4, "x", "w")},
               3);
  // Household 90 was added last and has four members, so the fourth from the end is its row 1.
  // Adding another household after it would move the initial and the CNP to somebody else.
  r.members[r.members.size() - 4].init = "g";
  r.members[r.members.size() - 4].cnp = "1800101123456";
  ragen::WriteBackup(r, backup());

  const reg::ImportCounts c = Run(QDate(2024, 7, 1));
  EXPECT_TRUE(c.done);
  EXPECT_EQ(c.abonati, 3);
  const int d = Day(2024, 7, 1);
  // The household of only deceased members, the cancelled one, the one of
  // type 2 and the one of a past year are not selected; the one without a
  // row 1 and the one with a blank surname are dropped and take no number.
  const QVector<Row> expected = {
      {1, "ŞERBAN G. ŞTEFAN", "90", "1800101123456", "POIANA", "GARII", "1", "", "", 4, d},
      {2, "STAN ION", "40", "", "VALENI", "PRINCIPALA", "3", "Decedat", "", 2, d},
      {3, "IONESCU MARIA", "50", "", "VALENI", "PRINCIPALA", "5 BL.A1 SC.B AP.7", "", "", 1, d},
  };
  const QVector<Row> got = Subscribers();
  // The sizes are asserted, not just expected, because the loop below indexes both lists by the
  // same counter and would run past the shorter one.
  ASSERT_EQ(got.size(), expected.size());
  for (int i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& g = got[i];
    const Row& e = expected[i];
    EXPECT_EQ(g.idab, e.idab);
    EXPECT_EQ(g.nume, e.nume);
    EXPECT_EQ(g.rol, e.rol);
    EXPECT_EQ(g.cnp, e.cnp);
    EXPECT_EQ(g.loc, e.loc);
    EXPECT_EQ(g.strada, e.strada);
    EXPECT_EQ(g.nr, e.nr);
    EXPECT_EQ(g.obs, e.obs);
    EXPECT_EQ(g.tippf, e.tippf);  // blank: neither "FIZICA" nor "JURIDICA" lists them
    EXPECT_EQ(g.nrpers, e.nrpers);
    EXPECT_EQ(g.datain, e.datain);
  }
  // The next number is 4 and not 6: the two households dropped for want of a usable head were
  // selected at first but used up no number.
  EXPECT_EQ(core::PeekNextId("IDAB"), "4");
  EXPECT_EQ(Count("AbOm"), 0);  // no periodic account
  EXPECT_EQ(core::Text(store().scalar("SELECT ACTIUNE FROM Log ORDER BY IDLOG DESC")),
            "Preluare date din Registrul Agricol.");
  EXPECT_FALSE(WorkFolderLeft());
}

// One household of `persons` living members in VALENI.
ragen::Register OneHousehold(int persons) {
  // Rows are numbered from 1, so the first member is the head of the household. Removing that
  // member, as the test of the stopped backups does, leaves a household that cannot become a
  // subscriber.
  ragen::Register r;
  r.volumes = {{1, 1, QStringLiteral("VALENI")}};
  Household h;
  h.idid = 7;
  h.idvol = 1;
  h.strada = "PRINCIPALA";
  h.nr = "1";
  r.households.append(h);
  for (int p = 1; p <= persons; ++p) {
    Member m;
    m.idid = 7;
    m.anul = 2024;
    m.rand = p;
    m.nume = "POP";
    m.prenume = "ION";
    r.members.append(m);
  }
  return r;
}

// Each case imports one household with one account. The debits begin in the month of the chosen
// date, even if the debit day is already past in it, and end with the last debit day not after
// today. For 10 April and day 5 that gives 5 April, 5 May, 5 June and 5 July; for day 15 it gives
// April to June, as 15 July is still to come.
TEST_F(Import, LinesAndDebitsOfEachAccount) {
  // Today is 10 July 2024.
  struct Case {
    const char* name;
    int persons;
    // "X" in `pePers` limits the account to households of `minPers` to `maxPers` persons, both
    // ends included, and "-" takes every household. "X" in `pretFix` charges the price once; blank
    // multiplies it by the persons, so 10.00 for 3 persons is 3000 bani.
    QString pePers, pretFix;
    int minPers, maxPers, ziuaImp, perLuni;
    QDate d;
    qint64 rataBani;           // of the line; -1: no line
    QVector<QDate> debits;
  };
  const QVector<Case> cases = {
      {"range 3-5 at a fixed price: the fixed price", 4, "X", "X", 3, 5, 15, 1, QDate(2024, 7, 1), 1000,
       {QDate(2024, 7, 15)}},
      {"range 3-5, 6 persons: no line", 6, "X", "X", 3, 5, 15, 1, QDate(2024, 7, 1), -1, {}},
      {"range 3-5, 2 persons: no line", 2, "X", "", 3, 5, 15, 1, QDate(2024, 7, 1), -1, {}},
      {"for all at a price per person", 3, "-", "", 0, 0, 5, 1, QDate(2024, 4, 10), 3000,
       {QDate(2024, 4, 5), QDate(2024, 5, 5), QDate(2024, 6, 5), QDate(2024, 7, 5)}},
      {"three months back, debit day after today: three", 2, "-", "X", 0, 0, 15, 1, QDate(2024, 4, 10), 1000,
       {QDate(2024, 4, 15), QDate(2024, 5, 15), QDate(2024, 6, 15)}},
      {"a debit dated today is written", 1, "-", "X", 0, 0, 10, 1, QDate(2024, 6, 20), 1000,
       {QDate(2024, 6, 10), QDate(2024, 7, 10)}},
      {"every three months", 1, "-", "X", 0, 0, 5, 3, QDate(2024, 1, 31), 1000,
       {QDate(2024, 1, 5), QDate(2024, 4, 5), QDate(2024, 7, 5)}},
      {"range 1-1 at a price per person", 1, "X", "", 1, 1, 1, 1, QDate(2024, 7, 1), 1000,
       {QDate(2024, 7, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The import refuses to run over existing subscribers, lines or debits, so what the previous
    // case wrote must go first. DefCont is emptied too, which leaves the account added below as
    // the only one.
    for (const char* table : {"Abonat", "AbOm", "Debite", "DefCont"})
      store().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    ragen::WriteBackup(OneHousehold(c.persons), backup());
    AddAccount(1, "SALUBRIZARE", 10.00, c.perLuni, c.pePers, c.minPers, c.maxPers, 1, "luna", 2, "luna", "X",
               c.pretFix);
    // The debit day is not among the arguments given to AddAccount and is set here. The statement
    // needs no WHERE because the table holds a single account.
    store().exec("UPDATE DefCont SET ZIUAIMP = ?", {c.ziuaImp});
    const reg::ImportCounts counts = Run(c.d);
    EXPECT_EQ(counts.abonati, 1);
    EXPECT_EQ(counts.linii, c.rataBani < 0 ? 0 : 1);
    EXPECT_EQ(counts.debite, c.debits.size());
    if (c.rataBani < 0) {
      EXPECT_EQ(Count("AbOm"), 0);
      // A case without a line has an empty list of debits, and the checks below call last() on
      // that list, which must not be empty.
      continue;
    }
    const core::SqlRows line = store().query(
        "SELECT IDSERV, IDAB, RATA, DATASTART, DATASTOP, LUNAADD, PENALPE, PENALDELA, PENALDELAP FROM AbOm");
    ASSERT_EQ(line.size(), 1);
    EXPECT_EQ(core::Whole(line.value(0, "IDSERV")), 1);
    EXPECT_EQ(core::Bani(line.value(0, "RATA")), c.rataBani);
    EXPECT_EQ(core::Whole(line.value(0, "DATASTART")), core::DayNumber(c.d));
    EXPECT_EQ(core::Whole(line.value(0, "DATASTOP")), 0);
    // The line remembers the month of its last written debit, not the current month. In the case
    // of 10 April with day 15 this is June 2024, although today is in July.
    EXPECT_EQ(core::Whole(line.value(0, "LUNAADD")), core::MonthKeyOf(c.debits.last()));
    const core::SqlRows debits = store().query(
        "SELECT IDDEB, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENALDATA, PENALPE FROM Debite ORDER BY IDDEB");
    ASSERT_EQ(debits.size(), c.debits.size());
    for (int i = 0; i < debits.size(); ++i) {
      EXPECT_EQ(core::Whole(debits.value(i, "IDDEB")), i + 1);
      EXPECT_EQ(core::Whole(debits.value(i, "DATADEB")), core::DayNumber(c.debits[i]));
      EXPECT_EQ(core::Whole(debits.value(i, "LUNADEB")), core::MonthKeyOf(c.debits[i]));
      EXPECT_EQ(core::Text(debits.value(i, "DENUM")), "SALUBRIZARE");
      EXPECT_EQ(core::Bani(debits.value(i, "SOLD")), c.rataBani);
      // The penalty date lies two calendar months after the debit: a debit of 15 July 2024 has 15
      // September 2024.
      EXPECT_EQ(core::Whole(debits.value(i, "PENALDATA")), core::DayNumber(c.debits[i].addMonths(2)));
    }
    // Numbering is expected to start from 1 in every case, although earlier cases have written
    // lines and debits of their own.
    EXPECT_EQ(core::PeekNextId("IDSERV"), "2");
    EXPECT_EQ(core::PeekNextId("IDDEB"), QString::number(c.debits.size() + 1));
  }
}

// Four accounts give two lines. Account 2 has a period of 0 months and is not periodic. Account 3
// stops on the very day of the import and is already left out, while account 4 stops one day later
// and still gets its line.
TEST_F(Import, OnlyPeriodicAccountsNotStoppedByTheDay) {
  ragen::WriteBackup(OneHousehold(2), backup());
  AddAccount(1, "B PERIODIC", 5.00, 1);
  AddAccount(2, "A MANUAL", 60.00, 0);
  AddAccount(3, "C OPRIT", 7.00, 1);
  AddAccount(4, "D OPRIT MAI TARZIU", 8.00, 1);
  store().exec("UPDATE DefCont SET DATASTOP = ? WHERE IDCON = 3", {Day(2024, 7, 1)});
  store().exec("UPDATE DefCont SET DATASTOP = ? WHERE IDCON = 4", {Day(2024, 7, 2)});
  store().exec("UPDATE DefCont SET PENAL = 0, PENALDELA = 0");
  Run(QDate(2024, 7, 1));
  const core::SqlRows lines = store().query("SELECT IDSERV, IDCON, RATA, PENALPE, PENALDELAP FROM AbOm ORDER BY IDSERV");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(core::Whole(lines.value(0, "IDCON")), 1);
  EXPECT_EQ(core::Bani(lines.value(0, "RATA")), 1000);  // per person, 2 persons
  EXPECT_EQ(core::Whole(lines.value(1, "IDCON")), 4);
  EXPECT_EQ(core::Text(lines.value(0, "PENALPE")), "");  // no penalty: no unit
  EXPECT_EQ(core::Text(lines.value(0, "PENALDELAP")), "");
}

TEST_F(Import, BackupsThatStopWithAMessageWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    QString title, text;
  };
  ragen::Register good = OneHousehold(2);
  ragen::Register pastYear = OneHousehold(2);
  for (Member& m : pastYear.members) m.anul = 2023;
  ragen::Register headless = OneHousehold(2);
  headless.members.removeFirst();
  // The returned function runs later, in the loop over the cases, when the parameter `f` no longer
  // exists. It therefore keeps copies of both the register and the format.
  auto with = [](const ragen::Register& r, ragen::Format f) {
    return [r, f](const fs::path& file) { ragen::WriteBackup(r, file, f); };
  };
  ragen::Format noCap1;
  noCap1.leaveOut = {"Cap1"};
  ragen::Format noVolume;
  noVolume.leaveOut = {"Volume"};
  ragen::Format noDecedat;
  // A plain name in `leaveOut` drops a whole table, and a name with a dot drops one field of a
  // table. The two lead to different messages: the first says that the data are not there, the
  // second names the table and the field.
  noDecedat.leaveOut = {"Cap1.DECEDAT"};
  const QVector<Case> cases = {
      {"not an archive", [](const fs::path& f) { testing_support::WriteFileBytes(f, "nu este o arhiva"); },
       "Dezarhivare date R.A.", "\rSalvarea nu poate fi deschisa!"},
      {"cut short",
       [&](const fs::path& f) {
         ragen::WriteBackup(good, f);
         std::string bytes = testing_support::ReadFileBytes(f);
         testing_support::WriteFileBytes(f, bytes.substr(0, bytes.size() / 2));
       },
       "Dezarhivare date R.A.", "\rSalvarea nu poate fi deschisa!"},
      {"missing file", [](const fs::path&) {}, "Dezarhivare date R.A.", "\rSalvarea nu poate fi deschisa!"},
      {"a damaged table in a good archive",
       [&](const fs::path& f) {
         // Packs one unreadable table into a well-formed archive. Unpacking then succeeds and the
         // failure comes in the next stage, which the title "Verificare salvare R.A." shows.
         const fs::path dir = tmp / "tables";
         fs::create_directories(dir);
         ragen::WriteTables(good, dir);
         testing_support::WriteFileBytes(dir / "Identificare.dbf", std::string(40, '\x03'));
         safety::WriteBackupArchive(f, dir);
         core::RemoveDirectoryTree(dir);
       },
       "Verificare salvare R.A.", ""},
      {"no Cap1", with(good, noCap1), "Verificare salvare R.A.", "\rSalvarea nu contine datele din Reg.Agricol!"},
      {"no Volume", with(good, noVolume), "Verificare salvare R.A.", "\rSalvarea nu contine datele din Reg.Agricol!"},
      {"Cap1 without DECEDAT", with(good, noDecedat), "Verificare salvare R.A.",
       "\rTabela Cap1 din salvare nu are campul DECEDAT!"},
      {"a past year only", with(pastYear, {}), "Preluare date Reg.Agr.",
       "\rNu exista gospodarii pe Tip 1 in anul 2024 !"},
      {"no household with a head", with(headless, {}), "Preluare date Reg.Agr.",
       "\rNu exista gospodarii pe Tip 1 in anul 2024 !"},
  };
  // With a periodic account present, an import that went ahead would write lines and debits too.
  // The counters start at 100 so that a number taken by a stopped import would show.
  AddAccount(1, "SALUBRIZARE", 5.00, 1);
  StartCounters(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the "missing file" case, which creates nothing, would find the archive of the
    // case before it.
    fs::remove(backup());
    c.make(backup());
    try {
      Run(QDate(2024, 7, 1));
      ADD_FAILURE() << "imported";
    } catch (const reg::ImportStopped& stop) {
      EXPECT_EQ(stop.title(), c.title);
      if (c.text.isEmpty())  // the engine's own words follow the office's
        EXPECT_TRUE(stop.text().startsWith("\rSalvarea nu poate fi deschisa!\r")) << stop.text().toStdString();
      else
        EXPECT_EQ(stop.text(), c.text);
    }
    // Counts cannot be negative, so a sum of 0 proves that each of the four tables is empty, the
    // log included.
    EXPECT_EQ(Count("Abonat") + Count("AbOm") + Count("Debite") + Count("Log"), 0);
    EXPECT_EQ(core::PeekNextId("IDAB"), "100");
    EXPECT_FALSE(WorkFolderLeft());
  }
}

// Each case leaves exactly one row in one of the three tables, which shows that any of them alone
// is enough for a refusal. The line and the debit belong to subscriber 9, who has no row in
// Abonat.
TEST_F(Import, RefusedOverAnyExistingRow) {
  ragen::WriteBackup(OneHousehold(2), backup());
  AddAccount(1, "SALUBRIZARE", 5.00, 1);
  const QVector<std::pair<const char*, std::function<void()>>> cases = {
      {"a subscriber", [&] { AddSubscriber(1, "POP ION"); }},
      {"a line", [&] { store().exec("INSERT INTO AbOm (IDSERV, IDAB, IDCON) VALUES (1, 9, 1)"); }},
      {"a debit", [&] { AddDebit(1, 9, Day(2024, 1, 1), 5, 5); }},
  };
  for (const auto& [name, add] : cases) {
    SCOPED_TRACE(name);
    store().exec("DELETE FROM Abonat");
    store().exec("DELETE FROM AbOm");
    store().exec("DELETE FROM Debite");
    add();
    const qlonglong before = Count("Abonat") + Count("AbOm") + Count("Debite");
    EXPECT_FALSE(reg::ImportRefusal().isEmpty());
    try {
      Run(QDate(2024, 7, 1));
      ADD_FAILURE() << "imported";
    } catch (const reg::ImportStopped& stop) {
      // The stopped import carries the same text that ImportRefusal returns when asked beforehand,
      // so the two checks must keep to one wording.
      EXPECT_EQ(stop.text(), reg::ImportRefusal());
    }
    EXPECT_EQ(Count("Abonat") + Count("AbOm") + Count("Debite"), before);
  }
}

// One generated register, fixed by its seed, is written in four formats and imported each time
// into empty tables. The first result is the yardstick for the other three.
TEST_F(Import, EveryLevelCodePageAndLetterCaseReadsTheSame) {
  ragen::Options o;
  o.households = 80;
  o.year = 2024;
  o.seed = 5;
  const ragen::Register r = ragen::MakeRegister(o);
  AddAccount(1, "SALUBRIZARE", 5.00, 1);
  struct Case {
    const char* name;
    ragen::Level level;
    reg::ra::CodePage page;
    ragen::NameCase names;
    bool lowerFields;
  };
  const QVector<Case> cases = {
      {"dBase III, Windows", ragen::Level::DBase3, reg::ra::CodePage::Cp1250, ragen::NameCase::AsIs, false},
      {"dBase IV, DOS, upper case", ragen::Level::DBase4, reg::ra::CodePage::Cp852, ragen::NameCase::Upper, false},
      {"FoxPro 2 with memo, lower case", ragen::Level::FoxPro2, reg::ra::CodePage::Cp1250, ragen::NameCase::Lower, true},
      {"Visual FoxPro, DOS", ragen::Level::VisualFoxPro, reg::ra::CodePage::Cp852, ragen::NameCase::AsIs, false},
  };
  QVector<QStringList> results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store().exec("DELETE FROM Abonat");
    store().exec("DELETE FROM AbOm");
    store().exec("DELETE FROM Debite");
    ragen::Format f;
    f.level = c.level;
    f.codePage = c.page;
    f.fileCase = c.names;
    f.lowerFieldNames = c.lowerFields;
    ragen::WriteBackup(r, backup(), f);
    const reg::ImportCounts counts = Run(QDate(2024, 5, 1));
    // Guards against a comparison of empty or nearly empty lists, which would agree without
    // proving anything.
    EXPECT_GT(counts.abonati, 40);
    QStringList rows;
    for (const Row& s : Subscribers())
      rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7").arg(s.idab).arg(s.nume, s.loc, s.strada, s.nr, s.obs).arg(s.nrpers);
    results.append(rows);
    // At least one letter outside ASCII has to arrive intact; otherwise the cases could not tell
    // one code page from the other. The rows also contain IDAB, so a difference in sorting shows
    // up as well.
    EXPECT_TRUE(rows.join("\n").contains(QStringLiteral("Ş"))) << rows.join("\n").toStdString();
  }
  for (int i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << cases[i].name;
}

TEST_F(Import, TheWindowsWay) {
  ragen::WriteBackup(OneHousehold(3), backup());
  AddAccount(1, "SALUBRIZARE", 5.00, 1);
  QString file = QString::fromStdString(backup().string());
  bool dateAsked = false;
  // The choosers hold `file` and `dateAsked` by reference. Clearing `file` later in the test
  // therefore changes what the chooser returns without setting it again.
  reg::SetImportChoosersForTests([&] { return file; },
                                 [&](QDate* d) {
                                   dateAsked = true;
                                   *d = QDate(2024, 7, 1);
                                   return true;
                                 });
  // The destructor takes the choosers and the script away even when an ASSERT leaves the test
  // early, so that neither reaches the next test.
  struct Reset {
    ~Reset() {
      reg::SetImportChoosersForTests({}, {});
      core::TErori::StopScript();
    }
  } reset;
  core::TErori::Install();

  // "Nu": nothing is asked after the question.
  core::TErori::ScriptAnswers({core::kResNu});
  reg::RunAgriculturalImport(nullptr);
  EXPECT_FALSE(dateAsked);
  ASSERT_EQ(core::TErori::AskedQuestions().size(), 1);
  const auto q = core::TErori::AskedQuestions()[0];
  EXPECT_EQ(q.title, "Preluare date din Reg.Agr.");
  EXPECT_EQ(q.text, "\rDoriti preluarea datelor dintr-o salvare din Registrul Agricol?");
  EXPECT_EQ(q.buttons, core::kDa | core::kNu);
  EXPECT_EQ(q.kind, core::kConfirmare);

  // Two answers are needed, one for the question and one for the closing message, and both boxes
  // count as asked. The list starts anew with each script, so index 1 is the closing message of
  // this run.
  core::TErori::ScriptAnswers({core::kResDa, core::kResOk});
  reg::RunAgriculturalImport(nullptr);
  EXPECT_TRUE(dateAsked);
  ASSERT_EQ(core::TErori::AskedQuestions().size(), 2);
  const auto done = core::TErori::AskedQuestions()[1];
  EXPECT_EQ(done.title, "Preluare date Reg.Agricol");
  EXPECT_EQ(done.text, "\rAbonatii au fost adaugati cu succes!");
  EXPECT_EQ(done.kind, core::kInformatie);
  EXPECT_EQ(Count("Abonat"), 1);

  // A second import is refused before the file is chosen.
  file.clear();
  core::TErori::ScriptAnswers({core::kResDa, core::kResOk});
  reg::RunAgriculturalImport(nullptr);
  ASSERT_EQ(core::TErori::AskedQuestions().size(), 2);
  EXPECT_EQ(core::TErori::AskedQuestions()[1].text, reg::ImportRefusal());
  EXPECT_EQ(core::TErori::AskedQuestions()[1].kind, core::kEroare);
  EXPECT_EQ(Count("Abonat"), 1);
}

TEST_F(Import, DateDialogKeepsTheLastDateChosen) {
  // The dialog is one shared object, and this is why a chosen date is still there the next time it
  // is opened.
  reg::TSelDataRA& d = reg::TSelDataRA::Instance();
  EXPECT_EQ(d.windowTitle(), "Preluare date R.A.");
  EXPECT_EQ(d.DataAdd->date(), kToday);
  EXPECT_EQ(d.MemoBut->text(), "&Am ales");
  EXPECT_EQ(d.CloseBut->text(), "&Renunt");
  QDate got;
  // ChooseImportDate does not return until the dialog closes, so the key press has to be queued
  // before the call. The timer fires once the dialog's own event loop is running.
  QTimer::singleShot(0, [&] { QTest::keyClick(&d, Qt::Key_Escape); });
  EXPECT_FALSE(reg::ChooseImportDate(nullptr, &got));
  QTimer::singleShot(0, [&] {
    d.DataAdd->setDate(QDate(2024, 3, 1));
    QTest::keyClick(d.DataAdd, Qt::Key_Return);  // Enter moves on to "&Am ales"
    EXPECT_EQ(d.focusWidget(), d.MemoBut);
    d.MemoBut->click();
  });
  ASSERT_TRUE(reg::ChooseImportDate(nullptr, &got));
  EXPECT_EQ(got, QDate(2024, 3, 1));
  EXPECT_EQ(d.DataAdd->date(), QDate(2024, 3, 1));

  // Pictures for looking at by eye (SALUBRITATE_SHOTS=DIR, under Xvfb).
  const QString shots = qEnvironmentVariable("SALUBRITATE_SHOTS");
  // Everything below only saves pictures and checks nothing, so a normal run ends here.
  if (shots.isEmpty()) return;
  d.show();
  QTest::qWait(100);
  d.grab().save(shots + "/import_date.png");
  d.hide();
  core::TErori& box = core::TErori::Instance();
  box.prepare("Preluare date din Reg.Agr.", "\rDoriti preluarea datelor dintr-o salvare din Registrul Agricol?",
              core::kDa | core::kNu, core::kConfirmare);
  box.show();
  QTest::qWait(100);
  box.grab().save(shots + "/import_question.png");
  box.hide();
  ragen::Options o;
  o.households = 60;
  o.year = 2024;
  ragen::WriteBackup(ragen::MakeRegister(o), backup());
  AddAccount(1, "SALUBRIZARE", 5.00, 1, "-", 0, 0, 0, "luna", 0, "ziua", "-", "");
  // The test has written no subscribers up to this point, so the import is not refused and fills
  // the register window shown next.
  Run(QDate(2024, 4, 1));
  reg::TEvidenta w;
  w.resize(1280, 740);
  w.LoadLists();
  w.show();
  w.SelectSubscriber(2);
  QTest::qWait(200);
  w.grab().save(shots + "/import_register.png");
}

// salubritate-cli as a script runs it, killed at the stop points.
class ImportCli : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  // The initial values stand for a run that did not finish within the two minutes allowed: status
  // -1 and not killed. A process that died also has status -1, but with `killed` set.
  struct Result {
    int status = -1;
    bool killed = false;
    QString out, err;
  };
  // Runs the program as a separate process, because a stop point ends the whole process and would
  // take the tests with it. Today, the machine folder and the home folder are all set here, so the
  // result does not depend on the computer.
  Result Cli(const QStringList& args, const QString& stopAt = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SALUBRITATE_TODAY", "2024-07-10");
    env.insert("SALUBRITATE_MACHINE_DIR", QString::fromStdString((dir / "machine").string()));
    env.remove("SALUBRITATE_HOME");
    // A stop point inherited from the surrounding environment would kill runs that are meant to
    // finish, so it is removed when none is asked for.
    if (!stopAt.isEmpty()) env.insert("SALUBRITATE_STOP_AT", stopAt);
    else env.remove("SALUBRITATE_STOP_AT");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SALUBRITATE_CLI), QStringList{"--home", QString::fromStdString((dir / "home").string())} + args);
    Result r;
    if (!p.waitForFinished(120000)) return r;
    r.killed = p.exitStatus() != QProcess::NormalExit;
    r.status = r.killed ? -1 : p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  QString Tables() {
    const Result r = Cli({"sql", "SELECT (SELECT COUNT(*) FROM Abonat) || '/' || (SELECT COUNT(*) FROM AbOm) || '/' || "
                                 "(SELECT COUNT(*) FROM Debite) AS N"});
    // The first line of the output is the column heading, so the second is taken: subscribers,
    // lines and debits as "0/0/0".
    return r.out.section('\n', 1, 1);
  }
};

TEST_F(ImportCli, KilledMidwayLeavesTheTablesThenRunsWhole) {
  ASSERT_EQ(Cli({"init"}).status, 0);
  ASSERT_EQ(Cli({"sql",
                 "INSERT INTO DefCont (IDCON, DENUM, RATA, PRETFIX, PEPERS, ZIUAIMP, PERLUNI, MINPERS, MAXPERS, PENAL, "
                 "PENALPE, PENALDELA, PENALDELAP, MAXSOLD, DATASTART, DATASTOP) VALUES "
                 "(1, 'SALUBRIZARE', 5, '', '-', 15, 1, 0, 0, 0, 'luna', 0, 'ziua', '-', 0, 0)"})
                .status,
            0);
  ragen::Options o;
  o.households = 300;
  o.year = 2024;
  ragen::WriteBackup(ragen::MakeRegister(o), dir / "ra.rg3");
  const QString file = QString::fromStdString((dir / "ra.rg3").string());
  const QStringList import = {"import-ra", file, "--date", "2024-03-01"};
  const QString counters = Cli({"sql", "SELECT 1 AS X"}).out;
  // After each kill the program is started once with init, and then all three tables must be
  // empty. A single row left behind would also make the next import refuse to run.
  for (const char* point : {"import.line@100", "import.debit@700", "import.commit"}) {
    SCOPED_TRACE(point);
    const Result killed = Cli(import, QString::fromLatin1(point));
    EXPECT_TRUE(killed.killed) << killed.err.toStdString();
    ASSERT_EQ(Cli({"init"}).status, 0);  // a start
    EXPECT_EQ(Tables(), "0/0/0");
  }
  const Result whole = Cli(import);
  ASSERT_EQ(whole.status, 0) << whole.err.toStdString();
  const QStringList parts = whole.out.trimmed().split(' ');
  ASSERT_EQ(parts.size(), 3) << whole.out.toStdString();
  EXPECT_TRUE(parts[0].startsWith("abonati="));
  // Skips the 8 characters of "abonati=" to read the number. The account takes every household at
  // one line each, so the lines equal the subscribers and the debits are four times as many.
  const int abonati = parts[0].mid(8).toInt();
  EXPECT_GT(abonati, 200);
  EXPECT_EQ(parts[1], QStringLiteral("linii=%1").arg(abonati));
  EXPECT_EQ(parts[2], QStringLiteral("debite=%1").arg(abonati * 4));  // March to June; July 15 is after today
  EXPECT_EQ(Tables(), QStringLiteral("%1/%1/%2").arg(abonati).arg(abonati * 4));

  // A refused import ends with status 1, prints only to the error output and leaves the tables as
  // they were. The call without a date below is a usage error and ends with 2.
  const Result again = Cli(import);
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(again.out.isEmpty());
  EXPECT_TRUE(again.err.contains("evidenta goala")) << again.err.toStdString();
  EXPECT_EQ(Tables(), QStringLiteral("%1/%1/%2").arg(abonati).arg(abonati * 4));

  const Result usage = Cli({"import-ra", file});
  EXPECT_EQ(usage.status, 2);
}

TEST_F(ImportCli, DemoFromTheAgriculturalRegister) {
  const fs::path demo = dir / "demo";
  const Result r = Cli({"demo", QString::fromStdString(demo.string()), "--subscribers", "16", "--years", "1", "--from-ra"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("demo: ")) << r.out.toStdString();
  // The households of the first day came numbered from 1 by the import.
  const core::Environment saved = core::Env();
  {
    core::DataStore store(demo);
    EXPECT_EQ(core::Text(store.scalar("SELECT ACTIUNE FROM Log WHERE ACTIUNE LIKE 'Preluare%'")),
              "Preluare date din Registrul Agricol.");
    EXPECT_EQ(core::Whole(store.scalar("SELECT MIN(IDAB) FROM Abonat")), 1);
    // The import leaves TIPPF empty, so this counts the subscribers that came through it: more
    // than half of the 16 asked for.
    EXPECT_GT(core::Whole(store.scalar("SELECT COUNT(*) FROM Abonat WHERE TIPPF IS NULL")), 8);
  }
  // Put back after the inner block has closed the store, so that the store never sees the settings
  // change under it and later tests in this process find them as before.
  core::Env() = saved;
}

}  // namespace
}  // namespace receipts_test
