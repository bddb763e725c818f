/*
 * Intercepts Return and Enter without modifiers before QDialog can press its default button with
 * them; other keys, Escape included, go on to QDialog.
 */
#include "billingdialog.h"

#include <QKeyEvent>
#include <QPushButton>

namespace billing {

void TBillingDialog::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      focusNextChild();
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace billing
