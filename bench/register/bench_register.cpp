// salubritate-bench-register: times the register window over a town-sized data
// directory (salubritate-gendata): opening the window, moving to the next
// subscriber, issuing a receipt with its allocation and cancelling it, and the
// peak memory with the window open. Works on a copy of the data directory.
//
//   salubritate-bench-register --data DIR [--work DIR] [--moves N] [--receipts N] [--keep]
#include <unistd.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "receipts.h"
#include "settings.h"
#include "tevidenta.h"
#include "terori.h"

namespace fs = std::filesystem;

namespace {

using bench::Ms;
using bench::Stats;

long PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  fs::path data, work;
  int moves = 200, receiptsCount = 50;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--data") data = next();
    else if (a == "--work") work = next();
    else if (a == "--moves") moves = std::stoi(next());
    else if (a == "--receipts") receiptsCount = std::stoi(next());
    else if (a == "--keep") keep = true;
  }
  if (data.empty()) {
    std::fprintf(stderr, "utilizare: salubritate-bench-register --data DIR [--work DIR] [--moves N] [--receipts N] [--keep]\n");
    return 2;
  }
  if (work.empty()) work = fs::path(data.string() + ".register-bench");
  const fs::path home = work / "home";
  if (!fs::exists(home / "Data")) {
    fs::create_directories(home / "Data");
    std::printf("copying %s ...\n", data.c_str());
    for (const auto& e : fs::directory_iterator(data)) fs::copy_file(e.path(), home / "Data" / e.path().filename());
    // The copy's pages reach the disk now, not in the first operation's sync.
    ::sync();
  }
  if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY")) core::SetTodayForTests(QDate(2026, 12, 1));
  core::Env().machineDir = work / "machine";
  core::SetProgramDir(home);
  fs::create_directories(core::Env().tempDir);
  fs::create_directories(core::Env().machineDir);
  core::OpenStore();
  core::TErori::ScriptAnswers({});

  // A first read warms the page cache, as a clerk's second opening would find it.
  reg::TEvidenta window;
  window.resize(1366, 768);
  QElapsedTimer t;
  t.start();
  window.LoadLists();
  const double cold = Ms(t);
  window.CloseLists();
  t.restart();
  window.LoadLists();
  window.show();
  QApplication::processEvents();
  const double open = Ms(t);
  std::printf("open the register window: first %.0f ms, again %.0f ms (target < 3000)\n", cold, open);
  std::printf("  subscribers %d\n", window.SubscriberCount());

  Stats move;
  for (int i = 0; i < moves; ++i) {
    t.restart();
    window.MoveToNextSubscriber();
    QApplication::processEvents();
    move.add(Ms(t));
  }
  std::printf("next subscriber: median %.2f ms, slowest %.2f ms over %d moves (target < 30)\n", move.median(),
              move.worst(), moves);

  // Receipts on subscribers spread over the list, each cancelled after.
  Stats issue, cancel;
  const int count = window.SubscriberCount();
  for (int i = 0; i < receiptsCount; ++i) {
    const qlonglong idab = window.SubscriberAt((i * 397) % count);
    receipts::ReceiptForm f;
    f.date = core::Today();
    f.amountBani = 5000 + i * 37;
    f.payer = QStringLiteral("BENCH");
    t.restart();
    const auto issued = receipts::IssueReceipt(idab, f);
    issue.add(Ms(t));
    t.restart();
    receipts::CancelReceipt(issued.idchit);
    cancel.add(Ms(t));
  }
  std::printf("issue a receipt with its allocation: median %.1f ms, slowest %.1f ms over %d (target < 100)\n",
              issue.median(), issue.worst(), receiptsCount);
  std::printf("cancel it: median %.1f ms, slowest %.1f ms (target < 100)\n", cancel.median(), cancel.worst());
  std::printf("peak memory with the register open: %ld MB\n", PeakMb());
  window.CloseLists();
  core::CloseStore();
  if (!keep) fs::remove_all(work);
  return 0;
}
