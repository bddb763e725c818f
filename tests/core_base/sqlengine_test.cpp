#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>

#include <cstdlib>
#include <cstring>
#include <set>

#include "dbf.h"
#include "dbf_internal.h"
#include "hooks.h"
#include <functional>

#include "index_cache.h"
#include "sqlengine.h"
#include "testsupport.h"

using namespace core;
using testing_support::TempDir;

namespace {

// Short lock waits, so a test that expects a refusal does not wait long.
const bool kShortLocks = [] {
  setenv("SALUBRITATE_LOCK_TIMEOUT_MS", "400", 1);
  return true;
}();

const std::vector<dbf::Field> kDebite = {{"IDDEB", 'N', 10, 0}, {"IDAB", 'N', 10, 0}, {"DENUM", 'C', 60, 0},
                                         {"SOLD", 'N', 10, 2},  {"DATADEB", 'N', 6, 0}};
const std::vector<dbf::Field> kAbonat = {{"IDAB", 'N', 10, 0}, {"NUME", 'C', 68, 0}, {"ANULAT", 'C', 1, 0}};

void Poke(const std::filesystem::path& file, uint32_t rec, const char* field, const std::string& bytes);

struct Fixture {
  TempDir dir;
  Fixture() {
    dbf::createFile(dir / "Debite.DBF", kDebite);
    dbf::createFile(dir / "Abonat.DBF", kAbonat);
    dbf::appendRows(dir / "Abonat.DBF", {{qlonglong(1), QString::fromUtf8("Ionescu Ţ"), QVariant()},
                                          {qlonglong(2), QString("Popa"), QString("X")},
                                          {qlonglong(3), QString("Fara debite"), QString(" ")}});
    dbf::appendRows(dir / "Debite.DBF", {{qlonglong(10), qlonglong(1), QString("A"), 10.10, qlonglong(45000)},
                                          {qlonglong(11), qlonglong(1), QString("B"), 0.2, qlonglong(45010)},
                                          {qlonglong(12), qlonglong(2), QString("C"), 5.0, qlonglong(45020)},
                                          {qlonglong(13), qlonglong(9), QString("D"), 0.0, qlonglong(45030)}});
  }
};

}  // namespace

TEST(SqlEngine, StatementsTheProgramRelies) {
  Fixture f;
  DataStore db(f.dir.path());
  // Blank text reads as NULL; an aggregate over no rows is NULL.
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Abonat WHERE ANULAT IS NULL").toLongLong(), 2);
  EXPECT_TRUE(db.scalar("SELECT SUM(SOLD) FROM Debite WHERE IDAB=?", {77}).isNull());
  // Money sums show no binary residue once read as bani.
  EXPECT_EQ(Bani(db.scalar("SELECT SUM(SOLD) FROM Debite WHERE IDAB=?", {1})), 1030);
  // GROUP BY with aggregates, LEFT and FULL joins, CAST, concatenation.
  SqlRows g = db.query(
      "SELECT A.IDAB, A.NUME || '-' || CAST(COUNT(B.IDDEB) AS TEXT) AS T, MAX(B.SOLD) AS M FROM Abonat A "
      "LEFT JOIN Debite B ON A.IDAB=B.IDAB GROUP BY A.IDAB ORDER BY A.IDAB DESC");
  ASSERT_EQ(g.size(), 3);
  EXPECT_EQ(g.value(0, "T").toString(), "Fara debite-0");
  EXPECT_TRUE(g.value(0, "M").isNull());
  EXPECT_EQ(g.value(2, "T").toString(), QString::fromUtf8("Ionescu Ţ-2"));
  SqlRows full = db.query("SELECT A.IDAB, B.IDDEB FROM Abonat A FULL JOIN Debite B ON A.IDAB=B.IDAB ORDER BY B.IDDEB");
  EXPECT_EQ(full.size(), 5);
  // INSERT from a SELECT, UPDATE and DELETE with WHERE, all values bound.
  EXPECT_EQ(db.exec("INSERT INTO Debite (IDDEB, IDAB, DENUM, SOLD, DATADEB) SELECT IDDEB+100, IDAB, DENUM || ?, SOLD*2, DATADEB "
                    "FROM Debite WHERE IDAB=?",
                    {QString::fromUtf8(" - 07.2020 ş"), 1}),
            2);
  EXPECT_EQ(db.scalar("SELECT DENUM FROM Debite WHERE IDDEB=?", {110}).toString(), QString::fromUtf8("A - 07.2020 ş"));
  EXPECT_EQ(db.exec("UPDATE Debite SET SOLD=? WHERE IDDEB=?", {0.0, 111}), 1);
  EXPECT_EQ(db.exec("DELETE FROM Debite WHERE IDAB=?", {9}), 1);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite").toLongLong(), 5);
  // Work tables are temporary tables of the engine.
  db.exec("CREATE TEMP TABLE DebNew AS SELECT * FROM Debite WHERE IDAB=1");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM DebNew").toLongLong(), 4);
  // Errors of the engine come out as SqlError with its text.
  EXPECT_THROW(db.query("SELECT NOSUCH FROM Debite"), SqlError);
  EXPECT_THROW(db.exec("UPDATE Debite SET SOLD=? WHERE IDDEB=?", {QString("abc"), 10}), SqlError);
  EXPECT_THROW(db.exec("UPDATE Debite SET SOLD=?", {1e12}), SqlError) << "does not fit N(10,2)";
  EXPECT_EQ(Bani(db.scalar("SELECT SOLD FROM Debite WHERE IDDEB=10")), 1010) << "a failed statement changes nothing";
}

