// salubritate-bench-billing: the billing operations on a town-sized data
// directory: the monthly debit run for one new month, the distribution of a
// new account to every subscriber, and the balance of one subscriber with
// years of history.
//
//   salubritate-bench-billing --data DIR [--work DIR] [--repeat N]
//   salubritate-bench-billing --subscribers N          (makes a small town itself)
//
// DIR is a data directory such as `salubritate-gendata --out DIR
// --subscribers 20000 --years 10` writes. The tables the operations touch
// are copied to a work directory first, so the same town can be measured
// again. "Today" is SALUBRITATE_TODAY, else the 10th of the month after the
// last month debited. Figures are wall-clock milliseconds.
#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "accounts.h"
#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "debits.h"
#include "environment.h"
#include "penalty.h"
#include "sqlengine.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path data;
  fs::path work;
  int subscribers = 0;
  int repeat = 200;
};

[[noreturn]] void Usage(const char* why) {
  std::cerr << why << "\nutilizare: salubritate-bench-billing --data DIR [--work DIR] [--repeat N]\n"
            << "           salubritate-bench-billing --subscribers N [--work DIR]\n";
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage("lipseste valoarea");
      return argv[++i];
    };
    if (a == "--data") o.data = value();
    else if (a == "--work") o.work = value();
    else if (a == "--subscribers") o.subscribers = std::stoi(value());
    else if (a == "--repeat") o.repeat = std::max(1, std::stoi(value()));
    else Usage("argument necunoscut");
  }
  if (o.data.empty() && o.subscribers < 1) Usage("lipseste --data sau --subscribers");
  return o;
}

// A small town of our own: one per-person monthly account for everybody,
// one line per subscriber debited for ten years, subscriber 1 with an open
// ten-year history.
void MakeTown(int subscribers) {
  core::CreateMissingTables();
  core::DataStore& store = core::Store();
  const QDate today = core::Today();
  const QDate first = QDate(today.year() - 10, today.month(), 1);
  core::DataStore::Transaction tx(store, {"DefCont", "Abonat", "AbOm", "Debite"});
  store.exec("INSERT INTO DefCont (IDCON, DENUM, RATA, PRETFIX, PEPERS, ZIUAIMP, PERLUNI, MINPERS, MAXPERS, PENAL, "
             "PENALPE, PENALDELA, PENALDELAP, MAXSOLD, DATASTART, DATASTOP) "
             "VALUES (1, 'SALUBRIZARE', 8.5, '', '-', 15, 1, 0, 0, 1, 'luna', 30, 'ziua', 'X', ?, 0)",
             {core::DayNumber(first)});
  const qint64 lastMonth = core::MonthKeyOf(today.addMonths(-1));
  for (int i = 1; i <= subscribers; ++i) {
    store.exec("INSERT INTO Abonat (IDAB, TIPPF, NUME, NRPERS, DATAIN, DATAOUT, DATASCUT) VALUES (?, 'F', ?, ?, ?, 0, 0)",
               {i, QString("ABONAT %1").arg(i), 1 + i % 5, core::DayNumber(first)});
    store.exec("INSERT INTO AbOm (IDSERV, IDAB, IDCON, DENUM, RATA, ZIUAIMP, PERLUNI, PENAL, PENALPE, PENALDELA, "
               "PENALDELAP, MAXSOLD, DATASTART, DATASTOP, LUNAADD) VALUES (?, ?, 1, 'SALUBRIZARE', ?, 15, 1, 1, 'luna', "
               "30, 'ziua', 'X', ?, 0, ?)",
               {i, i, 8.5 * (1 + i % 5), core::DayNumber(first), lastMonth});
  }
  int iddeb = 1;
  for (QDate d(first.year(), first.month(), 15); d < today.addMonths(-1); d = d.addMonths(1), ++iddeb)
    store.exec("INSERT INTO Debite (IDDEB, IDSERV, IDAB, IDCON, DATADEB, LUNADEB, DENUM, RATA, SOLD, PENAL, PENALPE, "
               "PENALDATA, MAXSOLD) VALUES (?, 1, 1, 1, ?, ?, 'SALUBRIZARE', 17, ?, 1, 'luna', ?, 'X')",
               {iddeb, core::DayNumber(d), core::MonthKeyOf(d), iddeb % 3 ? 17.0 : 5.5, core::DayNumber(d) + 30});
  tx.commit();
  core::SetNextId("IDCON", 2);
  core::SetNextId("IDAB", subscribers + 1);
  core::SetNextId("IDSERV", subscribers + 1);
  core::SetNextId("IDDEB", iddeb);
}

