/*
 * Collects the values of a receipt or payment in a modal dialog and hands them on as a checked
 * ReceiptForm; nothing is issued or stored here. The constructor builds the widgets once, and
 * Prepare refills them for each subscriber, so one instance can serve many openings. A change of
 * document kind runs through DocJusChange into AutoNrClick, which asks ProposeNumbering what
 * series and number to show. MemoButClick gathers the fields, has ValidateReceipt clean and check
 * them, and closes the dialog only when no problem is found. The last accepted date lives on in
 * the instance and is proposed at the next opening.
 */
#include "taddchit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon.h"
#include "clock.h"
#include "formhelpers.h"

namespace receipts {

// Object names set below are more than labels: MemoButClick finds the widget for a balloon by
// them, so they must stay equal to the control names that ValidateReceipt reports.
TAddChit::TAddChit(QWidget* parent) : billing::TBillingDialog(parent) {
  setObjectName(QStringLiteral("TAddChit"));
  setWindowTitle(QStringLiteral("Incasare / Plata"));
  setModal(true);

  label2_ = new QLabel(this);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setWordWrap(true);
  QFont heading = label2_->font();
  heading.setBold(true);
  label2_->setFont(heading);
  label2_->setAlignment(Qt::AlignCenter);
  label2_->setFrameShape(QFrame::StyledPanel);
  label2_->setMinimumHeight(40);

  docJus_ = new QComboBox(this);
  docJus_->setObjectName(QStringLiteral("DocJus"));
  docJus_->addItems(DocumentKinds());
  autoNr_ = new QCheckBox(QStringLiteral("Numerotare automata"), this);
  autoNr_->setObjectName(QStringLiteral("AutoNr"));
  autoNr_->setChecked(true);
  docSeria_ = new QLineEdit(this);
  docSeria_->setObjectName(QStringLiteral("DocSeria"));
  docSeria_->setMaxLength(20);
  ForceUpper(docSeria_);
  docNr_ = new QLineEdit(this);
  docNr_->setObjectName(QStringLiteral("DocNr"));
  // Ten digits agree with kMaxDocumentNumber, 9999999999. That exceeds a 32-bit integer, hence
  // toLongLong when the field is read.
  MakeWholeEdit(docNr_, 10);
  docData_ = new QDateEdit(this);
  docData_->setObjectName(QStringLiteral("DocData"));
  docData_->setCalendarPopup(true);
  docData_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  lastDate_ = core::Today();
  docData_->setDate(lastDate_);
  suma_ = new QLineEdit(this);
  suma_->setObjectName(QStringLiteral("Suma"));
  MakeAmountEdit(suma_, 7, false);
  QFont big = suma_->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 4);
  suma_->setFont(big);
  platitor_ = new QLineEdit(this);
  platitor_->setObjectName(QStringLiteral("Platitor"));
  platitor_->setMaxLength(120);
  ForceUpper(platitor_);
  reprez_ = new QLineEdit(this);
  reprez_->setObjectName(QStringLiteral("Reprez"));
  reprez_->setMaxLength(120);
  ForceUpper(reprez_);

