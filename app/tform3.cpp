/*
 * Runs the main toolbar window from its opening to its close and leads its buttons and menus to
 * the other windows. Most clicks end in Open, which finds a window's opener by its item name, runs
 * it under a re-entrancy flag and closes the program when the opener reports replaced data. The
 * flags unlocked_ and working_ decide what the toolbar shows, and RefreshButtons must follow a
 * change of them. RunMainWindow keeps its own event loop until closeEvent sets closed_, then takes
 * the exit backup if the closing questions asked for one.
 */
#include "tform3.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QKeyEvent>
#include <QStatusBar>
#include <QToolButton>

#include <exception>

#include "activitylog.h"
#include "adminops.h"
#include "clock.h"
#include "datastore.h"
#include "environment.h"
#include "hooks.h"
#include "openers.h"
#include "password.h"
#include "tform4.h"
#include "tform5.h"
#include "uihelpers.h"

namespace app {

namespace {

constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 76;

const QString kLockedPicture = QStringLiteral(":/app/admin_inchis.svg");
const QString kUnlockedPicture = QStringLiteral(":/app/admin_deschis.svg");

// Holds the flag while a window opens; false when one is opening already.
class OpeningGuard {
 public:
  // mine_ takes the flag's old state before the body sets it. A guard made while the flag is
  // already true gets mine_ false, so its destructor leaves the flag for the outer guard to clear.
  explicit OpeningGuard(bool& flag) : flag_(flag), mine_(!flag) { flag_ = true; }
  ~OpeningGuard() {
    if (mine_) flag_ = false;
  }
  explicit operator bool() const { return mine_; }

 private:
  bool& flag_;
  bool mine_;
};

TForm5& Form5() {
  static TForm5* dialog = new TForm5;
  return *dialog;
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("TForm3"));
  setWindowTitle(QStringLiteral("Salubritate"));
  // Minimise only: "Iesire" and Escape close it, with the closing questions.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("Toolbar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral(
      "#Toolbar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fc, stop:1 #c9d9ea); }"
      "QToolButton { border: 1px solid transparent; border-radius: 4px; color: #10243a; }"
      "QToolButton:hover { border-color: #7b9cc0; background: rgba(255,255,255,150); }"
      "QToolButton:pressed { background: rgba(120,150,190,120); }"
      // The button Tab has reached shows it: Space presses it.
      "QToolButton:focus { border: 2px solid #1d4f86; background: rgba(255,255,255,170); }"
      "QToolButton::menu-indicator { image: none; }"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 12, 4);
  row->setSpacing(2);
  // Must come before the AddButton calls, which use centralWidget() as the parent of the new
  // buttons.
  setCentralWidget(bar);

  evidenta_ = AddButton("EvidentaB", QStringLiteral("Evidenta"), QStringLiteral(":/app/evidenta.svg"),
                        QStringLiteral("Evidenta ajutoare."));
  regCasa_ = AddButton("RegCasaB", QStringLiteral("Registru de casa"), QStringLiteral(":/app/registru.svg"),
                       QStringLiteral("Evidenta ajutoare."));
  rapoarte_ = AddButton("RapoarteB", QStringLiteral("Rapoarte"), QStringLiteral(":/app/rapoarte.svg"),
                        QStringLiteral("Rapoarte diverse."));
  utilitare_ = AddButton("UtilitareB", QStringLiteral("Utilitare"), QStringLiteral(":/app/utilitare.svg"),
                         QStringLiteral("Operatii cu datele. Sugestii. Explicatii. Legislatie."));
  admin_ = AddButton("AdminB", QStringLiteral("Administrare"), kLockedPicture, QStringLiteral("Administrare program."));
  iesire_ = AddButton("IesireB", QStringLiteral("Iesire"), QStringLiteral(":/app/iesire.svg"),
                      QStringLiteral("Inchide programul."));
  for (QToolButton* b : {evidenta_, regCasa_, rapoarte_, utilitare_, admin_, iesire_}) row->addWidget(b);
  row->addStretch(1);

  data_ = new QLabel(bar);
  data_->setObjectName(QStringLiteral("DataL"));
  QFont big = data_->font();
  big.setPointSizeF(big.pointSizeF() * 2.2);
  big.setBold(true);
  data_->setFont(big);
  data_->setStyleSheet(QStringLiteral("color: #1d4f86;"));
  data_->setText(core::Today().toString(QStringLiteral("dd.MM.yyyy")));
  row->addWidget(data_, 0, Qt::AlignVCenter);

