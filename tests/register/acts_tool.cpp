// acts_tool: shows the acts window or the act dialog of a subscriber of a data
// directory, for screenshots (acts DATADIR IDAB | dialog DATADIR IDAB).
#include <QApplication>

#include "enforcement_acts_window.h"
#include "environment.h"
#include "penalty.h"
#include "subscribers.h"
#include "terori.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  if (args.size() != 3) return 2;
  core::Env().machineDir = "/tmp/acts-tool-machine";
  core::SetProgramDir("/tmp/acts-tool-home");
  core::Env().dataDir = args[1].toStdString();
  core::TErori::Install();
  const qlonglong idab = args[2].toLongLong();
  reg::Subscriber s;
  if (!reg::ReadSubscriber(idab, &s)) return 1;
  const billing::Balance b = billing::SubscriberBalance(idab);
  const reg::ActSubject subject{idab, s.nume, {b.debitText(), b.penaltyText(), b.totalText()}};
  reg::TUrmarireF& w = reg::UrmarireF();
  if (args[0] == "dialog") {
    w.dialog()->ShowAdd(subject.name, subject.amounts);
    return 0;
  }
  w.Execute(subject);
  return 0;
}
