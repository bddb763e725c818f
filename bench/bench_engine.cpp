// salubritate-bench-engine: how the SQL engine over the dBase tables performs
// on a town-sized data directory, beside the same statements over an ordinary
// SQLite table holding the same rows.
//
//   salubritate-bench-engine --data DIR [--work DIR] [--repeat N] [--keep]
//
// The data directory is copied to a work directory first (the benchmark
// changes Debite), so a generated town can be measured again and again.
// Figures are wall-clock milliseconds; a point statement is given as the
// median (and the slowest) of --repeat runs on random keys.
#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "clock.h"
#include "sqlengine.h"

namespace fs = std::filesystem;

// Handed to posix_spawn, so that the helper process inherits the environment, including the
// SALUBRITATE_TODAY that main may have set.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Based on the steady clock, so a change of the system time during a run cannot distort a figure.
double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Everything inside the callable counts, including the drawing of random keys and the freeing of a
// result it discards.
template <class F>
double TimeMs(F&& f) {
  const auto t0 = Clock::now();
  f();
  return MsSince(t0);
}

// NAN stands for "not measured"; Fmt prints it as a dash.
struct Stats {
  double median = NAN;
  double max = NAN;
};

// Works on its own copy, because it sorts. With an even count the median is the upper of the two
// middle values: 1, 2, 3, 4 gives v[2] = 3. An empty list leaves both figures NAN.
Stats Summarize(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.max = v.back();
  return s;
}

// The highest resident size the process has reached so far, in kilobytes on Linux. It never falls,
// so a later reading includes whatever an earlier phase needed.
long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// ------------------------------------------------------------ the report
struct Row {
  // Only the statement text is required; a figure or bound that is not filled in stays NAN and is
  // left out of the verdict.
  explicit Row(std::string s) : statement(std::move(s)) {}
  std::string statement;
  double dbase = NAN;
  double sqlite = NAN;
  std::string target;
  // Either a bound on the dBase time (ms) or on the ratio.
  double maxMs = NAN;
  // The bound on dBase time divided by SQLite time, so 1.5 allows dBase half as much time again.
  double maxRatio = NAN;
  std::string note;
};

// The unit follows the size: 1500 prints as "1.50 s", 42.3 as "42 ms" and 3.456 as "3.46 ms".
std::string Fmt(double ms) {
  if (std::isnan(ms)) return "-";
  char b[32];
  if (ms >= 1000) std::snprintf(b, sizeof b, "%.2f s", ms / 1000);
  else if (ms >= 10) std::snprintf(b, sizeof b, "%.0f ms", ms);
  else std::snprintf(b, sizeof b, "%.2f ms", ms);
  return b;
}

void PrintTable(const std::vector<Row>& rows) {
  size_t w = 9;
  for (const Row& r : rows) w = std::max(w, r.statement.size());
  std::printf("\n%-*s  %10s  %10s  %7s  %-12s %s\n", static_cast<int>(w), "statement", "dBase", "SQLite", "ratio",
              "target", "");
  std::printf("%s\n", std::string(w + 56, '-').c_str());
  for (const Row& r : rows) {
    // A ratio needs both times and a SQLite time above zero; otherwise it stays NAN, prints as a
    // dash and gives no verdict.
    const double ratio = (!std::isnan(r.dbase) && !std::isnan(r.sqlite) && r.sqlite > 0) ? r.dbase / r.sqlite : NAN;
    char ratioText[16] = "-";
    if (!std::isnan(ratio)) std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
    std::string verdict;
    if (!std::isnan(r.maxMs)) verdict = r.dbase <= r.maxMs ? "ok" : "OVER";
    // Comes second, so when a row carries both bounds and has a ratio, the ratio decides.
    if (!std::isnan(r.maxRatio) && !std::isnan(ratio)) verdict = ratio <= r.maxRatio ? "ok" : "OVER";
    std::printf("%-*s  %10s  %10s  %7s  %-12s %s%s%s\n", static_cast<int>(w), r.statement.c_str(), Fmt(r.dbase).c_str(),
                Fmt(r.sqlite).c_str(), ratioText, r.target.c_str(), verdict.c_str(), r.note.empty() ? "" : "  ",
                r.note.c_str());
  }
}

