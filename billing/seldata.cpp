/*
 * Asks for the date on which an account stops and reports whether the user confirmed. Run puts the
 * name in the heading and blocks until the dialog closes, and the caller then reads Date(). One
 * object can serve several runs, since the picker keeps its value between them.
 */
#include "seldata.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "clock.h"

namespace billing {

TSelData::TSelData(QWidget* parent) : TBillingDialog(parent) {
  setObjectName(QStringLiteral("TSelData"));
  setWindowTitle(QStringLiteral("Conturi"));
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("TitluL"));
  heading_->setAlignment(Qt::AlignCenter);
  heading_->setWordWrap(true);
  QFont font = heading_->font();
  font.setBold(true);
  // Scales from the current size, so a 10 point font gives a 12 point heading.
  font.setPointSizeF(font.pointSizeF() * 1.2);
  heading_->setFont(font);
  auto* text1 = new QLabel(QStringLiteral("Contul este activat si Nu mai poate fi modificat!"), this);
  auto* text2 = new QLabel(QStringLiteral("Puteti doar sa-l dezactivati."), this);
  text1->setAlignment(Qt::AlignCenter);
  text2->setAlignment(Qt::AlignCenter);
  dataStop_ = new QDateEdit(core::Today(), this);
  dataStop_->setObjectName(QStringLiteral("DataStop"));
  dataStop_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  dataStop_->setCalendarPopup(true);
  auto* dateRow = new QHBoxLayout;
  dateRow->addStretch(1);
  dateRow->addWidget(new QLabel(QStringLiteral("Data dezactivarii"), this));
  dateRow->addWidget(dataStop_);
  dateRow->addStretch(1);
  dezactivareBut_ = new QPushButton(QStringLiteral("Dezactivare cont"), this);
  dezactivareBut_->setObjectName(QStringLiteral("DezactivareBut"));
  renuntBut_ = new QPushButton(QStringLiteral("&Renunt"), this);
  renuntBut_->setObjectName(QStringLiteral("RenuntBut"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(dezactivareBut_);
  buttons->addWidget(renuntBut_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addSpacing(6);
  layout->addWidget(text1);
  layout->addWidget(text2);
  layout->addSpacing(6);
  layout->addLayout(dateRow);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setMinimumWidth(560);
  setTabOrder(dataStop_, dezactivareBut_);
  setTabOrder(dezactivareBut_, renuntBut_);
  // Both buttons end exec() directly, with no step between: accept makes Run return true, reject
  // makes it return false.
  connect(dezactivareBut_, &QPushButton::clicked, this, &QDialog::accept);
  connect(renuntBut_, &QPushButton::clicked, this, &QDialog::reject);
}

// Leaves the date alone, so the next run starts from whatever the picker holds, even a date left
// by a cancelled run.
void TSelData::Prepare(const QString& denum) {
  heading_->setText(denum);
  dataStop_->setFocus();
}

bool TSelData::Run(const QString& denum) {
  Prepare(denum);
  return exec() == QDialog::Accepted;
}

// Reads the picker itself, so the answer follows later changes to it.
QDate TSelData::Date() const { return dataStop_->date(); }

}  // namespace billing
