/*
 * Runs the remote backup dialog: login, confirmation code, account, upload, and the list of stored
 * copies to restore or delete. Each action sends a request through exchange(), which returns at
 * once and calls its continuation when the transfer finishes; readReply() then applies the answer
 * to the widgets. The hidden state of sendPassB_ and checkCodB_ carries part of that answer, so
 * the order of hiding, reading and testing them matters. Panels are chosen by a digit mask.
 * Execute() resets the window for each run and tells whether the data were replaced.
 */
#include "remote_backup_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "backup.h"
#include "balloon.h"
#include "common.h"
#include "contor.h"
#include "hooks.h"
#include "remote_exchange.h"
#include "remote_ops.h"
#include "remote_reply.h"
#include "suggestions.h"
#include "namedbutton.h"

namespace remote {

namespace {

// Held in a function so that it can be set before a window exists; it stays empty until
// SetNewPasswordDialog is called.
TNetF::NewPasswordFn& NewPassword() {
  static TNetF::NewPasswordFn fn;
  return fn;
}
// While this is empty, SaveButClick asks for the remark with the standard input dialog.
TNetF::RemarkFn& RemarkInput() {
  static TNetF::RemarkFn fn;
  return fn;
}

// Panel heights; the window is 30 taller than the panels it shows.
constexpr int kLoginH = 132, kProgressH = 56, kCodeH = 92, kAccountH = 112, kActionsH = 52, kCopiesH = 250;
constexpr int kWidth = 470;

// The height is fixed because fitHeight() adds up the panels' heights to size the window.
QFrame* Panel(const char* name, int height, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameShape(QFrame::StyledPanel);
  f->setFixedHeight(height);
  return f;
}

QPushButton* Button(const char* name, const QString& text, QWidget* parent) { return core::NamedButton(parent, name, text); }

QLabel* Label(const QString& text, QWidget* parent, bool bold = false) {
  auto* l = new QLabel(text, parent);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

// textEdited reports the user's typing only, so the setText below does not call this again, and
// text set by the program is not changed. The cursor is put back because setText moves it to the
// end.
void UpperCase(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    const int pos = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(pos);
  });
}

void ErrorBox(const QString& title, const QString& text) {
  core::Ask(title, QStringLiteral("\r") + text, core::kOk, core::kEroare);
}

}  // namespace

void TNetF::SetNewPasswordDialog(NewPasswordFn fn) { NewPassword() = std::move(fn); }
void TNetF::SetRemarkInputForTests(RemarkFn fn) { RemarkInput() = std::move(fn); }

