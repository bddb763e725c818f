/*
 * Removes characters that CP1250 cannot hold from text fields while the user types. An
 * application-wide event filter calls GuardText when a field gets the focus, and GuardText
 * connects a handler to that field once. On each change the handler lets Storable rebuild the
 * text, puts the cursor back and shows a hint naming the first character removed.
 */
#include "textguard.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "balloon.h"
#include "cp1250.h"

namespace core {

namespace {

// Name of the dynamic property that marks a field as connected, so that repeated focus does not
// add a second handler.
const char kGuarded[] = "salubritateTextGuard";

// The text without the characters CP1250 cannot hold; `first` gets the first
// one taken out (0 when none).
QString Storable(const QString& text, char32_t* first, int* removedBefore, int cursor) {
  // Counts in UTF-16 units, as cursor positions do. An emoji after "a" with the cursor at 3 is two
  // units wide, so removedBefore becomes 2 and the cursor returns to 1.
  QString kept;
  kept.reserve(text.size());
  *first = 0;
  *removedBefore = 0;
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text.at(i).unicode();
    qsizetype width = 1;
    // A surrogate pair is judged as one character; a half without its partner is handled alone.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      width = 2;
    }
    const QString piece = text.mid(i, width);
    if (fitsCp1250(piece)) {
      kept += piece;
    } else {
      if (!*first) *first = c;
      if (i < cursor) *removedBefore += static_cast<int>(width);
    }
    i += width;
  }
  return kept;
}

class TextGuard : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) GuardText(edit);
      else if (auto* plain = qobject_cast<QPlainTextEdit*>(watched)) GuardText(plain);
    }
    // The event is only observed; returning true would keep the focus change from the field.
    return false;
  }
};

}  // namespace

QString UnstorableHint(char32_t c) {
  return QStringLiteral("Caracterul '%1' nu poate fi memorat!\rFolositi literele alfabetului romanesc.")
      .arg(QString::fromUcs4(&c, 1));
}

void GuardText(QLineEdit* edit) {
  if (!edit || edit->property(kGuarded).toBool()) return;
  edit->setProperty(kGuarded, true);
  // textEdited reports the user's edits only, so the setText below does not call this handler
  // again.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    // A password is never shown, not even one character of it.
    if (edit->echoMode() != QLineEdit::Normal || fitsCp1250(text)) return;
    char32_t first = 0;
    int before = 0;
    // Read before setText, which moves the cursor to the end.
    const int cursor = edit->cursorPosition();
    const QString kept = Storable(text, &first, &before, cursor);
    edit->setText(kept);
    edit->setCursorPosition(cursor - before);
    ShowProblemHint(UnstorableHint(first), edit);
  });
}

void GuardText(QPlainTextEdit* edit) {
  if (!edit || edit->property(kGuarded).toBool()) return;
  edit->setProperty(kGuarded, true);
  // textChanged also fires when the program sets the text, so read-only fields are skipped in the
  // handler.
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
    const QString text = edit->toPlainText();
    if (edit->isReadOnly() || fitsCp1250(text)) return;
    char32_t first = 0;
    int before = 0;
    const int cursor = edit->textCursor().position();
    const QString kept = Storable(text, &first, &before, cursor);
    // Without the blocker setPlainText would emit textChanged and enter this handler again.
    const QSignalBlocker block(edit);
    edit->setPlainText(kept);
    QTextCursor c = edit->textCursor();
    c.setPosition(std::max(0, cursor - before));
    edit->setTextCursor(c);
    ShowProblemHint(UnstorableHint(first), edit);
  });
}

// Needs an existing QApplication, which owns the filter. Later calls do nothing.
void InstallTextGuard() {
  static TextGuard* guard = nullptr;
  if (guard) return;
  guard = new TextGuard(qApp);
  qApp->installEventFilter(guard);
}

}  // namespace core
