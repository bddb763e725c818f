/*
 * Carries one run of the program from the single-instance check to the clean-up. RunProgram
 * installs the application-wide hooks, makes the main and administration windows and shows TStart,
 * whose timer starts RunStartupSequence inside the event loop. The sequence sets up directories,
 * settings, data and tables in a fixed order, with core::Env() as the state its steps share, and
 * then runs the main window. An exception in a preparing step skips the main window but not the
 * clean-up. The result of the sequence becomes the exit status.
 */
#include "startup.h"

#include "romanian.h"
#include "textguard.h"

#include <QApplication>
#include <QDir>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <exception>

#include "clock.h"
#include "common.h"
#include "datastore.h"
#include "environment.h"
#include "filetype.h"
#include "openers.h"
#include "presence.h"
#include "settings.h"
#include "singleinstance.h"
#include "startupdata.h"
#include "table_limits.h"
#include "terori.h"
#include "tform3.h"
#include "tform4.h"
#include "uihelpers.h"

namespace app {

namespace {

QString PathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The busy cursor while the sequence runs; given back on every way out.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { restore(); }
  // Qt keeps override cursors on a stack, so one set needs exactly one restore. The flag lets this
  // be called early and again by the destructor without taking off a cursor that other code has
  // set.
  void restore() {
    if (!set_) return;
    QApplication::restoreOverrideCursor();
    set_ = false;
  }

 private:
  bool set_ = true;
};

void FixFormats() {
  // Numbers with "." and dates as dd.MM.yyyy whatever the desktop's settings.
  QLocale fixed = QLocale::c();
  fixed.setNumberOptions(QLocale::OmitGroupSeparator);
  // Holds for QLocale objects made by default from here on; calendars and date fields have the
  // Romanian locale set on the widget itself.
  QLocale::setDefault(fixed);
}

void SetHintLook() {
  QPalette palette = QToolTip::palette();
  palette.setColor(QPalette::ToolTipBase, Qt::white);
  palette.setColor(QPalette::ToolTipText, Qt::black);
  QToolTip::setPalette(palette);
}

}  // namespace

TStart::TStart(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TStart"));
  setWindowTitle(QStringLiteral("Start..."));
  // With CustomizeWindowHint only the hints named here count, so the title bar has no close
  // button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setCursor(Qt::WaitCursor);

  titlu_ = new QLabel(QStringLiteral("SALUBRITATE"), this);
  titlu_->setObjectName(QStringLiteral("TitluL"));
  QFont big = titlu_->font();
  big.setPointSize(30);
  big.setBold(true);
  big.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  titlu_->setFont(big);
  titlu_->setAlignment(Qt::AlignCenter);
  versiune_ = new QLabel(QStringLiteral("ver. ") + core::kProgramVersionText, this);
  versiune_->setObjectName(QStringLiteral("VersiuneL"));
  versiune_->setAlignment(Qt::AlignCenter);
  stare_ = new QLabel(QStringLiteral("Incarcare date"), this);
  stare_->setObjectName(QStringLiteral("StareL"));
  stare_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar1"));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(14);
  setStyleSheet(QStringLiteral(
      "QLabel { color: white; background: transparent; }"
      "#TitluL { color: white; }"
      "QProgressBar { border: 1px solid #c8d8ea; border-radius: 3px; background: #0d2c52; }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9fe08a, stop:1 #3e9a2e); }"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 26, 24, 18);
  layout->setSpacing(6);
  layout->addWidget(titlu_);
  layout->addWidget(versiune_);
  layout->addStretch(1);
  layout->addWidget(stare_);
  layout->addWidget(bar_);
  setFixedSize(440, 210);

  // Single shot, because the sequence must run once; the second of delay lets the window be
  // painted before the work begins.
  timer_.setSingleShot(true);
  timer_.setInterval(1000);
}

void TStart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
  shade.setColorAt(1, QColor(0x08, 0x1c, 0x3a));
  painter.fillRect(rect(), shade);
}

// Refuses requests to close; the sequence takes the window away with hide(), which sends no close
// event.
void TStart::closeEvent(QCloseEvent* event) { event->ignore(); }

void TStart::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres the window in the area free of panels. With 1920 x 1080 free from the corner, (959,
  // 539) less (219, 104) puts its corner at (740, 435).
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  if (!timer_.isActive()) timer_.start();
}