// Builds every panel once; from then on they are only shown, hidden or disabled. The window starts
// with the login panel alone.
TNetF::TNetF(QWidget* parent) : QDialog(parent), exchange_(new Exchange(this)) {
  setObjectName(QStringLiteral("TNetF"));
  setWindowTitle(QStringLiteral("Copie / Recupereaza date la Distanta"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  // login
  loginPanel_ = Panel("LoginPanel", kLoginH, this);
  email_ = new QLineEdit(loginPanel_);
  email_->setObjectName(QStringLiteral("Email"));
  email_->setMaxLength(100);
  pass_ = new QLineEdit(loginPanel_);
  pass_->setObjectName(QStringLiteral("Pass"));
  // The room field keeps 40 characters for the password; a longer one would run into the place
  // that follows it.
  pass_->setMaxLength(40);
  pass_->setEchoMode(QLineEdit::Password);
  pass_->setStyleSheet(QStringLiteral("lineedit-password-character: 88;"));  // shown as "X"
  UpperCase(pass_);
  memoCheck_ = new QCheckBox(QStringLiteral("Memoreaza-mi datele"), loginPanel_);
  memoCheck_->setObjectName(QStringLiteral("MemoCheck"));
  loginB_ = Button("LoginB", QStringLiteral("Conectare la cont"), loginPanel_);
  sendPassB_ = Button("SendPassB", QStringLiteral("Trimte-mi parola pe email !"), loginPanel_);
  {
    auto* g = new QGridLayout(loginPanel_);
    g->addWidget(Label(QStringLiteral("Contul dvs.:"), loginPanel_, true), 0, 0, 1, 3);
    g->addWidget(Label(QStringLiteral("E-mail"), loginPanel_), 1, 0);
    g->addWidget(email_, 1, 1, 1, 2);
    g->addWidget(Label(QStringLiteral("Parola"), loginPanel_), 2, 0);
    g->addWidget(pass_, 2, 1);
    g->addWidget(memoCheck_, 2, 2);
    g->addWidget(sendPassB_, 3, 0, 1, 2);
    g->addWidget(loginB_, 3, 2);
    g->setColumnStretch(1, 1);
  }
  // progress
  progressPanel_ = Panel("ProgressPanel", kProgressH, this);
  descr_ = new QLabel(progressPanel_);
  descr_->setObjectName(QStringLiteral("Descr"));
  bar_ = new QProgressBar(progressPanel_);
  bar_->setObjectName(QStringLiteral("ProgressBar"));
  {
    auto* v = new QVBoxLayout(progressPanel_);
    v->addWidget(descr_);
    v->addWidget(bar_);
  }
  // code
  codePanel_ = Panel("CodePanel", kCodeH, this);
  codConf_ = new QLineEdit(codePanel_);
  codConf_->setObjectName(QStringLiteral("CodConf"));
  codConf_->setMaxLength(8);
  // Only digits can be typed, so CheckCodBClick can turn the text into a number without a check of
  // its own.
  codConf_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), codConf_));
  checkCodB_ = Button("CheckCodB", QStringLiteral("Verifica Codul din e-mail"), codePanel_);
  {
    auto* g = new QGridLayout(codePanel_);
    g->addWidget(Label(QStringLiteral("V-am trimis pe E-mail un cod de verificare!"), codePanel_, true), 0, 0, 1, 2);
    g->addWidget(Label(QStringLiteral("Cod de verificare primit pe e-mail"), codePanel_), 1, 0);
    g->addWidget(codConf_, 1, 1);
    g->addWidget(checkCodB_, 2, 1);
  }
  // account
  accountPanel_ = Panel("AccountPanel", kAccountH, this);
  emailL_ = new QLabel(accountPanel_);
  emailL_->setObjectName(QStringLiteral("EmailL"));
  dataInL_ = new QLabel(accountPanel_);
  dataInL_->setObjectName(QStringLiteral("DataInL"));
  passChangeB_ = Button("PassChangeB", QStringLiteral("Schimba Parola"), accountPanel_);
  {
    auto* g = new QGridLayout(accountPanel_);
    g->addWidget(Label(QStringLiteral("Contul dvs."), accountPanel_, true), 0, 0, 1, 3);
    g->addWidget(Label(QStringLiteral("E-mail"), accountPanel_), 1, 0);
    g->addWidget(emailL_, 1, 1, 1, 2);
    g->addWidget(Label(QStringLiteral("Parola"), accountPanel_), 2, 0);
    g->addWidget(Label(QStringLiteral("XXXXXXX"), accountPanel_), 2, 1);
    g->addWidget(passChangeB_, 2, 2);
    g->addWidget(Label(QStringLiteral("Data crearii"), accountPanel_), 3, 0);
    g->addWidget(dataInL_, 3, 1, 1, 2);
    g->setColumnStretch(1, 1);
  }
  // actions
  actionsPanel_ = Panel("ActionsPanel", kActionsH, this);
  saveBut_ = Button("SaveBut", QStringLiteral("Salveaza o copie a datelor"), actionsPanel_);
  loadBut_ = Button("LoadBut", QStringLiteral("Incarca o salvare anterioara"), actionsPanel_);
  {
    auto* h = new QHBoxLayout(actionsPanel_);
    h->addWidget(saveBut_);
    h->addWidget(loadBut_);
  }
  // copies
  copiesPanel_ = Panel("CopiesPanel", kCopiesH, this);
  grid_ = new QTableWidget(0, 3, copiesPanel_);
  grid_->setObjectName(QStringLiteral("Grid"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Ora"), QStringLiteral("Observatii")});
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setColumnWidth(0, 90);
  grid_->setColumnWidth(1, 70);
  loadSB_ = Button("LoadSB", QStringLiteral("Incarca datele in program"), copiesPanel_);
  delSB_ = Button("DelSB", QStringLiteral("Sterge salvarea"), copiesPanel_);
  backBut_ = Button("BackBut", QStringLiteral("Inapoi"), copiesPanel_);
  {
    auto* v = new QVBoxLayout(copiesPanel_);
    v->addWidget(grid_);
    auto* h = new QHBoxLayout;
    h->addWidget(loadSB_);
    h->addWidget(delSB_);
    h->addStretch();
    h->addWidget(backBut_);
    v->addLayout(h);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  for (QFrame* f : {loginPanel_, progressPanel_, codePanel_, accountPanel_, actionsPanel_, copiesPanel_}) layout->addWidget(f);
  layout->addStretch();
  setFixedWidth(kWidth);
  setTabOrder(email_, pass_);
  setTabOrder(pass_, memoCheck_);
  setTabOrder(memoCheck_, loginB_);

  connect(loginB_, &QPushButton::clicked, this, &TNetF::LoginBClick);
  connect(checkCodB_, &QPushButton::clicked, this, &TNetF::CheckCodBClick);
  connect(sendPassB_, &QPushButton::clicked, this, &TNetF::SendPassBClick);
  connect(passChangeB_, &QPushButton::clicked, this, &TNetF::PassChangeBClick);
  connect(saveBut_, &QPushButton::clicked, this, &TNetF::SaveButClick);
  connect(loadBut_, &QPushButton::clicked, this, &TNetF::LoadButClick);
  connect(loadSB_, &QPushButton::clicked, this, &TNetF::LoadSBClick);
  connect(delSB_, &QPushButton::clicked, this, &TNetF::DelSBClick);
  connect(backBut_, &QPushButton::clicked, this, &TNetF::BackButClick);
  connect(exchange_, &Exchange::progressText, descr_, &QLabel::setText);
  // The bar counts in int while sizes are 64-bit, so a maximum over 1000000 is shown in thousands:
  // 5000000 gives a range of 0 to 5000.
  connect(exchange_, &Exchange::progressRange, this, [this](qint64 max) {
    scale_ = max > 1000000 ? 1000 : 1;
    bar_->setRange(0, static_cast<int>(max / scale_));
  });
  // Uses the scale set by the latest progressRange, so the range has to arrive before its values.
  connect(exchange_, &Exchange::progressValue, this, [this](qint64 v) { bar_->setValue(static_cast<int>(v / scale_)); });
  progressPanel_->hide();
  ShowPanels(QStringLiteral("10000"));
}

// The digits stand for login, code, account, actions and copies: "00110" shows account and
// actions. A missing digit hides its panel. The progress panel is not in the mask, as exchange()
// shows and hides it.
void TNetF::ShowPanels(const QString& mask) {
  mask_ = mask;
  QFrame* const order[] = {loginPanel_, codePanel_, accountPanel_, actionsPanel_, copiesPanel_};
  for (int i = 0; i < 5; ++i) order[i]->setVisible(i < mask.size() && mask[i] == QLatin1Char('1'));
  fitHeight();
}

// Tests isHidden() because isVisible() is false for every panel while the window itself is not
// shown, as in the constructor. The login panel alone gives 30 + 132 = 162.
void TNetF::fitHeight() {
  int height = 30;
  for (QFrame* f : {loginPanel_, progressPanel_, codePanel_, accountPanel_, actionsPanel_, copiesPanel_})
    if (!f->isHidden()) height += f->height();
  setFixedHeight(height);
  // The window is centred again at each change of height; without a screen it stays where it is.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kWidth / 2, height / 2));
  }
}

bool TNetF::exchangeRunning() const { return exchange_->running(); }

// Blocks until the window closes. With an archive given, a login that needs no code goes straight
// on to upload it. Returns true only when a downloaded copy has replaced the data.
bool TNetF::Execute(const QString& archiveToSend) {
  archive_ = archiveToSend;
  restored_ = false;
  closing_ = false;
  progressPanel_->hide();
  // Hidden means that no wrong password has been reported; LoginBClick relies on this.
  sendPassB_->hide();
  codConf_->setText(QStringLiteral("0"));
  const Login login = RecallLogin();
  memoCheck_->setChecked(login.remembered);
  email_->setText(login.remembered ? login.email : QString());
  pass_->setText(login.remembered ? login.password : QString());
  // Panels are disabled during some exchanges, so a new run begins by enabling them all.
  for (QFrame* f : {loginPanel_, codePanel_, accountPanel_, actionsPanel_, copiesPanel_}) f->setEnabled(true);
  ShowPanels(QStringLiteral("10000"));
  email_->setFocus();
  exec();
  // The window lives on after closing, so the rows are dropped here.
  closeCopies();
  return restored_;
}

// Enter in a text field logs in from the password, checks the code from the code field, and
// otherwise moves to the next field. Returning without the base class keeps QDialog from pressing
// its default button as well.
void TNetF::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && qobject_cast<QLineEdit*>(focusWidget())) {
    if (focusWidget() == pass_) {
      loginB_->click();
    } else if (focusWidget() == codConf_) {
      checkCodB_->click();
    } else {
      focusNextChild();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void TNetF::reject() {
  // Closing stops the exchange in progress ("Oprire fortata.").
  closing_ = true;
  if (exchange_->running()) exchange_->stop();
  QDialog::reject();
}

// Starts a request and returns; "then" runs later with the outcome. The login sent is
// accountEmail_ and accountPass_ as they stand at the call, so they must be set before.
void TNetF::exchange(const QStringList& lines, const QStringList& attachments, Then then) {
  progressPanel_->show();
  bar_->setRange(0, 1);
  bar_->setValue(0);
  fitHeight();
  // The handler must disconnect itself, but its connection is known only after connect() returns,
  // hence the shared holder. Left connected, it would run the old continuation again after the
  // next exchange.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(exchange_, &Exchange::finished, this, [this, then, connection](bool ok) {
    // Disconnecting and hiding come before "then", because "then" may start another exchange that
    // connects anew and shows the progress panel; LoginBClick does so through SaveButClick.
    disconnect(*connection);
    progressPanel_->hide();
    if (isVisible()) fitHeight();
    then(ok);
  });
  exchange_->start(lines, attachments, UserFor(accountEmail_), RoomFor(accountPass_));
}

