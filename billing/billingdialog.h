#pragma once
// The keyboard rules every billing dialog follows: Enter moves to the next
// field (a focused push button is pressed instead), Escape closes without effect.
#include <QDialog>

class QKeyEvent;

namespace billing {

class TBillingDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace billing
