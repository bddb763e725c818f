/*
 * Asks for one password in a fixed-size modal box and hands the typed text to the caller, who has
 * to judge it, since nothing is compared here. The constructor ties the two buttons to the
 * dialog's accept and reject, and InputQuery2 turns that outcome into its return value.
 */
#include "tform5.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TForm5"));
  setWindowTitle(QStringLiteral("Autentificare"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  label_ = new QLabel(QStringLiteral("Introduceti parola"), this);
  label_->setObjectName(QStringLiteral("Label1"));
  parola_ = new QLineEdit(this);
  parola_->setObjectName(QStringLiteral("Edit1"));
  parola_->setEchoMode(QLineEdit::Password);
  parola_->setMaxLength(32);
  // One "*" per typed character, whatever the style's own mask is.
  parola_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  parola_->setMinimumWidth(220);
  label_->setBuddy(parola_);

  verifica_ = new QPushButton(QStringLiteral("&Verifica"), this);
  verifica_->setObjectName(QStringLiteral("VerificaB"));
  verifica_->setDefault(true);
  inchide_ = new QPushButton(QStringLiteral("&Inchide"), this);
  inchide_->setObjectName(QStringLiteral("InchideB"));
  // Push buttons in a dialog are auto-default, so without this the button would take over as
  // default when focused.
  inchide_->setAutoDefault(false);
  connect(verifica_, &QPushButton::clicked, this, &QDialog::accept);
  connect(inchide_, &QPushButton::clicked, this, &QDialog::reject);
  connect(parola_, &QLineEdit::returnPressed, verifica_, &QPushButton::click);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(verifica_);
  buttons->addWidget(inchide_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(label_);
  layout->addWidget(parola_);
  layout->addSpacing(4);
  layout->addLayout(buttons);
  // Taken last, once the layout holds every widget the hint must cover.
  setFixedSize(sizeHint());
}

// Clearing first keeps an earlier entry out of a reused dialog. On false `text` keeps its old
// value; true can come with an empty string.
bool TForm5::InputQuery2(QString& text) {
  parola_->clear();
  parola_->setFocus();
  if (exec() != QDialog::Accepted) return false;
  text = parola_->text();
  return true;
}

}  // namespace app
