// salubritate-gendata: writes a synthetic data directory shaped like the one of
// a town hall that has used the program for some years: accounts, subscribers
// with their subscription lines, one debit per line and month, the receipts
// that paid them (with their lines and before-images), a few enforcement acts,
// an activity log and the counters of Tomvera.set.
//
//   salubritate-gendata --out DIR --subscribers N --years Y [--seed S] [--force]
//
// "Today" is SALUBRITATE_TODAY, or 1 December 2026 when it is not set, so that
// the same arguments always give the same bytes. The tables are written with
// the dBase module in large batches, one writer thread per table, because the
// town (20,000 subscribers over 10 years) has millions of rows.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "clock.h"
#include "cp1250.h"
#include "dbf.h"
#include "rng.h"
#include "tables.h"

namespace fs = std::filesystem;

namespace {

// Builds an invented billing history and writes it as tables plus a settings file. Generator first
// fixes each subscriber's lines and paying habits, then walks the months from oldest to newest:
// debits are written with their final balance, and those that get paid wait in Subscriber::pending
// until pay turns them into receipts. Acts, log and counters come last because they read totals
// left by that walk. One Rng on the main thread feeds every draw, while TableWriter's threads only
// append finished batches, so thread timing does not change the data. Money is held in integer
// bani and becomes lei only when a row is filled.
constexpr size_t kBatchRows = 50000;

using gendata::Rng;

// ---------------------------------------------------------------- writers
// One table file being filled: rows gather in a batch, and a full batch is
// handed to a thread of its own while the next one gathers.
class TableWriter {
 public:
  // Creates the table before any row exists, because flush only appends to the path. The layout
  // fetched here also sets the width and column order of every row handed out by newRow.
  TableWriter(const fs::path& dir, const QString& table)
      : table_(table),
        path_(dir / core::CreatedFileName(table).toStdString()),
        fields_(core::TableLayout(table)) {
    dbf::createFile(path_, fields_);
    batch_.reserve(kBatchRows);
  }
  // Waits for a batch still being written, for instance when an exception elsewhere unwinds the
  // Generator. It uses wait and not get, since get could throw out of a destructor; a write error
  // is therefore reported only through flush or finish.
  ~TableWriter() {
    if (pending_.valid()) pending_.wait();
  }

  // The position of a column in the layout (the layout decides the order).
  int col(const char* name) const {
    // A linear search is enough because resolveColumns looks each column up once and the
    // row-filling code then uses the stored index. A name missing from the layout stops the run
    // instead of shifting data into a wrong column.
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == name) return static_cast<int>(i);
    throw std::runtime_error(std::string("coloana lipsa: ") + name + " in " + table_.toStdString());
  }

  // Adds a row of null values, one per column, and returns it for the caller to fill; columns left
  // alone stay null. The reference points into the current batch, so finish filling it before
  // asking the same writer for another row, which may flush that batch away.
  std::vector<QVariant>& newRow() {
    if (batch_.size() >= kBatchRows) flush();
    batch_.emplace_back(fields_.size());
    ++rows_;
    return batch_.back();
  }

  // Waits for the previous batch before starting the next one. This keeps the rows of a table in
  // order, prevents two threads from appending to one file, and limits each table to one batch
  // being written and one being gathered.
  void flush() {
    if (pending_.valid()) pending_.get();  // rethrows a failure of the previous batch
    if (batch_.empty()) return;
    // The thread shares ownership of the moved rows and gets its own copy of the path, so it
    // touches no member of the writer while the main thread goes on filling a fresh batch.
    auto rows = std::make_shared<std::vector<std::vector<QVariant>>>(std::move(batch_));
    batch_ = {};
    batch_.reserve(kBatchRows);
    const fs::path path = path_;
    pending_ = std::async(std::launch::async, [path, rows] { dbf::appendRows(path, *rows); });
  }

  // Must be called once all rows are in: it sends off the last, usually partial, batch and waits
  // for it, rethrowing any write failure. Until it returns, the file may still lack rows.
  void finish() {
    flush();
    if (pending_.valid()) pending_.get();
  }

  size_t rows() const { return rows_; }
  const fs::path& path() const { return path_; }
  const QString& table() const { return table_; }

 private:
  QString table_;
  fs::path path_;
  std::vector<dbf::Field> fields_;
  std::vector<std::vector<QVariant>> batch_;
  std::future<void> pending_;
  size_t rows_ = 0;
};