void TNetF::showExchangeError() { ErrorBox(QStringLiteral("Transmitere date"), exchange_->error()); }

// Returns false only for an unreadable reply. A wrong password also gives true and is marked by
// showing sendPassB_, so a caller that cares must test that button.
bool TNetF::readReply() {
  const ReplyResult r = ReadReply(exchange_->replyFile(), TempFolder());
  if (!r.readable) {
    ErrorBox(QStringLiteral("Transmitere date"), QString::fromLatin1(kTransferError));
    return false;
  }
  if (r.passWrong) {
    sendPassB_->show();
    return true;
  }
  for (const QString& m : r.messages)
    core::Ask(QStringLiteral("Mesaj de la Server"), QStringLiteral("\r") + m, core::kOk, core::kInformatie);
  // A reply that says nothing about the button leaves it as it was, which is why LoginBClick hides
  // it before asking.
  if (r.codeButton) checkCodB_->setVisible(*r.codeButton);
  if (!r.dataIn.isEmpty()) dataInL_->setText(r.dataIn);
  return true;
}

// Checks and cleans the fields, then asks for the account's information. The answer leads to the
// code panel when a confirmation is pending, else to the account and its actions.
void TNetF::LoginBClick() {
  email_->setText(core::CleanText(email_->text()));
  if (!IsValidEmail(email_->text())) return core::ShowProblemHint(QStringLiteral("Email incorect!!"), email_);
  pass_->setText(core::CleanText(pass_->text()));
  if (pass_->text().isEmpty()) return core::ShowProblemHint(QStringLiteral("Lipseste parola!!"), pass_);
  if (memoCheck_->isChecked())
    RememberLogin(email_->text(), pass_->text());
  else
    ForgetLoginFlag();
  // Later exchanges use these copies, not the fields.
  accountEmail_ = email_->text();
  accountPass_ = pass_->text();
  loginPanel_->setEnabled(false);
  checkCodB_->setVisible(false);
  exchange(InfoRequest(), {}, [this](bool ok) {
    if (!ok) {
      showExchangeError();
      loginPanel_->setEnabled(true);
      return;
    }
    codConf_->setText(QStringLiteral("0"));
    // Must come before readReply(), which shows the button again if the password is wrong; a mark
    // from an earlier attempt would otherwise look like a new refusal.
    sendPassB_->hide();
    const bool read = readReply();
    loginPanel_->setEnabled(true);
    if (!read) return;
    if (!sendPassB_->isHidden()) {
      ErrorBox(QStringLiteral("Conectare la server"), QStringLiteral("Parola este incorecta!"));
      return;
    }
    emailL_->setText(accountEmail_);
    // The button's own panel is still hidden here, so isVisible() would be false in either case;
    // isHidden() reads the button's own state.
    if (!checkCodB_->isHidden()) {
      ShowPanels(QStringLiteral("01100"));
      codConf_->setFocus();
      codConf_->selectAll();
    } else {
      ShowPanels(QStringLiteral("00110"));
      // An archive handed to Execute() is sent without waiting for a click.
      if (!archive_.isEmpty()) SaveButClick();
    }
  });
}