// ------------------------------------------------------------ the reference
// An ordinary SQLite database file with the same Debite rows (IDDEB as the
// rowid, an index on IDAB: what an ordinary table would be given) and AbOm.
class Reference {
 public:
  explicit Reference(const fs::path& file) {
    // A file left from an earlier run would already hold the tables, and CREATE TABLE would fail
    // on them.
    fs::remove(file);
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) fail("open");
    exec(
        "CREATE TABLE Debite(IDDEB INTEGER PRIMARY KEY, IDSERV INTEGER, IDAB INTEGER, IDCON INTEGER, "
        "DATADEB INTEGER, LUNADEB INTEGER, DENUM TEXT, RATA REAL, SOLD REAL, PENAL REAL, PENALPE TEXT, "
        "PENALDATA INTEGER, MAXSOLD TEXT)");
    exec(
        "CREATE TABLE AbOm(IDSERV INTEGER PRIMARY KEY, IDAB INTEGER, IDCON INTEGER, DENUM TEXT, RATA REAL, "
        "ZIUAIMP INTEGER, PERLUNI INTEGER, PENAL REAL, PENALPE TEXT, PENALDELA INTEGER, PENALDELAP TEXT, "
        "MAXSOLD TEXT, DATASTART INTEGER, DATASTOP INTEGER, LUNAADD INTEGER)");
  }
  ~Reference() { sqlite3_close(db_); }

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(std::string("sqlite: ") + m + " in " + sql);
    }
  }

  // The caller owns the statement and must finalize it before the Reference goes away:
  // sqlite3_close refuses to close a connection that still has statements.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) fail(sql);
    return st;
  }

  // Parameter numbers start at 1, while the lists of values start at 0, which is why callers pass
  // the index plus one. Types other than the integers and double go in as UTF-8 text.
  static void bind(sqlite3_stmt* st, int i, const QVariant& v) {
    if (v.isNull()) {
      sqlite3_bind_null(st, i);
      return;
    }
    switch (v.typeId()) {
      case QMetaType::LongLong:
      case QMetaType::Int:
        sqlite3_bind_int64(st, i, v.toLongLong());
        break;
      case QMetaType::Double:
        sqlite3_bind_double(st, i, v.toDouble());
        break;
      default: {
        const QByteArray u = v.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, as the byte array is gone at the end of
        // this block.
        sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
      }
    }
  }

  // Runs a prepared statement to its end; returns the number of result rows.
  static int run(sqlite3_stmt* st) {
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ++rows;
    if (rc != SQLITE_DONE) {
      // The text is fetched before the reset, since later calls on the connection may replace it.
      const std::string m = sqlite3_errmsg(sqlite3_db_handle(st));
      sqlite3_reset(st);
      throw std::runtime_error("sqlite: " + m + " in " + sqlite3_sql(st));
    }
    // The reset lets the same statement run again. Bound values survive it, so a caller has to
    // bind every parameter whose value changes. The rows were only stepped over and counted; their
    // columns are not read.
    sqlite3_reset(st);
    return rows;
  }

  void indexIdab() { exec("CREATE INDEX DebiteIdab ON Debite(IDAB)"); }

  sqlite3* db() { return db_; }

 private:
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_) + " (" + what + ")");
  }
  sqlite3* db_ = nullptr;
};

void CopyTable(core::DataStore& store, Reference& ref, const char* select, const QVariantList& params,
               const char* insert) {
  // One transaction around the whole load spares a commit for each row. Columns are matched by
  // position alone: column i of the select feeds parameter i + 1 of the insert, so both texts must
  // list them in the same order.
  ref.exec("BEGIN");
  sqlite3_stmt* ins = ref.prepare(insert);
  store.forEach(select, params, [&](const QVector<QVariant>& row) {
    for (int i = 0; i < row.size(); ++i) Reference::bind(ins, i + 1, row[i]);
    Reference::run(ins);
    return true;
  });
  sqlite3_finalize(ins);
  ref.exec("COMMIT");
}

// ------------------------------------------------------------ statements
const char* const kAggregate = "SELECT IDAB, SUM(SOLD), COUNT(*) FROM Debite GROUP BY IDAB";
// The new SOLD is the first parameter and the key the second. Both engines get the same text, as
// with the other statements here.
const char* const kUpdate = "UPDATE Debite SET SOLD=? WHERE IDDEB=?";
const char* const kOpenDebits = "SELECT * FROM Debite WHERE IDAB=? AND SOLD<>0 ORDER BY DATADEB, IDDEB";
// The thirteen parameters are in the order in which DebitValues returns its values; a change to
// one needs the same change to the other.
const char* const kInsert =
    "INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENAL, PENALPE, "
    "PENALDATA, MAXSOLD) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)";
