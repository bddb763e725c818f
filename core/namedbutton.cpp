/*
 * Builds a push button owned by its parent, with its object name read as Latin-1.
 */
#include "namedbutton.h"

namespace core {

QPushButton* NamedButton(QWidget* parent, const char* objectName, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setAutoDefault(false);
  return button;
}

}  // namespace core
