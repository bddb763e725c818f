/*
 * Asks the user for a backup file and for a date, either through real dialogs or through functions
 * put in their place. Each chooser looks at its script first and opens a window only when that is
 * empty. The date dialog is one shared object, so the date left in it by one call is what the next
 * call shows, even after a cancel.
 */
#include "import_date_dialog.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "clock.h"
#include "environment.h"
#include "namedbutton.h"

namespace reg {

namespace {

std::function<QString()>& FileScript() {
  static std::function<QString()> f;
  return f;
}
std::function<bool(QDate*)>& DateScript() {
  static std::function<bool(QDate*)> f;
  return f;
}

}  // namespace

TSelDataRA& TSelDataRA::Instance() {
  // The first call makes the widget, so a QApplication must exist by then.
  static TSelDataRA* dialog = new TSelDataRA;
  return *dialog;
}

TSelDataRA::TSelDataRA(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSelDataRA"));
  setWindowTitle(QStringLiteral("Preluare date R.A."));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* text = new QLabel(QStringLiteral("Alegeti data adaugarii"), this);
  text->setObjectName(QStringLiteral("Label1"));
  QFont heading = text->font();
  heading.setBold(true);
  text->setFont(heading);

  DataAdd = new QDateEdit(core::Today(), this);
  DataAdd->setObjectName(QStringLiteral("DataAdd"));
  DataAdd->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  DataAdd->setCalendarPopup(true);
  DataAdd->setMinimumWidth(120);
  DataAdd->installEventFilter(this);
  text->setBuddy(DataAdd);

  MemoBut = core::NamedButton(this, "MemoBut", QStringLiteral("&Am ales"));
  CloseBut = core::NamedButton(this, "CloseBut", QStringLiteral("&Renunt"));
  connect(MemoBut, &QPushButton::clicked, this, &QDialog::accept);
  connect(CloseBut, &QPushButton::clicked, this, &QDialog::reject);

  auto* dateRow = new QHBoxLayout;
  dateRow->addStretch(1);
  dateRow->addWidget(DataAdd);
  dateRow->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(MemoBut);
  buttons->addWidget(CloseBut);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addLayout(dateRow);
  layout->addSpacing(10);
  layout->addLayout(buttons);

  setTabOrder(DataAdd, MemoBut);
  setTabOrder(MemoBut, CloseBut);
  // The size is fixed from the hint, so this comes after the layout is filled: a hint of 210 by
  // 120 gives 280 by 120.
  setFixedSize(sizeHint().expandedTo(QSize(280, 0)));
}

bool TSelDataRA::Execute() {
  // The dialog is reused and could otherwise open with the focus on the button pressed last time.
  DataAdd->setFocus();
  return exec() == QDialog::Accepted;
}

QDate TSelDataRA::date() const { return DataAdd->date(); }

// Enter in the date moves on to "&Am ales".
bool TSelDataRA::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DataAdd && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      MemoBut->setFocus();
      // The key stops here; passed on, it could press the dialog's default button and accept the
      // date at once.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

QString ChooseBackupFile(QWidget* parent) {
  if (FileScript()) return FileScript()();
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Alegeti o salvare din Reg.Agricol"), QString(),
                                      QStringLiteral("Salvare Reg.Agricol (*.rg3)"));
}

bool ChooseImportDate(QWidget* parent, QDate* date) {
  if (DateScript()) return DateScript()(date);
  TSelDataRA& dialog = TSelDataRA::Instance();
  // The flags are passed again because setParent without them would make the dialog a plain child
  // inside the parent instead of a window.
  if (parent && dialog.parentWidget() != parent) dialog.setParent(parent, dialog.windowFlags());
  // A refusal leaves *date untouched.
  if (!dialog.Execute()) return false;
  *date = dialog.date();
  return true;
}

void SetImportChoosersForTests(std::function<QString()> file, std::function<bool(QDate*)> date) {
  FileScript() = std::move(file);
  DateScript() = std::move(date);
}

}  // namespace reg
