/*
 * Gives each billing test an empty database of its own and the means to fill and read it. SetUp
 * chooses the directory and the date and then creates the tables; a test adds rows through the Add
 * methods, runs the billing code, and reads the outcome back with DebitMonths, LunaAdd and Count.
 * The store, the environment, the event pump and the current date are shared by the whole process,
 * so TearDown resets them before the next test.
 */
#pragma once
// A data directory of its own for each billing test: the nine tables made in a
// temporary program directory, today fixed, and small writers of rows.
#include <gtest/gtest.h>

#include <QDate>
#include <QVariant>

#include <ostream>

#include "programdir.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "sqlengine.h"
#include "testsupport.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace billing_test {

namespace fs = std::filesystem;

// Dates are stored as whole day numbers, so a test can add days directly, as in Day(2024, 3, 28) +
// 30. A stored 0 means that no date is set.
inline int Day(int y, int m, int d) { return core::DayNumber(QDate(y, m, d)); }

// Tests fill this by position, as in {i, 1, Day(2024, 1, 1), 0, 0}, so the order of the fields
// must stay as it is.
struct Subscriber {
  qlonglong idab = 1;
  int persons = 1;
  int dataIn = 0;
  int dataOut = 0;
  int dataScut = 0;
};

// The defaults make a monthly line of 10, due on the 15th, with no penalty and no dates. Tests set
// only what their case depends on.
struct LineRow {
  qlonglong idserv = 1;
  qlonglong idab = 1;
  qlonglong idcon = 1;
  QString denum = QStringLiteral("SALUBRIZARE");
  double rata = 10;
  int ziuaImp = 15;
  int perLuni = 1;
  double penal = 0;
  QString penalPe;
  int penalDeLa = 0;
  QString penalDeLaP;
  QString maxSold = QStringLiteral("-");
  int dataStart = 0;
  int dataStop = 0;
  // Last month debited, as year * 100 + month: 202407 is July 2024. With 0 nothing has been
  // debited yet and the first month comes from the dates.
  qint64 lunaAdd = 0;
};

struct AccountRow {
  qlonglong idcon = 1;
  QString denum = QStringLiteral("SALUBRIZARE");
  double rata = 10;
  QString pretFix;
  QString pePers = QStringLiteral("-");
  int ziuaImp = 15;
  int perLuni = 1;
  int minPers = 0;
  int maxPers = 0;
  double penal = 0;
  QString penalPe = QStringLiteral("luna");
  int penalDeLa = 0;
  QString penalDeLaP = QStringLiteral("ziua");
  QString maxSold = QStringLiteral("-");
  int dataStart = 0;
  int dataStop = 0;
};

class BillingTest : public ::testing::Test {
 protected:
  // The directory must be set before the tables are created, since they are made in the store that
  // belongs to it.
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp, QDate(2024, 7, 10));
    core::CreateMissingTables();
  }
  // The event pump goes first because tests install lambdas that capture their own locals by
  // reference, and those are gone by now. The store is closed before the environment is cleared.
  void TearDown() override {
    core::SetEventPump({});
    core::CloseStore();
    core::Env() = {};
    core::SetTodayForTests(QDate());
  }

  core::DataStore& store() { return core::Store(); }

  // Values are bound by position, so this list must keep the order of the columns named in the
  // statement; the same holds for the other Add methods.
  void AddSubscriber(const Subscriber& s) {
    store().exec(QStringLiteral("INSERT INTO Abonat (IDAB, TIPPF, NUME, NRPERS, DATAIN, DATAOUT, DATASCUT) "
                                "VALUES (?, 'F', ?, ?, ?, ?, ?)"),
                 {s.idab, QStringLiteral("ABONAT %1").arg(s.idab), s.persons, s.dataIn, s.dataOut, s.dataScut});
  }
  void AddLine(const LineRow& l) {
    store().exec(QStringLiteral("INSERT INTO AbOm (IDSERV, IDAB, IDCON, DENUM, RATA, ZIUAIMP, PERLUNI, PENAL, "
                                "PENALPE, PENALDELA, PENALDELAP, MAXSOLD, DATASTART, DATASTOP, LUNAADD) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {l.idserv, l.idab, l.idcon, l.denum, l.rata, l.ziuaImp, l.perLuni, l.penal, l.penalPe, l.penalDeLa,
                  l.penalDeLaP, l.maxSold, l.dataStart, l.dataStop, l.lunaAdd});
  }
  void AddAccount(const AccountRow& a) {
    store().exec(QStringLiteral("INSERT INTO DefCont (IDCON, DENUM, RATA, PRETFIX, PEPERS, ZIUAIMP, PERLUNI, "
                                "MINPERS, MAXPERS, PENAL, PENALPE, PENALDELA, PENALDELAP, MAXSOLD, DATASTART, "
                                "DATASTOP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {a.idcon, a.denum, a.rata, a.pretFix, a.pePers, a.ziuaImp, a.perLuni, a.minPers, a.maxPers, a.penal,
                  a.penalPe, a.penalDeLa, a.penalDeLaP, a.maxSold, a.dataStart, a.dataStop});
  }
  // Writes a debit directly, without a billing run. LUNADEB is fixed at 0, so DebitMonths gives no
  // useful month for such rows. The defaults leave the debit without a penalty.
  void AddDebit(qlonglong iddeb, qlonglong idab, int dataDeb, double rata, double sold, qlonglong idcon = 1,
                qlonglong idserv = 1, double penal = 0, const QString& penalPe = QString(), int penalData = 0,
                const QString& maxSold = QString()) {
    store().exec(QStringLiteral("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, "
                                "PENAL, PENALPE, PENALDATA, MAXSOLD) VALUES (?, ?, ?, ?, ?, 0, 'D', ?, ?, ?, ?, ?, ?)"),
                 {iddeb, idserv, idab, idcon, dataDeb, rata, sold, penal, penalPe, penalData, maxSold});
  }

  // The LUNADEB of every debit of a line, in order.
  QList<qint64> DebitMonths(qlonglong idserv) {
    // One entry for each row, so a month debited twice appears twice and fails a comparison with
    // the expected list.
    QList<qint64> months;
    store().forEach(QStringLiteral("SELECT LUNADEB FROM Debite WHERE IDSERV = ? ORDER BY DATADEB"), {idserv},
                    [&](const QVector<QVariant>& r) {
                      months.append(r[0].toLongLong());
                      return true;
                    });
    return months;
  }
  qint64 LunaAdd(qlonglong idserv) {
    return store().scalar(QStringLiteral("SELECT LUNAADD FROM AbOm WHERE IDSERV = ?"), {idserv}).toLongLong();
  }
  // Reads any single integer, not only a COUNT: some tests fetch a DATADEB with it.
  qlonglong Count(const QString& sql, const QVariantList& params = {}) {
    return store().scalar(sql, params).toLongLong();
  }

  testing_support::TempDir tmp;
};

}  // namespace billing_test