// Conditions on numeric fields are checked on the records' bytes during a
// scan; whatever the values (blank, negative, fractions, text, null, lists
// long and short, looked up or scanned), the rows are those the engine picks
// from an ordinary table holding the same rows.
TEST(SqlEngine, ConditionsCheckedOnTheBytesPickTheEnginesRows) {
  Fixture f;
  std::vector<std::vector<QVariant>> rows;
  for (int i = 0; i < 6000; ++i)
    rows.push_back({qlonglong(100 + i), i % 11 == 0 ? QVariant() : QVariant(qlonglong(i % 7)), QString("L"),
                    i % 5 == 0 ? QVariant() : QVariant((i % 13 - 6) * 0.25), qlonglong(45000 + (i * 7) % 400)});
  dbf::appendRows(f.dir / "Debite.DBF", rows);
  DataStore db(f.dir.path());
  db.exec("CREATE TEMP TABLE Plain AS SELECT * FROM Debite");
  struct Case {
    const char* where;
    QVariantList params;
  } cases[] = {
      {"DATADEB = ?", {45010}},
      {"DATADEB >= ? AND DATADEB < ?", {45100, 45200}},
      {"DATADEB > ?", {45010.5}},
      {"DATADEB <= ?", {QString("45010")}},
      {"DATADEB < ?", {QString("abc")}},
      {"DATADEB < ?", {QVariant()}},
      {"DATADEB < ?", {45399}},
      {"SOLD > ?", {0}},
      {"SOLD <= ?", {-0.75}},
      {"SOLD = ?", {0.5}},
      {"SOLD >= ? AND IDAB = ?", {0.25, 3}},
      {"IDAB IN (1, 3, 5.0, '2', NULL, 2.5)", {}},
      {"IDAB IN (SELECT IDDEB - 100 FROM @ WHERE IDDEB < 200)", {}},
      {"IDDEB IN (SELECT IDDEB + 7 FROM @ WHERE IDDEB < 300)", {}},
      {"IDDEB IN (SELECT IDDEB FROM @ WHERE IDDEB < 110)", {}},
      {"DATADEB IN (SELECT DATADEB + 1 FROM @ WHERE IDDEB < 200)", {}},
      {"DATADEB IN (45001, 45003, '45005', NULL)", {}},
      {"rowid > ? AND rowid <= ?", {2000, 4100.5}},
      {"rowid >= ? AND rowid < ? AND DATADEB < ?", {-3, 3999.5, 45200}},
      {"rowid = ?", {6004}},
      {"rowid > ?", {QVariant()}},
      {"rowid < ?", {QString("17")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto count = [&](const char* table) {
      const QString sql = QStringLiteral("SELECT COUNT(*), SUM(IDDEB) FROM @ WHERE ") + QString::fromLatin1(c.where);
      const SqlRows r = db.query(QString(sql).replace(QLatin1Char('@'), QLatin1String(table)), c.params);
      return r.value(0, 0).toString() + QLatin1Char('/') + r.value(0, 1).toString();
    };
    EXPECT_EQ(count("Debite").toStdString(), count("Plain").toStdString());
  }
  const QString joined =
      QStringLiteral("SELECT COUNT(*), COUNT(B.IDDEB) FROM Abonat A LEFT JOIN @ B ON B.IDAB = A.IDAB AND B.DATADEB < ?");
  EXPECT_EQ(db.query(QString(joined).replace('@', "Debite"), {45100}).rows,
            db.query(QString(joined).replace('@', "Plain"), {45100}).rows);
  // A damaged value in a checked field is the engine's to judge: an error.
  Poke(f.dir / "Debite.DBF", 5000, "DATADEB", "4x");
  EXPECT_THROW(db.query("SELECT COUNT(*) FROM Debite WHERE DATADEB < ?", {45200}), SqlError);
}

TEST(SqlEngine, FilesStayReadableByTheDbaseModule) {
  Fixture f;
  {
    DataStore db(f.dir.path());
    db.exec("UPDATE Debite SET SOLD=SOLD+? WHERE IDAB=?", {0.01, 1});
    db.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, ?, ?)", {20, 3, 2.675});
  }
  const dbf::Rows rows = dbf::readAll(f.dir / "Debite.DBF");
  ASSERT_EQ(rows.rows.size(), 5u);
  EXPECT_DOUBLE_EQ(rows.rows[0][3].toDouble(), 10.11);
  EXPECT_DOUBLE_EQ(rows.rows[4][3].toDouble(), 2.68);
  EXPECT_TRUE(rows.rows[4][2].isNull());
}

TEST(SqlEngine, LookupsSeeWhatAnotherWorkstationChanged) {
  Fixture f;
  DataStore a(f.dir.path());
  DataStore b(f.dir.path());
  auto idsOf = [&](DataStore& s, int idab) {
    std::set<qlonglong> ids;
    for (const auto& r : s.query("SELECT IDDEB FROM Debite WHERE IDAB=?", {idab}).rows) ids.insert(r[0].toLongLong());
    return ids;
  };
  EXPECT_EQ(idsOf(a, 1), (std::set<qlonglong>{10, 11}));  // builds a's index
  b.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, ?, ?)", {30, 1, 1.0});
  EXPECT_EQ(idsOf(a, 1), (std::set<qlonglong>{10, 11, 30})) << "appended by another";
  b.exec("UPDATE Debite SET IDAB=? WHERE IDDEB=?", {1, 12});
  EXPECT_EQ(idsOf(a, 1), (std::set<qlonglong>{10, 11, 12, 30})) << "identifier changed in place by another";
  EXPECT_EQ(idsOf(a, 2), (std::set<qlonglong>{}));
  b.exec("DELETE FROM Debite WHERE IDDEB=?", {10});
  EXPECT_EQ(idsOf(a, 1), (std::set<qlonglong>{11, 12, 30})) << "deleted by another";
  b.packTable("Debite");
  EXPECT_EQ(idsOf(a, 1), (std::set<qlonglong>{11, 12, 30})) << "after the file was replaced by packing";
  a.exec("UPDATE Debite SET SOLD=? WHERE IDDEB=?", {7.5, 30});
  EXPECT_EQ(Bani(b.scalar("SELECT SOLD FROM Debite WHERE IDDEB=?", {30})), 750);
  // Whole-number values in other forms find the same rows.
  EXPECT_EQ(a.query("SELECT * FROM Debite WHERE IDDEB=?", {QString("30")}).size(), 1);
  EXPECT_EQ(a.query("SELECT * FROM Debite WHERE IDDEB=?", {30.0}).size(), 1);
  EXPECT_EQ(a.query("SELECT * FROM Debite WHERE IDDEB=?", {30.5}).size(), 0);
}