// The sequence does not go back to the event loop between its steps, so a change is painted only
// because events are let run here.
void TStart::setText(const QString& text) {
  stare_->setText(text);
  core::LetEventsRun();
}

void TStart::setTotal(int total) {
  // A range of 0 to 0 would turn the bar into Qt's moving busy display, so a total of 0 counts as
  // 1.
  bar_->setRange(0, qMax(total, 1));
  bar_->setValue(0);
}

void TStart::step() {
  // Extra steps leave the bar full: with a total of 3, a fourth step stays at 3.
  bar_->setValue(qMin(bar_->value() + 1, bar_->maximum()));
  core::LetEventsRun();
}

QString ModeText() {
  // An archive named mai.arc gives "Lucru in salvarea: MAI.ARC."; a network run shows its data
  // directory. Local work leaves the switch and takes the text at the end.
  const core::Environment& env = core::Env();
  switch (env.mode) {
    case core::Mode::Network:
      return QStringLiteral("Lucru in retea: ") + PathText(env.dataDir);
    case core::Mode::Backup:
      return QStringLiteral("Lucru in salvarea: ") + QFileInfo(env.archivePath).fileName().toUpper() +
             QStringLiteral(".");
    case core::Mode::Local:
      break;
  }
  return QStringLiteral("Lucru local.");
}

int RunStartupSequence(TStart& start, const QStringList& args, const StartupOptions& options) {
  BusyCursor busy;
  // Both start as failure: ready turns true only after the last preparing step, and status turns 0
  // only when RunMainWindow has returned without an exception.
  bool ready = false;
  int status = 1;
  TForm3& main = Form3();
  TForm4& admin = Form4();
  // A network run renews its presence while it works (only joined there).
  QTimer heartbeat;
  heartbeat.setInterval(core::kHeartbeatSeconds * 1000);
  QObject::connect(&heartbeat, &QTimer::timeout, [] { core::Presence::Beat(); });
  try {
    // 1. The operator, the lock, the formats.
    start.timer().stop();
    core::OperatorName();
    main.ResetLock();
    FixFormats();
    core::LetEventsRun();

    // 2. The directories of the run.
    core::Environment& env = core::Env();
    // Env() is one shared object and env a reference to it, so this puts the values back to their
    // defaults for the whole program before the directories are filled in.
    env = core::Environment();
    env.machineDir = core::DefaultMachineDir();
    core::SetProgramDir(core::DefaultProgramDir());
    core::LetEventsRun();

    // 3, 4. Directories, machine settings, version stamp.
    core::PrepareRunDirectories();
    core::LetEventsRun();

    // 5. A new program file takes over.
    const QString programDir = PathText(env.programDir);
    // Gives the instance name up just before the new program is launched; otherwise that one would
    // find this run answering on the socket and end at once. Without a launch function the launch
    // counts as failed.
    const Launcher handOver = [&options](const QString& program, const QStringList& a, const QString& dir) {
      if (options.beforeHandOver) options.beforeHandOver();
      return options.launch && options.launch(program, a, dir);
    };
    // This return passes by the clean-up at the end, so FinishRun is called here; the cursor is
    // given back by the destructor of busy.
    if (!options.packaged && HandOverToNewProgram(programDir, options.programFile, handOver)) {
      core::FinishRun();
      return 0;
    }
    core::LetEventsRun();

    // 6. An archive argument, or the archive file type.
    if (!options.packaged && (args.isEmpty() || !QFileInfo(args.first()).isFile())) {
      try {
        RegisterArchiveFileType(options.dataHome, options.programFile, PathText(env.programDir / "ico1.ico"));
      } catch (const std::exception&) {
        // The program works without the file type.
      }
    }
    core::LetEventsRun();

    // 7. The data directory of the run's mode.
    core::UnpackFn unpack;
    // The wrapper keeps its own copy of the service and shows a text before the unpacking. With no
    // service registered, unpack stays empty and OpenRunData gets it so.
    if (const core::UnpackFn& unpackArchive = AppServices().unpackArchive) {
      unpack = [&start, unpackArchive](const QString& archive, const std::filesystem::path& dir) {
        start.setText(QStringLiteral("Deschid baza de date..."));
        unpackArchive(archive, dir);
      };
    }
    core::OpenRunData(args, unpack);
    // Started only after OpenRunData has returned. The timer is local, so the beats end when this
    // function does.
    heartbeat.start();
    core::LetEventsRun();

    // 8. The administration fields.
    admin.LoadAdminSettings();
    core::LetEventsRun();

    // 9 to 14. Tables, log, carried files, upgrade, packing.
    start.bar()->setValue(0);
    core::PrepareTables(start.progress());

    // 15. The mode in the status bar (the server label already shows the
    // network path).
    main.SetModeText(ModeText());
    core::LetEventsRun();

    // 16. The table counters.
    core::ResetIdCounters();
    core::LetEventsRun();

    // A table that nears the largest size a backup can hold is announced at
    // every start, years before the backups fail.
    if (const QStringList warnings = core::CheckTableSizes(core::Today()); !warnings.isEmpty())
      core::Ask(QStringLiteral("Marimea bazei de date"), warnings.join(QLatin1Char('\r')), core::kOk, core::kAtentie);

    // 17. The title.
    main.setWindowTitle(QStringLiteral("Salubritate  ver.") + core::kProgramVersionText);
    ready = true;
  } catch (const core::StartupAborted&) {
    // Already told.
  } catch (const std::exception& error) {
    // The start window stays on top of others and could cover the error message.
    start.hide();
    ShowError(error);
  }

  // 18. The updater; from here on the clean-up runs whatever happens.
  if (ready && !options.packaged) {
    try {
      // An index below 0 is passed on as 0, so -1 becomes 0 while 5 stays 5.
      const QStringList updaterArgs =
          UpdaterArguments(admin.countyIndex() < 0 ? 0 : admin.countyIndex(), admin.locality(), options.programFile,
                           core::ReadMachineSetting(kUpdateFolderSetting));
      if (options.launch) StartUpdater(PathText(core::Env().programDir), updaterArgs, options.launch);
    } catch (const std::exception& error) {
      start.hide();
      ShowError(error);
      // A failure here also keeps the main window from opening, and the run ends with status 1.
      ready = false;
    }
  }

  if (ready) {
    // 19, 20. The main window.
    busy.restore();
    start.hide();
    try {
      main.RunMainWindow();
      status = 0;
    } catch (const std::exception& error) {
      ShowError(error);
    }
  }

  // 21. Clean-up.
  busy.restore();
  start.hide();
  core::FinishRun();
  return status;
}