// Converts at the last moment, for example 850 bani to 8.5 lei, so that sums and comparisons are
// done on integers without rounding drift.
QVariant Lei(int64_t bani) { return QVariant(static_cast<double>(bani) / 100.0); }
QVariant Num(int64_t v) { return QVariant(static_cast<qlonglong>(v)); }
// An empty string becomes a null value, so optional columns can be filled without a test at each
// call.
QVariant Text(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Year and month as one sortable number: 1 December 2026 gives 202612.
int MonthKey(const QDate& d) { return d.year() * 100 + d.month(); }
QString MonthText(const QDate& d) { return d.toString("MM.yyyy"); }

// ---------------------------------------------------------------- names
const char* const kSurnames[] = {
    "POPESCU",   "IONESCU",    "POPA",      "RADU",       "DUMITRU",   "STOICA",    "STAN",
    "GHEORGHE",  "MATEI",      "CONSTANTIN", "MUREŞAN",   "ŞTEFĂNESCU", "PĂUNESCU", "ŢURCANU",
    "DUMITRAŞCU", "BĂLAN",     "CÎRSTEA",   "TĂNASE",     "RÂPEANU",   "NEAGU",     "VLĂDUŢ",
    "ŞERBAN",    "NĂSTASE",    "BUZĂU",     "COJOCARU",   "MOLDOVAN",  "LUPU",      "ROŞU",
    "MIHĂILĂ",   "ŢIGĂNUŞ",    "BÎRSAN",    "CĂLIN",      "DRĂGHICI",  "FLOREA",    "ILIE",
    "MARIN",     "NIŢĂ",       "OPREA",     "PETRESCU",   "SIMION",    "TOMA",      "VASILESCU",
    "ZAHARIA",   "ANGHEL",     "BĂDESCU",   "CHIRIŢĂ",    "DOBRE",     "ENACHE",    "GAVRILĂ",
    "ÎNCEU",
};
const char* const kMaleNames[] = {
    "ION",      "GHEORGHE", "VASILE",  "CONSTANTIN", "ŞTEFAN", "RĂZVAN",  "CĂTĂLIN", "ALEXANDRU",
    "PETRU",    "DĂNUŢ",    "FLORIN",  "MIHAI",      "NICOLAE", "TUDOR",  "COSTEL",  "AUREL",
    "MIRCEA",   "IONUŢ",    "DUMITRU", "GRIGORE",
};
const char* const kFemaleNames[] = {
    "MARIA",    "ELENA",   "IOANA",  "MIHAELA",  "ANA",    "NICOLETA", "IULIANA", "AURELIA",
    "FLORENTINA", "GEORGETA", "RODICA", "VIORICA", "ŞTEFANIA", "CĂTĂLINA", "DANIELA", "LĂCRĂMIOARA",
    "TEODORA",  "ILEANA",  "AGLAIA", "SILVIA",
};
const char* const kFirmWords[] = {
    "AGROMEC",  "CONSTRUCT", "COMPREST", "MAGAZINUL", "BRUTĂRIA", "TRANSPORT", "PANIFICAŢIA", "FERMA",
    "SERVICE",  "FARMACIA",  "ATELIERUL", "COOPERATIVA", "MOARA",  "PENSIUNEA", "CARMANGERIA", "DEPOZITUL",
};
const char* const kFirmPlaces[] = {
    "ŞTEFĂNEŞTI", "BÂRLĂDENI", "MĂRĂŞEŞTI", "ŢĂRĂNEASCA", "ÎNFRĂŢIREA", "DUNĂREANA", "CÂMPIA", "SĂLCIOARA",
    "VIITORUL",   "PROGRESUL", "ROŞIORI",   "IZVORUL",
};
// The first entry is the town itself: makeSubscribers picks it directly for six in ten
// subscribers, so its position matters. The order of the others does not.
const char* const kLocalities[] = {
    "MIHĂILEŞTI", "SĂLCIOARA", "ŢIGĂNEŞTI", "BÂRLĂDENI", "ÎNVĂRTITA", "CÂMPULUNG", "ROŞIORI", "POIANA",
};
const char* const kStreets[] = {
    "STR. PRINCIPALĂ", "STR. ŞCOLII",     "STR. BISERICII",     "STR. MĂRĂŞEŞTI",  "STR. LIBERTĂŢII",
    "STR. ÎNFRĂŢIRII", "STR. TÂRGULUI",   "STR. MORII",         "STR. GĂRII",      "STR. FÂNTÂNII",
    "STR. VIILOR",     "STR. PĂCII",      "STR. MIHAI VITEAZU", "STR. ŞTEFAN CEL MARE", "STR. TEILOR",
    "STR. PRIMĂVERII", "STR. CÂMPULUI",   "STR. DEALULUI",      "STR. ZORILOR",    "ALEEA CRIZANTEMELOR",
};
const char* const kOperators[] = {"PRIMARIE - ana", "CASIERIE - maria", "PRIMARIE - ion"};

// Personal numeric code with its control digit.
QString MakeCnp(Rng& rng, bool male, int birthYear) {
  // Twelve digits, the control digit and the terminator. The snprintf below fills twelve
  // characters and puts its terminator in d[12], which the control digit later overwrites; that is
  // why d[13] has to be set by hand.
  char d[14];
  // The first digit carries sex and century together: 1 or 2 for births before 2000, 5 or 6 from
  // 2000 on. Without it the two-digit year would be ambiguous.
  const int century = birthYear >= 2000 ? (male ? 5 : 6) : (male ? 1 : 2);
  const int yy = birthYear % 100;
  // Days stop at 28 so that any month gives a real date.
  const int mm = rng.between(1, 12), dd = rng.between(1, 28), county = rng.between(1, 40);
  const int serial = rng.between(1, 999);
  std::snprintf(d, sizeof d, "%d%02d%02d%02d%02d%03d", century, yy, mm, dd, county, serial);
  static const int key[12] = {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (d[i] - '0') * key[i];
  // The control digit is the weighted sum modulo 11, with 10 replaced by 1 because it must fit one
  // digit. A sum of 82 gives 5; a sum of 76 leaves 10 and so gives 1.
  int c = sum % 11;
  if (c == 10) c = 1;
  d[12] = static_cast<char>('0' + c);
  d[13] = 0;
  return QString::fromLatin1(d);
}

// Fiscal code of a firm (6 to 9 digits and the control digit).
QString MakeCui(Rng& rng) {
  // The upper bound keeps the body at eight digits or fewer, so the padding length below, 9 minus
  // the digit count, stays positive.
  const int body = rng.between(100000, 49999999);
  std::string digits = std::to_string(body);
  static const char* key = "753217532";
  // The weights line up with the right end of the number, hence the zeros on the left. They serve
  // the sum alone; the returned code starts with the unpadded digits.
  const std::string padded = std::string(9 - digits.size(), '0') + digits;
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += (padded[i] - '0') * (key[i] - '0');
  // For the body 123456 the weighted sum is 2+2+21+20+15+12 = 72, and 720 modulo 11 is 5, so the
  // code is 1234565. A remainder of 10 is written as 0.
  int c = sum * 10 % 11;
  if (c == 10) c = 0;
  return QString::fromStdString(digits + static_cast<char>('0' + c));
}

// ---------------------------------------------------------------- model
struct Account {
  // Equals the position in accounts_ plus one. Other methods fetch accounts by position, so the
  // two must stay in step.
  int id;
  QString denum;
  int64_t rata;  // bani
  bool fixed;
  // Day of the month on which the debit falls due. The manual account has 0 here, which is
  // acceptable only because no subscription line uses it.
  int ziuaImp;
  int perLuni;
  int penal;  // whole percent
  // penalPe is the period the percentage applies to, and "luna" selects monthly counting.
  // penalDelaP is the unit of penalDela: "luna" means months after the due day, and month() counts
  // anything else as days.
  QString penalPe, penalDelaP;
  int penalDela;
  // "X" limits the penalty to the amount of the debit.
  QString maxSold;
};

struct Line {
  int64_t idserv;
  // Points into Generator::accounts_, so that vector must not be changed after the lines are made.
  const Account* acc;
  // The amount of one debit in bani, already multiplied by the number of persons for a per-person
  // account.
  int64_t rata;
  int firstMonth;  // month index of the first debit
  int lastMonth;   // month index of the last debit (inclusive), < firstMonth when none
  int dataStart;
  int dataStop;
};

// A debit that the subscriber's next receipt pays (in full, or in part for
// the last payment of some debtors).
struct Pending {
  // Filled with the id returned by writeDebit, so the receipt line and the before-image can refer
  // to the debit row.
  int64_t iddeb;
  // -1 for a manual charge, which belongs to no subscription line.
  int64_t idserv;
  QString denum;
  int64_t rata;
  int datadeb;
  int penalData;
  int penal;
  bool perMonth;
  bool cap;
  int64_t soldAfter;  // what stays unpaid after the receipt
};

struct Subscriber {
  int64_t idab;
  bool firm;
  QString nume, cnp, rol, loc, strada, nr;
  int nrPers;
  int dataIn, dataOut = 0, dataScut = 0;
  int firstMonth, lastMonth;  // months with debits (inclusive)
  // Receipts fall in months where the distance from firstMonth, modulo payPeriod, equals payPhase.
  // The phase is below the period, so it spreads subscribers with the same habit over different
  // months.
  int payPeriod, payPhase;
  int paidThrough;    // last month index whose debits are paid (-1: none)
  bool partial = false;
  bool advance = false;
  bool bank = false;
  std::vector<Line> lines;
  std::vector<Pending> pending;
  // Running total of what stays unpaid, increased in month() as debits are written. makeActs ranks
  // debtors by it.
  int64_t openBani = 0;
};

// Penalty in bani (whole lei, halves up) of `amount` bani due `due`, as of `asOf`.
int64_t Penalty(int64_t amount, int penal, bool perMonth, bool cap, int due, int asOf) {
  // No penalty arises for an empty amount, a zero rate, a missing start date, or a payment on the
  // start date itself. Returning early also keeps the day count below positive.
  if (amount <= 0 || penal == 0 || due <= 0 || due >= asOf) return 0;
  const int days = asOf - due;
  // A period that has begun counts in full. Forty days at a monthly rate are 1 + floor(40 /
  // 30.4375) = 2 periods; at a daily rate they would be 41.
  const double periods = perMonth ? 1.0 + std::floor(days / 30.4375) : days + 1.0;
  double pen = periods * (amount / 100.0) * penal / 100.0;
  if (cap && pen > amount / 100.0) pen = amount / 100.0;
  // Adding a half before floor rounds halves up. For 12000 bani at 1 percent over 2 monthly
  // periods the penalty is 2.40 lei, which becomes 2 lei, returned as 200 bani.
  return static_cast<int64_t>(std::floor(pen + 0.5)) * 100;
}

struct Options {
  fs::path out;
  int subscribers = 1000;
  int years = 3;
  uint64_t seed = 1;
  bool force = false;
};

// Ends the process with status 2, which tells a wrong call apart from a failed run, where main
// returns 1. Callers rely on it not returning.
[[noreturn]] void Usage(const char* msg = nullptr) {
  if (msg) std::cerr << msg << "\n";
  std::cerr << "utilizare: salubritate-gendata --out DIR --subscribers N --years Y [--seed S] [--force]\n";
  std::exit(2);
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the value and moves the loop index past it, so the value is not
    // read again as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("lipseste valoarea pentru " + a).c_str());
      return argv[++i];
    };
    // std::stoi and std::stoull report text that is not a number, or is out of range, with
    // exceptions derived from std::logic_error. The handler turns both into a usage message.
    try {
      if (a == "--out") o.out = value();
      else if (a == "--subscribers") o.subscribers = std::stoi(value());
      else if (a == "--years") o.years = std::stoi(value());
      else if (a == "--seed") o.seed = std::stoull(value());
      else if (a == "--force") o.force = true;
      else if (a == "-h" || a == "--help") Usage();
      else Usage(("argument necunoscut: " + a).c_str());
    } catch (const std::logic_error&) {
      Usage(("valoare gresita pentru " + a).c_str());
    }
  }
  if (o.out.empty()) Usage("lipseste --out");
  // The bounds are checked after the loop, so they apply to the last value given and to the
  // defaults alike. At least one subscriber and one year are needed for the ranges drawn later.
  if (o.subscribers < 1 || o.subscribers > 2000000) Usage("--subscribers intre 1 si 2000000");
  if (o.years < 1 || o.years > 50) Usage("--years intre 1 si 50");
  return o;
}