void TNetF::CheckCodBClick() {
  // A code of one to six digits is let through; anything else is refused before an exchange
  // starts.
  if (codConf_->text().size() > 6 || codConf_->text().isEmpty())
    return core::ShowProblemHint(QStringLiteral("Cod incorect!"), codConf_);
  codePanel_->setEnabled(false);
  // The code travels as a number, so "000123" becomes 123.
  exchange(CheckCodeRequest(codConf_->text().toLongLong()), {}, [this](bool ok) {
    codePanel_->setEnabled(true);
    if (!ok) return showExchangeError();
    if (!readReply()) return;
    // The button was showing when the code was entered; if the reply has not hidden it, the code
    // was not accepted.
    if (!checkCodB_->isHidden()) {
      ErrorBox(QStringLiteral("Verificare Cod"), QStringLiteral("Codul introdus este incorect!"));
      return;
    }
    ShowPanels(QStringLiteral("00110"));
  });
}

void TNetF::SendPassBClick() {
  sendPassB_->hide();
  // Takes the address as it is in the field now, since no login need have succeeded. accountPass_
  // keeps its earlier value.
  accountEmail_ = core::CleanText(email_->text());
  exchange(EmailPassRequest(), {}, [this](bool ok) {
    if (!ok) return showExchangeError();
    readReply();
  });
}

