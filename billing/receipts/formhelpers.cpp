/*
 * Gives line edits forced capitals, input limits and right alignment, and converts between typed
 * lei and whole bani. The validators only restrict typing and let an empty field through, so
 * ParseLei still has to check the final text.
 */
#include "formhelpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace receipts {

namespace {

void Upper(QLineEdit* edit, const QString& text) {
  const QString upper = text.toUpper();
  // setText emits textChanged again; this test ends that second round.
  if (upper == text) return;
  // setText moves the cursor to the end, which would disturb typing in the middle.
  const int cursor = edit->cursorPosition();
  edit->setText(upper);
  edit->setCursorPosition(cursor);
}

}  // namespace

void ForceUpper(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) { Upper(edit, text); });
}

void ForceUpper(QComboBox* combo) {
  // A combo that is not editable has no line edit and is left alone.
  if (QLineEdit* edit = combo->lineEdit()) ForceUpper(edit);
}

bool ParseLei(const QString& typed, qint64* bani) {
  // Twelve digits keep the value in bani well inside qint64. "12." is accepted as 12 lei.
  static const QRegularExpression form(QStringLiteral("^([-+]?)([0-9]{1,12})(?:[.,]([0-9]{0,2}))?$"));
  const auto m = form.match(typed.trimmed());
  if (!m.hasMatch()) return false;
  qint64 value = m.captured(2).toLongLong() * 100;
  const QString decimals = m.captured(3);
  // Padding on the right makes "12.5" 1250 bani, not 1205.
  if (!decimals.isEmpty()) value += decimals.leftJustified(2, QLatin1Char('0')).toLongLong();
  if (m.captured(1) == QLatin1String("-")) value = -value;
  *bani = value;
  return true;
}

QString LeiEditText(qint64 bani) {
  const bool negative = bani < 0;
  const qint64 magnitude = negative ? -bani : bani;
  return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.') +
         QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
}

void MakeAmountEdit(QLineEdit* edit, int integerDigits, bool signAllowed) {
  const QString pattern = QStringLiteral("^%1[0-9]{0,%2}([.,][0-9]{0,2})?$")
                              .arg(signAllowed ? QStringLiteral("-?") : QString())
                              .arg(integerDigits);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
  edit->setAlignment(Qt::AlignRight);
}

void MakeWholeEdit(QLineEdit* edit, int digits) {
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]{0,%1}$").arg(digits)), edit));
  edit->setAlignment(Qt::AlignRight);
}

}  // namespace receipts
