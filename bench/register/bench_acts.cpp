// salubritate-bench-acts: times the enforcement acts over a town-sized data
// directory (salubritate-gendata): opening the acts window of a subscriber
// (from the click to the painted list), adding an act, and printing one (from
// the click to the saved document). The tables the acts change (Urmarire,
// Log, the settings) are copied into a work directory; the large ones are
// linked there, since nothing here writes them.
//
//   salubritate-bench-acts --data DIR [--work DIR] [--count N] [--keep]
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "clock.h"
#include "datastore.h"
#include "enforcement_acts.h"
#include "enforcement_acts_window.h"
#include "environment.h"
#include "penalty.h"
#include "rtf_replace.h"
#include "sqlengine.h"
#include "startupdata.h"
#include "subscribers.h"
#include "terori.h"

namespace fs = std::filesystem;

namespace {

using bench::Ms;
using bench::Stats;

// Exact, case-sensitive match on the file name. A table named here is hard linked, so it shares
// its bytes with the source directory; a table that the benchmark comes to write must stay off
// this list.
bool Linked(const std::string& name) {
  for (const char* big : {"Debite.DBF", "Chitante.DBF", "DetChit.DBF", "DebiteArh.DBF"})
    if (name == big) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform while QApplication is constructed, so the variable has to be set before
  // that. A value set by the caller wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  fs::path data, work;
  int count = 50;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the value, so the value is not read as an option itself. An option that
    // comes last yields an empty string; for --data that leads to the usage message.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--data") data = next();
    else if (a == "--work") work = next();
    else if (a == "--count") count = std::stoi(next());
    else if (a == "--keep") keep = true;
  }
  if (data.empty()) {
    std::fprintf(stderr, "utilizare: salubritate-bench-acts --data DIR [--work DIR] [--count N] [--keep]\n");
    return 2;
  }
  // With --data /srv/town the work directory is /srv/town.acts-bench, beside the data, where hard
  // links can normally be made. Whatever stands at this path is wiped below, so --work must not
  // name a directory worth keeping.
  if (work.empty()) work = fs::path(data.string() + ".acts-bench");
  const fs::path home = work / "home";
  fs::remove_all(work);
  fs::create_directories(home / "Data");
  for (const auto& e : fs::directory_iterator(data)) {
    const fs::path to = home / "Data" / e.path().filename();
    std::error_code ec;
    if (Linked(e.path().filename().string())) fs::create_hard_link(e.path(), to, ec);
    // A hard link cannot cross file systems; ec is then set and the table is copied instead.
    if (!Linked(e.path().filename().string()) || ec) fs::copy_file(e.path(), to);
  }
  if (qEnvironmentVariableIsEmpty("SALUBRITATE_TODAY")) core::SetTodayForTests(QDate(2026, 12, 1));
  core::Env().machineDir = work / "machine";
  core::SetProgramDir(home);
  fs::create_directories(core::Env().tempDir);
  fs::create_directories(core::Env().machineDir);
  core::OpenStore();
  core::WriteCarriedFiles();
  core::TErori::ScriptAnswers({});
  // Printing hands its document to a handler that does nothing, so no viewer is started or timed.
  reg::TRTFReplace::SetDocumentShower([](const QString&) {});

  // Subscribers who owe, spread over the register.
  std::vector<reg::ActSubject> owing;
  const core::SqlRows ids = core::Store().query(QStringLiteral("SELECT IDAB, NUME FROM Abonat ORDER BY IDAB"));
  // Takes rows 0, 7, 14 and so on, keeping those whose total is above zero. With the default count
  // of 50, the scan reaches at least row 343 if the register is that long.
  for (int i = 0; i < ids.size() && static_cast<int>(owing.size()) < count; i += 7) {
    const qlonglong idab = core::Whole(ids.value(i, 0));
    const billing::Balance b = billing::SubscriberBalance(idab);
    if (b.totalBani() > 0)
      owing.push_back({idab, core::Text(ids.value(i, 1)), {b.debitText(), b.penaltyText(), b.totalText()}});
  }
  std::printf("subscribers %d, owing ones taken %zu, acts already %lld\n", ids.size(), owing.size(),
              core::Whole(core::Store().scalar(QStringLiteral("SELECT COUNT(*) FROM Urmarire"))));

  reg::TUrmarireF& window = reg::UrmarireF();
  window.resize(760, 420);
  Stats add, open, print;
  QElapsedTimer t;
  std::vector<qlonglong> acts;
  for (const reg::ActSubject& s : owing) {
    // The number is proposed anew each turn, after the previous act was added, and before the
    // timer starts, so the figure covers AddAct alone.
    reg::ActForm form{reg::kInstiintare, reg::ProposedActNumber(reg::kInstiintare), core::Today()};
    t.start();
    acts.push_back(reg::AddAct(s.idab, form, s.amounts, form.number));
    add.add(Ms(t));
  }
  for (const reg::ActSubject& s : owing) {
    t.start();
    window.Prepare(s);
    window.show();
    // show() only queues the painting; handling the events here brings it into the measured time.
    QApplication::processEvents();
    open.add(Ms(t));
    window.hide();
  }
  for (size_t i = 0; i < owing.size(); ++i) {
    // Prepare stays outside the timer: the print figure starts at the click.
    window.Prepare(owing[i]);
    t.start();
    window.ListActBClick();
    print.add(Ms(t));
  }
  std::printf("add an act: median %.1f ms, slowest %.1f ms over %zu\n", add.median(), add.worst(), acts.size());
  std::printf("open the acts window: median %.1f ms, slowest %.1f ms (target < 100)\n", open.median(), open.worst());
  std::printf("print an act to its document: median %.1f ms, slowest %.1f ms (target < 100)\n", print.median(),
              print.worst());
  // The store is closed before the files under it are deleted.
  core::CloseStore();
  if (!keep) fs::remove_all(work);
  return 0;
}