  escPanel_ = new QLabel(QStringLiteral("ESC - Iesire din program"), this);
  escPanel_->setObjectName(QStringLiteral("StatusPanel0"));
  escPanel_->setMinimumWidth(200);
  modePanel_ = new QLabel(QStringLiteral("Lucru local."), this);
  modePanel_->setObjectName(QStringLiteral("StatusPanel1"));
  statusBar()->addWidget(escPanel_);
  statusBar()->addWidget(modePanel_, 1);
  statusBar()->setSizeGripEnabled(false);

  // RefreshButtons at the end walks both menus, so they must exist by then.
  BuildMenus();

  connect(evidenta_, &QToolButton::clicked, this, &TForm3::EvidentaBClick);
  connect(regCasa_, &QToolButton::clicked, this, &TForm3::RegCasaBClick);
  connect(rapoarte_, &QToolButton::clicked, this, &TForm3::RapoarteBClick);
  connect(utilitare_, &QToolButton::clicked, this, &TForm3::UtilitareBClick);
  connect(admin_, &QToolButton::clicked, this, &TForm3::AdminClick);
  connect(iesire_, &QToolButton::clicked, this, &TForm3::IesireBClick);

  // Form4 calls this from EndProgram, after the server path was changed or removed. The hook keeps
  // a plain pointer to this window, which must therefore outlive any later call.
  Form4().onProgramMustEnd = [this] { CloseWithoutQuestions(); };
  RefreshButtons();
}

QToolButton* TForm3::AddButton(const char* name, const QString& caption, const QString& picture,
                               const QString& hint) {
  auto* button = new QToolButton(centralWidget());
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(caption);
  // A caption wider than the button goes on two lines, broken at the blank
  // nearest its middle, instead of being cut short.
  QString shown = caption;
  if (button->fontMetrics().horizontalAdvance(caption) > kButtonWidth - 8) {
    int best = -1;
    // Takes the blank with the smallest distance to the middle; on a tie the first one stays.
    // "Registru de casa" has 16 characters and blanks at 8 and 11, so with the middle at 8 it
    // becomes "Registru" over "de casa". A caption without a blank leaves best at -1 and stays on
    // one line.
    for (int i = 0; i < caption.size(); ++i)
      if (caption.at(i) == QLatin1Char(' ') && (best < 0 || qAbs(i - caption.size() / 2) < qAbs(best - caption.size() / 2)))
        best = i;
    if (best > 0) shown[best] = QLatin1Char('\n');
  }
  button->setText(shown);
  button->setIcon(QIcon(picture));
  // The height is the same for all the buttons, so a caption on two lines gets the smaller picture
  // to make room for the second line.
  button->setIconSize(shown.contains(QLatin1Char('\n')) ? QSize(32, 32) : QSize(40, 40));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // A word that cannot be broken ("Administrare") widens its button rather
  // than losing letters to the focus frame.
  int widest = 0;
  for (const QString& line : shown.split(QLatin1Char('\n')))
    widest = qMax(widest, button->fontMetrics().horizontalAdvance(line));
  // The widest line plus 20 pixels, but not less than kButtonWidth: a line of 75 pixels gives a
  // button of 95, one of 50 pixels gives 80.
  button->setFixedSize(qMax(kButtonWidth, widest + 20), kButtonHeight);
  // Reached by Tab only; a mouse click leaves the focus where it was.
  button->setFocusPolicy(Qt::TabFocus);
  SetHint(button, hint);
  return button;
}

void TForm3::BuildMenus() {
  // The name is at once the text shown and the key: Open gets it on a click, and ShowAvailable
  // looks the opener up by the action's text. Changing only the shown text would hide the item.
  // The name is captured by value because the action outlives this call.
  auto addItem = [this](QMenu* menu, const QString& name, const char* objectName) {
    QAction* action = menu->addAction(name);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, [this, name] { Open(name); });
  };
  rapoarteMenu_ = new QMenu(this);
  rapoarteMenu_->setObjectName(QStringLiteral("RapoarteMenu"));
  addItem(rapoarteMenu_, item::kListaAbonati, "ListaAbonatiA");
  addItem(rapoarteMenu_, item::kBorderou, "BorderouA");
  addItem(rapoarteMenu_, item::kBilant, "BilantA");
  QMenu* urmariri = rapoarteMenu_->addMenu(QStringLiteral("Centralizator Urmariri"));
  urmariri->setObjectName(QStringLiteral("UrmaririMenu"));
  addItem(urmariri, item::kCentralizatorInstiintari, "CentrInstiintariA");
  addItem(urmariri, item::kCentralizatorSomatii, "CentrSomatiiA");
  addItem(rapoarteMenu_, item::kIncasariPeAni, "IncasariPeAniA");

  utilitareMenu_ = new QMenu(this);
  utilitareMenu_->setObjectName(QStringLiteral("UtilitareMenu"));
  addItem(utilitareMenu_, item::kSalvare, "SalvareA");
  addItem(utilitareMenu_, item::kSugestii, "SugestiiA");
  addItem(utilitareMenu_, item::kIstoric, "IstoricA");
}

