#pragma once
// Small pieces the dialogs of the collections and of the register share.
#include <QString>

class QComboBox;
class QLineEdit;

namespace receipts {

// The field keeps its text in capitals, whether typed or set by the program.
void ForceUpper(QLineEdit* edit);
void ForceUpper(QComboBox* editableCombo);

// A typed amount in lei ("12", "12.5", "-3.25"; "," counts as ".") as whole
// bani; false for anything else or more than two decimals.
bool ParseLei(const QString& text, qint64* bani);
// The text an amount edit shows: "12.50", "-3.00".
QString LeiEditText(qint64 bani);

// An amount edit: an optional sign, `integerDigits` digits, "." and two decimals.
void MakeAmountEdit(QLineEdit* edit, int integerDigits, bool signAllowed);
// A whole-number edit of at most `digits` digits.
void MakeWholeEdit(QLineEdit* edit, int digits);

}  // namespace receipts