// One monthly run written as a single statement: a debit for each line.
const char* const kInsertSelect =
    "INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENAL, PENALPE, "
    "PENALDATA, MAXSOLD) SELECT ?+IDSERV, IDSERV, IDAB, IDCON, ?, ?, DENUM || ' - 02.2027', RATA, RATA, PENAL, "
    "PENALPE, ?, MAXSOLD FROM AbOm LIMIT 30000";

// The values of the i-th debit of a made-up monthly run.
QVariantList DebitValues(qint64 iddeb, qint64 idab, int day) {
  // IDSERV is derived from the key and stays within 1 to 30000: 60005 gives 60005 % 30000 + 1 = 6.
  // LUNADEB is the year times 100 plus the month, so 202701 agrees with the "01.2027" in the text.
  return {iddeb,  iddeb % 30000 + 1,   idab, qlonglong(1), day,     qlonglong(202701),
          QString("SALUBRIZARE PERSOANE FIZICE - 8.5 LEI/PERS - 01.2027"),
          17.0,   17.0,  1.0,  QString("luna"), day + 30, QString("X")};
}

// ------------------------------------------------------------ another process
// The helper mode: a process of its own opens the data directory, changes one
// debit and appends one, as another workstation would.
int HelperChange(const fs::path& dir, qint64 iddeb, qint64 newIddeb) {
  try {
    core::DataStore store(dir);
    store.exec(kUpdate, {12.35, iddeb});
    store.exec(kInsert, DebitValues(newIddeb, 1, core::DayNumber(QDate(2027, 1, 15))));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "helper: " << e.what() << "\n";
    // RunHelper sees this status and throws, so a failed helper ends the benchmark instead of
    // leaving a false time.
    return 1;
  }
}

// Starts this same program again through Linux's /proc/self/exe and waits for it. The time covers
// the process start, opening the directory, both statements and the exit. The arguments must keep
// the count and order that main tests for.
double RunHelper(const fs::path& dir, qint64 iddeb, qint64 newIddeb) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string a = std::to_string(iddeb), b = std::to_string(newIddeb);
  std::vector<std::string> args = {self, "--helper-change", dir.string(), a, b};
  // These pointers lead into the strings of args, which therefore must stay unchanged until the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start the helper process");
  int status = 0;
  waitpid(pid, &status, 0);
  // A helper killed by a signal counts as failed too, not just one with a non-zero status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the helper process failed");
  return MsSince(t0);
}

// ------------------------------------------------------------ main
struct Options {
  fs::path data;
  fs::path work;
  int repeat = 50;
  bool keep = false;
};

[[noreturn]] void Usage() {
  std::cerr << "usage: salubritate-bench-engine --data DIR [--work DIR] [--repeat N] [--keep]\n";
  // Status 2 marks a wrong command line; a run that fails ends with 1.
  std::exit(2);
}

// Adds up the files directly in the directory, without subdirectories. File extensions are lowered
// before the comparison, so `ext` must be given in lower case with its dot: ".dbf" also finds
// "DEBITE.DBF".
uintmax_t DirBytes(const fs::path& dir, const char* ext) {
  uintmax_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string x = e.path().extension().string();
    std::transform(x.begin(), x.end(), x.begin(), ::tolower);
    if (x == ext) n += e.file_size();
  }
  return n;
}