TEST(SqlEngine, AddedFieldsAndRecreatedTablesAreSeen) {
  Fixture f;
  DataStore db(f.dir.path());
  db.addFields("Abonat", {{"TIPPF", 'C', 1, 0}, {"DATACON", 'N', 6, 0}});
  db.exec("UPDATE Abonat SET TIPPF='F', DATACON=0");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Abonat WHERE TIPPF='F' AND DATACON=0").toLongLong(), 3);
  EXPECT_EQ(db.fields("abonat").size(), 5u);
  db.createTable("Urmarire.DBF", {{"IDURM", 'N', 10, 0}, {"UDATA", 'D', 8, 0}});
  db.exec("INSERT INTO Urmarire VALUES (?, ?)", {1, QString("05.02.2020")});
  db.exec("INSERT INTO Urmarire VALUES (?, ?)", {2, QDate(2021, 3, 4)});
  EXPECT_EQ(db.scalar("SELECT UDATA FROM Urmarire WHERE IDURM=1").toString(), "2020-02-05");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Urmarire WHERE UDATA>=?", {QString("2021-01-01")}).toLongLong(), 1);
  EXPECT_TRUE(db.hasTable("URMARIRE"));
}

TEST(SqlEngine, TransactionsAreAllOrNothingAndHideHalfDoneWork) {
  Fixture f;
  DataStore a(f.dir.path());
  DataStore b(f.dir.path());
  {
    DataStore::Transaction tx(a, {"Debite", "Abonat"});
    a.exec("UPDATE Debite SET SOLD=0 WHERE IDAB=?", {1});
    a.exec("INSERT INTO Abonat (IDAB, NUME) VALUES (?, ?)", {4, QString("Nou")});
    EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM Debite WHERE IDAB=1 AND SOLD=0").toLongLong(), 2) << "sees its own work";
    EXPECT_THROW(b.query("SELECT * FROM Debite"), SqlError) << "another workstation waits, then is refused";
    // Left without commit: rolled back.
  }
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM Abonat").toLongLong(), 3);
  EXPECT_EQ(Bani(b.scalar("SELECT SUM(SOLD) FROM Debite WHERE IDAB=1")), 1030);
  {
    DataStore::Transaction tx(a);
    a.exec("UPDATE Debite SET SOLD=0 WHERE IDAB=?", {1});
    a.exec("INSERT INTO Abonat (IDAB, NUME) VALUES (?, ?)", {4, QString("Nou")});
    tx.commit();
  }
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM Abonat").toLongLong(), 4);
  EXPECT_EQ(Bani(b.scalar("SELECT SUM(SOLD) FROM Debite WHERE IDAB=1")), 0);
  // A statement that fails inside spoils the whole operation.
  {
    DataStore::Transaction tx(a);
    a.exec("INSERT INTO Abonat (IDAB, NUME) VALUES (?, ?)", {5, QString("Cinci")});
    EXPECT_THROW(a.exec("UPDATE Debite SET SOLD=? WHERE IDDEB=?", {QString("x"), 12}), SqlError);
    EXPECT_THROW(tx.commit(), SqlError);
  }
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM Abonat").toLongLong(), 4);
  EXPECT_EQ(dbf::readAll(f.dir / "Abonat.DBF").rows.size(), 4u);
}

