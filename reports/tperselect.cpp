/*
 * Asks for a period, a first and a last day, in one modal window shared by the callers of
 * SelectPeriod. The confirm button goes through MemoButClick, which closes the window as accepted
 * only when the days are in order, while the other button rejects directly. The two date editors
 * hold the state themselves, so callers read firstDay and lastDay after a true result, and the
 * next run starts from what the editors last showed.
 */
#include "tperselect.h"

#include <QDateEdit>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon.h"
#include "clock.h"
#include "namedbutton.h"

namespace reports {

TPerSelect& TPerSelect::Instance() {
  // Never deleted, so no widget is destroyed during static teardown, after QApplication has gone.
  // The first call needs a QApplication.
  static TPerSelect* dialog = new TPerSelect;
  return *dialog;
}

TPerSelect::TPerSelect(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TPerSelect"));
  setWindowTitle(QStringLiteral("Salubritate"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  Label2 = new QLabel(QStringLiteral("Perioada"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  QFont heading = Label2->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.3);
  Label2->setFont(heading);
  Label3 = new QLabel(QStringLiteral("Alegeti perioada dorita"), this);
  Label3->setObjectName(QStringLiteral("Label3"));

  auto makeDate = [this](const char* name) {
    auto* edit = new QDateEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    edit->setMinimumWidth(120);
    // The filter is live before Data0 and Data1 are assigned; eventFilter tests the event type
    // first, so the non-key events of construction do not touch the unset pointers.
    edit->installEventFilter(this);
    return edit;
  };
  Data0 = makeDate("Data0");
  Data1 = makeDate("Data1");
  const QDate today = core::Today();
  Data1->setDate(today);
  // addMonths clamps to the end of the month: 31 August gives 28 or 29 February.
  Data0->setDate(today.addMonths(-6));

  auto* from = new QLabel(QStringLiteral("de la"), this);
  from->setBuddy(Data0);
  auto* to = new QLabel(QStringLiteral("pana la"), this);
  to->setBuddy(Data1);

  MemoBut = core::NamedButton(this, "MemoBut", QStringLiteral("&Am ales"));
  CloseBut = core::NamedButton(this, "CloseBut", QStringLiteral("&Renunt"));
  connect(MemoBut, &QPushButton::clicked, this, &TPerSelect::MemoButClick);
  connect(CloseBut, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(from, 0, 0, Qt::AlignRight);
  grid->addWidget(Data0, 0, 1);
  grid->addWidget(to, 1, 0, Qt::AlignRight);
  grid->addWidget(Data1, 1, 1);
  grid->setColumnStretch(2, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(MemoBut);
  buttons->addWidget(CloseBut);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label2);
  layout->addWidget(Label3);
  layout->addSpacing(6);
  layout->addLayout(grid);
  layout->addSpacing(10);
  layout->addLayout(buttons);

  setTabOrder(Data0, Data1);
  setTabOrder(Data1, MemoBut);
  setTabOrder(MemoBut, CloseBut);
  // Has to follow the filling of the layout, from which sizeHint is computed.
  setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

bool TPerSelect::Execute(const QString& title) {
  setWindowTitle(title);
  Label2->setText(QStringLiteral("Perioada"));
  Label3->setText(QStringLiteral("Alegeti perioada dorita"));
  Data0->setFocus();
  // Cancelling does not restore dates edited meanwhile; they show up again in the next run.
  return exec() == QDialog::Accepted;
}

QDate TPerSelect::firstDay() const { return Data0->date(); }
QDate TPerSelect::lastDay() const { return Data1->date(); }

void TPerSelect::setPeriod(const QDate& first, const QDate& last) {
  Data0->setDate(first);
  Data1->setDate(last);
}

void TPerSelect::MemoButClick() {
  // Equal dates pass and mean a single day.
  if (Data1->date() < Data0->date()) {
    core::ShowProblemHint(QStringLiteral("Perioada incorecta!"), Data1);
    return;
  }
  core::HideProblemHint();
  accept();
}

bool TPerSelect::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == Data0 || watched == Data1)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter moves on in tab order, Data0 to Data1 to MemoBut; returning true keeps the key from
      // QDialog, where it could press a default button.
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool SelectPeriod(const QString& title) { return TPerSelect::Instance().Execute(title); }

}  // namespace reports