int Run(const Options& o) {
  std::vector<Row> rows;
  // The fixed seed makes repeated runs draw the same sequence of keys from the same data and
  // options.
  std::mt19937_64 rng(20261201);

  // A private copy: the statements below change Debite.
  const fs::path work = o.work.empty() ? fs::path(o.data.string() + ".bench") : o.work;
  // Whatever the work directory held is deleted here, so --work must name a directory whose
  // contents may go. Without --work, "/srv/town" is copied to "/srv/town.bench".
  fs::remove_all(work);
  fs::create_directories(work);
  const double copyMs = TimeMs([&] {
    for (const auto& e : fs::directory_iterator(o.data))
      if (e.is_regular_file()) fs::copy_file(e.path(), work / e.path().filename());
  });
  // The copy's pages reach the disk now, not in the first statement's sync.
  ::sync();
  // Measured before any statement runs, so the sizes printed are those of the data as supplied.
  const uintmax_t dbfBytes = DirBytes(work, ".dbf");
  // Looks the table up without regard to case, since the file system distinguishes "Debite.dbf"
  // from "DEBITE.DBF".
  const fs::path debiteFile = [&] {
    for (const auto& e : fs::directory_iterator(work)) {
      std::string n = e.path().filename().string();
      std::transform(n.begin(), n.end(), n.begin(), ::tolower);
      if (n == "debite.dbf") return e.path();
    }
    throw std::runtime_error("no Debite.dbf in " + work.string());
  }();
  std::printf("data: %s (copied to %s in %s)\n", o.data.c_str(), work.c_str(), Fmt(copyMs).c_str());
  const uintmax_t debiteBytes = fs::file_size(debiteFile);
  std::printf("tables: %.1f MB, Debite %.1f MB\n", dbfBytes / 1048576.0, debiteBytes / 1048576.0);

  core::DataStore store(work);
  long rssAfterOpen = PeakRssKb();

  // --- the full aggregate
  Row agg{"GROUP BY IDAB over Debite (first)"};
  int groups = 0;
  agg.dbase = TimeMs([&] { groups = store.query(kAggregate).size(); });
  // The vector receives a copy, so the SQLite time found later has to be written to rows[0] and
  // not just to agg.
  rows.push_back(agg);
  std::vector<double> aggRuns;
  // The first pass has its own row, so whatever it costs extra stays out of the median of these
  // three.
  for (int i = 0; i < 3; ++i) aggRuns.push_back(TimeMs([&] { store.query(kAggregate); }));
  Row aggWarm{"GROUP BY IDAB over Debite"};
  aggWarm.dbase = Summarize(aggRuns).median;
  aggWarm.target = "ratio <= 1.5";
  aggWarm.maxRatio = 1.5;

  const qint64 maxIddeb = store.scalar("SELECT MAX(IDDEB) FROM Debite").toLongLong();
  const qint64 maxIdab = store.scalar("SELECT MAX(IDAB) FROM Debite").toLongLong();
  const qint64 debits = store.scalar("SELECT COUNT(*) FROM Debite").toLongLong();
  std::printf("Debite: %lld rows, %d subscribers with debits, largest IDDEB %lld\n", static_cast<long long>(debits),
              groups, static_cast<long long>(maxIddeb));
  // Keys are drawn from 1 up to the largest in use. Where the numbering has a gap, the statement
  // simply finds no row.
  std::uniform_int_distribution<qint64> anyDebit(1, maxIddeb), anySub(1, maxIdab);

  // --- point statements after the table has been read once
  Row updFirst{"UPDATE by IDDEB (first after the scan)"};
  // The first UPDATE and the first SELECT are timed apart, so that a one-time cost shows in its
  // own row and not as the slowest of the repeated runs.
  updFirst.dbase = TimeMs([&] { store.exec(kUpdate, {0.0, anyDebit(rng)}); });
  Row selFirst{"SELECT open debits of IDAB (first)"};
  selFirst.dbase = TimeMs([&] { store.query(kOpenDebits, {anySub(rng)}); });
  std::vector<double> upd, sel;
  // The two kinds alternate, so each SELECT here runs straight after a change to the same table.
  for (int i = 0; i < o.repeat; ++i) {
    upd.push_back(TimeMs([&] { store.exec(kUpdate, {12.35, anyDebit(rng)}); }));
    sel.push_back(TimeMs([&] { store.query(kOpenDebits, {anySub(rng)}); }));
  }
  const Stats updS = Summarize(upd), selS = Summarize(sel);
  Row updRow{"UPDATE Debite SET SOLD=? WHERE IDDEB=?"};
  updRow.dbase = updS.median;
  updRow.target = "< 5 ms";
  updRow.maxMs = 5;
  updRow.note = "slowest " + Fmt(updS.max);
  Row selRow{"SELECT * .. WHERE IDAB=? AND SOLD<>0 ORDER BY"};
  selRow.dbase = selS.median;
  selRow.target = "< 5 ms";
  selRow.maxMs = 5;
  selRow.note = "slowest " + Fmt(selS.max);

  // --- the first statement right after another process changed the file
  std::vector<double> updAfter, selAfter, helper;
  // New keys come from separate ranges above the largest existing one: from 1,000,000 up for the
  // helper, 2,000,000 for the bound INSERTs and 3,000,000 for INSERT .. SELECT. Being above
  // maxIddeb, they are also left out when the reference is loaded.
  qint64 nextOwn = maxIddeb + 1000000;
  // A fifth of the repeats, held between 3 and 10: 50 gives 10, 30 gives 6 and 5 gives 3. Each
  // round starts two processes.
  const int rounds = std::max(3, std::min(10, o.repeat / 5));
  for (int i = 0; i < rounds; ++i) {
    helper.push_back(RunHelper(work, anyDebit(rng), ++nextOwn));
    updAfter.push_back(TimeMs([&] { store.exec(kUpdate, {1.0, anyDebit(rng)}); }));
    // A second helper run is needed because the UPDATE above was already the first statement after
    // the previous change.
    helper.push_back(RunHelper(work, anyDebit(rng), ++nextOwn));
    selAfter.push_back(TimeMs([&] { store.query(kOpenDebits, {anySub(rng)}); }));
  }
  const Stats ua = Summarize(updAfter), sa = Summarize(selAfter), hs = Summarize(helper);
  Row updAfterRow{"UPDATE by IDDEB after another process"};
  updAfterRow.dbase = ua.median;
  updAfterRow.target = "< 5 ms";
  updAfterRow.maxMs = 5;
  updAfterRow.note = "slowest " + Fmt(ua.max);
  Row selAfterRow{"SELECT open debits after another process"};
  selAfterRow.dbase = sa.median;
  selAfterRow.target = "< 5 ms";
  selAfterRow.maxMs = 5;
  selAfterRow.note = "slowest " + Fmt(sa.max);
  Row helperRow{"other process: open + UPDATE + INSERT"};
  helperRow.dbase = hs.median;
  helperRow.note = "a whole process start";

  // --- one monthly run: 30,000 debits
  const int day = core::DayNumber(QDate(2027, 1, 15));
  Row appendRow{"30,000 bound INSERTs in one Transaction"};
  appendRow.target = "< 2 s";
  appendRow.maxMs = 2000;
  const qint64 firstNew = maxIddeb + 2000000;
  appendRow.dbase = TimeMs([&] {
    // The commit is inside the timed part, so the figure covers the complete run and not just the
    // single INSERTs.
    core::DataStore::Transaction tx(store, {"Debite"});
    for (int i = 0; i < 30000; ++i) store.exec(kInsert, DebitValues(firstNew + i, anySub(rng), day));
    tx.commit();
  });
  Row insSelRow{"INSERT INTO Debite .. SELECT .. FROM AbOm"};
  int inserted = 0;
  // The statement adds IDSERV to this base to form the key: with a largest IDDEB of 600000, IDSERV
  // 12 becomes 3600012.
  const qint64 selBase = maxIddeb + 3000000;
  insSelRow.dbase = TimeMs([&] { inserted = store.exec(kInsertSelect, {selBase, day + 31, 202702, day + 61}); });
  insSelRow.note = std::to_string(inserted) + " rows";
  insSelRow.target = "< 2 s";
  insSelRow.maxMs = 2000;

  // Read before the reference is built, so that loading it does not raise the figure given for the
  // dBase part.
  const long rssDbase = PeakRssKb();

  // --- the same over an ordinary SQLite table, holding the rows Debite had
  // before the statements above changed it
  const fs::path refFile = work / "reference.sqlite";
  Reference ref(refFile);
  const double loadMs = TimeMs([&] {
    CopyTable(store, ref,
              "SELECT IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENAL, PENALPE, PENALDATA, "
              "MAXSOLD FROM Debite WHERE IDDEB<=?",
              {maxIddeb}, "INSERT INTO Debite VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // AbOm is needed as well, because INSERT .. SELECT reads its lines from there.
    CopyTable(store, ref,
              "SELECT IDSERV, IDAB, IDCON, DENUM, RATA, ZIUAIMP, PERLUNI, PENAL, PENALPE, PENALDELA, PENALDELAP, "
              "MAXSOLD, DATASTART, DATASTOP, LUNAADD FROM AbOm",
              {}, "INSERT INTO AbOm VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  });
  std::printf("reference SQLite table loaded in %s (%.1f MB)\n", Fmt(loadMs).c_str(),
              fs::file_size(refFile) / 1048576.0);

  // Prepared once outside the timing; each run resets it for the next.
  sqlite3_stmt* aggSt = ref.prepare(kAggregate);
  agg.sqlite = TimeMs([&] { Reference::run(aggSt); });
  rows[0].sqlite = agg.sqlite;
  aggRuns.clear();
  for (int i = 0; i < 3; ++i) aggRuns.push_back(TimeMs([&] { Reference::run(aggSt); }));
  aggWarm.sqlite = Summarize(aggRuns).median;
  sqlite3_finalize(aggSt);
  // The aggregate is compared with a plain table; the look-ups with one that
  // also has an index on IDAB, the hardest comparison for them.
  ref.indexIdab();

  sqlite3_stmt* updSt = ref.prepare(kUpdate);
  sqlite3_stmt* selSt = ref.prepare(kOpenDebits);
  upd.clear();
  sel.clear();
  for (int i = 0; i < o.repeat; ++i) {
    // With no BEGIN around it, each UPDATE is a transaction of its own and its commit is part of
    // the time. The keys continue the same random sequence, so they are not the ones the dBase
    // runs used.
    upd.push_back(TimeMs([&] {
      Reference::bind(updSt, 1, 12.35);
      Reference::bind(updSt, 2, anyDebit(rng));
      Reference::run(updSt);
    }));
    sel.push_back(TimeMs([&] {
      Reference::bind(selSt, 1, anySub(rng));
      Reference::run(selSt);
    }));
  }
  updRow.sqlite = Summarize(upd).median;
  selRow.sqlite = Summarize(sel).median;
  sqlite3_finalize(updSt);
  sqlite3_finalize(selSt);

  sqlite3_stmt* insSt = ref.prepare(kInsert);
  appendRow.sqlite = TimeMs([&] {
    // BEGIN and COMMIT are timed here too, to match the Transaction on the dBase side.
    ref.exec("BEGIN");
    for (int i = 0; i < 30000; ++i) {
      const QVariantList v = DebitValues(firstNew + i, anySub(rng), day);
      for (int c = 0; c < v.size(); ++c) Reference::bind(insSt, c + 1, v[c]);
      Reference::run(insSt);
    }
    ref.exec("COMMIT");
  });
  sqlite3_finalize(insSt);
  sqlite3_stmt* insSelSt = ref.prepare(kInsertSelect);
  insSelRow.sqlite = TimeMs([&] {
    // The same four values as in the dBase run: key base, DATADEB, LUNADEB and PENALDATA.
    const QVariantList v = {selBase, day + 31, 202702, day + 61};
    for (int c = 0; c < v.size(); ++c) Reference::bind(insSelSt, c + 1, v[c]);
    Reference::run(insSelSt);
  });
  sqlite3_finalize(insSelSt);

  // The rows are added only now, in printing order, because push_back copies them and their SQLite
  // times had to be filled in first.
  rows.push_back(aggWarm);
  rows.push_back(updFirst);
  rows.push_back(selFirst);
  rows.push_back(updRow);
  rows.push_back(selRow);
  rows.push_back(updAfterRow);
  rows.push_back(selAfterRow);
  rows.push_back(helperRow);
  rows.push_back(appendRow);
  rows.push_back(insSelRow);
  PrintTable(rows);

  std::printf("\npeak memory: %.1f MB after opening, %.1f MB after the dBase statements, %.1f MB at the end\n",
              rssAfterOpen / 1024.0, rssDbase / 1024.0, PeakRssKb() / 1024.0);
  // The peak is in kilobytes and the data size in bytes, hence the factor 1024: a peak of 102400
  // KB over 52428800 bytes of tables gives 2.00.
  std::printf("data files: %.1f MB (Debite %.1f MB); peak of the dBase part / data = %.2f\n", dbfBytes / 1048576.0,
              debiteBytes / 1048576.0, rssDbase * 1024.0 / static_cast<double>(dbfBytes));
  std::printf("(SQLite: IDDEB is the rowid; IDAB gets an index after the aggregate; the dBase tables have none on disk)\n");

  // An exception skips this line, so after a failed run the work directory remains until the next
  // run clears it.
  if (!o.keep) fs::remove_all(work);
  // The verdicts are only printed: a row marked OVER does not change the exit status.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the options are read, since the loop below would answer this argument with the
  // usage text.
  if (argc == 5 && std::strcmp(argv[1], "--helper-change") == 0)
    return HelperChange(argv[2], std::atoll(argv[3]), std::atoll(argv[4]));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while it runs
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the following argument as the option's value and moves i past it; an option at the
    // very end leads to the usage text.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--data") o.data = next();
    else if (a == "--work") o.work = next();
    else if (a == "--repeat") o.repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--keep") o.keep = true;
    else Usage();
  }
  if (o.data.empty() || !fs::is_directory(o.data)) Usage();
  // A value set by the caller is kept; a missing or empty one is replaced. This must precede Run,
  // so that its store and the helper processes start with the same setting.
  if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY")) qputenv("SALUBRITATE_TODAY", "2026-12-01");
  try {
    return Run(o);
  } catch (const std::exception& e) {
    std::cerr << "salubritate-bench-engine: " << e.what() << "\n";
    return 1;
  }
}
