// The program: the hand-over run of a new program file, or the normal run
// with its start-up sequence and main window.
#include <QApplication>
#include <QStringList>

#include "handover.h"
#include "startup.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments();
  args.removeFirst();
  const QString self = QApplication::applicationFilePath();
  if (app::IsHandOverRun(self, args)) return app::CompleteHandOver(self, args.first(), app::DetachedLauncher());
  return app::RunProgram(args);
}