bool IsPackagedInstall(const QString& programFile) {
  const QDir bin = QFileInfo(programFile).absoluteDir();
  // For a program in /usr/bin this is /usr/share/salubritate/packaged. When the file exists, the
  // hand-over, the registering of the file type and the updater are skipped.
  return QFileInfo::exists(bin.absoluteFilePath(QStringLiteral("../share/salubritate/packaged")));
}

int RunProgram(const QStringList& args) {
  SingleInstance instance(PathText(core::DefaultProgramDir()));
  // Comes before any window or directory is made, so a second start leaves nothing behind and ends
  // with status 0.
  if (instance.AskOtherToShow()) return 0;
  instance.Listen([] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // Forms that are made but not shown stay hidden; a minimized window is brought back before
      // it is raised.
      if (!window->isVisible() && !window->isMinimized()) continue;
      if (window->isMinimized()) window->showNormal();
      window->raise();
      window->activateWindow();
    }
  });

  QApplication::setApplicationName(QStringLiteral("Salubritate"));
  // No display name: the desktop would append it to every caption
  // (" - Salubritate"), cutting the titles of small dialogs.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallRomanian(*qApp);
  core::InstallTextGuard();
  SetHintLook();
  core::TErori::Install();
  core::SetEventPump([] { QCoreApplication::processEvents(); });
  InstallAvailableWindows();

  // The windows are made before the start window shows.
  Form3();
  Form4();

  StartupOptions options;
  options.programFile = QCoreApplication::applicationFilePath();
  options.launch = DetachedLauncher();
  options.dataHome = UserDataHome();
  // The reference stays valid because instance lives until exec() has returned.
  options.beforeHandOver = [&instance] { instance.Release(); };
  options.packaged = IsPackagedInstall(options.programFile);

  TStart start;
  int status = 0;
  // The main window also runs inside this one callback. The exit call is needed because closing
  // the last window does not end the event loop here; status is read after the loop ends.
  QObject::connect(&start.timer(), &QTimer::timeout, &start, [&] {
    status = RunStartupSequence(start, args, options);
    QCoreApplication::exit(status);
  });
  start.show();
  QApplication::exec();
  return status;
}

}  // namespace app