class Generator {
 public:
  Generator(const Options& o, const QDate& today)
      : o_(o), rng_(o.seed), today_(today), todayNr_(core::DayNumber(today)) {
    // Month 0 is the oldest and months_ - 1 is the month of today. With today on 1 December 2026
    // and three years there are 36 months, and month 0 is January 2024.
    months_ = 12 * o.years;
    firstMonthDate_ = QDate(today.year(), today.month(), 1).addMonths(-(months_ - 1));
  }

  void run() {
    fs::create_directories(o_.out);
    // Existing tables are looked up without regard to letter case, so a file named in another case
    // is found as well. Without --force the first one found stops the run before anything is
    // removed or written.
    for (const QString& t : core::TableList()) {
      const fs::path existing = dbf::findNoCase(o_.out, (t + ".dbf").toStdString());
      if (existing.empty()) continue;
      if (!o_.force) throw std::runtime_error("exista deja " + existing.string() + " (folositi --force)");
      fs::remove(existing);
    }
    defCont_ = std::make_unique<TableWriter>(o_.out, "DefCont");
    abonat_ = std::make_unique<TableWriter>(o_.out, "Abonat");
    abOm_ = std::make_unique<TableWriter>(o_.out, "AbOm");
    debite_ = std::make_unique<TableWriter>(o_.out, "Debite");
    chitante_ = std::make_unique<TableWriter>(o_.out, "Chitante");
    detChit_ = std::make_unique<TableWriter>(o_.out, "DetChit");
    debiteArh_ = std::make_unique<TableWriter>(o_.out, "DebiteArh");
    log_ = std::make_unique<TableWriter>(o_.out, "Log");
    urmarire_ = std::make_unique<TableWriter>(o_.out, "Urmarire");
    // Needs the writers created above, and must run before the first row is filled, since all rows
    // are addressed through these indexes.
    resolveColumns();

    // The order from here is fixed: lines point at accounts, the months need the subscribers, the
    // acts need the final unpaid totals, and the log needs the notes kept by pay.
    makeAccounts();
    makeSubscribers();
    // Oldest month first, so receipt ids and numbers grow with their dates and a debit is queued
    // before the visit that pays it.
    for (int m = 0; m < months_; ++m) month(m);
    makeActs();
    makeLog();

    // All batches must be on disk before report measures the files. Doing this ahead of
    // writeSettings also means that a failed table write leaves no new settings file behind.
    for (TableWriter* w : {defCont_.get(), abonat_.get(), abOm_.get(), debite_.get(), chitante_.get(),
                           detChit_.get(), debiteArh_.get(), log_.get(), urmarire_.get()})
      w->finish();
    writeSettings();
    report();
  }

 private:
  QDate monthDate(int m, int day) const {
    const QDate d = firstMonthDate_.addMonths(m);
    // Shortens the day to the length of the month, so asking for day 31 of a 30-day month gives
    // the 30th. The day must be at least 1.
    return QDate(d.year(), d.month(), std::min(day, d.daysInMonth()));
  }
  int monthIndexOf(int dayNumber) const {
    const QDate d = core::DateOfDayNumber(dayNumber);
    return (d.year() - firstMonthDate_.year()) * 12 + d.month() - firstMonthDate_.month();
  }
  int dayNr(const QDate& d) const { return core::DayNumber(d); }

  // --- columns, looked up once
  struct {
    // Row positions, valid only after resolveColumns. A new column needs both a member here and a
    // C_ line there, otherwise its index is never set. The structs below work the same way.
    int IDCON, DENUM, RATA, PRETFIX, PEPERS, ZIUAIMP, PERLUNI, MINPERS, MAXPERS, PENAL, PENALPE, PENALDELA,
        PENALDELAP, MAXSOLD, DATASTART, DATASTOP;
  } cDef_;
  struct {
    int IDAB, TIPPF, NUME, ROL, CNP, LOC, STRADA, NR, DATAIN, DATAOUT, DATASCUT, NRPERS, NRCON, DATACON, OBS,
        OBS2;
  } cAb_;
  struct {
    int IDSERV, IDAB, IDCON, DENUM, RATA, ZIUAIMP, PERLUNI, PENAL, PENALPE, PENALDELA, PENALDELAP, MAXSOLD,
        DATASTART, DATASTOP, LUNAADD;
  } cOm_;
  struct {
    int IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENAL, PENALPE, PENALDATA, MAXSOLD;
  } cDeb_;
  struct {
    int IDCHIT, IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, CNP, ROL, STRADA, NR, NUMEPLAT, REPREZ,
        INCASAT, PLATIT;
  } cCh_;
  struct {
    int IDDCHIT, IDCHIT, IDDEB, IDSERV, IDAB, DENUM, RESTANTA, PENAL, CURENT;
  } cDc_;
  struct {
    int IDCHIT, IDDEB, IDAB, SOLD;
  } cArh_;
  struct {
    int IDURM, IDAB, TIPACT, UNR, UDATA, NUME, LOC, STRADA, NR, ROL, CNP, NRCON, DATACON, DEBIT, PENAL, TOTAL;
  } cUrm_;
  struct {
    int IDLOG, DATAL, ORA, ACTIUNE, UTILIZATOR;
  } cLog_;

