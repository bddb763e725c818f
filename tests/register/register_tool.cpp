// register_tool: runs the register subcommands on a data directory and takes
// screenshots of the register window (demo DIR, pay DATADIR ..., cancel DATADIR ID, shot DATADIR PNG W H [IDAB]).
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QTextStream>
#include "cli_register.h"
#include "environment.h"
#include "datastore.h"
#include "terori.h"
#include "tevidenta.h"
#include "taddchit.h"
#include <cstdio>
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments(); args.removeFirst();
  QTextStream out(stdout), err(stderr);
  const QString cmd = args.takeFirst();
  core::Env().machineDir = "/tmp/reg-machine";
  if (cmd == "shot") {  // shot DATADIR PNG W H
    core::SetProgramDir("/tmp/reg-shot-home");
    core::Env().dataDir = args[0].toStdString();
    reg::TEvidenta w;
    w.resize(args[2].toInt(), args[3].toInt());
    w.LoadLists();
    w.show();
    if (args.size() > 4) w.SelectSubscriber(args[4].toLongLong());
    app.processEvents();
    w.grab().save(args[1]);
    return 0;
  }
  if (cmd == "xshot") {  // xshot DATADIR PNG [IDAB]: the window as it opens, the whole screen taken
    core::SetProgramDir("/tmp/reg-shot-home");
    core::Env().dataDir = args[0].toStdString();
    const QString png = args[1];
    const qlonglong idab = args.size() > 2 ? args[2].toLongLong() : -1;
    reg::TEvidenta& w = reg::Evidenta();
    QElapsedTimer load;
    load.start();
    QTimer::singleShot(0, [&] {
      // Once shown: the subscriber chosen, then the screen.
      QTimer* poll = new QTimer;
      QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (!w.isVisible()) return;
        poll->stop();
        out << "shown after " << load.elapsed() << " ms\n";
        out.flush();
        if (idab >= 0) w.SelectSubscriber(idab);
        QTimer::singleShot(800, [&] {
          QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), png});
          w.reject();
        });
      });
      poll->start(20);
    });
    w.Open();
    return 0;
  }
  if (cmd == "dlg") {
    core::SetProgramDir("/tmp/reg-shot-home");
    core::Env().dataDir = args[0].toStdString();
    receipts::TAddChit d; d.Prepare("POPESCU ION C.N.P. 1800101221144", "123.5", 0); d.show(); app.processEvents();
    d.grab().save(args[1]);
    return 0;
  }
  core::SetProgramDir("/tmp/reg-cli-home");
  if (cmd == "demo") return reg::CliDemo(args, out, err);
  core::Env().dataDir = args.takeFirst().toStdString();
  if (cmd == "pay") return reg::CliPay(args, out, err);
  if (cmd == "cancel") return reg::CliCancel(args, out, err);
  return 2;
}