// A menu shows the items whose window exists; a submenu shows when any of its
// items does. Returns whether anything is left to show.
static bool ShowAvailable(QMenu* menu) {
  bool any = false;
  // The loop must not stop at the first visible item, since the ones after it still need their
  // visibility set. A submenu is walked by the recursive call, which sets its own items on the
  // way.
  for (QAction* action : menu->actions()) {
    bool visible;
    if (QMenu* sub = action->menu())
      visible = ShowAvailable(sub);
    else
      visible = HasOpener(action->text());
    action->setVisible(visible);
    any = any || visible;
  }
  return any;
}

void TForm3::RefreshButtons() {
  // The menus are walked even while the window is locked, so their items are already right when
  // the buttons appear. "Administrare" and "Iesire" are not hidden here, which leaves a locked
  // window with a way in and a way out.
  const bool reports = ShowAvailable(rapoarteMenu_);
  const bool utilities = ShowAvailable(utilitareMenu_);
  evidenta_->setVisible(working_ && HasOpener(item::kEvidenta));
  regCasa_->setVisible(working_ && HasOpener(item::kRegistruCasa));
  rapoarte_->setVisible(working_ && reports);
  utilitare_->setVisible(working_ && utilities);
  admin_->setIcon(QIcon(unlocked_ ? kUnlockedPicture : kLockedPicture));
}

void TForm3::ResetLock() {
  unlocked_ = false;
  working_ = false;
  saveOnExit_ = false;
  // Left set, it would let the next run's first close skip the closing questions.
  noQuestions_ = false;
  RefreshButtons();
}

void TForm3::SetModeText(const QString& text) { modePanel_->setText(text); }
QString TForm3::modeText() const { return modePanel_->text(); }

void TForm3::FitToScreen() {
  QScreen* screen = this->screen();
  if (!screen) return;
  // The available area leaves out the task bar. With an area of 1920 by 1040 and a size hint 120
  // high, the window becomes a strip of 1920 by 120 at the area's top left corner.
  const QRect area = screen->availableGeometry();
  const int height = sizeHint().height();
  setFixedSize(area.width(), height);
  move(area.topLeft());
}

void TForm3::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FitToScreen();
}

void TForm3::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Restored from the task bar: screen-wide again.
  if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) && isVisible())
    FitToScreen();
}