TEST(SqlEngine, ALargeTransactionSpillsToTheFileAndStillRollsBack) {
  Fixture f;
  DataStore db(f.dir.path());
  const auto sizeBefore = std::filesystem::file_size(f.dir / "Debite.DBF");
  {
    DataStore::Transaction tx(db);
    // Enough rows to pass the memory limit and reach the file before the end.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<700000) "
        "INSERT INTO Debite (IDDEB, IDAB, DENUM, SOLD) SELECT 1000+i, i%50, 'X', 1.5 FROM n");
    db.exec("UPDATE Debite SET SOLD=? WHERE IDDEB=?", {99.0, 10});
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite").toLongLong(), 700004);
    EXPECT_EQ(db.query("SELECT * FROM Debite WHERE IDDEB=?", {500000}).size(), 1);
  }
  EXPECT_EQ(std::filesystem::file_size(f.dir / "Debite.DBF"), sizeBefore);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite").toLongLong(), 4);
  EXPECT_EQ(Bani(db.scalar("SELECT SOLD FROM Debite WHERE IDDEB=10")), 1010);
}

TEST(SqlEngine, SeveralProcessesAppendAndUpdateWithoutLosingRows) {
  Fixture f;
  unsetenv("SALUBRITATE_LOCK_TIMEOUT_MS");
  constexpr int kProcs = 6, kRows = 60;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        DataStore db(f.dir.path());
        for (int i = 0; i < kRows; ++i) {
          DataStore::Transaction tx(db, {"Debite", "Abonat"});
          db.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, ?, ?)", {100000 + p * 1000 + i, 1, 1.0});
          db.exec("UPDATE Abonat SET NUME=? WHERE IDAB=?", {QString("P%1").arg(p), 3});
          db.exec("UPDATE Debite SET SOLD=SOLD+1 WHERE IDDEB=?", {11});
          tx.commit();
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "child %d: %s\n", p, e.what());
        rc = 1;
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  DataStore db(f.dir.path());
  EXPECT_EQ(db.scalar("SELECT COUNT(DISTINCT IDDEB) FROM Debite WHERE IDDEB>=100000").toLongLong(), kProcs * kRows);
  EXPECT_EQ(Bani(db.scalar("SELECT SOLD FROM Debite WHERE IDDEB=11")), 20 + 100 * kProcs * kRows) << "no update lost";
}

