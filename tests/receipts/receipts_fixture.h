/*
 * Gives each test a private store and resets the global state around it. SetUp points the program
 * at a temporary directory and creates the tables; the helpers then write rows straight through
 * SQL, so a test can set up states without going through the code it checks. TearDown closes the
 * store and undoes the global overrides, since tests of one process share them. Hand-written ids
 * and counter ids must not meet, which is why tests call StartCounters. Amounts are written in lei
 * and read back in bani, and dates are stored as day numbers.
 */
#pragma once
// A data directory of its own for each collections or register test: the nine
// tables in a temporary program directory, today fixed at 10 July 2024, the
// operator's name fixed, and small writers and readers of rows.
#include <gtest/gtest.h>

#include <QDate>
#include <QMap>
#include <QVariant>

#include "programdir.h"
#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "sqlengine.h"
#include "testsupport.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace receipts_test {

namespace fs = std::filesystem;

inline int Day(int y, int m, int d) { return core::DayNumber(QDate(y, m, d)); }
inline const QDate kToday(2024, 7, 10);
inline int Today() { return core::DayNumber(kToday); }

class StoreTest : public ::testing::Test {
 protected:
  // The directory is switched before the tables are created, so they land in the temporary one. A
  // derived SetUp has to call this before it writes rows or settings.
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp, kToday);
    core::SetOperatorNameForTests(QStringLiteral("PC - test"));
    core::CreateMissingTables();
  }
  // The store closes while its directory still exists: tmp is a member and goes only when the test
  // object is destroyed, after TearDown. The empty values that follow clear the fixed date, the
  // operator name and the environment.
  void TearDown() override {
    core::SetEventPump({});
    core::CloseStore();
    core::Env() = {};
    core::SetTodayForTests(QDate());
    core::SetOperatorNameForTests({});
  }

  // Asks for the current store at each call instead of keeping a reference, so the helpers still
  // work after a test has closed and reopened it.
  core::DataStore& store() { return core::Store(); }

  // Dates are day numbers, and 0 stands for no date. Street, house number and person type are the
  // same for each subscriber, so tests can expect them by value.
  void AddSubscriber(qlonglong idab, const QString& nume, int persons = 1, int dataIn = 0, int dataOut = 0,
                     const QString& loc = QStringLiteral("VALENI"), const QString& cnp = QString()) {
    store().exec(QStringLiteral("INSERT INTO Abonat (IDAB, TIPPF, NUME, CNP, LOC, STRADA, NR, NRPERS, DATAIN, "
                                "DATAOUT, DATASCUT) VALUES (?, 'F', ?, ?, ?, 'PRINCIPALA', '1', ?, ?, ?, 0)"),
                 {idab, nume, cnp, loc, persons, dataIn, dataOut});
  }
  // A debit; `penal` in percent, PENALPE "luna".
  void AddDebit(qlonglong iddeb, qlonglong idab, int dataDeb, double rata, double sold, int penalData = 0,
                double penal = 0, qlonglong idserv = 1, const QString& denum = QStringLiteral("SALUBRIZARE")) {
    // The columns not passed in are fixed: IDCON 1, LUNADEB 0 and MAXSOLD "-". The bound values
    // follow the column order, not the parameter order, so penal goes before penalData here.
    store().exec(QStringLiteral("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, "
                                "PENAL, PENALPE, PENALDATA, MAXSOLD) VALUES (?, ?, ?, 1, ?, 0, ?, ?, ?, ?, 'luna', ?, "
                                "'-')"),
                 {iddeb, idserv, idab, dataDeb, denum, rata, sold, penal, penalData});
  }
  // The parameters pretFix and dataStart stand last so that most callers can leave them out,
  // though their columns come earlier. The value list below has to follow the columns.
  void AddAccount(qlonglong idcon, const QString& denum, double rata, int perLuni, const QString& pePers = "-",
                  int minPers = 0, int maxPers = 0, double penal = 0, const QString& penalPe = "luna",
                  int penalDeLa = 0, const QString& penalDeLaP = "ziua", const QString& maxSold = "-",
                  const QString& pretFix = QString(), int dataStart = 0) {
    store().exec(QStringLiteral("INSERT INTO DefCont (IDCON, DENUM, RATA, PRETFIX, PEPERS, ZIUAIMP, PERLUNI, MINPERS, "
                                "MAXPERS, PENAL, PENALPE, PENALDELA, PENALDELAP, MAXSOLD, DATASTART, DATASTOP) "
                                "VALUES (?, ?, ?, ?, ?, 15, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                 {idcon, denum, rata, pretFix, pePers, perLuni, minPers, maxPers, penal, penalPe, penalDeLa,
                  penalDeLaP, maxSold, dataStart});
  }
  // The counters start past the rows a test writes by hand.
  void StartCounters(int from = 100) {
    // All of these counters get the same start, so with the default 100 the hand-written ids must
    // stay below 100.
    for (const char* c : {"IDAB", "IDDEB", "IDCHIT", "IDDCHIT", "IDSERV", "IDCON", "IDLOG", "CHITNR", "NCNR"})
      core::SetNextId(QString::fromLatin1(c), from);
  }

  // Returns bani, so balances compare as whole numbers: a SOLD of 12.5 comes back as 1250.
  qint64 Sold(qlonglong iddeb) {
    return core::Bani(store().scalar(QStringLiteral("SELECT SOLD FROM Debite WHERE IDDEB = ?"), {iddeb}));
  }
  qlonglong Count(const QString& sql, const QVariantList& params = {}) {
    return store().scalar(sql, params).toLongLong();
  }
  // IDDEB -> SOLD of every debit.
  QMap<qlonglong, qint64> Solds() {
    QMap<qlonglong, qint64> m;
    // Returning true keeps the walk going to the next row.
    store().forEach(QStringLiteral("SELECT IDDEB, SOLD FROM Debite"), {}, [&](const QVector<QVariant>& r) {
      m.insert(r[0].toLongLong(), core::Bani(r[1]));
      return true;
    });
    return m;
  }
  QStringList LogSentences() {
    QStringList list;
    // The order by IDLOG makes last() the newest entry, which callers rely on.
    store().forEach(QStringLiteral("SELECT ACTIUNE FROM Log ORDER BY IDLOG"), {}, [&](const QVector<QVariant>& r) {
      list.append(r[0].toString());
      return true;
    });
    return list;
  }
  // Every row of every table as text: "nothing changed" compares two of these.
  QString Snapshot() {
    QString all;
    // DefCont and the counters are not covered, so a test that cares about a counter has to
    // compare it separately. Rows are taken in the order the query returns them, without sorting.
    for (const char* t : {"Abonat", "AbOm", "Debite", "Chitante", "DetChit", "DebiteArh", "Log", "Urmarire"}) {
      const core::SqlRows rows = store().query(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t)));
      all += QLatin1String(t) + QStringLiteral(":\n");
      for (const auto& r : rows.rows) {
        QStringList f;
        for (const QVariant& v : r) f.append(v.toString());
        all += f.join(QLatin1Char('|')) + QLatin1Char('\n');
      }
    }
    return all;
  }

  testing_support::TempDir tmp;
};

// A progress that records what it was told.
struct RecordingProgress : core::Progress {
  // Calls are kept in order as text, for example "total 3" and then "step", so a whole run can be
  // compared with one list.
  QStringList events;
  void show() override { events << QStringLiteral("show"); }
  void setText(const QString& t) override { events << QStringLiteral("text ") + t; }
  void setTotal(int n) override { events << QStringLiteral("total %1").arg(n); }
  void step() override { events << QStringLiteral("step"); }
  void hide() override { events << QStringLiteral("hide"); }
};

}  // namespace receipts_test