  void resolveColumns() {
// Uses the member name as the column name too: C_(log_, cLog_, ORA) expands to cLog_.ORA =
// log_->col("ORA"). Members must therefore be spelled exactly like the columns.
#define C_(w, s, n) s.n = w->col(#n)
    C_(defCont_, cDef_, IDCON); C_(defCont_, cDef_, DENUM); C_(defCont_, cDef_, RATA);
    C_(defCont_, cDef_, PRETFIX); C_(defCont_, cDef_, PEPERS); C_(defCont_, cDef_, ZIUAIMP);
    C_(defCont_, cDef_, PERLUNI); C_(defCont_, cDef_, MINPERS); C_(defCont_, cDef_, MAXPERS);
    C_(defCont_, cDef_, PENAL); C_(defCont_, cDef_, PENALPE); C_(defCont_, cDef_, PENALDELA);
    C_(defCont_, cDef_, PENALDELAP); C_(defCont_, cDef_, MAXSOLD); C_(defCont_, cDef_, DATASTART);
    C_(defCont_, cDef_, DATASTOP);
    C_(abonat_, cAb_, IDAB); C_(abonat_, cAb_, TIPPF); C_(abonat_, cAb_, NUME); C_(abonat_, cAb_, ROL);
    C_(abonat_, cAb_, CNP); C_(abonat_, cAb_, LOC); C_(abonat_, cAb_, STRADA); C_(abonat_, cAb_, NR);
    C_(abonat_, cAb_, DATAIN); C_(abonat_, cAb_, DATAOUT); C_(abonat_, cAb_, DATASCUT);
    C_(abonat_, cAb_, NRPERS); C_(abonat_, cAb_, NRCON); C_(abonat_, cAb_, DATACON); C_(abonat_, cAb_, OBS);
    C_(abonat_, cAb_, OBS2);
    C_(abOm_, cOm_, IDSERV); C_(abOm_, cOm_, IDAB); C_(abOm_, cOm_, IDCON); C_(abOm_, cOm_, DENUM);
    C_(abOm_, cOm_, RATA); C_(abOm_, cOm_, ZIUAIMP); C_(abOm_, cOm_, PERLUNI); C_(abOm_, cOm_, PENAL);
    C_(abOm_, cOm_, PENALPE); C_(abOm_, cOm_, PENALDELA); C_(abOm_, cOm_, PENALDELAP);
    C_(abOm_, cOm_, MAXSOLD); C_(abOm_, cOm_, DATASTART); C_(abOm_, cOm_, DATASTOP); C_(abOm_, cOm_, LUNAADD);
    C_(debite_, cDeb_, IDDEB); C_(debite_, cDeb_, IDSERV); C_(debite_, cDeb_, IDAB); C_(debite_, cDeb_, IDCON);
    C_(debite_, cDeb_, DATADEB); C_(debite_, cDeb_, LUNADEB); C_(debite_, cDeb_, DENUM);
    C_(debite_, cDeb_, RATA); C_(debite_, cDeb_, SOLD); C_(debite_, cDeb_, PENAL); C_(debite_, cDeb_, PENALPE);
    C_(debite_, cDeb_, PENALDATA); C_(debite_, cDeb_, MAXSOLD);
    C_(chitante_, cCh_, IDCHIT); C_(chitante_, cCh_, IDAB); C_(chitante_, cCh_, ANULAT);
    C_(chitante_, cCh_, DOCJUS); C_(chitante_, cCh_, DOCSERIA); C_(chitante_, cCh_, DOCNR);
    C_(chitante_, cCh_, DOCDATA); C_(chitante_, cCh_, NUME); C_(chitante_, cCh_, CNP); C_(chitante_, cCh_, ROL);
    C_(chitante_, cCh_, STRADA); C_(chitante_, cCh_, NR); C_(chitante_, cCh_, NUMEPLAT);
    C_(chitante_, cCh_, REPREZ); C_(chitante_, cCh_, INCASAT); C_(chitante_, cCh_, PLATIT);
    C_(detChit_, cDc_, IDDCHIT); C_(detChit_, cDc_, IDCHIT); C_(detChit_, cDc_, IDDEB);
    C_(detChit_, cDc_, IDSERV); C_(detChit_, cDc_, IDAB); C_(detChit_, cDc_, DENUM);
    C_(detChit_, cDc_, RESTANTA); C_(detChit_, cDc_, PENAL); C_(detChit_, cDc_, CURENT);
    C_(debiteArh_, cArh_, IDCHIT); C_(debiteArh_, cArh_, IDDEB); C_(debiteArh_, cArh_, IDAB);
    C_(debiteArh_, cArh_, SOLD);
    C_(urmarire_, cUrm_, IDURM); C_(urmarire_, cUrm_, IDAB); C_(urmarire_, cUrm_, TIPACT);
    C_(urmarire_, cUrm_, UNR); C_(urmarire_, cUrm_, UDATA); C_(urmarire_, cUrm_, NUME);
    C_(urmarire_, cUrm_, LOC); C_(urmarire_, cUrm_, STRADA); C_(urmarire_, cUrm_, NR); C_(urmarire_, cUrm_, ROL);
    C_(urmarire_, cUrm_, CNP); C_(urmarire_, cUrm_, NRCON); C_(urmarire_, cUrm_, DATACON);
    C_(urmarire_, cUrm_, DEBIT); C_(urmarire_, cUrm_, PENAL); C_(urmarire_, cUrm_, TOTAL);
    C_(log_, cLog_, IDLOG); C_(log_, cLog_, DATAL); C_(log_, cLog_, ORA); C_(log_, cLog_, ACTIUNE);
    C_(log_, cLog_, UTILIZATOR);
#undef C_
  }

  // --- accounts: a per-person monthly tariff, a fixed monthly price for firms,
  // a second fixed monthly charge (bin rental) and a manual account.
  void makeAccounts() {
    // Positions matter: makeSubscribers takes 0 for persons, 1 for firms and 2 for the bin, and
    // month() takes 3 for manual charges. The price in the first name repeats the 850 bani beside
    // it, so change both together.
    accounts_ = {
        {1, "SALUBRIZARE PERSOANE FIZICE - 8.5 LEI/PERS", 850, false, 15, 1, 1, "luna", "ziua", 30, "X"},
        {2, "SALUBRIZARE PERSOANE JURIDICE - PRET FIX", 12000, true, 25, 1, 1, "luna", "luna", 1, "-"},
        {3, "ÎNCHIRIERE EUROPUBELĂ 120 L", 500, true, 15, 1, 0, "luna", "ziua", 0, "-"},
        {4, "RIDICARE DEŞEURI VOLUMINOASE", 5000, true, 0, 0, 0, "luna", "ziua", 0, "-"},
    };
    const int start = dayNr(firstMonthDate_);
    for (const Account& a : accounts_) {
      auto& r = defCont_->newRow();
      r[cDef_.IDCON] = Num(a.id);
      r[cDef_.DENUM] = a.denum;
      r[cDef_.RATA] = Lei(a.rata);
      r[cDef_.PRETFIX] = Text(a.fixed ? "X" : "");
      r[cDef_.PEPERS] = "-";
      r[cDef_.ZIUAIMP] = Num(a.ziuaImp);
      r[cDef_.PERLUNI] = Num(a.perLuni);
      r[cDef_.MINPERS] = Num(0);
      r[cDef_.MAXPERS] = Num(0);
      r[cDef_.PENAL] = QVariant(static_cast<double>(a.penal));
      r[cDef_.PENALPE] = a.penalPe;
      r[cDef_.PENALDELA] = Num(a.penalDela);
      r[cDef_.PENALDELAP] = a.penalDelaP;
      r[cDef_.MAXSOLD] = a.maxSold;
      r[cDef_.DATASTART] = Num(start);
      r[cDef_.DATASTOP] = Num(0);
    }
    // Kept as the registration date of everyone whose entry month is 0.
    accountStart_ = start;
  }

  QString personName() {
    const bool male = rng_.chance(0.5);
    QString n = QString::fromUtf8(rng_.pick(kSurnames)) + " " +
                QString::fromUtf8(male ? rng_.pick(kMaleNames) : rng_.pick(kFemaleNames));
    if (rng_.chance(0.15))
      n += " " + QString::fromUtf8(male ? rng_.pick(kMaleNames) : rng_.pick(kFemaleNames));
    // Remembers the sex behind the name just drawn, because the caller needs it for the first
    // digit of the personal code. It is valid only until the next call.
    lastMale_ = male;
    return n;
  }

