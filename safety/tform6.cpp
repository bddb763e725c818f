/*
 * Offers saving the data to a file, loading an earlier copy and opening the remote backup window.
 * Each button's handler does its whole job: it asks what it must, hides the window, runs the work
 * and closes the window with reject(). Since every path closes that way, the dialog's result code
 * says nothing, and Execute reports through `restored_` whether data was replaced. The remote
 * window is reached through a function set from outside, so this code does not depend on it.
 */
#include "tform6.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <exception>

#include "backup.h"
#include "contor.h"
#include "environment.h"

namespace safety {

namespace {

const QString kAppTitle = QStringLiteral("Salubritate");

// The function lives in a static local, so it exists at first use whatever the order in which
// other statics are set up. The reference lets SetRemoteBackupWindow assign to it.
TForm6::RemoteFn& Remote() {
  static TForm6::RemoteFn fn;
  return fn;
}

TForm6::FileChooser& Chooser() {
  static TForm6::FileChooser fn;
  return fn;
}

void ShowError(const std::exception& error) {
  core::Ask(QStringLiteral("Eroare"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
}

QPushButton* BigButton(const QString& text, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setMinimumHeight(44);
  QFont font = button->font();
  font.setBold(true);
  button->setFont(font);
  return button;
}

}  // namespace

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TForm6"));
  setWindowTitle(QStringLiteral("Copie - inlocuieste baza de date"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 18);
  layout->setSpacing(10);
  auto* caption = new QLabel(QStringLiteral("Salvare / Incarcare baza de date"), this);
  caption->setObjectName(QStringLiteral("Titlu"));
  QFont font = caption->font();
  font.setBold(true);
  // Relative to the desktop's font: 10 points become 12.
  font.setPointSizeF(font.pointSizeF() * 1.2);
  caption->setFont(font);
  caption->setAlignment(Qt::AlignCenter);
  layout->addWidget(caption);

  saveDate_ = BigButton(QStringLiteral("Salveaza o copie a datelor"), QStringLiteral("SaveDate"), this);
  loadDate_ = BigButton(QStringLiteral("Incarca o salvare anterioara"), QStringLiteral("LoadDate"), this);
  servBut_ = BigButton(QStringLiteral("Copie / Recupereaza date la Distanta"), QStringLiteral("ServBut"), this);
  layout->addWidget(saveDate_);
  layout->addWidget(loadDate_);
  layout->addWidget(servBut_);
  setMinimumWidth(360);

  connect(saveDate_, &QPushButton::clicked, this, &TForm6::SaveDateClick);
  connect(loadDate_, &QPushButton::clicked, this, &TForm6::LoadDateClick);
  connect(servBut_, &QPushButton::clicked, this, &TForm6::ServButClick);
}

// Takes effect the next time the window is shown, as showEvent decides then whether the remote
// button is visible.
void TForm6::SetRemoteBackupWindow(RemoteFn fn) { Remote() = std::move(fn); }
void TForm6::SetFileChooserForTests(FileChooser fn) { Chooser() = std::move(fn); }

void TForm6::showEvent(QShowEvent* event) {
  // A run inside an archive must not replace the data it came from.
  loadDate_->setEnabled(core::Env().mode != core::Mode::Backup);
  // The button is shown only when a remote window has been set. adjustSize() follows, so that the
  // window shrinks or grows with it.
  servBut_->setVisible(static_cast<bool>(Remote()));
  adjustSize();
  saveDate_->setFocus();
  QDialog::showEvent(event);
}

// `restored_` is cleared first, because the object may be shown more than once; only a finished
// restore sets it again.
bool TForm6::Execute() {
  restored_ = false;
  exec();
  return restored_;
}

// Gives an empty string when the user cancels, and the callers then leave with the window still
// open. A chooser set for tests replaces the dialog entirely and receives the same title and
// direction.
QString TForm6::chooseFile(bool save) {
  const QString title = save ? QStringLiteral("Unde salvam datele ?")
                             : QStringLiteral("Indicati o salvare ") + kAppTitle + QStringLiteral("!");
  if (Chooser()) return Chooser()(title, save);
  QFileDialog dialog(this, title);
  dialog.setNameFilter(QStringLiteral("Salvare ") + kAppTitle + QStringLiteral(" (*.tmv)"));
  // A name typed without an extension gets one, "copie" becoming "copie.tmv", so the caller checks
  // the existence of the name that will be written.
  dialog.setDefaultSuffix(QStringLiteral("tmv"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The replace question is ours (with the program's message box).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TForm6::SaveDateClick() {
  const QString path = chooseFile(true);
  if (path.isEmpty()) return;
  // Comes before the replace question, so the user is not asked about a file that would be refused
  // anyway.
  if (IsRefusedBackupPlace(path)) {
    core::Ask(QStringLiteral("Salvare date"), QStringLiteral("\rNu puteti salva aici!"), core::kOk, core::kEroare);
    return;
  }
  // Anything but an explicit "Da" leaves the existing file alone, and "Nu" is the preset answer.
  // The window has not been hidden yet, so another place can be chosen.
  if (QFileInfo::exists(path) &&
      core::Ask(QStringLiteral("Atentionare"), QStringLiteral("\rVreti sa inlocuiti salvarea ") + path + QStringLiteral("?"),
                core::kDa | core::kNu | core::kNuImplicit, core::kAtentie) != core::kResDa)
    return;
  hide();
  bool saved = false;
  try {
    saved = SaveDataCopyTo(path, core::WindowProgress());
  } catch (const std::exception& error) {
    // The window is closed before the message appears, so the error does not come up over a dialog
    // that is still running.
    reject();
    ShowError(error);
    return;
  }
  reject();
  // A false result without an exception ends quietly, with neither a success message nor the offer
  // to send the copy.
  if (!saved) return;
  core::Ask(QStringLiteral("Informatie"), QStringLiteral("\rSalvare incheiata cu succes !"), core::kOk, core::kInformatie);
  // The offer is made only when a remote window is set; it receives the path of the copy just
  // written.
  if (Remote() && core::Ask(QStringLiteral("Copie la Distanta"), QStringLiteral("\rDoriti sa transmiteti salvarea si pe Server?"),
                            core::kDa | core::kNu, core::kConfirmare) == core::kResDa)
    Remote()(path);
}

void TForm6::LoadDateClick() {
  // The warning that current data will be replaced comes before a file is chosen, with "Nu" as the
  // preset answer.
  if (core::Ask(QStringLiteral("Incarcare date"),
                QStringLiteral("Prin preluarea datelor dintr-o salvare anterioara,\rse sterg datele curente si sunt "
                               "inlocuite cu cele din salvare!\rContinuam operatiunea?"),
                core::kDa | core::kNu | core::kNuImplicit, core::kAtentie) != core::kResDa)
    return;
  const QString path = chooseFile(false);
  if (path.isEmpty()) return;
  hide();
  try {
    // An exception skips the assignment, so `restored_` stays false and Execute reports that
    // nothing was restored.
    restored_ = RestoreDataCopy(path, core::WindowProgress());
  } catch (const std::exception& error) {
    reject();
    ShowError(error);
    return;
  }
  reject();
}

void TForm6::ServButClick() {
  if (!Remote()) return;
  hide();
  // The empty path means that no copy is handed over, unlike the call after a save.
  Remote()(QString());
  reject();
}

}  // namespace safety
