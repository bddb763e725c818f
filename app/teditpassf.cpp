/*
 * Asks for a new password in a small modal dialog and hands it back as cleaned text. The caller
 * runs AskNewPassword and reads password() after it has returned true. One dialog object serves
 * the whole run, so the field is emptied before it is shown again.
 */
#include "teditpassf.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon.h"
#include "common.h"
#include "uihelpers.h"

namespace app {

TEditPassF::TEditPassF(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TEditPassF"));
  setWindowTitle(QStringLiteral("Schimbare parola"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  auto* label = new QLabel(QStringLiteral("Parola noua"), this);
  label->setObjectName(QStringLiteral("Label1"));
  parola_ = new QLineEdit(this);
  parola_->setObjectName(QStringLiteral("Edit1"));
  parola_->setMaxLength(40);
  parola_->setMinimumWidth(260);
  ForceUpperCase(parola_);
  label->setBuddy(parola_);

  memoreaza_ = new QPushButton(QStringLiteral("&Memoreaza"), this);
  memoreaza_->setObjectName(QStringLiteral("MemoreazaB"));
  // Buttons in a dialog are auto-default unless told otherwise, and Enter in the field would then
  // press one instead of being left to EnterMovesOn.
  memoreaza_->setAutoDefault(false);
  renunt_ = new QPushButton(QStringLiteral("&Renunt"), this);
  renunt_->setObjectName(QStringLiteral("RenuntB"));
  renunt_->setAutoDefault(false);
  connect(memoreaza_, &QPushButton::clicked, this, &TEditPassF::MemoreazaBClick);
  connect(renunt_, &QPushButton::clicked, this, &QDialog::reject);
  (new EnterMovesOn(this))->watch(parola_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(memoreaza_);
  buttons->addWidget(renunt_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 12);
  layout->addWidget(label);
  layout->addWidget(parola_);
  layout->addSpacing(4);
  layout->addLayout(buttons);
  setFixedSize(sizeHint());
}

bool TEditPassF::AskNewPassword() {
  parola_->clear();
  parola_->setFocus();
  return exec() == QDialog::Accepted;
}

QString TEditPassF::password() const { return core::CleanText(parola_->text()); }

void TEditPassF::MemoreazaBClick() {
  // The cleaned text goes back first, so a text that cleaning reduces to nothing is refused below
  // and the dialog stays open.
  parola_->setText(password());
  if (parola_->text().isEmpty()) {
    core::ShowProblemHint(QStringLiteral("Nu ati scris nicio parola!"), parola_);
    return;
  }
  accept();
}

TEditPassF& EditPassF() {
  // Made without a parent and not deleted here, so the reference stays valid.
  static TEditPassF* dialog = new TEditPassF;
  return *dialog;
}

}  // namespace app
