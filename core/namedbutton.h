#pragma once
// A push button of a window, found by tests under its objectName. It is never
// an "auto default" button: Enter moves on through a dialog's fields instead of
// pressing whatever button Qt picked.
#include <QPushButton>

namespace core {

QPushButton* NamedButton(QWidget* parent, const char* objectName, const QString& caption);

}  // namespace core
