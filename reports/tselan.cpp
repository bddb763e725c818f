/*
 * Lets the user pick one year from a list the caller passes in, using a single shared modal
 * window. Execute refills the combo box on each run and blocks until the window closes;
 * AmAlesBClick refuses to accept without a selection, and year reads the choice back from the
 * combo box, which holds it between the two calls.
 */
#include "tselan.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon.h"
#include "namedbutton.h"

namespace reports {

TSelAn& TSelAn::Instance() {
  // Stays alive until the process ends; QApplication must exist before the first call.
  static TSelAn* dialog = new TSelAn;
  return *dialog;
}

TSelAn::TSelAn(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSelAn"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* label = new QLabel(QStringLiteral("Alegeti anul"), this);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  AnulC = new QComboBox(this);
  AnulC->setObjectName(QStringLiteral("AnulC"));
  AnulC->setEditable(false);  // only its own items
  AnulC->setMinimumWidth(120);
  AnulC->installEventFilter(this);
  label->setBuddy(AnulC);
  AmAlesB = core::NamedButton(this, "AmAlesB", QStringLiteral("&Am ales"));
  RenuntB = core::NamedButton(this, "RenuntB", QStringLiteral("&Renunt"));
  connect(AmAlesB, &QPushButton::clicked, this, &TSelAn::AmAlesBClick);
  connect(RenuntB, &QPushButton::clicked, this, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(AnulC, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AmAlesB);
  buttons->addWidget(RenuntB);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setTabOrder(AnulC, AmAlesB);
  setTabOrder(AmAlesB, RenuntB);
  setMinimumWidth(300);
}

bool TSelAn::Execute(const QString& caption, const QStringList& years) {
  setWindowTitle(caption);
  AnulC->clear();
  AnulC->addItems(years);
  // With no years the index is -1, so the confirm button shows the hint instead of closing the
  // window.
  AnulC->setCurrentIndex(years.isEmpty() ? -1 : 0);
  AnulC->setFocus();
  return exec() == QDialog::Accepted;
}

// A null string when nothing is selected. After a cancel it still returns the selected year, so
// check the result of Execute first.
QString TSelAn::year() const { return AnulC->currentIndex() >= 0 ? AnulC->currentText() : QString(); }

void TSelAn::AmAlesBClick() {
  if (AnulC->currentIndex() < 0) {
    core::ShowProblemHint(QStringLiteral("Nu ati ales niciun an!"), AnulC);
    return;
  }
  core::HideProblemHint();
  accept();
}

bool TSelAn::eventFilter(QObject* watched, QEvent* event) {
  if (watched == AnulC && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter acts like Tab here and does not reach a default button of the dialog.
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace reports