  void makeSubscribers() {
    // From here on the order of draws is part of the result: adding, removing or moving one
    // changes everything generated after it for the same seed.
    subs_.reserve(o_.subscribers);
    int64_t idserv = 0;
    const int lastMonth = months_ - 1;
    for (int i = 0; i < o_.subscribers; ++i) {
      Subscriber s;
      s.idab = i + 1;
      s.firm = rng_.chance(0.10);
      if (s.firm) {
        s.nume = QString("SC %1 %2 %3")
                     .arg(QString::fromUtf8(rng_.pick(kFirmWords)), QString::fromUtf8(rng_.pick(kFirmPlaces)),
                          rng_.chance(0.8) ? "SRL" : "SA");
        s.cnp = rng_.chance(0.9) ? MakeCui(rng_) : QString();
        s.nrPers = rng_.between(1, 8);
        s.bank = rng_.chance(0.5);
      } else {
        s.nume = personName();
        s.cnp = rng_.chance(0.93) ? MakeCnp(rng_, lastMale_, rng_.between(1930, 2004)) : QString();
        const int r = rng_.below(100);
        // Cumulative limits over a draw below 100: 15 percent live alone, 25 percent are two, 20
        // percent three, and so on down to 2 percent with eight.
        s.nrPers = r < 15 ? 1 : r < 40 ? 2 : r < 60 ? 3 : r < 78 ? 4 : r < 89 ? 5 : r < 95 ? 6 : r < 98 ? 7 : 8;
      }
      // Each subscriber has a block of seven numbers of his own, starting at 100000 for the first
      // and 100007 for the second. The numbers look irregular but cannot repeat.
      s.rol = QString::number(100000 + i * 7 + rng_.below(7));
      // Most live in the town itself, the rest in the villages that belong to it.
      s.loc = QString::fromUtf8(rng_.chance(0.6) ? kLocalities[0] : rng_.pick(kLocalities));
      s.strada = QString::fromUtf8(rng_.pick(kStreets));
      s.nr = QString::number(rng_.between(1, 180));
      if (rng_.chance(0.1)) s.nr += QChar('A' + rng_.below(4));
      if (rng_.chance(0.08)) s.nr += QString(" BL.%1 AP.%2").arg(rng_.between(1, 30)).arg(rng_.between(1, 60));

      // Most were registered when the office began; the rest joined later.
      int entryMonth = rng_.chance(0.8) ? 0 : rng_.below(months_);
      // Those present from the start share the date on which the accounts begin; later ones get a
      // day within their entry month.
      s.dataIn = entryMonth == 0 ? accountStart_ : dayNr(monthDate(entryMonth, rng_.between(1, 28)));
      s.firstMonth = entryMonth;
      s.lastMonth = lastMonth;
      // Some have left the register: billed up to the month before they left.
      if (rng_.chance(0.05) && entryMonth < lastMonth - 1) {
        const int outMonth = rng_.between(entryMonth + 1, lastMonth);
        s.dataOut = dayNr(monthDate(outMonth, rng_.between(1, 28)));
        // The month of departure is not billed. Since outMonth is at least entryMonth + 1, at
        // least one billed month remains.
        s.lastMonth = outMonth - 1;
      }
      // Some were exempt: for a past exemption the months up to it were never
      // billed; a current one (until a date after today) stopped the billing.
      const int ex = rng_.below(100);
      if (ex < 3 && s.firstMonth < s.lastMonth) {
        // Stopping one month short of the last keeps firstMonth within range after the shift. With
        // billed months 0 to 35 and an exemption ending in month 9, billing starts in month 10.
        const int scutMonth = rng_.between(s.firstMonth, s.lastMonth - 1);
        s.dataScut = dayNr(monthDate(scutMonth, rng_.between(1, 28)));
        s.firstMonth = scutMonth + 1;
      } else if (ex < 4 && s.dataOut == 0 && s.firstMonth < lastMonth) {
        s.dataScut = todayNr_ + rng_.between(30, 700);
        // Billing ends somewhere before the current month, but never before firstMonth, so an
        // exempt subscriber still has some history.
        s.lastMonth = rng_.between(s.firstMonth, lastMonth - 1);
      }

      // How the subscriber pays: monthly, quarterly, twice a year or yearly.
      const int p = rng_.below(100);
      // 35 percent pay monthly, 35 quarterly, 18 twice a year and 12 yearly.
      s.payPeriod = p < 35 ? 1 : p < 70 ? 3 : p < 88 ? 6 : 12;
      s.payPhase = rng_.below(s.payPeriod);
      // Fully paid unless changed below. Those who have left keep this value, because both
      // branches that follow require dataOut to be 0.
      s.paidThrough = s.lastMonth;
      if (s.dataOut == 0 && rng_.chance(0.20)) {
        // May fall below firstMonth for someone with a short history; then no debit counts as
        // fully paid.
        s.paidThrough = s.lastMonth - rng_.between(1, 12);  // the last months are still owed
        s.partial = rng_.chance(0.3);
      } else if (s.dataOut == 0 && rng_.chance(0.025)) {
        s.advance = true;
      }

      // Lines: the tariff of its kind, and for about half the bin rental.
      const Account& main = accounts_[s.firm ? 1 : 0];
      auto addLine = [&](const Account& a, int startMonth) {
        Line l;
        l.idserv = ++idserv;
        l.acc = &a;
        // A per-person rate is multiplied here, once: 850 bani for four persons gives 3400 a
        // month. The debits copy this amount.
        l.rata = a.fixed ? a.rata : a.rata * s.nrPers;
        // An exemption can move the start of billing past the start of the line. A line that
        // begins after the subscriber's last billed month ends up with firstMonth above lastMonth
        // and yields no debits.
        l.firstMonth = std::max(startMonth, s.firstMonth);
        l.lastMonth = s.lastMonth;
        // A line taken at registration starts on that same day; one added later gets a day of its
        // own in its start month.
        l.dataStart = startMonth == entryMonth ? s.dataIn : dayNr(monthDate(startMonth, rng_.between(1, 28)));
        l.dataStop = s.dataOut;
        s.lines.push_back(l);
      };
      addLine(main, entryMonth);
      if (rng_.chance(0.75)) addLine(accounts_[2], rng_.chance(0.85) ? entryMonth : rng_.between(entryMonth, lastMonth));
      subs_.push_back(std::move(s));
    }
    nextIdServ_ = idserv + 1;

    // Rows are written in a second pass, after all subscribers exist. The contract and remark
    // draws therefore come after every draw of the first pass.
    for (const Subscriber& s : subs_) {
      auto& r = abonat_->newRow();
      r[cAb_.IDAB] = Num(s.idab);
      r[cAb_.TIPPF] = s.firm ? "J" : "F";
      r[cAb_.NUME] = s.nume;
      r[cAb_.ROL] = s.rol;
      r[cAb_.CNP] = Text(s.cnp);
      r[cAb_.LOC] = s.loc;
      r[cAb_.STRADA] = s.strada;
      r[cAb_.NR] = s.nr;
      r[cAb_.DATAIN] = Num(s.dataIn);
      r[cAb_.DATAOUT] = Num(s.dataOut);
      r[cAb_.DATASCUT] = Num(s.dataScut);
      r[cAb_.NRPERS] = Num(s.nrPers);
      const bool contract = rng_.chance(0.6);
      r[cAb_.NRCON] = Text(contract ? QString("%1/%2").arg(s.idab).arg(core::DateOfDayNumber(s.dataIn).year())
                                    : QString());
      // A contract is dated on the registration day, which also supplies the year in its number; 0
      // stands for no date.
      r[cAb_.DATACON] = Num(contract ? s.dataIn : 0);
      QString obs;
      if (s.dataScut > 0) obs = "SCUTIT CONFORM HCL NR. " + QString::number(rng_.between(3, 90)) + " - PERSOANĂ CU HANDICAP";
      else if (rng_.chance(0.02)) obs = "ÎNŞTIINŢAT TELEFONIC PENTRU PLATA RESTANŢELOR";
      r[cAb_.OBS] = Text(obs);
      r[cAb_.OBS2] = QVariant();

      for (const Line& l : s.lines) {
        const Account& a = *l.acc;
        auto& o = abOm_->newRow();
        o[cOm_.IDSERV] = Num(l.idserv);
        o[cOm_.IDAB] = Num(s.idab);
        o[cOm_.IDCON] = Num(a.id);
        o[cOm_.DENUM] = a.denum;
        o[cOm_.RATA] = Lei(l.rata);
        o[cOm_.ZIUAIMP] = Num(a.ziuaImp);
        o[cOm_.PERLUNI] = Num(a.perLuni);
        o[cOm_.PENAL] = QVariant(static_cast<double>(a.penal));
        // Penalty period and unit are left null when the account charges no penalty, unlike the
        // account row, which keeps its texts.
        o[cOm_.PENALPE] = Text(a.penal ? a.penalPe : QString());
        o[cOm_.PENALDELA] = Num(a.penalDela);
        o[cOm_.PENALDELAP] = Text(a.penal ? a.penalDelaP : QString());
        o[cOm_.MAXSOLD] = a.maxSold;
        o[cOm_.DATASTART] = Num(l.dataStart);
        o[cOm_.DATASTOP] = Num(l.dataStop);
        // The last month already billed on this line, or 0 if none was. A line billed up to
        // November 2026 holds 202611.
        o[cOm_.LUNAADD] = Num(l.lastMonth >= l.firstMonth ? MonthKey(monthDate(l.lastMonth, 1)) : 0);
      }
    }
  }

