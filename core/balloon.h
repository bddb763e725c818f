#pragma once
// The balloon that points at a field the user got wrong: the error icon, the
// title "Problema !" and the message, pointing at the point 10,10 inside the
// field. It stays 5 seconds, never takes the focus, and the dialog stays open
// under it. One balloon at a time: a new one replaces the one shown.
#include <QString>

class QWidget;

namespace core {

// Shows the balloon and returns at once (without a control it points at the
// mouse pointer).
void ShowProblemHint(const QString& message, QWidget* control);

// The balloon shown now, or null (tests; the balloon's objectName is
// "ProblemHint").
QWidget* CurrentProblemHint();
// Its message ("\r" already turned into line breaks); empty when none is shown.
QString CurrentProblemHintText();
// Removes the balloon shown now, if any.
void HideProblemHint();

}  // namespace core
