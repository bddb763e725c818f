// salubritate-bench-reports: the time of the persons list over a register of
// N subscribers (default 20,000, the town) from the click to the saved
// workbook, and of a receipt's fill (the template with five lines in each of
// its two copies) from opening the template to the saved file.
//
//   salubritate-bench-reports [--subscribers N] [--runs R] [--keep DIR]
//
// The register is written into a temporary program directory; --keep DIR
// leaves the filled workbooks there (persons.xlsx, receipt.xlsx) for a look.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include <unistd.h>

#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "persons.h"
#include "sqlengine.h"
#include "texpxlsole.h"

namespace fs = std::filesystem;

namespace {

// Fills Abonat with IDAB 1 to count, drawing from a generator with a fixed seed so that repeated
// runs of one build work on the same register. All inserts share one transaction, committed after
// the last row.
void MakeRegister(int count) {
  static const char* first[] = {"ION", "MARIA", "VASILE", "ELENA", "GHEORGHE", "ANA", "NICOLAE", "IOANA", "STEFAN", "MIHAELA"};
  static const char* last[] = {"POPESCU", "IONESCU", "POPA", "RADU", "DUMITRU", "STAN", "STOICA", "GHEORGHE", "MATEI", "CIOBANU"};
  static const char* streets[] = {"PRINCIPALA", "LIBERTATII", "UNIRII", "MORII", "BISERICII", "SCOLII", ""};
  std::mt19937 rng(7);
  core::DataStore::Transaction t(core::Store(), {"Abonat"});
  for (int i = 1; i <= count; ++i) {
    const QString name = QStringLiteral("%1 %2").arg(last[rng() % 10], first[rng() % 10]);
    // The digit 1 and the draw padded with zeros to twelve places: a draw of 42 gives
    // 1000000000042.
    const QString cnp = QStringLiteral("1%1").arg(qulonglong(rng() % 1000000000000ull), 12, 10, QLatin1Char('0'));
    // Each fortieth row gets a DATAOUT ten days before today and the others 0, so 20,000 rows hold
    // 500 with a date.
    core::Store().exec(
        "INSERT INTO Abonat (IDAB, NUME, CNP, LOC, STRADA, NR, NRPERS, DATAOUT) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {i, name, cnp, QStringLiteral("BRAZI"), QString::fromLatin1(streets[rng() % 7]), QString::number(rng() % 400 + 1),
         int(rng() % 7), i % 40 == 0 ? core::TodayNumber() - 10 : 0});
  }
  t.commit();
}

// Five rows, from "Salubritate 01.2024" with RESTANTA 10 to "Salubritate 05.2024" with 50; PENAL
// is 1 and CURENT 0 throughout.
core::SqlRows ReceiptLines() {
  core::SqlRows rows;
  rows.columns = {"DENUM", "RESTANTA", "PENAL", "CURENT"};
  for (int i = 1; i <= 5; ++i)
    rows.rows.append({QStringLiteral("Salubritate %1.2024").arg(i, 2, 10, QLatin1Char('0')), 10.0 * i, 1.0, 0.0});
  return rows;
}

// Sorts its own copy, so the caller's samples keep their order. The vector must not be empty; main
// ensures that by raising --runs to at least 1. Three runs give the middle time, two give the
// slower one.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int subscribers = 20000, runs = 3;
  QString keep;
  const QStringList args = app.arguments();
  // Stopping one short of the end keeps args[++i] in range; an option given last, without a value,
  // is ignored.
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--subscribers") subscribers = args[++i].toInt();
    else if (args[i] == "--runs") runs = std::max(1, args[++i].toInt());
    else if (args[i] == "--keep") keep = args[++i];
  }
  // The process id keeps runs going on at the same time in separate directories.
  const fs::path home = fs::temp_directory_path() / ("salubritate-bench-reports-" + std::to_string(::getpid()));
  core::Env() = {};
  core::Env().machineDir = home / "machine";
  core::SetProgramDir(home / "prog");
  fs::create_directories(core::Env().dataDir);
  if (core::Today() == QDate()) core::SetTodayForTests(QDate(2026, 12, 1));
  core::CreateMissingTables();
  core::OpenStore();
  reports::TExpXLSOLE::SetOpenHandler([](const QString&) {});

  QElapsedTimer timer;
  timer.start();
  // Timed on its own, so writing the register does not count in the persons list figure.
  MakeRegister(subscribers);
  std::printf("register of %d subscribers written in %.0f ms\n", subscribers, double(timer.elapsed()));

  std::vector<double> persons, receipt;
  for (int r = 0; r < runs; ++r) {
    // With --keep each run writes to the same path, so what stays there is the workbook of the
    // last run.
    const QString out = keep.isEmpty() ? core::NewTempFile("bench", ".xlsx") : keep + "/persons.xlsx";
    timer.restart();
    reports::MakePersonsList(out);
    persons.push_back(double(timer.nsecsElapsed()) / 1e6);

    // Each run starts from a freshly written template, since the fill works on the opened
    // workbook. It is written before the timer restarts, so the receipt figure runs from opening
    // the template to the saved file.
    const QString copy = core::NewTempFile("ModelChitanta", ".xlsx");
    core::WriteCarriedFile("ModelChitanta", "model", copy.toStdString());
    const QString receiptOut = keep.isEmpty() ? core::NewTempFile("chit", ".xlsx") : keep + "/receipt.xlsx";
    timer.restart();
    reports::TExpXLSOLE& xls = reports::ExpXLS();
    xls.OpenWorkbook(copy);
    for (const char* p : {"#UNITATE", "#LOCALIT", "#JUDET", "[DOCJUS]", "#DOCSERIA", "#DOCNR", "#DOCDATA", "#NUME",
                          "#CNP", "[ROL]", "[REPREZ]", "#ADRESA", "#PLATITOR", "[A]"})
      xls.ReplacePlaceholder(p, QStringLiteral("TEXT"));
    const core::SqlRows lines = ReceiptLines();
    // One call for each of the two copies of the receipt in the template, both with the same five
    // lines.
    xls.FillDataRows(lines);
    xls.FillDataRows(lines);
    xls.FinishWorkbook(receiptOut);
    receipt.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::printf("persons list, %d subscribers: median %.1f ms over %d runs (limit 3000 ms)\n", subscribers,
              Median(persons), runs);
  std::printf("receipt fill, 5 lines x 2 copies: median %.2f ms over %d runs (limit 100 ms)\n", Median(receipt), runs);
  core::CloseStore();
  // With an error code, a directory that cannot be removed does not throw once the figures are
  // printed.
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