  // Writes one debit and returns its new id. The balance passed in is the final one: rows are only
  // appended, so a debit that a later receipt pays is written with 0 at once, and the caller must
  // queue it in pending to make that receipt appear.
  int64_t writeDebit(const Subscriber& s, int64_t idserv, int idcon, int datadeb, const QString& denum,
                     int64_t rata, int64_t sold, int penal, const QString& penalPe, int penalData,
                     const QString& maxSold) {
    const int64_t iddeb = nextIdDeb_++;
    auto& r = debite_->newRow();
    r[cDeb_.IDDEB] = Num(iddeb);
    r[cDeb_.IDSERV] = Num(idserv);
    r[cDeb_.IDAB] = Num(s.idab);
    r[cDeb_.IDCON] = Num(idcon);
    r[cDeb_.DATADEB] = Num(datadeb);
    // Derived from the debit's date and not passed in, so month and date cannot disagree.
    r[cDeb_.LUNADEB] = Num(MonthKey(core::DateOfDayNumber(datadeb)));
    r[cDeb_.DENUM] = denum.left(60);
    r[cDeb_.RATA] = Lei(rata);
    r[cDeb_.SOLD] = Lei(sold);
    r[cDeb_.PENAL] = QVariant(static_cast<double>(penal));
    r[cDeb_.PENALPE] = Text(penalPe);
    r[cDeb_.PENALDATA] = Num(penalData);
    r[cDeb_.MAXSOLD] = Text(maxSold);
    return iddeb;
  }

  // Tells whether the subscriber comes to pay in month m. The month of paidThrough is a forced
  // visit: it settles all that is still queued, whatever the habit, so no debit written as paid is
  // left without a receipt. A part payer comes once more in the month after. Otherwise period 3
  // with phase 1, counted from month 0, gives months 1, 4, 7 and so on.
  bool paysIn(const Subscriber& s, int m) const {
    if (m > s.paidThrough + (s.partial ? 1 : 0)) return false;
    if (m == s.paidThrough || m == s.paidThrough + 1) return true;
    if (m == months_ - 1) return true;
    return (m - s.firstMonth) % s.payPeriod == s.payPhase;
  }