TEST(SqlEngine, IndexesBuiltAheadAreTakenOnlyWhenStillTrue) {
  Fixture f;
  DataStore a(f.dir.path());
  DataStore b(f.dir.path());
  auto idsOf = [&](int idab) {
    std::set<qlonglong> ids;
    for (const auto& r : a.query("SELECT IDDEB FROM Debite WHERE IDAB=?", {idab}).rows) ids.insert(r[0].toLongLong());
    return ids;
  };
  a.prepareIndexes({"Debite.IDAB", "Debite.IDDEB", "Debite.NOSUCH", "Nosuch.IDAB", "Debite.SOLD"});
  b.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, ?, ?)", {40, 1, 1.0});
  EXPECT_EQ(idsOf(1), (std::set<qlonglong>{10, 11, 40})) << "built ahead, then brought up to date";
  a.prepareIndexes({"Debite.IDAB"});  // already there: nothing to do
  DataStore c(f.dir.path());
  c.prepareIndexes({"Debite.IDAB"});
  b.exec("UPDATE Debite SET IDAB=? WHERE IDDEB=?", {7, 40});
  std::set<qlonglong> ids;
  for (const auto& r : c.query("SELECT IDDEB FROM Debite WHERE IDAB=?", {7}).rows) ids.insert(r[0].toLongLong());
  EXPECT_EQ(ids, (std::set<qlonglong>{40})) << "an index made before an identifier changed is not used";
  EXPECT_EQ(idsOf(1), (std::set<qlonglong>{10, 11}));
}

TEST(SqlEngine, AStartClearsTheNewFilesOfCutRewritesButNotOfRunningOnes) {
  Fixture f;
  testing_support::WriteFileBytes(f.dir / ".Debite.DBF.new123", "half a table");
  testing_support::WriteFileBytes(f.dir / ".Abonat.DBF.new77", "being written elsewhere");
  testing_support::WriteFileBytes(f.dir / ".config.newer", "not ours");
  const int busy = ::open((f.dir / ".Abonat.DBF.new77").c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(busy, F_OFD_SETLK, &fl), 0);
  { DataStore db(f.dir.path()); }
  EXPECT_FALSE(std::filesystem::exists(f.dir / ".Debite.DBF.new123"));
  EXPECT_TRUE(std::filesystem::exists(f.dir / ".Abonat.DBF.new77"));
  EXPECT_TRUE(std::filesystem::exists(f.dir / ".config.newer"));
  ::close(busy);
}

namespace {

// Collects what the store hands to the activity log.
struct Warnings {
  QStringList texts;
  Warnings() {
    SetStoreWarningHandler([this](const QString& t) { texts.append(t); });
  }
  ~Warnings() { SetStoreWarningHandler({}); }
};

// Overwrites the bytes of field `field` of record `rec` (1-based) in place.
void Poke(const std::filesystem::path& file, uint32_t rec, const char* field, const std::string& bytes) {
  dbf::internal::DbfFile f(file);
  const int i = f.fieldIndex(field);
  std::string padded = bytes;
  padded.resize(static_cast<size_t>(f.fields()[static_cast<size_t>(i)].length), ' ');
  f.writeAt(f.headerLength() + uint64_t(rec - 1) * f.recordLength() + f.offsets()[static_cast<size_t>(i)], padded.data(),
            padded.size());
}

}  // namespace

