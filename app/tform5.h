#pragma once
// The password dialog of the "Administrare" button.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);

  // Empties the field and shows the dialog modally. True, with the typed text
  // in `text`, when "&Verifica" was pressed (or Enter); false otherwise.
  bool InputQuery2(QString& text);

  QLineEdit* field() const { return parola_; }

 private:
  QLabel* label_;
  QLineEdit* parola_;
  QPushButton* verifica_;
  QPushButton* inchide_;
};

}  // namespace app
