/*
 * Gives windows a shared error box, upper-case typing, timed hints and an event filter for the
 * Enter key. The filter sees only the edits passed to watch or pressOnEnter.
 */
#include "uihelpers.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "hooks.h"

namespace app {

void ShowError(const std::exception& error) {
  core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
}

void ForceUpperCase(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    // setText moves the cursor to the end, so the position is put back. Upper case can be longer
    // ("ß" gives "SS"), hence the cut to maxLength. setText does not emit textEdited, so the
    // handler is not entered again.
    const int cursor = edit->cursorPosition();
    edit->setText(upper.left(edit->maxLength()));
    edit->setCursorPosition(cursor);
  });
}

void SetHint(QWidget* widget, const QString& text) {
  widget->setToolTip(text);
  widget->setToolTipDuration(kHintMilliseconds);
}

EnterMovesOn::EnterMovesOn(QWidget* window) : QObject(window), window_(window) {}

void EnterMovesOn::pressOnEnter(QLineEdit* last, QAbstractButton* button) {
  last_ = last;
  button_ = button;
  watch(last);
}

void EnterMovesOn::watch(QLineEdit* edit) { edit->installEventFilter(this); }

bool EnterMovesOn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      if (watched == last_ && button_ != nullptr)
        button_->click();
      else {
        // As if Tab had been pressed: the focus chain skips what takes no focus.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(watched, &tab);
      }
      // The Enter is swallowed, or the dialog's default button would react to it as well.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app
