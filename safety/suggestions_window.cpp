/*
 * Collects the sender's data and a suggestion in a modal window and sends them without blocking
 * it. Execute fills the fields from the settings and waits in exec(); MemoButClick checks the
 * fields and starts the request, and its callback records the outcome and closes the window.
 * Execute then reads `attempted_` and `sent_` to choose the message and to decide whether the
 * contact data is saved.
 */
#include "suggestions_window.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon.h"
#include "common.h"
#include "contor.h"
#include "datastore.h"
#include "hooks.h"
#include "http_get.h"
#include "remote_ops.h"
#include "settings.h"
#include "suggestions.h"

namespace remote {

namespace {

// Makes a named line edit that can turn typing into capitals. textEdited is emitted for the user's
// edits and not for setText(), so the handler does not call itself, and text set by code has to be
// put in capitals by the caller.
QLineEdit* Edit(const char* name, int maxLength, bool upper, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  if (upper)
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
      if (text == text.toUpper()) return;
      // setText() moves the cursor to the end, so its place is read before and restored after;
      // otherwise typing in the middle of a word would jump.
      const int pos = e->cursorPosition();
      e->setText(text.toUpper());
      e->setCursorPosition(pos);
    });
  return e;
}

}  // namespace

TSugestii::TSugestii(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSugestii"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  nume_ = Edit("nume", 60, false, this);
  comuna_ = Edit("comuna", 60, true, this);
  // Ten characters leave room for the digits alone, which is the length IsValidPhone asks for.
  telefon_ = Edit("telefon_fax", 10, true, this);
  mail_ = Edit("mail", 60, false, this);
  produs_ = new QPlainTextEdit(this);
  produs_->setObjectName(QStringLiteral("produs"));
  produs_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the buttons instead of being typed into the text.
  produs_->setTabChangesFocus(true);
  produsLabel_ = new QLabel(this);
  memoBut_ = new QPushButton(QStringLiteral("&Trimite sugestia"), this);
  memoBut_->setObjectName(QStringLiteral("MemoBut"));
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
  // one of them.
  memoBut_->setAutoDefault(false);
  closeBut_ = new QPushButton(QStringLiteral("&Renunt"), this);
  closeBut_->setObjectName(QStringLiteral("CloseBut"));
  closeBut_->setAutoDefault(false);
  connect(memoBut_, &QPushButton::clicked, this, &TSugestii::MemoButClick);
  connect(closeBut_, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Numele dvs."), this), 0, 0);
  grid->addWidget(nume_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Localitate / Judet"), this), 1, 0);
  grid->addWidget(comuna_, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Telefon"), this), 2, 0);
  grid->addWidget(telefon_, 2, 1);
  auto* sample = new QLabel(QStringLiteral("exemplu. 0722123456"), this);
  sample->setObjectName(QStringLiteral("TelefonHint"));
  sample->setEnabled(false);
  grid->addWidget(sample, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Email"), this), 3, 0);
  grid->addWidget(mail_, 3, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  telefon_->setMaximumWidth(120);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(memoBut_);
  buttons->addWidget(closeBut_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->addLayout(grid);
  layout->addWidget(produsLabel_);
  layout->addWidget(produs_, 1);
  layout->addLayout(buttons);
  resize(460, 400);
  setTabOrder(nume_, comuna_);
  setTabOrder(comuna_, telefon_);
  setTabOrder(telefon_, mail_);
  setTabOrder(mail_, produs_);
  setTabOrder(produs_, memoBut_);
  setTabOrder(memoBut_, closeBut_);
}

// A line edit passes Enter on to the dialog, where it moves to the next field, as Tab does. In the
// suggestion text Enter still starts a new line, because that editor handles the key itself.
void TSugestii::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && qobject_cast<QLineEdit*>(focusWidget())) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TSugestii::Execute() {
  setWindowTitle(QStringLiteral("Trimitere sugestie"));
  produsLabel_->setText(QStringLiteral("Sugestia dvs."));
  // The same window is shown again and again, so the outcome of the previous run has to be cleared
  // before exec().
  attempted_ = sent_ = false;
  nume_->setText(core::ReadMachineSetting(QStringLiteral("SugestieNume")));
  telefon_->setText(core::ReadMachineSetting(QStringLiteral("Telefon_fax")));
  mail_->setText(core::ReadMachineSetting(QStringLiteral("Mail")));
  QString locality = core::ReadMachineSetting(QStringLiteral("SugestieComuna")).trimmed();
  if (locality.isEmpty()) {
    const QString place = AdministrationPlace();  // "locality/county"
    // Only the first "/" separates the two parts: "Comuna/Judet" becomes "Comuna / Judet", and
    // further slashes stay in the second part.
    locality = place.section(QLatin1Char('/'), 0, 0) + QStringLiteral(" / ") + place.section(QLatin1Char('/'), 1);
  }
  comuna_->setText(locality.toUpper());
  nume_->setFocus();
  exec();
  // Still false when the window was closed before a request was started, for example with
  // "Renunt"; no message is due then.
  if (!attempted_) return false;
  // Contact data is saved only after a successful send, and only then is the text cleared. After a
  // failure the text stays in the window for another try.
  if (sent_) {
    core::WriteMachineSetting(QStringLiteral("SugestieNume"), nume_->text());
    core::WriteMachineSetting(QStringLiteral("Telefon_fax"), telefon_->text());
    core::WriteMachineSetting(QStringLiteral("Mail"), mail_->text());
    core::WriteMachineSetting(QStringLiteral("SugestieComuna"), comuna_->text());
    produs_->clear();
    core::Ask(QStringLiteral("Transmitere Sugestie"),
              QStringLiteral("Mesajul a fost transmis!\rRaspunsul il veti primi in curand in emailul dvs. sau la "
                             "telefon.\rVa multumim!"),
              core::kOk, core::kInformatie);
  } else {
    core::Ask(QStringLiteral("Transmitere Sugestie"),
              QStringLiteral("Mesajul nu poate fi transmis!\rVerificati daca aveti internet sau daca nu ati "
                             "restrictionat accesul la internet al programului!"),
              core::kOk, core::kEroare);
  }
  return sent_;
}

void TSugestii::MemoButClick() {
  // The buttons stay enabled during the request, so this flag keeps a second click from sending
  // the suggestion twice.
  if (sending_) return;
  // The cleaned name and phone are put back into their fields, so the user sees what is sent and
  // Execute later saves the same text. The checks stop at the first problem and point at its
  // field.
  nume_->setText(core::CleanText(nume_->text()));
  if (nume_->text().size() <= 2) return core::ShowProblemHint(QStringLiteral("Nume incorect!"), nume_);
  telefon_->setText(core::CleanText(telefon_->text()));
  if (!IsValidPhone(telefon_->text())) return core::ShowProblemHint(QStringLiteral("Telefon incorect!"), telefon_);
  if (!IsValidEmail(mail_->text())) return core::ShowProblemHint(QStringLiteral("Email incorect!"), mail_);
  if (core::CleanText(produs_->toPlainText()).size() < 2)
    return core::ShowProblemHint(QStringLiteral("Sugestia dvs este prea scurta!"), produs_);

  // The values fill Suggestion by position: name, locality, phone, email, text. All are strings,
  // so a changed order would still compile and send them under the wrong names.
  const QString url = SuggestionUrl({nume_->text(), comuna_->text(), telefon_->text(), mail_->text(), produs_->toPlainText()});
  core::TContor::Instance().setDescription(QStringLiteral("Transmit mesajul..."));
  core::ProgressShow();
  // One step is taken before the request and one when the answer has come.
  core::ProgressSetTotal(2);
  core::ProgressStep();
  // Set only once all checks have passed, so a refused field does not count as an attempt.
  attempted_ = true;
  sending_ = true;
  const QString file = core::NewTempFile(QStringLiteral("Rez"), QStringLiteral(".txt"));
  // `file` is captured by value because the callback may run after this method has returned.
  HttpGetToFileAsync(url, file, this, [this, file](int code) {
    bool ok = code == 0;
    if (ok) {
      QFile in(file);
      ok = in.open(QIODevice::ReadOnly) && in.readAll().contains("SUCCES");
    }
    QFile::remove(file);
    sent_ = ok;
    sending_ = false;
    core::ProgressStep();
    core::ProgressHide();
    // Comes last because it ends the exec() in Execute, which then reads `sent_`.
    accept();
  });
}

// Made at the first call, so the QApplication must exist by then. It is held by a pointer and not
// deleted, so no widget destructor runs at program exit.
TSugestii& Sugestii() {
  static TSugestii* window = new TSugestii;
  return *window;
}

}  // namespace remote