void CopyTown(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    std::string lower = entry.path().filename().string();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only what the billing operations read or write.
    static const char* kNeeded[] = {"defcont.dbf", "abonat.dbf", "abom.dbf", "debite.dbf", "log.dbf", "tomvera.set"};
    if (std::find(std::begin(kNeeded), std::end(kNeeded), lower) == std::end(kNeeded)) continue;
    fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

void Row(const char* what, double ms, double target, const std::string& note) {
  std::printf("%-44s %10.1f ms  %-9s %s\n", what, ms, target > 0 ? (ms < target ? "< ok" : "OVER") : "",
              note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  const fs::path work = o.work.empty() ? fs::temp_directory_path() / "salubritate-bench-billing" : o.work;
  std::error_code ec;
  fs::remove_all(work, ec);
  core::Env() = {};
  core::Env().machineDir = work / "machine";
  core::SetProgramDir(work / "prog");
  fs::create_directories(core::Env().tempDir);

  try {
    QElapsedTimer t;
    if (!o.data.empty()) {
      t.start();
      CopyTown(o.data, core::Env().dataDir);
      std::printf("copie a datelor in %s: %.1f s\n", core::Env().dataDir.string().c_str(), Ms(t) / 1000);
      const qint64 last = core::Store().scalar("SELECT MAX(LUNAADD) FROM AbOm").toLongLong();
      if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY") && last > 100000)
        core::SetTodayForTests(QDate(static_cast<int>(last / 100), static_cast<int>(last % 100), 10).addMonths(1));
    } else {
      fs::create_directories(core::Env().dataDir);
      if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY")) core::SetTodayForTests(QDate(2026, 12, 10));
      MakeTown(o.subscribers);
    }
    core::DataStore& store = core::Store();
    const qlonglong subscribers = store.scalar("SELECT COUNT(*) FROM Abonat").toLongLong();
    const qlonglong lines = store.scalar("SELECT COUNT(*) FROM AbOm").toLongLong();
    std::printf("azi %s, %lld abonati, %lld linii\n\n", core::Today().toString("dd.MM.yyyy").toUtf8().constData(),
                subscribers, lines);
    std::printf("%-44s %13s  %-9s %s\n", "operatie", "timp", "tinta", "");

    // 1. The monthly run for the new month.
    t.start();
    const billing::MonthlyRun run = billing::AddMonthlyDebits();
    Row("AddMonthlyDebits (o luna noua)", Ms(t), 3000,
        std::to_string(run.debits) + " debite pe " + std::to_string(run.lines) + " linii");

    // 2. A new account for everybody, per person, with its back debits.
    billing::AccountForm f;
    f.denum = "BENCH TAXA NOUA";
    f.rataBani = 350;
    f.periodic = true;
    f.perLuni = 1;
    f.ziuaImp = 5;
    f.dataStart = core::TodayNumber() - 40;
    t.start();
    int distributed = 0;
    billing::StoreAccount(f, core::NoProgress(), &distributed);
    Row("StoreAccount + DistributeAccount", Ms(t), 10000, std::to_string(distributed) + " abonati");

    // 3. The balance of the subscriber with the longest history.
    qlonglong idab = 1;
    if (!o.data.empty()) {
      // The subscriber with the longest history of the town (one scan, not timed).
      idab = store.scalar("SELECT IDAB FROM Debite GROUP BY IDAB ORDER BY COUNT(*) DESC, IDAB LIMIT 1")
                 .toLongLong();
    }
    t.start();
    billing::Balance b = billing::SubscriberBalance(idab);
    Row("SubscriberBalance, prima data (index IDAB)", Ms(t), 0, "");
    const QVector<billing::OpenDebit> open = billing::ReadOpenDebits(idab);
    const qlonglong all = store.scalar("SELECT COUNT(*) FROM Debite WHERE IDAB = ?", {idab}).toLongLong();
    std::vector<double> withRead, walkOnly;
    for (int i = 0; i < o.repeat; ++i) {
      t.start();
      b = billing::SubscriberBalance(idab);
      withRead.push_back(Ms(t));
      t.start();
      b = billing::WalkBalance(open, core::TodayNumber());
      walkOnly.push_back(Ms(t));
    }
    std::sort(withRead.begin(), withRead.end());
    std::sort(walkOnly.begin(), walkOnly.end());
    const std::string note = "IDAB " + std::to_string(idab) + ": " + std::to_string(all) + " debite, " +
                             std::to_string(open.size()) + " deschise; total " + b.totalText().toStdString();
    Row("SubscriberBalance (citire + calcul), mediana", withRead[withRead.size() / 2], 2, note);
    Row("WalkBalance (doar calculul), mediana", walkOnly[walkOnly.size() / 2], 2, "");
  } catch (const std::exception& e) {
    std::cerr << "eroare: " << e.what() << "\n";
    return 1;
  }
  core::CloseStore();
  fs::remove_all(work, ec);
  return 0;
}