void TForm3::RunMainWindow() {
  // The window object is kept between runs, so the date set in the constructor may be out of date.
  data_->setText(core::Today().toString(QStringLiteral("dd.MM.yyyy")));
  RefreshButtons();
  FitToScreen();
  core::LogAction(QStringLiteral("Pornire program"));
  // An empty hook is skipped. A failure of the debits is shown and does not keep the window from
  // opening.
  if (const auto& debits = AppServices().addMonthlyDebits) {
    try {
      debits();
    } catch (const std::exception& error) {
      ShowError(error);
    }
  }

  // Cleared before the loop below, which would end at once on the value an earlier run left
  // behind.
  closed_ = false;
  saveOnExit_ = false;
  show();
  raise();
  activateWindow();
  // Modal in effect: every other window is opened from here and is modal
  // over this one; the run goes on when this window has closed.
  while (!closed_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  hide();
  core::LogAction(QStringLiteral("Inchidere Program."));
  // The flag is true only when the last closing question was answered with a wish to save; a close
  // without questions has cleared it.
  if (saveOnExit_) ExitBackup();
}

void TForm3::keyPressEvent(QKeyEvent* event) {
  // Escape anywhere in the window (the buttons let it through) closes it.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TForm3::closeEvent(QCloseEvent* event) {
  // The "Iesire" button, Escape and the queued close of CloseWithoutQuestions all pass here. A
  // refusal ignores the event, so the window stays and RunMainWindow goes on waiting.
  if (!noQuestions_ && !ClosingQuestions()) {
    event->ignore();
    return;
  }
  // The permission to skip the questions is good for one close only.
  noQuestions_ = false;
  event->accept();
  // Ends the waiting loop in RunMainWindow.
  closed_ = true;
}

void TForm3::CloseWithoutQuestions() {
  noQuestions_ = true;
  // ClosingQuestions, which normally resets this flag, is skipped on this path, so an old true
  // would still start the exit backup.
  saveOnExit_ = false;
  // Closed once the window that asked has returned (it is modal over this one).
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TForm3::ClosingQuestions() {
  saveOnExit_ = false;
  // Locked, or with the data replaced by a loaded backup, the window closes without asking.
  if (!working_) return true;
  const core::Environment& env = core::Env();
  const int yesNo = core::kDa | core::kNu;
  // Backup mode gets the saving question regardless of the directory; local mode gets it only when
  // the backup directory exists. With automatic backups switched off the label holds "-", which is
  // normally no directory, so the plain closing question below is asked.
  if (env.mode == core::Mode::Backup || (env.mode == core::Mode::Local && QFileInfo(Form4().backupDirectory()).isDir())) {
    const bool backup = env.mode == core::Mode::Backup;
    const int answer = backup ? core::Ask(QStringLiteral("Salvare modificari"),
                                          QStringLiteral("Doriti sa pastrati modificarile facute?"), yesNo,
                                          core::kConfirmare)
                              : core::Ask(QStringLiteral("Salvare Automata"),
                                          QStringLiteral("\rDoriti sa facem o copie la datele de azi?"), yesNo,
                                          core::kConfirmare);
    if (answer == core::kResDa) {
      saveOnExit_ = true;
      return true;
    }
    // "Nu" closes without saving; an answer that is neither "Da" nor "Nu" keeps the window open.
    return answer == core::kResNu;
  }
  return core::Ask(QStringLiteral("Inchidere program"), QStringLiteral("\rDoriti sa inchideti programul?"), yesNo,
                   core::kConfirmare) == core::kResDa;
}

void TForm3::ExitBackup() {
  const auto& backup = AppServices().exitBackup;
  // No hook means no backup. An error is shown and goes no further, so the run still ends in the
  // normal way.
  if (!backup) return;
  try {
    backup();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm3::AdminClick() {
  // The click that unlocks does not open the administration window; it takes a further click,
  // which comes through here.
  if (unlocked_) {
    Form4().ShowAdministration();
    return;
  }
  try {
    // Without a password the user is warned and the menus are unlocked all the same.
    if (!HasPassword()) {
      core::Ask(QStringLiteral("Administrare"), QStringLiteral("\r    ATENTIE!\r\nNu aveti nici o parola!"), core::kOk,
                core::kAtentie);
      UnlockMenus();
      return;
    }
    QString entry;
    // A cancelled entry ends without a message, while an empty one gets its own message and does
    // not reach CheckPassword.
    if (!Form5().InputQuery2(entry)) return;
    if (entry.isEmpty()) {
      core::Ask(QStringLiteral("Bine ati venit!"), QStringLiteral("Nu aveti dreptul sa modificati datele!"), core::kOk,
                core::kAtentie);
      return;
    }
    if (!CheckPassword(entry)) {
      core::Ask(QStringLiteral("Greseala!"), QStringLiteral("PAROLA INCORECTA !"), core::kOk, core::kEroare);
      return;
    }
    UnlockMenus();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm3::UnlockMenus() {
  // Both flags are set together; they part only in Open, where replaced data clear working_ and
  // leave unlocked_ as it is.
  unlocked_ = true;
  working_ = true;
  RefreshButtons();
}

void TForm3::Open(const QString& name) {
  WindowOpener open = Opener(name);
  // A name without an opener does nothing.
  if (!open) return;
  // Stays false when the opener throws, so a window that failed does not end the program.
  bool replaced = false;
  {
    // A window loading its data lets events run: a second click on a button
    // meanwhile must not open a window again on top of the first.
    const OpeningGuard guard(opening_);
    if (!guard) return;
    try {
      replaced = open(this);
    } catch (const std::exception& error) {
      ShowError(error);
    }
  }
  if (replaced) {
    // Other data are in the data directory now: end without questions and
    // without a backup; the next start works on the loaded data.
    working_ = false;
    evidenta_->setVisible(false);
    CloseWithoutQuestions();
  }
}

void TForm3::EvidentaBClick() {
  // CheckUnitName may put up a question before Open takes its guard. Without this test a click
  // during the loading of another window would bring that question up over it.
  if (opening_) return;
  Form4().CheckUnitName();
  Open(item::kEvidenta);
}

void TForm3::RegCasaBClick() { Open(item::kRegistruCasa); }

// The menu's top left corner goes to the button's bottom left one. popup returns at once; the
// choice arrives later through the action's own connection to Open.
void TForm3::RapoarteBClick() { rapoarteMenu_->popup(rapoarte_->mapToGlobal(QPoint(0, rapoarte_->height()))); }

void TForm3::UtilitareBClick() { utilitareMenu_->popup(utilitare_->mapToGlobal(QPoint(0, utilitare_->height()))); }

void TForm3::IesireBClick() { close(); }

TForm3& Form3() {
  // The constructor also makes Form4, to set its hook.
  static TForm3* window = new TForm3;
  return *window;
}

}  // namespace app
