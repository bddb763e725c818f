#pragma once
// The suggestion window "Trimitere sugestie": the sender's contact data and
// the text of a suggestion, sent to the maker's web server.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace remote {

class TSugestii : public QDialog {
  Q_OBJECT
 public:
  explicit TSugestii(QWidget* parent = nullptr);
  // Shows the window modally; true when a suggestion was sent.
  bool Execute();

 public slots:
  void MemoButClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLineEdit *nume_, *comuna_, *telefon_, *mail_;
  QPlainTextEdit* produs_;
  QLabel* produsLabel_;
  QPushButton *memoBut_, *closeBut_;
  bool attempted_ = false;
  bool sent_ = false;
  bool sending_ = false;
};

TSugestii& Sugestii();

}  // namespace remote
