/*
 * Takes a date and an amount in lei for a debit and keeps the accepted amount apart from the text
 * field. Prepare loads the widgets and Open runs the dialog modally on top of that. Saving goes
 * through MemoButClick, which parses the text, has both values checked and only then closes with
 * success. The date has no copy of its own, so date() reads the picker while amountBani() gives
 * the stored amount.
 */
#include "tsetdebit.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon.h"
#include "clock.h"
#include "formhelpers.h"
#include "receipts.h"

namespace receipts {

TSetDebit::TSetDebit(QWidget* parent) : billing::TBillingDialog(parent) {
  setObjectName(QStringLiteral("TSetDebit"));
  setWindowTitle(QStringLiteral("Debite"));
  setModal(true);
  descr_ = new QLabel(this);
  descr_->setObjectName(QStringLiteral("Descr"));
  descr_->setAlignment(Qt::AlignCenter);
  descr_->setWordWrap(true);
  descr_->setFrameShape(QFrame::StyledPanel);
  QFont bold = descr_->font();
  bold.setBold(true);
  descr_->setFont(bold);
  descr_->setMinimumHeight(36);
  dataDeb_ = new QDateEdit(this);
  dataDeb_->setObjectName(QStringLiteral("DataDeb"));
  dataDeb_->setCalendarPopup(true);
  dataDeb_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  rata_ = new QLineEdit(this);
  rata_->setObjectName(QStringLiteral("Rata"));
  MakeAmountEdit(rata_, 8, true);
  memoBut_ = new QPushButton(QStringLiteral("&Memoreaza"), this);
  memoBut_->setObjectName(QStringLiteral("MemoBut"));
  closeBut_ = new QPushButton(QStringLiteral("&Renunt"), this);
  closeBut_->setObjectName(QStringLiteral("CloseBut"));
  // Qt makes push buttons in a dialog auto-default, which would let Enter in a field press one of
  // them.
  memoBut_->setAutoDefault(false);
  closeBut_->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Data debitarii"), dataDeb_);
  form->addRow(QStringLiteral("Suma debitata -lei-"), rata_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(memoBut_);
  buttons->addWidget(closeBut_);
  auto* main = new QVBoxLayout(this);
  main->addWidget(descr_);
  main->addLayout(form);
  main->addLayout(buttons);
  resize(380, sizeHint().height());

  connect(memoBut_, &QPushButton::clicked, this, &TSetDebit::MemoButClick);
  connect(closeBut_, &QPushButton::clicked, this, &QDialog::reject);
}

void TSetDebit::Prepare(const QString& accountName, qint64 amountBani) {
  descr_->setText(accountName);
  dataDeb_->setDate(core::Today());
  rata_->setText(LeiEditText(amountBani));
  // Forgets the amount of an earlier run, so a cancelled dialog leaves 0 behind.
  amount_ = 0;
  dataDeb_->setFocus();
}

bool TSetDebit::Open(const QString& accountName, qint64 amountBani) {
  Prepare(accountName, amountBani);
  return exec() == QDialog::Accepted;
}

QDate TSetDebit::date() const { return dataDeb_->date(); }

void TSetDebit::MemoButClick() {
  qint64 value = 0;
  // Text that does not parse goes on as 0, so one check judges the date and the amount.
  if (!ParseLei(rata_->text(), &value)) value = 0;
  if (const Problem p = ManualDebitProblem(dataDeb_->date(), value); !p.ok()) {
    // The problem names its field by objectName, so the names set in the constructor must stay in
    // step with it.
    core::ShowProblemHint(p.message, findChild<QWidget*>(p.control));
    return;
  }
  // Stored before accept(), because the caller reads it once exec() has ended.
  amount_ = value;
  accept();
}

}  // namespace receipts
