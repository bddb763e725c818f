// salubritate-bench-backup-busy DIR [WRITERS] [BACKUPS]
//
// A backup of a town while other workstations issue receipts. DIR (a data
// directory, e.g. one written by salubritate-gendata) is copied into a scratch
// program directory; the backup is timed once with nobody else at work, then
// WRITERS processes (default 2) issue receipts to random subscribers without
// pause while BACKUPS backups (default 3) are taken. Printed: each backup's
// time, and the receipts' median and slowest time before and during the
// backups (a receipt waits while a backup copies the tables). Nothing is
// asserted.
#include <QCoreApplication>
#include <QRandomGenerator>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backup.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "receipts.h"
#include "sqlengine.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A workstation: receipts until `stop` exists; each line of `out` is the
// moment it started (seconds since `origin`) and how long it took.
[[noreturn]] void Writer(int seed, const fs::path& stop, const fs::path& out, Clock::time_point origin) {
  int rc = 0;
  try {
    core::OpenStore();
    const qlonglong subscribers = core::Whole(core::Store().scalar(QStringLiteral("SELECT MAX(IDAB) FROM Abonat")));
    QRandomGenerator rng(static_cast<quint32>(seed));
    std::ofstream times(out);
    while (!fs::exists(stop)) {
      receipts::ReceiptForm form;
      form.date = core::Today();
      form.amountBani = rng.bounded(1000, 20000);
      form.payer = QStringLiteral("BENCH %1").arg(seed);
      const auto start = Clock::now();
      try {
        receipts::IssueReceipt(rng.bounded(1, static_cast<int>(subscribers) + 1), form);
        times << std::chrono::duration<double>(start - origin).count() << " " << Seconds(start) << "\n";
      } catch (const receipts::RefusedError&) {
        // a subscriber with a newer document or none to pay: take another
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "workstation %d: %s\n", seed, e.what());
    rc = 1;
  }
  _exit(rc);
}

struct Stats {
  size_t count = 0;
  double median = 0, slowest = 0;
};

Stats Of(std::vector<double> v) {
  Stats s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.slowest = v.back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: salubritate-bench-backup-busy DIR [WRITERS] [BACKUPS]\n");
    return 2;
  }
  const fs::path source = argv[1];
  const int writers = argc > 2 ? std::atoi(argv[2]) : 2;
  const int backups = argc > 3 ? std::atoi(argv[3]) : 3;
  const fs::path scratch = fs::temp_directory_path() / ("salubritate-bench-busy-" + std::to_string(::getpid()));
  core::Env().machineDir = scratch / "machine";
  fs::create_directories(core::Env().machineDir);
  core::SetProgramDir(scratch / "prog");
  fs::create_directories(core::Env().tempDir);
  fs::create_directories(core::Env().dataDir);
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(source)) {
    if (!e.is_regular_file()) continue;
    fs::copy_file(e.path(), core::Env().dataDir / e.path().filename());
    bytes += e.file_size();
  }
  std::printf("data: %.1f MB, %d workstations issuing receipts, %u cores\n", bytes / 1e6, writers,
              std::thread::hardware_concurrency());
  const QString archive = QString::fromStdString((scratch / "busy.tmv").string());
  // How long the tables stay locked: from the locks to the end of the copy.
  Clock::time_point firstCopy, locked;
  double held = 0, waited = 0, unlockedCopy = 0;
  auto began = Clock::now();
  safety::SetRestoreFailpointForTests([&](const char* step) {
    const std::string s = step;
    if (s == "backup-first-copy") {
      firstCopy = Clock::now();
      unlockedCopy = std::chrono::duration<double>(firstCopy - began).count();
    } else if (s == "backup-locked") {
      locked = Clock::now();
      waited = std::chrono::duration<double>(locked - firstCopy).count();
    } else if (s == "backup-copied") {
      held = Seconds(locked);
    }
  });
  auto phases = [&] {
    std::printf("    first copy %.2f s, waiting for the locks %.2f s, tables locked %.2f s\n", unlockedCopy, waited, held);
  };

  auto start = Clock::now();
  began = start;
  safety::SaveDataCopy(archive, core::NoProgress(), 0);
  std::printf("backup, nobody at work      %7.2f s  (%.1f MB archive)\n", Seconds(start),
              fs::file_size(scratch / "busy.tmv") / 1e6);
  phases();

  const auto origin = Clock::now();
  const fs::path stop = scratch / "stop";
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) Writer(w + 1, stop, scratch / ("times" + std::to_string(w)), origin);
    pids.push_back(pid);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the workstations are at work
  const double quietUntil = Seconds(origin);
  std::vector<std::pair<double, double>> windows;
  for (int b = 0; b < backups; ++b) {
    const double from = Seconds(origin);
    start = Clock::now();
    began = start;
    held = waited = unlockedCopy = 0;
    bool ok = false;
    try {
      ok = safety::SaveDataCopy(archive, core::NoProgress(), 0);
    } catch (const std::exception& e) {
      std::printf("backup %d failed: %s\n", b + 1, e.what());
    }
    const double took = Seconds(start);
    windows.emplace_back(from, from + took);
    std::printf("backup %d, %d at work        %7.2f s  %s\n", b + 1, writers, took, ok ? "" : "FAILED");
    phases();
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  { std::ofstream(stop) << "stop"; }
  int failedWriters = 0;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failedWriters;
  }

  std::vector<double> before, during;
  for (int w = 0; w < writers; ++w) {
    std::ifstream in(scratch / ("times" + std::to_string(w)));
    double at = 0, took = 0;
    while (in >> at >> took) {
      const bool inBackup = std::any_of(windows.begin(), windows.end(), [&](const auto& win) {
        return at + took >= win.first && at <= win.second;
      });
      if (at + took < quietUntil) before.push_back(took);
      else if (inBackup) during.push_back(took);
    }
  }
  const Stats b = Of(before), d = Of(during);
  std::printf("receipts before the backups: %zu, median %.1f ms, slowest %.1f ms\n", b.count, b.median * 1e3,
              b.slowest * 1e3);
  std::printf("receipts during the backups: %zu, median %.1f ms, slowest %.1f ms\n", d.count, d.median * 1e3,
              d.slowest * 1e3);
  std::printf("workstations that failed: %d\n", failedWriters);
  fs::remove_all(scratch);
  return failedWriters == 0 ? 0 : 1;
}
