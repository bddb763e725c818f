// The program entry: the data steps of start-up, a main window with the
// utilities menu, and the end of the run.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include <exception>

#include "activitylog.h"
#include "environment.h"
#include "hooks.h"
#include "logview.h"
#include "startupdata.h"
#include "terori.h"

namespace {

// Shows an engine or file error of the operation in progress; the program stays up.
void ShowError(const std::exception& error) {
  core::Ask(QStringLiteral("Eroare"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
}

class MainWindow : public QMainWindow {
 public:
  MainWindow() {
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("Salubritate  ver.") + core::kProgramVersionText);
    QMenu* utilities = menuBar()->addMenu(QStringLiteral("&Utilitare"));
    utilities->setObjectName(QStringLiteral("UtilitareMenu"));
    QAction* log = utilities->addAction(QStringLiteral("Istoricul modificarii datelor"));
    log->setObjectName(QStringLiteral("IstoricA"));
    connect(log, &QAction::triggered, this, [this] {
      try {
        core::ShowLog(this);
      } catch (const std::exception& error) {
        ShowError(error);
      }
    });
    QAction* exit = menuBar()->addAction(QStringLiteral("&Iesire"));
    exit->setObjectName(QStringLiteral("IesireA"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    auto* centre = new QLabel(QStringLiteral("SALUBRITATE"), this);
    centre->setAlignment(Qt::AlignCenter);
    QFont font = centre->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 2);
    centre->setFont(font);
    setCentralWidget(centre);

    statusBar()->addWidget(new QLabel(QStringLiteral("ESC - Iesire din program"), this));
    statusBar()->addWidget(new QLabel(ModeText(), this), 1);
    resize(640, 240);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QMainWindow::keyPressEvent(event);
  }

 private:
  static QString ModeText() {
    const core::Environment& env = core::Env();
    switch (env.mode) {
      case core::Mode::Network:
        return QStringLiteral("Lucru in retea: ") + QString::fromStdString(env.dataDir.string());
      case core::Mode::Backup:
        return QStringLiteral("Lucru in salvarea: ") +
               QFileInfo(env.archivePath).fileName().toUpper() +
               QStringLiteral(".");
      case core::Mode::Local:
        break;
    }
    return QStringLiteral("Lucru local.");
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Salubritate"));
  core::TErori::Install();
  core::SetEventPump([] { QCoreApplication::processEvents(); });

  int status = 0;
  try {
    core::Env().machineDir = core::DefaultMachineDir();
    core::SetProgramDir(core::DefaultProgramDir());
    QStringList args = app.arguments();
    args.removeFirst();
    core::RunStartupDataSteps(args, core::NoProgress());
    core::LogAction(QStringLiteral("Pornire program"));

    MainWindow window;
    window.show();
    QApplication::exec();
    core::LogAction(QStringLiteral("Inchidere Program."));
  } catch (const std::exception& error) {
    ShowError(error);
    status = 1;
  }
  core::FinishRun();
  return status;
}