// "1,50", an overflow, garbage in a number or a date: the statement that
// reads it fails, naming file, record and field; a statement that does not
// read it works, and an update of another field keeps the bytes as they were.
TEST(SqlEngine, DamagedValuesAreErrorsNamingWhereTheyAre) {
  for (const char* bad : {"1,50", "******", "12a", "-", "1.2.3"}) {
    SCOPED_TRACE(bad);
    Fixture f;
    Poke(f.dir / "Debite.DBF", 2, "SOLD", std::string("    ") + bad);
    Warnings log;
    DataStore db(f.dir.path());
    try {
      db.scalar("SELECT SUM(SOLD) FROM Debite WHERE IDAB=?", {1});
      ADD_FAILURE() << "a damaged amount read as blank";
    } catch (const SqlError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Debite.DBF"), std::string::npos) << what;
      EXPECT_NE(what.find("inregistrarea 2"), std::string::npos) << what;
      EXPECT_NE(what.find("SOLD"), std::string::npos) << what;
    }
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite WHERE IDAB=?", {1}).toLongLong(), 2);
    EXPECT_EQ(db.exec("UPDATE Debite SET DENUM='Z' WHERE IDDEB=11"), 1);
    EXPECT_THROW(db.exec("UPDATE Debite SET SOLD=SOLD+1 WHERE IDDEB=11"), SqlError);
    db.scalar("SELECT 1");
    EXPECT_EQ(log.texts.size(), 1) << "reported once: " << log.texts.join("|").toStdString();
    EXPECT_THROW(dbf::readAll(f.dir / "Debite.DBF"), dbf::Error);
  }
  // A date field of garbage, and a damaged identifier that a look-up skips.
  Fixture f;
  dbf::createFile(f.dir / "Log.DBF", {{"IDLOG", 'N', 10, 0}, {"DATAL", 'D', 8, 0}});
  dbf::appendRows(f.dir / "Log.DBF", {{qlonglong(1), QDate(2024, 3, 1)}, {qlonglong(2), QDate(2024, 3, 2)}});
  Poke(f.dir / "Log.DBF", 2, "DATAL", "20241399");
  Poke(f.dir / "Debite.DBF", 3, "IDDEB", "  1 2");
  Warnings log;
  DataStore db(f.dir.path());
  EXPECT_THROW(db.query("SELECT DATAL FROM Log"), SqlError);
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite WHERE IDDEB=?", {13}).toLongLong(), 1);
  EXPECT_EQ(db.largestWhole("Debite", "IDDEB"), 13);
  db.scalar("SELECT 1");
  EXPECT_EQ(log.texts.filter("IDDEB").size(), 1) << log.texts.join("|").toStdString();
}

// A table file whose name carries a quote and SQL is nobody's table: it is
// not attached (the log says so), no statement runs from it, nothing is made
// outside the data directory; the real tables work as before.
TEST(SqlEngine, AFileWhoseNameIsNotPlainIsIgnoredWithALogEntry) {
  Fixture f;
  const std::string hostile =
      "x\" USING dbf(); ATTACH DATABASE 'made-by-a-name.db' AS o; CREATE TABLE o.t(a); UPDATE Debite SET SOLD=0; --.dbf";
  std::filesystem::copy_file(f.dir / "Debite.DBF", f.dir / hostile);
  std::filesystem::copy_file(f.dir / "Debite.DBF", f.dir / "Deb'ite.dbf");
  Warnings log;
  DataStore db(f.dir.path());
  db.scalar("SELECT 1");
  EXPECT_FALSE(db.hasTable("Deb'ite"));
  EXPECT_EQ(log.texts.size(), 2) << log.texts.join("|").toStdString();
  EXPECT_FALSE(std::filesystem::exists("made-by-a-name.db"));
  EXPECT_EQ(Bani(db.scalar("SELECT SUM(SOLD) FROM Debite")), 1530);
  for (const char* name : {"a\"b.dbf", "../Out.dbf", "sub/T.dbf"}) {
    EXPECT_THROW(db.createTable(name, kAbonat), SqlError) << name;
    EXPECT_FALSE(std::filesystem::exists(f.dir / name)) << name;
  }
  // A field name with a quote in the header is quoted, not run.
  dbf::createFile(f.dir / "Odd.dbf", {{"A\"B", 'N', 5, 0}});
  dbf::appendRows(f.dir / "Odd.dbf", {{qlonglong(4)}});
  DataStore again(f.dir.path());
  EXPECT_EQ(again.scalar("SELECT \"A\"\"B\" FROM Odd").toLongLong(), 4);
}

