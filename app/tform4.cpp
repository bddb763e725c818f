/*
 * Shows and changes the administration settings in one modal dialog, whose fields also give the
 * rest of the program the unit name, county, locality and backup directory. LoadAdminSettings
 * fills the unit and the paths, and ShowAdministration adds the numbering and runs the dialog.
 * "&Memoreaza" stores the unit and the numbering, while the password and the two paths are stored
 * at once by their own buttons. Changing the server path ends the program through
 * onProgramMustEnd. A path label holding "-" stands for no path.
 */
#include "tform4.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

#include "activitylog.h"
#include "adminops.h"
#include "balloon.h"
#include "common.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "hooks.h"
#include "openers.h"
#include "password.h"
#include "presence.h"
#include "settings.h"
#include "startupdata.h"
#include "terori.h"
#include "uihelpers.h"

namespace app {

namespace {

TForm4::DirectoryPicker& Picker() {
  // Kept in a static so that SetDirectoryPicker can replace the system dialog. An empty result
  // means the user cancelled, and the callers then leave everything as it was; a replacement must
  // keep to that.
  static TForm4::DirectoryPicker picker = [](QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
  };
  return picker;
}

TForm4::DocumentOpener& DocOpener() {
  // The same arrangement for opening a template: the default hands the file to core::ShowFile
  // until SetDocumentOpener puts another function in its place.
  static TForm4::DocumentOpener opener = [](const QString& file) { core::ShowFile(file); };
  return opener;
}

const QString kChitanta = QStringLiteral("ModelChitanta.xlsx");
const QString kInstiintare = QStringLiteral("Instiintare.rtf");
const QString kSomTit = QStringLiteral("SomTit.rtf");

QLineEdit* Edit(QWidget* parent, const char* name, int maxLength, bool upper) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // A length of 0 or less leaves the limit QLineEdit has by itself.
  if (maxLength > 0) edit->setMaxLength(maxLength);
  if (upper) ForceUpperCase(edit);
  return edit;
}

QToolButton* SmallButton(QWidget* parent, const char* name, const QString& picture, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(QIcon(picture));
  button->setIconSize(QSize(16, 16));
  button->setFixedSize(24, 22);
  button->setAutoRaise(true);
  SetHint(button, hint);
  return button;
}

QLabel* PathLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFrameShape(QFrame::StyledPanel);
  label->setFrameShadow(QFrame::Sunken);
  label->setMinimumWidth(300);
  // The path cannot be edited here, but it can be selected with the mouse and copied.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QStringLiteral("QLabel { background: white; padding: 2px 4px; color: #00305a; }"));
  return label;
}

bool IsLocalMode() { return core::Env().mode == core::Mode::Local; }

}  // namespace

bool IsOpenElsewhere(const QString& path) {
  const QFileInfo file(path);
  const QString name = file.fileName();
  // LibreOffice: ".~lock.NAME#"; Office: "~$NAME", or "~$" in place of the
  // first two characters of a longer name (Word).
  QStringList locks{QStringLiteral(".~lock.") + name + QLatin1Char('#'), QStringLiteral("~$") + name};
  // For "SomTit.rtf" the three names are ".~lock.SomTit.rtf#", "~$SomTit.rtf" and "~$mTit.rtf". A
  // name of one or two characters has nothing left after the cut, so it gets only the first two.
  if (name.size() > 2) locks.append(QStringLiteral("~$") + name.mid(2));
  const QDir dir = file.dir();
  // Lock files are usually hidden, so a plain listing would miss them. The names are compared
  // without regard to case. Only the presence of a lock file counts, so one left behind by a
  // program that crashed also makes the document count as open. A directory that does not exist
  // lists nothing and gives false.
  const QStringList present = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& lock : locks)
    for (const QString& entry : present)
      if (entry.compare(lock, Qt::CaseInsensitive) == 0) return true;
  return false;
}

namespace {

}  // namespace