  memoBut_ = new QPushButton(QStringLiteral("&Memoreaza"), this);
  memoBut_->setObjectName(QStringLiteral("MemoBut"));
  closeBut_ = new QPushButton(QStringLiteral("&Renunt"), this);
  closeBut_->setObjectName(QStringLiteral("CloseBut"));
  // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter in a
  // field could press one of them.
  memoBut_->setAutoDefault(false);
  closeBut_->setAutoDefault(false);

  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("Document"), this), row, 0);
  grid->addWidget(docJus_, row, 1);
  grid->addWidget(autoNr_, row, 2, 1, 2);
  ++row;
  grid->addWidget(new QLabel(QStringLiteral("Seria"), this), row, 0);
  grid->addWidget(docSeria_, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Numarul"), this), row, 2);
  grid->addWidget(docNr_, row, 3);
  ++row;
  grid->addWidget(new QLabel(QStringLiteral("Din data"), this), row, 0);
  grid->addWidget(docData_, row, 1);
  ++row;
  auto* incasat = new QLabel(QStringLiteral("INCASAT"), this);
  incasat->setFont(big);
  auto* lei = new QLabel(QStringLiteral("LEI"), this);
  lei->setFont(big);
  grid->addWidget(incasat, row, 0);
  grid->addWidget(suma_, row, 1);
  grid->addWidget(lei, row, 2);
  ++row;
  grid->addWidget(new QLabel(QStringLiteral("Platitor"), this), row, 0);
  grid->addWidget(platitor_, row, 1, 1, 3);
  ++row;
  grid->addWidget(new QLabel(QStringLiteral("Ce reprezinta suma"), this), row, 0);
  grid->addWidget(reprez_, row, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(memoBut_);
  buttons->addWidget(closeBut_);

  auto* main = new QVBoxLayout(this);
  main->addWidget(label2_);
  main->addLayout(grid);
  main->addLayout(buttons);
  resize(560, sizeHint().height());

  setTabOrder(docJus_, autoNr_);
  setTabOrder(autoNr_, docSeria_);
  setTabOrder(docSeria_, docNr_);
  setTabOrder(docNr_, docData_);
  setTabOrder(docData_, suma_);
  setTabOrder(suma_, platitor_);
  setTabOrder(platitor_, reprez_);
  setTabOrder(reprez_, memoBut_);
  setTabOrder(memoBut_, closeBut_);

  connect(docJus_, &QComboBox::currentIndexChanged, this, &TAddChit::DocJusChange);
  // clicked fires on user action only, not on setChecked, so code that changes the box must call
  // AutoNrClick itself.
  connect(autoNr_, &QCheckBox::clicked, this, &TAddChit::AutoNrClick);
  connect(memoBut_, &QPushButton::clicked, this, &TAddChit::MemoButClick);
  connect(closeBut_, &QPushButton::clicked, this, &QDialog::reject);
}

// Must run before the dialog is shown: it stores the newest document day and the subscriber that
// MemoButClick later validates against. The automatic numbering box is not reset, so the user's
// last choice carries over.
void TAddChit::Prepare(const QString& payer, const QString& defaultAmount, int newestDocDay, qlonglong idab) {
  newestDocDay_ = newestDocDay;
  idab_ = idab;
  label2_->setText(payer);
  platitor_->setText(payer);
  suma_->setText(defaultAmount);
  docData_->setDate(lastDate_);
  reprez_->setText(QStringLiteral("incasare debite ") + payer);
  {
    // Signals are blocked so that the reset does not run DocJusChange as well as the call below.
    // That explicit call is needed anyway, since setting index 0 when it is already current emits
    // nothing.
    const QSignalBlocker block(docJus_);
    docJus_->setCurrentIndex(0);
  }
  DocJusChange();
  docJus_->setFocus();
}

bool TAddChit::Open(const QString& payer, const QString& defaultAmount, int newestDocDay, qlonglong idab) {
  Prepare(payer, defaultAmount, newestDocDay, idab);
  return exec() == QDialog::Accepted;
}

void TAddChit::AutoNrClick() {
  const bool manual = !autoNr_->isChecked();
  docSeria_->setEnabled(manual);
  docNr_->setEnabled(manual);
  const QString kind = docJus_->currentText();
  // Start from the shown texts because ProposeNumbering leaves alone what the kind does not
  // change: for "BORDEROU SCADERE" it sets just the number, and the series stays as it was.
  QString series = docSeria_->text();
  QString number = docNr_->text();
  ProposeNumbering(kind, autoNr_->isChecked(), &series, &number);
  docSeria_->setText(series);
  docNr_->setText(number);
}

void TAddChit::DocJusChange() {
  const QString kind = docJus_->currentText();
  // A bank transfer offers no choice of numbering, so the box is greyed, though it keeps its check
  // mark.
  autoNr_->setEnabled(kind == kChitanta || kind == kBorderou);
  AutoNrClick();
}

void TAddChit::MemoButClick() {
  ReceiptForm f;
  f.kind = docJus_->currentText();
  f.autoNr = autoNr_->isChecked();
  f.series = docSeria_->text();
  // An empty field converts to 0, and the write-back below then shows "0".
  f.number = docNr_->text().trimmed().toLongLong();
  f.date = docData_->date();
  qint64 amount = 0;
  // Text that does not parse counts as 0 bani, leaving the verdict to the amount check.
  f.amountBani = ParseLei(suma_->text(), &amount) ? amount : 0;
  f.payer = platitor_->text();
  f.reprez = reprez_->text();
  const Problem problem = ValidateReceipt(f, newestDocDay_, idab_);
  // Cleaned values are written back before the result is looked at, so the user sees them even
  // when the form is refused.
  docSeria_->setText(f.series);
  docNr_->setText(QString::number(f.number));
  platitor_->setText(f.payer);
  reprez_->setText(f.reprez);
  if (!problem.ok()) {
    core::ShowProblemHint(problem.message, findChild<QWidget*>(problem.control));
    return;
  }
  // Reached only with a valid form: a refused or abandoned dialog leaves both the remembered date
  // and the previous form_ unchanged.
  lastDate_ = f.date;
  form_ = f;
  accept();
}

}  // namespace receipts