// A program that writes a table without our counters (python3-dbf) cannot
// be stopped, but it is noticed once per run, by the table's name.
TEST(SqlEngine, ATableChangedBehindTheCountersIsReportedOnce) {
  Fixture f;
  Warnings log;
  DataStore db(f.dir.path());
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite").toLongLong(), 4);
  for (int round = 0; round < 2; ++round) {
    // An outside append: the record, then the count, no counter bumped.
    dbf::internal::DbfFile file(f.dir / "Debite.DBF");
    std::string rec(file.recordLength(), ' ');
    std::memcpy(rec.data() + file.offsets()[0], "        99", 10);
    rec += '\x1A';
    file.writeAt(file.headerLength() + uint64_t(file.recordCount()) * file.recordLength(), rec.data(), rec.size());
    const uint32_t n = file.recordCount() + 1;
    const char count[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), 0, 0};
    file.writeAt(4, count, 4);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite WHERE IDDEB=99").toLongLong(), round + 1);
  }
  db.scalar("SELECT 1");
  ASSERT_EQ(log.texts.size(), 1) << log.texts.join("|").toStdString();
  EXPECT_TRUE(log.texts[0].contains("Debite")) << log.texts[0].toStdString();
  // Our own workstations keep the counters: no warning for their changes.
  DataStore other(f.dir.path());
  other.exec("UPDATE Debite SET SOLD=1 WHERE IDDEB=10");
  db.scalar("SELECT COUNT(*) FROM Debite");
  EXPECT_EQ(log.texts.size(), 1);
}

// Leftovers of cuts: the new file of a journal cut before it got its name,
// and a flag whose journal is gone (the commit removed it, then the
// workstation died before it could clear the flag). A start removes the one
// and clears the other; a journal still being made is left alone.
TEST(SqlEngine, AStartClearsCutJournalsAndFlagsWithoutAJournal) {
  Fixture f;
  const auto cut = f.dir / ".~Salubritate-0123456789abcdef.new";
  testing_support::WriteFileBytes(cut, "SALJRNL1");
  const auto live = f.dir / ".~Salubritate-fedcba9876543210.new";
  testing_support::WriteFileBytes(live, "SALJRNL1");
  const int liveFd = ::open(live.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(liveFd, F_OFD_SETLK, &fl), 0);
  {
    dbf::internal::DbfFile file(f.dir / "Debite.DBF");
    file.lock(dbf::internal::Lock::Exclusive);
    file.writeHeaderState(file.recordCount(), 0x5A5A5A5A, false, false);
  }
  DataStore db(f.dir.path());
  EXPECT_FALSE(std::filesystem::exists(cut));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_FALSE(dbf::internal::DbfFile(f.dir / "Debite.DBF", false).txFlag());
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Debite").toLongLong(), 4);
  ::close(liveFd);
}

namespace {

// Writes `text` into field bytes of a record as a program would that does
// not keep our counters; `keepTime` puts the file's time back as well, so
// that nothing but the bytes tells of the change.
void WriteRaw(const fs::path& file, uint32_t rec, uint32_t offset, const std::string& text, bool keepTime) {
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  unsigned char h[12];
  ASSERT_EQ(::pread(fd, h, sizeof h, 0), 12);
  const uint32_t headerLength = h[8] | (h[9] << 8), recordLength = h[10] | (h[11] << 8);
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), headerLength + rec * recordLength + offset),
            static_cast<ssize_t>(text.size()));
  if (keepTime) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
  }
  ::close(fd);
}

struct KeptIndexes {
  explicit KeptIndexes(const fs::path& dir) { index_cache::SetDirectory(dir); }
  ~KeptIndexes() { index_cache::SetDirectory({}); }
};

}  // namespace

