// salubritate-bench-import: the import of a town's agricultural-register
// backup (20,000 households by default) into an empty register with three
// periodic accounts and a start twelve months back: the time of the import
// (unpacking, reading the backup, subscribers, lines and debits, the commit),
// and the peak memory of the process. Works in a program directory of its own.
//
//   salubritate-bench-import [--households N] [--months M] [--work DIR] [--keep]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <filesystem>
#include <string>

#include "agricultural_import.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "ra_backup.h"
#include "sqlengine.h"

namespace fs = std::filesystem;

namespace {

long PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int households = 20000, months = 12;
  fs::path work = fs::temp_directory_path() / "salubritate-bench-import";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--households") households = std::stoi(next());
    else if (a == "--months") months = std::stoi(next());
    else if (a == "--work") work = next();
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: salubritate-bench-import [--households N] [--months M] [--work DIR] [--keep]\n");
      return 2;
    }
  }
  core::RemoveDirectoryTree(work);
  fs::create_directories(work / "machine");
  core::Env().machineDir = work / "machine";
  core::SetProgramDir(work / "prog");
  fs::create_directories(core::Env().dataDir);
  fs::create_directories(core::Env().tempDir);
  core::CreateMissingTables();
  const char* accounts =
      "INSERT INTO DefCont (IDCON, DENUM, RATA, PRETFIX, PEPERS, ZIUAIMP, PERLUNI, MINPERS, MAXPERS, PENAL, PENALPE, "
      "PENALDELA, PENALDELAP, MAXSOLD, DATASTART, DATASTOP) VALUES "
      "(1, 'SALUBRIZARE 1-4 PERSOANE', 8.5, '', 'X', 20, 1, 1, 4, 1, 'luna', 30, 'ziua', 'X', 0, 0), "
      "(2, 'SALUBRIZARE 5-20 PERSOANE', 7, '', 'X', 20, 1, 5, 20, 1, 'luna', 30, 'ziua', 'X', 0, 0), "
      "(3, 'INCHIRIERE PUBELA', 5, 'X', '-', 10, 1, 0, 0, 0, 'luna', 0, 'ziua', '-', 0, 0)";
  core::Store().exec(QString::fromLatin1(accounts));
  // Every household gets one of the first two and the bin: three accounts, two lines each.
  ragen::Options o;
  o.households = households;
  o.years = 3;
  QElapsedTimer t;
  t.start();
  const ragen::Register reg = ragen::MakeRegister(o);
  const fs::path backup = work / "town.rg3";
  ragen::WriteBackup(reg, backup);
  std::printf("backup: %d households, %lld member rows, %.1f MB, made in %.2f s\n", households,
              static_cast<long long>(reg.members.size()), static_cast<double>(fs::file_size(backup)) / 1e6,
              static_cast<double>(t.nsecsElapsed()) / 1e9);
  const long before = PeakMb();
  const QDate start = core::Today().addMonths(-months);
  t.restart();
  const reg::ImportCounts c = reg::ImportAgriculturalBackup(QString::fromStdString(backup.string()), [&](QDate* d) {
    *d = start;
    return true;
  });
  const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
  std::printf("import from %s: abonati=%d linii=%d debite=%d in %.2f s (target < 10 s)\n",
              qPrintable(start.toString(QStringLiteral("dd.MM.yyyy"))), c.abonati, c.linii, c.debite, seconds);
  std::printf("peak memory: %ld MB (%ld MB before the import)\n", PeakMb(), before);
  core::CloseStore();
  if (!keep) core::RemoveDirectoryTree(work);
  return 0;
}
