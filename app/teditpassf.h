#pragma once
// The small new-password dialog of the remote backup window.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TEditPassF : public QDialog {
  Q_OBJECT
 public:
  explicit TEditPassF(QWidget* parent = nullptr);

  // Empties the field and shows the dialog modally; true when a password was
  // typed and "&Memoreaza" pressed (the caller then reads password()).
  bool AskNewPassword();
  // The typed password, cleaned.
  QString password() const;

  QLineEdit* field() const { return parola_; }

 private slots:
  void MemoreazaBClick();

 private:
  QLineEdit* parola_;
  QPushButton* memoreaza_;
  QPushButton* renunt_;
};

// The dialog of the run (made on first use).
TEditPassF& EditPassF();

}  // namespace app