void TNetF::PassChangeBClick() {
  QString fresh;
  // Without an installed dialog the button does nothing; a cancelled dialog or an empty password
  // also changes nothing.
  if (!NewPassword() || !NewPassword()(&fresh) || fresh.isEmpty()) return;
  passChangeB_->setEnabled(false);
  exchange(SetPassRequest(fresh), {}, [this, fresh](bool ok) {
    passChangeB_->setEnabled(true);
    if (!ok) return showExchangeError();
    if (readReply()) {
      // Replaced only after the reply, because the exchange that sets the new password still logs
      // in with the old one.
      accountPass_ = fresh;
      pass_->setText(fresh);
      if (memoCheck_->isChecked()) RememberLogin(accountEmail_, fresh);
    }
  });
}

void TNetF::uploadFailed() {
  ErrorBox(QStringLiteral("Salvare pe server"), QStringLiteral("Salvarea nu s-a facut!"));
}

// Prepares the file "Srv" in the temporary folder and uploads it. It is a copy of the archive
// given to Execute(), or else a fresh save of the data made here.
void TNetF::SaveButClick() {
  const QString srv = QDir(TempFolder()).filePath(QStringLiteral("Srv"));
  QDir().mkpath(TempFolder());
  // QFile::copy does not overwrite, so a file left from an earlier attempt has to go first.
  if (QFile::exists(srv) && !QFile::remove(srv)) return uploadFailed();
  QString remark;
  if (!archive_.isEmpty()) {
    remark = QStringLiteral("Salvare la inchiderea programului.");
    if (!QFile::copy(archive_, srv)) return uploadFailed();
  } else {
    bool given = false;
    if (RemarkInput())
      given = RemarkInput()(&remark);
    else
      remark = QInputDialog::getText(this, QStringLiteral("Transmitere salvare"), QStringLiteral("Observatii"),
                                     QLineEdit::Normal, QString(), &given);
    // Cancelling the question does not cancel the upload; the copy goes out with an empty remark.
    if (!given) remark.clear();
    bool saved = false;
    try {
      saved = safety::SaveDataCopy(srv, core::WindowProgress());
    } catch (const std::exception& e) {
      // After an exception saved is still false, so the user sees this text and then the general
      // failure message.
      core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(e.what()), core::kOk, core::kEroare);
    }
    if (!saved) return uploadFailed();
  }
  actionsPanel_->setEnabled(false);
  // The file must stay on disk until the exchange ends, so the continuation removes it on both
  // paths.
  exchange(PutFileRequest(remark), {srv}, [this, srv](bool ok) {
    actionsPanel_->setEnabled(true);
    if (!ok) {
      QFile::remove(srv);
      showExchangeError();
      // archive_ is kept after a failure, so pressing the save button again sends the same
      // archive.
      return uploadFailed();
    }
    readReply();
    descr_->setText(QStringLiteral("Terminat."));
    QFile::remove(srv);
    if (!archive_.isEmpty()) {
      archive_.clear();
      // An upload of a given archive closes the window by itself; restored_ stays false, so
      // Execute() returns false.
      accept();
    }
  });
}

