// salubritate-bench-workstations: a receipt's time on a shared data directory
// while other workstations issue receipts at the same time. Each workstation
// is a process of its own with its own data store on the same tables, as on a
// file server; all of them start together and issue receipts for subscribers
// of their own (different subscribers, the same tables and counters).
//
//   salubritate-bench-workstations --data DIR [--work DIR] [--others 3] [--receipts N] [--keep]
//
// DIR is a data directory such as `salubritate-gendata --out DIR` writes; it
// is copied to the work directory first (DIR.bench unless --work is given,
// removed at the end unless --keep). Prints the median and slowest receipt
// of the measured workstation and of all of them (wall-clock milliseconds).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "receipts.h"
#include "sqlengine.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path data;
  fs::path work;
  int others = 3;
  int receipts = 200;
  bool keep = false;
};

[[noreturn]] void Usage(const char* why) {
  std::cerr << why
            << "\nutilizare: salubritate-bench-workstations --data DIR [--work DIR] [--others N] [--receipts N] [--keep]\n";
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
    else if (a == "--others") o.others = std::max(0, std::stoi(value()));
    else if (a == "--receipts") o.receipts = std::max(1, std::stoi(value()));
    else if (a == "--keep") o.keep = true;
    else Usage("argument necunoscut");
  }
  if (o.data.empty()) Usage("lipseste --data");
  return o;
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// One workstation: its own program directory over the shared data directory.
// Issues receipts for every `stride`-th subscriber from `first` until it has
// issued `count` (count 0: until `stop` exists); writes each time to `out`.
int Workstation(const fs::path& root, const fs::path& data, int no, int stride, int count, const fs::path& go,
                const fs::path& stop, const fs::path& out) {
  core::Env() = {};
  core::Env().machineDir = root / ("machine" + std::to_string(no));
  core::SetProgramDir(root / ("ws" + std::to_string(no)));
  core::Env().dataDir = data;
  fs::create_directories(core::Env().tempDir);
  fs::create_directories(core::Env().machineDir);
  std::ofstream times(out);
  try {
    core::DataStore& store = core::Store();
    const qlonglong subscribers = store.scalar("SELECT MAX(IDAB) FROM Abonat").toLongLong();
    // Read the subscriber's debits once before the clock starts, as the
    // register window has them open when the clerk presses the button.
    (void)receipts::ReadOpenDebitRows(1 + no);
    std::ofstream(root / ("ready" + std::to_string(no))) << "1";
    while (!fs::exists(go)) usleep(1000);
    qlonglong idab = 1 + no;
    for (int i = 0; count == 0 ? !fs::exists(stop) : i < count; ++i) {
      receipts::ReceiptForm form;
      form.kind = receipts::kChitanta;
      form.autoNr = true;
      form.date = core::Today();
      form.amountBani = 1000 + 100 * (i % 7);
      form.payer = QStringLiteral("BENCH");
      QElapsedTimer t;
      t.start();
      const receipts::Problem problem = receipts::ValidateReceipt(form, receipts::NewestDocumentDay(idab));
      if (!problem.ok()) {
        std::cerr << "statia " << no << ": " << problem.message.toStdString() << "\n";
        return 1;
      }
      receipts::IssueReceipt(idab, form);
      times << Ms(t) << "\n";
      idab += stride;
      if (idab > subscribers) idab = 1 + no;
    }
  } catch (const std::exception& e) {
    std::cerr << "statia " << no << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

std::vector<double> ReadTimes(const fs::path& file) {
  std::vector<double> out;
  std::ifstream in(file);
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

void Report(const char* who, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%-34s nicio chitanta\n", who);
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-34s %6zu chitante  mediana %8.2f ms  p95 %8.2f ms  cea mai lenta %8.2f ms\n", who, times.size(),
              times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)], times.back());
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  const fs::path work = o.work.empty() ? fs::path(o.data.string() + ".bench") : o.work;
  std::error_code ec;
  fs::remove_all(work, ec);
  const fs::path data = work / "Data";
  fs::create_directories(data);
  QElapsedTimer t;
  t.start();
  for (const auto& entry : fs::directory_iterator(o.data))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), data / entry.path().filename());
  std::printf("copie a datelor in %s: %.1f s\n", data.string().c_str(), Ms(t) / 1000);
  if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY")) qputenv("SALUBRITATE_TODAY", "2026-12-01");

  const fs::path go = work / "go", stop = work / "stop";
  const int stations = 1 + o.others;
  std::vector<pid_t> pids;
  for (int no = 0; no < stations; ++no) {
    const pid_t pid = fork();
    if (pid == 0)
      _exit(Workstation(work, data, no, stations, no == 0 ? o.receipts : 0, go, stop,
                        work / ("times" + std::to_string(no))));
    pids.push_back(pid);
  }
  for (int no = 0; no < stations; ++no)
    while (!fs::exists(work / ("ready" + std::to_string(no)))) {
      int status = 0;
      if (waitpid(pids[static_cast<size_t>(no)], &status, WNOHANG) == pids[static_cast<size_t>(no)]) {
        std::cerr << "statia " << no << " s-a oprit inainte de start\n";
        return 1;
      }
      usleep(2000);
    }
  std::ofstream(go) << "1";
  int failed = 0;
  int status = 0;
  waitpid(pids[0], &status, 0);
  failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ofstream(stop) << "1";
  for (size_t i = 1; i < pids.size(); ++i) {
    waitpid(pids[i], &status, 0);
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::printf("%d statii (1 masurata + %d care emit in acelasi timp)\n", stations, o.others);
  Report("statia masurata", ReadTimes(work / "times0"));
  std::vector<double> all;
  for (int no = 0; no < stations; ++no) {
    auto v = ReadTimes(work / ("times" + std::to_string(no)));
    all.insert(all.end(), v.begin(), v.end());
  }
  Report("toate statiile", all);
  if (!o.keep) fs::remove_all(work, ec);
  return failed ? 1 : 0;
}