// Replaces the function for the whole process, not for one dialog.
void TForm4::SetDirectoryPicker(DirectoryPicker picker) { Picker() = std::move(picker); }
void TForm4::SetDocumentOpener(DocumentOpener opener) { DocOpener() = std::move(opener); }

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TForm4"));
  setWindowTitle(QStringLiteral("Administrare program"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  // --- The unit ---
  auto* unitBox = new QGroupBox(QStringLiteral("Unitatea"), this);
  unitate_ = Edit(unitBox, "Unitate", 60, true);
  judet_ = new QComboBox(unitBox);
  judet_->setObjectName(QStringLiteral("Judet"));
  // AdminFields carries the county as an index into this list, so the order of the entries matters
  // as much as their text.
  judet_->addItems(CountyList());
  judet_->setMaxVisibleItems(14);
  localitate_ = Edit(unitBox, "Localitate", 40, true);
  auto* unitGrid = new QGridLayout(unitBox);
  unitGrid->addWidget(new QLabel(QStringLiteral("Denumirea unitatii"), unitBox), 0, 0);
  unitGrid->addWidget(unitate_, 0, 1, 1, 3);
  unitGrid->addWidget(new QLabel(QStringLiteral("Judetul"), unitBox), 1, 0);
  unitGrid->addWidget(judet_, 1, 1);
  unitGrid->addWidget(new QLabel(QStringLiteral("Localitatea"), unitBox), 1, 2, Qt::AlignRight);
  unitGrid->addWidget(localitate_, 1, 3);
  unitGrid->setColumnStretch(3, 1);

  // --- Automatic numbering ---
  auto* numbersBox = new QGroupBox(QStringLiteral("Numerotare automata"), this);
  chitSeria_ = Edit(numbersBox, "ChitSeria", 20, true);
  chitNr_ = Edit(numbersBox, "ChitNr", 10, false);
  ncNr_ = Edit(numbersBox, "NcNr", 10, false);
  // Up to ten digits, and an empty text passes as well; MemoreazaBClick is what refuses an emptied
  // counter.
  const QRegularExpression digits(QStringLiteral("\\d{0,10}"));
  chitNr_->setValidator(new QRegularExpressionValidator(digits, chitNr_));
  ncNr_->setValidator(new QRegularExpressionValidator(digits, ncNr_));
  for (QLineEdit* number : {chitNr_, ncNr_}) {
    number->setAlignment(Qt::AlignRight);
    number->setFixedWidth(110);
  }
  chitSeria_->setFixedWidth(150);
  auto* numbersGrid = new QGridLayout(numbersBox);
  numbersGrid->addWidget(new QLabel(QStringLiteral("Urmeaza Chitanta Seria"), numbersBox), 0, 0);
  numbersGrid->addWidget(chitSeria_, 0, 1);
  numbersGrid->addWidget(new QLabel(QStringLiteral("Numarul"), numbersBox), 0, 2, Qt::AlignRight);
  numbersGrid->addWidget(chitNr_, 0, 3);
  numbersGrid->addWidget(new QLabel(QStringLiteral("Nota Contabila nr."), numbersBox), 1, 0);
  numbersGrid->addWidget(ncNr_, 1, 1);
  numbersGrid->setColumnStretch(4, 1);

  // --- Password ---
  auto* passwordBox = new QGroupBox(QStringLiteral("Parola de administrator"), this);
  parola1_ = Edit(passwordBox, "Parola1", 32, false);
  parola2_ = Edit(passwordBox, "Parola2", 32, false);
  for (QLineEdit* p : {parola1_, parola2_}) {
    p->setEchoMode(QLineEdit::Password);
    p->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    p->setFixedWidth(150);
  }
  schimbaParola_ = new QPushButton(QStringLiteral("&Schimba parola"), passwordBox);
  schimbaParola_->setObjectName(QStringLiteral("SchimbaParolaB"));
  schimbaParola_->setAutoDefault(false);
  auto* passwordGrid = new QGridLayout(passwordBox);
  passwordGrid->addWidget(new QLabel(QStringLiteral("Parola noua"), passwordBox), 0, 0);
  passwordGrid->addWidget(parola1_, 0, 1);
  passwordGrid->addWidget(new QLabel(QStringLiteral("Inca odata"), passwordBox), 0, 2, Qt::AlignRight);
  passwordGrid->addWidget(parola2_, 0, 3);
  passwordGrid->addWidget(schimbaParola_, 0, 4);
  passwordGrid->setColumnStretch(5, 1);

  // --- Paths ---
  auto* pathsBox = new QGroupBox(QStringLiteral("Cai"), this);
  serverL_ = PathLabel(pathsBox, "ServerL");
  salvariL_ = PathLabel(pathsBox, "SalvariL");
  serverMod_ = SmallButton(pathsBox, "ServerModB", QStringLiteral(":/app/schimba.svg"),
                           QStringLiteral("Modificare cale server."));
  serverSterg_ = SmallButton(pathsBox, "ServerStergB", QStringLiteral(":/app/sterge.svg"),
                             QStringLiteral("Stergere cale server. Lucru local."));
  salvariMod_ = SmallButton(pathsBox, "SalvariModB", QStringLiteral(":/app/schimba.svg"),
                            QStringLiteral("Modificare cale salvari automate."));
  salvariSterg_ = SmallButton(pathsBox, "SalvariStergB", QStringLiteral(":/app/sterge.svg"),
                              QStringLiteral("Stergere cale salvari automate."));
  auto* pathsGrid = new QGridLayout(pathsBox);
  pathsGrid->addWidget(new QLabel(QStringLiteral("Cale Server :"), pathsBox), 0, 0);
  pathsGrid->addWidget(serverL_, 0, 1);
  pathsGrid->addWidget(serverMod_, 0, 2);
  pathsGrid->addWidget(serverSterg_, 0, 3);
  pathsGrid->addWidget(new QLabel(QStringLiteral("Cale Salvari :"), pathsBox), 1, 0);
  pathsGrid->addWidget(salvariL_, 1, 1);
  pathsGrid->addWidget(salvariMod_, 1, 2);
  pathsGrid->addWidget(salvariSterg_, 1, 3);
  pathsGrid->setColumnStretch(1, 1);

  // --- Buttons ---
  conturi_ = new QPushButton(QStringLiteral("Definire Conturi"), this);
  conturi_->setObjectName(QStringLiteral("ConturiB"));
  modele_ = new QPushButton(QStringLiteral("Modele de Listare"), this);
  modele_->setObjectName(QStringLiteral("ModeleB"));
  memoreaza_ = new QPushButton(QStringLiteral("&Memoreaza"), this);
  memoreaza_->setObjectName(QStringLiteral("MemoreazaB"));
  renunt_ = new QPushButton(QStringLiteral("&Renunt"), this);
  renunt_->setObjectName(QStringLiteral("RenuntB"));
  // Shown only while this run refuses changes because the share does not carry
  // the workstations' locks.
  singleStation_ = new QPushButton(QStringLiteral("O singura statie"), this);
  singleStation_->setObjectName(QStringLiteral("SingleStationB"));
  singleStation_->setToolTip(QStringLiteral("Confirmati ca se lucreaza de pe o singura statie"));
  // With auto-default on, Enter in a field could press one of these buttons instead of moving on
  // to the next field.
  for (QPushButton* b : {conturi_, modele_, singleStation_, memoreaza_, renunt_}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(110);
  }

  modeleMenu_ = new QMenu(this);
  modeleMenu_->setObjectName(QStringLiteral("ModeleMenu"));
  // One row for each template. The last column only builds object names: "Chitanta" gives
  // "ModelChitantaMenu", "ModificaChitantaA" and "RefaChitantaA".
  const struct {
    const char* title;
    const QString* file;
    const char* name;
  } groups[] = {{"Model Chitanta", &kChitanta, "Chitanta"},
                {"Model Instiintare de plata", &kInstiintare, "Instiintare"},
                {"Model Somatie/Titlu executoriu", &kSomTit, "SomTit"}};
  for (const auto& g : groups) {
    QMenu* group = modeleMenu_->addMenu(QString::fromLatin1(g.title));
    group->setObjectName(QStringLiteral("Model%1Menu").arg(QLatin1String(g.name)));
    // The actions are triggered long after this constructor has returned, so the lambdas capture
    // their own copy of the file name and not the local table row.
    const QString file = *g.file;
    QAction* modify = group->addAction(QStringLiteral("Modifica Modelul"));
    modify->setObjectName(QStringLiteral("Modifica%1A").arg(QLatin1String(g.name)));
    connect(modify, &QAction::triggered, this, [this, file] { ModifyTemplate(file); });
    QAction* restore = group->addAction(QStringLiteral("Refa Modelul initial"));
    restore->setObjectName(QStringLiteral("Refa%1A").arg(QLatin1String(g.name)));
    connect(restore, &QAction::triggered, this, [this, file] { RestoreTemplate(file); });
  }

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(conturi_);
  buttons->addWidget(modele_);
  buttons->addWidget(singleStation_);
  buttons->addStretch();
  buttons->addWidget(memoreaza_);
  buttons->addWidget(renunt_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  layout->addWidget(unitBox);
  layout->addWidget(numbersBox);
  layout->addWidget(passwordBox);
  layout->addWidget(pathsBox);
  layout->addSpacing(4);
  layout->addLayout(buttons);

  connect(memoreaza_, &QPushButton::clicked, this, &TForm4::MemoreazaBClick);
  connect(renunt_, &QPushButton::clicked, this, &QDialog::reject);
  connect(schimbaParola_, &QPushButton::clicked, this, &TForm4::SchimbaParolaBClick);
  connect(serverMod_, &QToolButton::clicked, this, &TForm4::ServerModBClick);
  connect(serverSterg_, &QToolButton::clicked, this, &TForm4::ServerStergBClick);
  connect(salvariMod_, &QToolButton::clicked, this, &TForm4::SalvariModBClick);
  connect(salvariSterg_, &QToolButton::clicked, this, &TForm4::SalvariStergBClick);
  connect(conturi_, &QPushButton::clicked, this, &TForm4::ConturiBClick);
  connect(modele_, &QPushButton::clicked, this, &TForm4::ModeleBClick);
  connect(singleStation_, &QPushButton::clicked, this, &TForm4::SingleStationBClick);

  // Enter moves on through the fields; in "Inca odata" it changes the password.
  auto* enter = new EnterMovesOn(this);
  for (QLineEdit* e : {unitate_, localitate_, chitSeria_, chitNr_, ncNr_, parola1_}) enter->watch(e);
  enter->pressOnEnter(parola2_, schimbaParola_);
  // The loop above goes over line edits only, so the combo box gets the same filter installed
  // directly.
  judet_->installEventFilter(enter);
  setTabOrder(unitate_, judet_);
  setTabOrder(judet_, localitate_);
  setTabOrder(localitate_, chitSeria_);
  setTabOrder(chitSeria_, chitNr_);
  setTabOrder(chitNr_, ncNr_);
  setTabOrder(ncNr_, parola1_);
  setTabOrder(parola1_, parola2_);
  setTabOrder(parola2_, schimbaParola_);
  setTabOrder(schimbaParola_, memoreaza_);
  setTabOrder(memoreaza_, renunt_);

  // Until LoadAdminSettings has run, both labels say that there is no path.
  serverL_->setText(QStringLiteral("-"));
  salvariL_->setText(QStringLiteral("-"));
  setFixedWidth(640);
}

void TForm4::SingleStationBClick() {
  // Nothing is left to confirm when changes are being accepted.
  if (!core::ChangesRefused()) return;
  if (core::Ask(QStringLiteral("Retea fara blocari"),
                QStringLiteral("\rConfirmati ca pe aceasta baza de date se lucreaza de pe o singura statie?"),
                core::kDa | core::kNu, core::kConfirmare) != core::kResDa)
    return;
  // Reached only on "Da". The button is hidden afterwards because the refusal it was shown for has
  // been answered.
  core::ConfirmSingleWorkstation();
  core::LogAction(QStringLiteral("Confirmat lucrul de pe o singura statie pe baza de date din retea"));
  singleStation_->setVisible(false);
}

void TForm4::LoadAdminSettings() {
  // The label is also what backupDirectory() returns, so this must have run before the main
  // window's closing questions look for the backup directory.
  salvariL_->setText(ChooseBackupDirectory());
  serverL_->setText(ServerLabelText());
  ShowStoredFields();
}

void TForm4::ShowStoredFields() {
  // Covers the locality, the county and the unit name only. The receipt series, the counters and
  // the passwords are filled or cleared by ShowAdministration.
  const AdminFields f = ReadAdminFields();
  localitate_->setText(f.localit);
  judet_->setCurrentIndex(f.judet);
  unitate_->setText(f.unitate);
}

void TForm4::ShowAdministration() {
  // The same dialog object is shown again and again, so a password typed last time would still be
  // there.
  parola1_->clear();
  parola2_->clear();
  chitSeria_->setText(core::ReadDataSetting(QStringLiteral("CONST"), QStringLiteral("CHITSERIA")));
  // The values shown are remembered so that saving can tell a number the user changed from one
  // that was only displayed.
  shownChitNr_ = core::PeekNextId(QStringLiteral("CHITNR"));
  shownNcNr_ = core::PeekNextId(QStringLiteral("NCNR"));
  chitNr_->setText(shownChitNr_);
  ncNr_->setText(shownNcNr_);
  // The accounts window belongs to the billing part; without it no button.
  conturi_->setVisible(HasOpener(item::kDefinireConturi));
  singleStation_->setVisible(core::ChangesRefused());
  unitate_->setFocus();
  // The two buttons above may have appeared or gone since the last time, which changes the room
  // the dialog needs.
  adjustSize();
  // Documents and reports read the unit from these fields: what was typed and
  // not stored ("&Renunt", Escape) must not print, nor be stored later.
  if (exec() != QDialog::Accepted) ShowStoredFields();
}

void TForm4::SaveAdminSettings() {
  AdminFields f;
  f.localit = localitate_->text();
  f.judet = judet_->currentIndex();
  f.unitate = unitate_->text();
  f.chitSeria = chitSeria_->text();
  // Written before the counters: when a counter below throws, these fields are already stored and
  // the dialog stays open with the error shown.
  WriteAdminFields(f);
  // The fields show what the settings now give back to every reader.
  const AdminFields stored = ReadAdminFields();
  localitate_->setText(stored.localit);
  unitate_->setText(stored.unitate);
  // Both the text first shown and the present one are passed, so an untouched number can be told
  // from an edited one. Passing only the present text would lose that difference.
  WriteChangedCounter(QStringLiteral("CHITNR"), shownChitNr_, chitNr_->text());
  WriteChangedCounter(QStringLiteral("NCNR"), shownNcNr_, ncNr_->text());
}

void TForm4::MemoreazaBClick() {
  // A counter emptied or set to 0 would start the numbers again from 1.
  const struct {
    QLineEdit* edit;
    const QString* shown;
    const char* hint;
  } counters[] = {{chitNr_, &shownChitNr_, "Scrieti numarul urmatoarei chitante (cel putin 1)!"},
                  {ncNr_, &shownNcNr_, "Scrieti numarul urmatoarei note contabile (cel putin 1)!"}};
  // An unchanged counter is skipped without a check. With "15" shown, "15" passes untouched, "20"
  // passes as a change, and "0" or an empty text, which converts to 0, is refused with the focus
  // put back in its field. Ten digits can exceed 32 bits, hence toLongLong.
  for (const auto& c : counters) {
    if (c.edit->text() == *c.shown) continue;
    if (c.edit->text().trimmed().toLongLong() < 1) {
      c.edit->setFocus();
      core::ShowProblemHint(QString::fromLatin1(c.hint), c.edit);
      return;
    }
  }
  try {
    // The dialog is accepted only after the saving has succeeded. On an error it stays open, so
    // the user can try again or give up.
    SaveAdminSettings();
  } catch (const std::exception& error) {
    ShowError(error);
    return;
  }
  accept();
}

void TForm4::SchimbaParolaBClick() {
  const QString first = parola1_->text();
  const QString second = parola2_->text();
  try {
    // Three cases follow: different texts are refused, equal texts that are not empty are stored,
    // and two empty boxes are taken as a wish to switch the password off. The change is made at
    // once and does not wait for "&Memoreaza", so "&Renunt" does not undo it.
    if (first != second) {
      core::Ask(QStringLiteral("Eroare la completare"),
                QStringLiteral("Nu ati scris parola noua la fel in cele doua casute !"), core::kOk, core::kEroare);
      QApplication::beep();
      return;
    }
    if (!first.isEmpty()) {
      StorePassword(first);
      core::Ask(QStringLiteral("Confirmare"), QStringLiteral("Parola a fost schimbata cu succes!"), core::kOk,
                core::kInformatie);
      parola1_->clear();
      parola2_->clear();
      return;
    }
    // Only an explicit "Da" stores the empty password; with another answer the present one stays.
    if (core::Ask(QStringLiteral("Eroare la completare"),
                  QStringLiteral("ATENTIE !\r\nDoriti sa dezactivati parola de administrator?"),
                  core::kDa | core::kNu | core::kNuImplicit, core::kAtentie) == core::kResDa)
      StorePassword(QString());
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm4::ServerModBClick() {
  QString dir = Picker()(this, QStringLiteral("Indicati baza de date din retea"));
  if (dir.isEmpty()) return;
  // Done before the check, so the directory that is checked, shown and stored is the same text.
  dir = WithoutTrailingSeparator(dir);
  try {
    // Only a complete database is taken as the server; the other two results give a message and
    // leave the label and the setting alone.
    switch (CheckServerDirectory(dir)) {
      case ServerCheck::DataDirectory:
        core::Ask(QStringLiteral("Selectare Cale salvari"), QStringLiteral("Nu puteti salva aici!"), core::kOk,
                  core::kEroare);
        return;
      case ServerCheck::Complete:
        serverL_->setText(dir);
        core::WriteLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER"), dir);
        core::Ask(QStringLiteral("Conectat la server"),
                  QStringLiteral("Conectarea la server a reusit!\rPorniti programul din nou !"), core::kOk,
                  core::kInformatie);
        // The new path is meant for the next start, as the message says, so this run has to end.
        // The dialog closes as rejected, and unit fields typed but not stored are put back.
        EndProgram();
        return;
      case ServerCheck::Incomplete:
        core::Ask(QStringLiteral("Conectare server"),
                  QStringLiteral("Baza de date ") + dir + QStringLiteral("\rNU este corecta!\rVerificati ce-ati ales!"),
                  core::kOk, core::kEroare);
        return;
    }
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm4::ServerStergBClick() {
  // Both an empty label and "-" are shorter than two characters, so either one means that there is
  // no server to remove.
  if (serverL_->text().size() < 2) {
    core::ShowProblemHint(QStringLiteral("Nu aveti ce sterge."), serverL_);
    return;
  }
  if (core::Ask(QStringLiteral("Stergere cale server"), QStringLiteral("\rDoriti sa va deconectati de la server?"),
                core::kDa | core::kNu, core::kConfirmare) != core::kResDa)
    return;
  try {
    serverL_->setText(QStringLiteral("-"));
    // The setting becomes empty while the label shows "-". As with a new server, the program must
    // then be started again.
    core::WriteLocalSetting(QStringLiteral("CONST"), QStringLiteral("SERVER"), QString());
    core::Ask(QStringLiteral("Deconectat de la server"),
              QStringLiteral("\rSunteti deconectat de la server!\rPorniti programul din nou !"), core::kOk,
              core::kInformatie);
    EndProgram();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm4::SalvariModBClick() {
  // Tested before the picker opens, so a station that is not in local mode does not choose a
  // directory in vain.
  if (!IsLocalMode()) {
    core::Ask(QStringLiteral("Salvare Automata"), QStringLiteral("Numai Serverul poate salva automat!"), core::kOk,
              core::kEroare);
    return;
  }
  QString dir = Picker()(this, QStringLiteral("Indicati calea salvarilor automate"));
  if (dir.isEmpty()) return;
  dir = WithoutTrailingSeparator(dir);
  // An unusable directory is refused now, while the user can still pick another, and the path in
  // use so far stays.
  if (!CanWriteIn(dir)) {
    core::Ask(QStringLiteral("Stabilire cale salvari"),
              QStringLiteral("Nu pot scrie in ") + dir + QStringLiteral(" !\rAlegeti alta cale, unde sa pot scrie!"),
              core::kOk, core::kEroare);
    return;
  }
  try {
    salvariL_->setText(dir);
    // No restart is needed, unlike with the server path: the closing questions read the directory
    // from the label, which already shows the new one.
    core::WriteMachineSetting(QStringLiteral("CALESALVARI"), dir);
    core::Ask(QStringLiteral("Salvari automate"),
              QStringLiteral("Calea pentru Salvari Automate este acum \r") + dir + QStringLiteral("."), core::kOk,
              core::kInformatie);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm4::SalvariStergBClick() {
  // The same test as for the server, but blanks are trimmed first, so a label of blanks alone also
  // counts as switched off.
  if (salvariL_->text().trimmed().size() < 2) {
    core::ShowProblemHint(QStringLiteral("Salvarea automata este deja dezactivata."), salvariL_);
    return;
  }
  if (core::Ask(QStringLiteral("Stergere cale salvari"), QStringLiteral("Doriti sa dezactivati salvarea automata?"),
                core::kDa | core::kNu, core::kConfirmare) != core::kResDa)
    return;
  try {
    salvariL_->setText(QStringLiteral("-"));
    // Here "-" itself is stored, while a removed server path is stored as an empty text. Keep the
    // two apart when changing either.
    core::WriteMachineSetting(QStringLiteral("CALESALVARI"), QStringLiteral("-"));
    core::Ask(QStringLiteral("Salvare Automata"), QStringLiteral("Salvarea automata a fost dezactivata!"), core::kOk,
              core::kInformatie);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void TForm4::ConturiBClick() {
  // The opener's result is not used here, unlike in TForm3::Open, so a window opened from this
  // dialog cannot end the program through it.
  if (WindowOpener open = Opener(item::kDefinireConturi)) {
    try {
      open(this);
    } catch (const std::exception& error) {
      ShowError(error);
    }
  }
}

void TForm4::ModeleBClick() { modeleMenu_->popup(modele_->mapToGlobal(QPoint(0, modele_->height()))); }

QString TForm4::TemplatePath(const QString& fileName) const {
  const auto& dir = core::Env().dataDir;
  // The search ignores case, so on a case-sensitive file system a "SOMTIT.RTF" in the data
  // directory is found for "SomTit.rtf". When nothing is found, the result is the path under the
  // given name, which need not exist; callers have to check.
  const auto found = dbf::findNoCase(dir, fileName.toStdString());
  return QString::fromStdString((found.empty() ? dir / fileName.toStdString() : found).string());
}

void TForm4::ModifyTemplate(const QString& fileName) {
  const QString path = TemplatePath(fileName);
  // A missing template is passed over without a message.
  if (QFileInfo(path).isFile()) DocOpener()(path);
}

void TForm4::RestoreTemplate(const QString& fileName) {
  if (core::Ask(QStringLiteral("Restabilire Model"), QStringLiteral("\rDoriti sa restabiliti modelul initial?"),
                core::kDa | core::kNu | core::kNuImplicit, core::kConfirmare) != core::kResDa)
    return;
  // Taken before the deletion, so the lock check and the removal below work on the file as it is
  // really spelled on disk.
  const QString path = TemplatePath(fileName);
  // Here a file open in another program can be deleted: the lock file the
  // spreadsheet or word processor keeps beside it is what says it is open.
  if (QFileInfo::exists(path) && (IsOpenElsewhere(path) || !QFile::remove(path))) {
    core::Ask(QStringLiteral("Restabilire Model"), QStringLiteral("\rModelul este deschis sau nu poate fi sters!"),
              core::kOk, core::kEroare);
    return;
  }
  try {
    // Called only once the old file is out of the way. It takes no name, so it is not told which
    // template was asked for.
    core::WriteCarriedFiles();
  } catch (const std::exception& error) {
    ShowError(error);
    return;
  }
  // Looks the path up again instead of reusing the one above, since the restored file may be
  // spelled differently from the deleted one. If there is no file now, nothing opens.
  ModifyTemplate(fileName);
}

void TForm4::EndProgram() {
  // The dialog is closed first, so that exec() in ShowAdministration can return. The main window's
  // hook only queues its own close, which comes after this dialog is done. Without a hook only the
  // dialog closes.
  reject();
  if (onProgramMustEnd) onProgramMustEnd();
}

void TForm4::CheckUnitName() {
  // The field shows what is stored (an unsaved text is put back on closing).
  ShowStoredFields();
  // A name made of blanks alone counts as missing. After "Nu" nothing is remembered, so the
  // question returns at the next call as long as the name is not filled in.
  if (!unitate_->text().trimmed().isEmpty()) return;
  if (core::Ask(QStringLiteral("Atentionare"),
                QStringLiteral("Nu ati completat denumirea unitatii la Administrare!\rDoriti sa o completati acum?"),
                core::kDa | core::kNu, core::kAtentie) == core::kResDa)
    ShowAdministration();
}

// These read the widgets and not the settings, so while the dialog is open they give what is being
// typed. They depend on LoadAdminSettings or ShowStoredFields having filled the fields.
QString TForm4::unitName() const { return unitate_->text(); }
QString TForm4::countyText() const { return judet_->currentText(); }
QString TForm4::locality() const { return localitate_->text(); }
int TForm4::countyIndex() const { return judet_->currentIndex(); }
// May be "-" when automatic backups are off, so a caller must test for a real directory, as the
// closing questions do.
QString TForm4::backupDirectory() const { return salvariL_->text(); }

TForm4& Form4() {
  // Kept for the whole run because the fields serve as the shared copy of the unit's data even
  // while the dialog is hidden.
  static TForm4* window = new TForm4;
  return *window;
}

}  // namespace app