  void month(int m) {
    const QDate first = monthDate(m, 1);
    const QString mm = MonthText(first);
    const int key = MonthKey(first);
    // Debits of the month, as the monthly run writes them.
    for (Subscriber& s : subs_) {
      // Also skips the manual charge below, so nobody is charged before entering or after billing
      // ends.
      if (m < s.firstMonth || m > s.lastMonth) continue;
      for (const Line& l : s.lines) {
        if (m < l.firstMonth || m > l.lastMonth) continue;
        const Account& a = *l.acc;
        const QDate due = monthDate(m, a.ziuaImp);
        const int datadeb = dayNr(due);
        // The date from which penalties run. A person's debit due on 15 November starts 30 days
        // later, on 15 December; a firm's debit due on 25 November starts one month later, on 25
        // December. For the bin rental it is the due day itself, with a rate of 0.
        const int penalData =
            a.penalDelaP == "luna" ? dayNr(due.addMonths(a.penalDela)) : datadeb + a.penalDela;
        const QString denum = a.denum + " - " + mm;
        const QString pe = a.penal ? a.penalPe : QString();
        // Starts with no id and nothing left over; the branches below fill in what applies.
        Pending p{0, l.idserv, denum, l.rata, datadeb, penalData, a.penal, a.penalPe == "luna",
                  a.maxSold == "X", 0};
        if (m <= s.paidThrough) {
          p.iddeb = writeDebit(s, l.idserv, a.id, datadeb, denum, l.rata, 0, a.penal, pe, penalData, a.maxSold);
          s.pending.push_back(std::move(p));
        } else if (s.partial && m == s.paidThrough + 1 && &l == &s.lines.front() && l.rata >= 200) {
          // A part payment of a few whole lei; the debit keeps the rest.
          const int64_t paid = 100 * rng_.between(1, static_cast<int>(l.rata / 200));
          // The part paid is at most half the debit: for 3400 bani, rata / 200 is 17, so between 1
          // and 17 lei are paid. The 200 bani minimum in the condition keeps that range from being
          // empty. Comparing addresses limits this to the subscriber's first line; the others stay
          // wholly unpaid.
          p.soldAfter = l.rata - paid;
          p.iddeb = writeDebit(s, l.idserv, a.id, datadeb, denum, l.rata, p.soldAfter, a.penal, pe, penalData,
                               a.maxSold);
          s.openBani += p.soldAfter;
          s.pending.push_back(std::move(p));
        } else {
          // Not queued, because no receipt will ever cover it.
          writeDebit(s, l.idserv, a.id, datadeb, denum, l.rata, l.rata, a.penal, pe, penalData, a.maxSold);
          s.openBani += l.rata;
        }
      }
      // Now and then a manual charge (bulky waste collection), paid with the rest.
      if (rng_.chance(0.0015) && m <= s.paidThrough) {
        const Account& a = accounts_[3];
        const int datadeb = dayNr(monthDate(m, rng_.between(1, 28)));
        // No subscription line and no penalty. Its penalty date equals its own date, so a later
        // receipt shows it as arrears without any surcharge.
        Pending p{0, -1, a.denum, a.rata, datadeb, datadeb, 0, true, false, 0};
        p.iddeb = writeDebit(s, -1, a.id, datadeb, a.denum, a.rata, 0, 0, QString(), datadeb, a.maxSold);
        s.pending.push_back(std::move(p));
      }
    }

    // Receipts of the month, in the order of their dates.
    struct Visit {
      int day;
      Subscriber* s;
    };
    std::vector<Visit> visits;
    // The current month has only run up to today, so no receipt may be dated later than that.
    const int lastDay = m == months_ - 1 ? today_.day() : first.daysInMonth();
    for (Subscriber& s : subs_) {
      if (s.pending.empty() || !paysIn(s, m)) continue;
      int day = rng_.between(1, std::min(28, lastDay));
      const int dn = dayNr(monthDate(m, day));
      // In the entry month the day drawn can precede the registration; it is then moved to the
      // registration day, though not beyond lastDay.
      if (dn < s.dataIn) day = std::min(lastDay, core::DateOfDayNumber(s.dataIn).day());
      visits.push_back({day, &s});
    }
    // pay hands out ids and receipt numbers in this order, so they rise with the date. A stable
    // sort keeps visits of the same day in subscriber order, which makes the result repeatable.
    std::stable_sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) { return a.day < b.day; });
    int64_t cash = 0;
    // Bank transfers return 0 and so do not add to the cash to be deposited.
    for (const Visit& v : visits) cash += pay(*v.s, dayNr(monthDate(m, v.day)), m == months_ - 1);
    // The cashier deposits the month's cash at the bank (a cash-register entry).
    if (cash > 0 && m < months_ - 1) {
      auto& r = chitante_->newRow();
      r[cCh_.IDCHIT] = Num(nextIdChit_++);
      r[cCh_.IDAB] = Num(-1);
      r[cCh_.DOCJUS] = "DEPUNERE NUMERAR";
      r[cCh_.DOCSERIA] = QVariant();
      // Drops the century from the month key: 202611 becomes 2611.
      r[cCh_.DOCNR] = Num(key % 10000);
      // The last day of the month, so the deposit is never dated before a receipt it covers. The
      // current month gets none, as it is not over.
      r[cCh_.DOCDATA] = Num(dayNr(monthDate(m, first.daysInMonth())));
      r[cCh_.NUMEPLAT] = "TREZORERIA";
      r[cCh_.REPREZ] = "DEPUNERE NUMERAR " + mm;
      r[cCh_.INCASAT] = Lei(0);
      r[cCh_.PLATIT] = Lei(cash);
    }
  }

  // Issues one document over the subscriber's pending debits; returns the cash received.
  int64_t pay(Subscriber& s, int docDate, bool lastMonth) {
    const QString kind = s.bank ? "VIRAMENT BANCAR" : "CHITANTA";
    const QString payer = s.nume + " C.N.P. " + s.cnp;
    // A receipt cancelled right after it was issued (a wrong amount, say),
    // issued again at once: the cancelled one keeps its row and lines.
    const bool cancelled = !s.bank && rng_.chance(0.003);
    // Oldest debit first, with ties in order of writing. Sorting is needed because a manual charge
    // may carry an earlier date than the regular debits queued before it.
    std::sort(s.pending.begin(), s.pending.end(),
              [](const Pending& a, const Pending& b) { return a.datadeb < b.datadeb || (a.datadeb == b.datadeb && a.iddeb < b.iddeb); });
    // Given only at a visit in the current month, between 5 and 200 lei, so the credit is still
    // unused today.
    int64_t advance = (s.advance && lastMonth) ? 100 * rng_.between(5, 200) : 0;

    // Normally only pass 1 runs. A cancelled receipt adds pass 0 before it, with its own id and
    // number, over the same pending debits; that is why pending is not cleared until pass 1 is
    // done.
    for (int pass = cancelled ? 0 : 1; pass < 2; ++pass) {
      const bool isCancelled = pass == 0;
      const int64_t idchit = nextIdChit_++;
      // Receipts take the next number of the office's series, and a cancelled one uses up its
      // number too. Transfers carry a random number, since theirs do not come from that series.
      const int64_t docNr = s.bank ? rng_.between(1, 9999) : nextChitNr_++;
      int64_t total = 0;
      struct DetLine {
        int64_t iddeb, idserv;
        QString denum;
        int64_t rest, pen, cur;
      };
      std::vector<DetLine> lines;
      if (advance > 0 && !isCancelled) {
        // The credit is a debit with negative amount and balance. It is skipped on a cancelled
        // receipt; otherwise the same advance would be credited twice.
        const int64_t iddeb = writeDebit(s, -1, -1, docDate, "PLATA IN AVANS", -advance, -advance, 0, "-", 0, QString());
        lines.push_back({iddeb, -1, "PLATA IN AVANS", 0, 0, advance});
        total += advance;
        // The debit did not exist before this receipt, so its earlier state is recorded with
        // subscriber 0 and balance 0.
        arh(idchit, iddeb, 0, 0);
      }
      for (const Pending& p : s.pending) {
        // Decides between arrears and current amount. On the very day penalties start the debit
        // already counts as arrears, but Penalty still returns 0.
        const bool due = p.penalData > 0 && docDate >= p.penalData;
        const int64_t pen = due ? Penalty(p.rata, p.penal, p.perMonth, p.cap, p.penalData, docDate) : 0;
        DetLine d{p.iddeb, p.idserv, p.denum, 0, 0, 0};
        if (p.soldAfter > 0) {
          // Part payment: the debit and its penalty share the amount.
          const int64_t paid = p.rata - p.soldAfter;
          if (due) {
            // The share of debit plus penalty that the payment covers. With a debit of 12000, a
            // penalty of 1200 and 3300 paid, k is 0.25, which gives 3000 for the debit and 300 for
            // the penalty.
            const double k = static_cast<double>(paid) / static_cast<double>(p.rata + pen);
            const int64_t q = static_cast<int64_t>(std::floor(p.rata / 100.0 * k + 0.5)) * 100;
            d.rest = q;
            // Taken by subtraction, so the two parts add up to the amount paid whatever the
            // rounding did.
            d.pen = paid - q;
          } else {
            d.cur = paid;
          }
          total += paid;
        } else if (due) {
          d.rest = p.rata;
          d.pen = pen;
          total += p.rata + pen;
        } else {
          d.cur = p.rata;
          total += p.rata;
        }
        lines.push_back(std::move(d));
        // Keeps the balance from before the payment, which is the full amount because a queued
        // debit has had no earlier payment. A cancelled receipt leaves no such record.
        if (!isCancelled) arh(idchit, p.iddeb, s.idab, p.rata);
      }
      auto& r = chitante_->newRow();
      r[cCh_.IDCHIT] = Num(idchit);
      r[cCh_.IDAB] = Num(s.idab);
      r[cCh_.ANULAT] = Text(isCancelled ? "X" : "");
      r[cCh_.DOCJUS] = kind;
      // Series SAL must match CHITSERIA in writeSettings, which continues the same numbering.
      r[cCh_.DOCSERIA] = s.bank ? QVariant("OP") : QVariant("SAL");
      r[cCh_.DOCNR] = Num(docNr);
      r[cCh_.DOCDATA] = Num(docDate);
      r[cCh_.NUME] = s.nume;
      r[cCh_.CNP] = Text(s.cnp);
      r[cCh_.ROL] = s.rol;
      r[cCh_.STRADA] = s.strada;
      r[cCh_.NR] = s.nr;
      r[cCh_.NUMEPLAT] = payer.left(120);
      r[cCh_.REPREZ] = ("INCASARE DEBITE " + payer).left(120);
      r[cCh_.INCASAT] = Lei(total);
      r[cCh_.PLATIT] = Lei(0);
      for (const DetLine& d : lines) {
        auto& l = detChit_->newRow();
        l[cDc_.IDDCHIT] = Num(nextIdDChit_++);
        l[cDc_.IDCHIT] = Num(idchit);
        l[cDc_.IDDEB] = Num(d.iddeb);
        l[cDc_.IDSERV] = Num(d.idserv);
        l[cDc_.IDAB] = Num(s.idab);
        l[cDc_.DENUM] = d.denum.left(60);
        l[cDc_.RESTANTA] = Lei(d.rest);
        l[cDc_.PENAL] = Lei(d.pen);
        l[cDc_.CURENT] = Lei(d.cur);
      }
      // Only the valid document is counted, noted for the log and allowed to empty the queue.
      if (!isCancelled) {
        ++receipts_;
        lastReceipts_.push_back({docDate, kind, docNr, total, payer});
        // Keeps the latest 150 receipts, which are all makeLog needs, so memory does not grow with
        // the number of years.
        if (lastReceipts_.size() > 150) lastReceipts_.erase(lastReceipts_.begin());
        s.pending.clear();
        // Only cash counts towards the monthly deposit, so a transfer reports 0.
        return s.bank ? 0 : total;
      }
    }
    s.pending.clear();
    return 0;
  }

  // Stores the state of a debit before the given receipt touched it; receipt id and debit id
  // together identify the entry.
  void arh(int64_t idchit, int64_t iddeb, int64_t idab, int64_t sold) {
    auto& r = debiteArh_->newRow();
    r[cArh_.IDCHIT] = Num(idchit);
    r[cArh_.IDDEB] = Num(iddeb);
    r[cArh_.IDAB] = Num(idab);
    r[cArh_.SOLD] = Lei(sold);
  }

  // A few enforcement acts for the subscribers who owe the most.
  void makeActs() {
    std::vector<const Subscriber*> debtors;
    for (const Subscriber& s : subs_)
      if (s.openBani >= 5000) debtors.push_back(&s);
    std::stable_sort(debtors.begin(), debtors.end(),
                     [](const Subscriber* a, const Subscriber* b) { return a->openBani > b->openBani; });
    // One act per 200 subscribers but at least 3, and never more than there are debtors owing 50
    // lei or more: 1000 subscribers give up to 5 acts, 20,000 give up to 100.
    const size_t n = std::min<size_t>(debtors.size(), std::max<size_t>(3, subs_.size() / 200));
    int notices = 0, titles = 0;
    for (size_t i = 0; i < n; ++i) {
      const Subscriber& s = *debtors[i];
      // Two notices, then one title, repeating down the list. Each kind has its own numbering, and
      // the final counts go into the settings.
      const bool notice = i % 3 != 2;
      auto& r = urmarire_->newRow();
      r[cUrm_.IDURM] = Num(nextIdUrm_++);
      r[cUrm_.IDAB] = Num(s.idab);
      r[cUrm_.TIPACT] = notice ? "Instiintare de plata" : "Somatie/Titlu executoriu";
      r[cUrm_.UNR] = QString::number(notice ? ++notices : ++titles);
      // This column receives a real date, while DATACON below takes a day number.
      r[cUrm_.UDATA] = today_.addDays(-rng_.between(1, 60));
      r[cUrm_.NUME] = s.nume;
      r[cUrm_.LOC] = s.loc;
      r[cUrm_.STRADA] = s.strada;
      r[cUrm_.NR] = s.nr;
      r[cUrm_.ROL] = s.rol;
      r[cUrm_.CNP] = Text(s.cnp);
      r[cUrm_.NRCON] = QVariant();
      r[cUrm_.DATACON] = Num(0);
      // Five percent of the debt, cut to whole lei by integer division: 25700 bani are 257 lei,
      // 257 / 20 is 12, so the penalty is 1200 bani.
      const int64_t pen = 100 * (s.openBani / 100 / 20);
      r[cUrm_.DEBIT] = Lei(s.openBani);
      r[cUrm_.PENAL] = Lei(pen);
      r[cUrm_.TOTAL] = Lei(s.openBani + pen);
    }
    notices_ = notices;
    titles_ = titles;
  }

  // The activity log of the last weeks (older entries are pruned at start-up).
  void makeLog() {
    struct Entry {
      int day;
      int secs;
      QString text;
    };
    std::vector<Entry> entries;
    // Receipt notes hold only a day, so a time between 8:00 and 15:00 is drawn for each.
    for (const auto& r : lastReceipts_) {
      entries.push_back({r.date, rng_.between(8 * 3600, 15 * 3600),
                         QString("Eliberat %1 nr.%2 = %3 lei, %4")
                             .arg(r.kind)
                             .arg(r.docNr)
                             .arg(QString::fromStdString(dbf::formatDecimal(r.total / 100.0, 2)))
                             .arg(r.payer)});
    }
    for (int d = 0; d < 60; ++d) {
      const int day = todayNr_ - d;
      // Qt numbers the weekdays from Monday as 1, so this leaves out Saturdays and Sundays.
      if (core::DateOfDayNumber(day).dayOfWeek() > 5) continue;
      // Start between 7:45 and 8:15, close between 16:00 and 16:30.
      entries.push_back({day, 7 * 3600 + 45 * 60 + rng_.below(1800), "Pornire program"});
      entries.push_back({day, 16 * 3600 + rng_.below(1800), "Inchidere Program."});
    }
    // Receipts and program events were added separately; sorting by day and time first lets IDLOG
    // grow with time.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.day < b.day || (a.day == b.day && a.secs < b.secs);
    });
    for (const Entry& e : entries) {
      auto& r = log_->newRow();
      r[cLog_.IDLOG] = Num(nextIdLog_++);
      r[cLog_.DATAL] = core::DateOfDayNumber(e.day);
      r[cLog_.ORA] = QTime(0, 0).addSecs(e.secs).toString("HH:mm:ss");
      r[cLog_.ACTIUNE] = e.text.left(120);
      r[cLog_.UTILIZATOR] = QString::fromUtf8(rng_.pick(kOperators)).left(16);
    }
  }

  // Tomvera.set: the unit, the receipt series, the week of the last packing
  // (so that the first start does not pack a freshly written directory) and
  // the counters, each one past the largest number in use.
  void writeSettings() {
    const long long week = todayNr_ / 7;
    std::string text;
    // The file is written in Windows-1250, so the texts must use characters that exist there: Ş
    // and Ţ with a cedilla do, the forms with a comma below do not.
    auto line = [&](const QString& s) { text += core::toCp1250(s) + "\r\n"; };
    line("[CONST]");
    line("UNITATE=PRIMĂRIA ORAŞULUI MIHĂILEŞTI");
    line("LOCALIT=MIHĂILEŞTI");
    line("JUDET=16");
    line("CHITSERIA=SAL");
    line("LASTPACK=" + QString::number(week));
    line("");
    line("[INDEX]");
    line("VERSIUNE=44");
    // Account and subscriber ids run from 1 without gaps, so the size plus one is the next free
    // id. The nextId members already hold the next free value and are written as they are.
    line("IDCON=" + QString::number(accounts_.size() + 1));
    line("IDAB=" + QString::number(subs_.size() + 1));
    line("IDSERV=" + QString::number(nextIdServ_));
    line("IDDEB=" + QString::number(nextIdDeb_));
    line("IDCHIT=" + QString::number(nextIdChit_));
    line("IDDCHIT=" + QString::number(nextIdDChit_));
    line("IDLOG=" + QString::number(nextIdLog_));
    line("IDURM=" + QString::number(nextIdUrm_));
    line("CHITNR=" + QString::number(nextChitNr_));
    line("NCNR=1");
    // The key is the same text that makeActs puts in TIPACT, as is the next one; change them
    // together.
    line("Instiintare de plata=" + QString::number(notices_ + 1));
    line("Somatie/Titlu executoriu=" + QString::number(titles_ + 1));
    const fs::path path = o_.out / "Tomvera.set";
    // Written under a temporary name and renamed when complete, so a failed write does not leave a
    // half-written Tomvera.set.
    const fs::path tmp = o_.out / "Tomvera.set.tmp";
    {
      // The inner block closes the stream before the rename, so the content has been handed over
      // and the file is no longer open.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      if (!out) throw std::runtime_error("nu pot scrie " + tmp.string());
    }
    fs::rename(tmp, path);
  }

  void report() {
    // Reads the sizes from disk, so it gives true figures only after finish has been called on
    // each writer.
    uintmax_t bytes = 0;
    for (TableWriter* w : {defCont_.get(), abonat_.get(), abOm_.get(), debite_.get(), chitante_.get(),
                           detChit_.get(), debiteArh_.get(), log_.get(), urmarire_.get()}) {
      const uintmax_t size = fs::file_size(w->path());
      bytes += size;
      std::printf("%-10s %10zu randuri %8.1f MB\n", w->table().toUtf8().constData(), w->rows(), size / 1048576.0);
    }
    std::printf("%-10s %10s         %8.1f MB   (%d receipts, azi %s)\n", "total", "", bytes / 1048576.0,
                receipts_, today_.toString("dd.MM.yyyy").toUtf8().constData());
  }

  struct ReceiptNote {
    int date;
    QString kind;
    int64_t docNr;
    int64_t total;
    QString payer;
  };

  Options o_;
  // The single source of randomness, used only on the main thread. It is shared by all steps, so a
  // draw added in one shifts the results of those that follow.
  Rng rng_;
  QDate today_;
  int todayNr_;
  int months_;
  QDate firstMonthDate_;
  int accountStart_ = 0;
  bool lastMale_ = false;
  // Lines keep pointers to these elements; do not add or remove accounts once makeSubscribers has
  // run.
  std::vector<Account> accounts_;
  std::vector<Subscriber> subs_;
  std::vector<ReceiptNote> lastReceipts_;
  // The next free id of each table, from 1. Ids are taken in the order rows are written, and
  // writeSettings saves the values for the program to continue from.
  int64_t nextIdServ_ = 1, nextIdDeb_ = 1, nextIdChit_ = 1, nextIdDChit_ = 1, nextIdLog_ = 1, nextIdUrm_ = 1;
  int64_t nextChitNr_ = 1;
  // Receipts counted here are the valid ones of subscribers, transfers included; cancelled ones
  // and bank deposits are left out.
  int receipts_ = 0, notices_ = 0, titles_ = 0;
  std::unique_ptr<TableWriter> defCont_, abonat_, abOm_, debite_, chitante_, detChit_, debiteArh_, log_,
      urmarire_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseArgs(argc, argv);
  // A fixed "today" unless the caller chose one, so the data is reproducible.
  if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY")) qputenv("SALUBRITATE_TODAY", "2026-12-01");
  // Comes after the environment variable is set, because that is where the value of today is taken
  // from.
  const QDate today = core::Today();
  const auto t0 = std::chrono::steady_clock::now();
  // Covers building and destroying the generator, so writer threads have ended before the error is
  // printed. Failures such as an existing table or a failed write end with status 1.
  try {
    Generator g(o, today);
    g.run();
  } catch (const std::exception& e) {
    std::cerr << "salubritate-gendata: " << e.what() << "\n";
    return 1;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("scris in %.1f s in %s\n", secs, o.out.string().c_str());
  return 0;
}
