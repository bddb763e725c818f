// salubritate-bench-money-reports: the money reports and the cash register
// window over a generated town (see bench/README.md), each from the call to
// the saved workbook, with the peak memory of the process after each.
//
//   salubritate-bench-money-reports --data DIR [--runs R] [--year Y]
//                                   [--month YYYY-MM] [--keep DIR]
//
// Y (collections by year) defaults to the year before today's; the month
// (Borderou and cash book) to the month before today's. The data directory
// is only read: the program directory is a temporary one whose Data is a
// link to DIR. --keep DIR leaves the workbooks there.
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QStringList>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "balance_report.h"
#include "cash_register.h"
#include "cash_register_window.h"
#include "clock.h"
#include "collections_reports.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "texpxlsole.h"

namespace fs = std::filesystem;

namespace {

double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void Measure(const char* what, const char* limit, int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer timer;
    timer.start();
    fn();
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %8.1f ms, slowest %8.1f ms over %d runs (limit %s); peak memory %.0f MB\n", what,
              ms[ms.size() / 2], ms.back(), runs, limit, PeakMb());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QString data, keep;
  int runs = 3, year = 0;
  QDate month;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--data") data = args[++i];
    else if (args[i] == "--runs") runs = std::max(1, args[++i].toInt());
    else if (args[i] == "--year") year = args[++i].toInt();
    else if (args[i] == "--month") month = QDate::fromString(args[++i] + "-01", "yyyy-MM-dd");
    else if (args[i] == "--keep") keep = args[++i];
  }
  if (data.isEmpty() || !fs::is_directory(data.toStdString())) {
    std::fprintf(stderr, "usage: salubritate-bench-money-reports --data DIR [--runs R] [--year Y] [--month YYYY-MM] [--keep DIR]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY")) core::SetTodayForTests(QDate(2026, 12, 1));
  if (year == 0) year = core::Today().year() - 1;
  if (!month.isValid()) month = QDate(core::Today().year(), core::Today().month(), 1).addMonths(-1);
  const QDate monthEnd = month.addDays(month.daysInMonth() - 1);

  const fs::path home = fs::temp_directory_path() / ("salubritate-bench-money-" + std::to_string(::getpid()));
  fs::create_directories(home / "prog");
  fs::create_symlink(fs::absolute(data.toStdString()), home / "prog" / "Data");
  core::Env() = {};
  core::Env().machineDir = home / "machine";
  core::SetProgramDir(home / "prog");
  core::OpenStore();
  reports::TExpXLSOLE::SetOpenHandler([](const QString&) {});
  auto out = [&](const char* name) {
    return keep.isEmpty() ? core::NewTempFile(QString::fromLatin1(name), ".xlsx") : keep + "/" + name + ".xlsx";
  };
  std::printf("data %s, today %s, collections of %d, month %s\n", qPrintable(data),
              qPrintable(core::Today().toString(Qt::ISODate)), year, qPrintable(month.toString("MM.yyyy")));

  Measure("opening the cash register window", "500 ms", runs, [&] {
    reports::TRegCasaF& w = reports::TRegCasaF::Instance();
    w.LaData->setDate(core::Today());
    w.OpenList();
    w.show();
    app.processEvents();
    w.hide();
    w.CloseList();
  });
  Measure("cash register book of one month", "1000 ms", runs,
          [&] { reports::MakeCashBook(month, monthEnd, core::NoProgress(), out("RegCasa")); });
  Measure("Borderou Incasari of one month", "1000 ms", runs,
          [&] { reports::MakeBorderouIncasari(month, monthEnd, out("BordInc")); });
  Measure("collections by year of one year", "3000 ms", runs,
          [&] { reports::MakeCollectionsByYear(year, core::NoProgress(), out("ChitAn")); });
  Measure("balance report (Bilant)", "10000 ms", runs,
          [&] { reports::MakeBalanceReport(core::NoProgress(), out("Bilant")); });

  core::CloseStore();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