// A fresh process starts from the indexes the last one kept, and only while
// the table file says they are still true: whatever happened to the file
// between the runs, a look-up finds exactly the rows that hold the key.
TEST(SqlEngine, KeptIndexesAreUsedOnlyWhileTheFileSaysTheyAreTrue) {
  Fixture f;
  TempDir home;
  KeptIndexes kept(home / "Indexuri");
  const fs::path debite = f.dir / "Debite.DBF";
  auto idsOf = [&](int idab, bool ahead = false) {
    DataStore s(f.dir.path());  // a new run each time
    if (ahead) s.prepareIndexes({"Debite.IDAB"});
    std::set<qlonglong> ids;
    for (const auto& r : s.query("SELECT IDDEB FROM Debite WHERE IDAB=?", {idab}).rows) ids.insert(r[0].toLongLong());
    return ids;
  };
  {
    DataStore a(f.dir.path());
    for (int i = 0; i < 20; ++i) a.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (?, ?, 1)", {100 + i, 50 + i});
  }
  EXPECT_EQ(idsOf(1), (std::set<qlonglong>{10, 11}));
  const fs::path keptFile = [&] {
    for (const auto& e : fs::recursive_directory_iterator(home / "Indexuri"))
      if (e.path().filename() == "debite.idab.idx") return e.path();
    return fs::path();
  }();
  ASSERT_FALSE(keptFile.empty()) << "the index is kept beside the program, not among the tables";
  for (const auto& e : fs::directory_iterator(f.dir.path())) EXPECT_NE(e.path().extension(), ".idx");

  // The kept index is what the next run uses: a change that no check can see
  // (counters, size and time as they were, a record no sample looks at) goes
  // unseen by the look-up, as the run did not read the table.
  WriteRaw(debite, 12, 11, "        77", true);  // IDAB 58 -> 77 of IDDEB 108
  EXPECT_EQ(idsOf(77), (std::set<qlonglong>{}));
  WriteRaw(debite, 12, 11, "        58", true);

  DataStore other(f.dir.path());
  struct Case {
    const char* what;
    std::function<void()> change;
    int idab;
    std::set<qlonglong> expected;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, 1, {10, 11}},
      {"appended by another run", [&] { other.exec("INSERT INTO Debite (IDDEB, IDAB, SOLD) VALUES (30, 1, 1)"); }, 1,
       {10, 11, 30}},
      {"identifier changed in place", [&] { other.exec("UPDATE Debite SET IDAB=1 WHERE IDDEB=12"); }, 1,
       {10, 11, 12, 30}},
      {"changed by a program without our counters", [&] { WriteRaw(debite, 0, 11, "         5", false); }, 5, {10}},
      {"... and its old key", [] {}, 1, {11, 12, 30}},
      {"packed", [&] {
         other.exec("DELETE FROM Debite WHERE IDDEB=11");
         other.packTable("Debite");
       }, 1, {12, 30}},
      {"kept file damaged", [&] { testing_support::WriteFileBytes(keptFile, "not an index"); }, 1, {12, 30}},
      {"kept file of another field in its place", [&] {
         fs::copy_file(keptFile.parent_path() / "debite.iddeb.idx", keptFile, fs::copy_options::overwrite_existing);
       }, 1, {12, 30}},
      // The smallest key is among the entries checked against the records.
      {"a checked record changed unseen", [&] { WriteRaw(debite, 1, 11, "         9", true); }, 9, {12, 13}},
  };
  {
    DataStore s(f.dir.path());  // keeps the IDDEB index too
    s.query("SELECT * FROM Debite WHERE IDDEB=1");
  }
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(idsOf(c.idab, true), c.expected) << c.what << " (built ahead)";
    EXPECT_EQ(idsOf(c.idab), c.expected) << c.what;
  }
}

// MAX(identifier) of live rows through the index, for the start-up counters.
TEST(SqlEngine, LargestKeyIsTheMaximumOfTheLiveRows) {
  Fixture f;
  TempDir home;
  KeptIndexes kept(home / "Indexuri");
  auto check = [&](const char* what) {
    DataStore s(f.dir.path());
    for (const char* field : {"IDDEB", "IDAB"})
      EXPECT_EQ(s.largestKey("Debite", field),
                s.scalar(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM Debite").arg(field)).toLongLong())
          << what << " " << field;
  };
  check("as made");
  { DataStore(f.dir.path()).exec("DELETE FROM Debite WHERE IDDEB=13"); }
  check("the largest row deleted");
  { DataStore(f.dir.path()).exec("INSERT INTO Debite (IDDEB, IDAB) VALUES (99, 4)"); }
  check("appended after the index was kept");
  { DataStore(f.dir.path()).exec("DELETE FROM Debite"); }
  check("no row left");
  DataStore s(f.dir.path());
  s.exec("INSERT INTO Debite (IDDEB, SOLD) VALUES (5, 12.6)");
  EXPECT_EQ(s.largestKey("Debite", "SOLD"), 13) << "a field without an index is read";
  EXPECT_THROW(s.largestKey("Debite", "NOSUCH"), SqlError);
  EXPECT_THROW(s.largestKey("Nosuch", "IDAB"), SqlError);
}
