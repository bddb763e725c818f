#pragma once
// The remote backup window "Copie / Recupereaza date la Distanta": log into
// the account at the remote backup service, confirm its e-mail address, send
// a copy of the data, list, restore and delete the copies kept there.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace remote {

class Exchange;

class TNetF : public QDialog {
  Q_OBJECT
 public:
  explicit TNetF(QWidget* parent = nullptr);

  // Shows the window modally, with the archive to send after the login (or
  // an empty text). True when a copy from the service replaced the data.
  bool Execute(const QString& archiveToSend);

  // The new-password dialog of the administration ("Schimba Parola"): true
  // and the password when one was typed.
  using NewPasswordFn = std::function<bool(QString* password)>;
  static void SetNewPasswordDialog(NewPasswordFn fn);
  // Tests: answers the input box of the remark (nothing = cancelled).
  using RemarkFn = std::function<bool(QString* remark)>;
  static void SetRemarkInputForTests(RemarkFn fn);

  // The panels shown, as a mask of "0" and "1" in the order login, code,
  // account, actions, copies.
  void ShowPanels(const QString& mask);
  QString panels() const { return mask_; }
  bool exchangeRunning() const;

 public slots:
  void LoginBClick();
  void CheckCodBClick();
  void SendPassBClick();
  void PassChangeBClick();
  void SaveButClick();
  void LoadButClick();
  void LoadSBClick();
  void DelSBClick();
  void BackButClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  using Then = std::function<void(bool ok)>;
  void exchange(const QStringList& lines, const QStringList& attachments, Then then);
  void showExchangeError();
  bool readReply();
  void openCopies();
  void closeCopies();
  void fitHeight();
  void uploadFailed();
  QString stocFile() const;
  // The identifier of the selected copy once the question is answered Da; 0 otherwise.
  qint64 confirmSelected(const QString& title, const QString& question);

  QFrame *loginPanel_, *progressPanel_, *codePanel_, *accountPanel_, *actionsPanel_, *copiesPanel_;
  QLineEdit *email_, *pass_, *codConf_;
  QCheckBox* memoCheck_;
  QPushButton *loginB_, *sendPassB_, *checkCodB_, *passChangeB_, *saveBut_, *loadBut_, *loadSB_, *delSB_, *backBut_;
  QLabel *descr_, *emailL_, *dataInL_;
  QProgressBar* bar_;
  QTableWidget* grid_;
  Exchange* exchange_;
  QString mask_;
  QString archive_;
  QString accountEmail_, accountPass_;
  qint64 scale_ = 1;  // the bar counts in KB for large streams
  bool restored_ = false;
  bool closing_ = false;
};

// The window of the run (made on first use).
TNetF& NetF();

}  // namespace remote