QString TNetF::stocFile() const { return QDir(TempFolder()).filePath(QStringLiteral("Stoc.dbf")); }

void TNetF::LoadButClick() {
  // The whole window is disabled, so no second action can start while this exchange runs.
  setEnabled(false);
  exchange(ListRequest(), {}, [this](bool ok) {
    setEnabled(true);
    if (!ok) return showExchangeError();
    if (!readReply()) return;
    ShowPanels(QStringLiteral("00101"));
    openCopies();
  });
}

// Fills the grid from the list file on disk, both after a download and after a deletion. An empty
// list disables loading and deleting.
void TNetF::openCopies() {
  const std::vector<CopyRow> rows = ReadCopies(stocFile());
  grid_->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    auto* date = new QTableWidgetItem(rows[i].when.toString(QStringLiteral("dd.MM.yyyy")));
    // The copy's number is kept in the date cell, where confirmSelected() looks for it.
    date->setData(Qt::UserRole, rows[i].id);
    grid_->setItem(i, 0, date);
    grid_->setItem(i, 1, new QTableWidgetItem(rows[i].when.toString(QStringLiteral("HH:mm:ss"))));
    grid_->setItem(i, 2, new QTableWidgetItem(rows[i].remark));
  }
  const bool any = !rows.empty();
  loadSB_->setEnabled(any);
  delSB_->setEnabled(any);
  if (any) grid_->selectRow(static_cast<int>(rows.size()) - 1);
  grid_->setFocus();
}

void TNetF::closeCopies() { grid_->setRowCount(0); }

// Returns the number of the selected copy, or 0 when no row is selected or the answer is not "Da";
// callers stop at 0 or less.
qint64 TNetF::confirmSelected(const QString& title, const QString& question) {
  const int row = grid_->currentRow();
  if (row < 0 || !grid_->item(row, 0)) return 0;
  if (core::Ask(title, question, core::kDa | core::kNu, core::kAtentie) != core::kResDa) return 0;
  return grid_->item(row, 0)->data(Qt::UserRole).toLongLong();
}

// Downloads the selected copy and puts it in place of the data. Success closes the window; a
// failed restore goes back to the account and actions panels.
void TNetF::LoadSBClick() {
  const qint64 id = confirmSelected(QStringLiteral("Incarcare date"),
                                    QStringLiteral("\rDoriti sa inlocuim datele cu cele din Salvarea selectata?"));
  if (id <= 0) return;
  setEnabled(false);
  exchange(GetFileRequest(id), {}, [this, id](bool ok) {
    setEnabled(true);
    if (!ok) return showExchangeError();
    if (!readReply()) return;
    closeCopies();
    QFile::remove(stocFile());
    // The copy is looked for in the temporary folder under its number: copy 42 as the file "42".
    const QString archive = QDir(TempFolder()).filePath(QString::number(id));
    bool replaced = false;
    try {
      // A missing file skips the restore and counts as not replaced.
      replaced = QFile::exists(archive) && safety::RestoreDataCopy(archive, core::WindowProgress());
    } catch (const std::exception& e) {
      core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(e.what()), core::kOk, core::kEroare);
    }
    // The downloaded file is removed whether or not the restore worked.
    QFile::remove(archive);
    if (replaced) {
      // The data are another's now: the program ends at once.
      restored_ = true;
      accept();
    } else {
      ShowPanels(QStringLiteral("00110"));
    }
  });
}

void TNetF::DelSBClick() {
  const qint64 id =
      confirmSelected(QStringLiteral("Stergere Salvare"), QStringLiteral("\rDoriti sa stergeti salvarea selectata?"));
  if (id <= 0) return;
  setEnabled(false);
  exchange(DeleteRequest(id), {}, [this, id](bool ok) {
    setEnabled(true);
    if (!ok) return showExchangeError();
    if (!readReply()) return;
    // The row is taken out of the local list file and the grid filled again from it, which saves
    // asking the server for a new list.
    RemoveCopyRow(stocFile(), id);
    openCopies();
  });
}

void TNetF::BackButClick() {
  closeCopies();
  // The list is not reused: the next LoadButClick asks the server for it again.
  QFile::remove(stocFile());
  ShowPanels(QStringLiteral("00110"));
}

TNetF& NetF() {
  // Created at the first call, which must come after the QApplication exists. Being held by
  // pointer, the window is not destroyed at exit, when the application object may already be gone.
  static TNetF* window = new TNetF;
  return *window;
}

}  // namespace remote
