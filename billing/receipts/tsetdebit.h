#pragma once
// The value dialog of a manual debit (caption "Debite"): the account's name,
// the date and the amount.
#include <QDate>

#include "billingdialog.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace receipts {

class TSetDebit : public billing::TBillingDialog {
  Q_OBJECT
 public:
  explicit TSetDebit(QWidget* parent = nullptr);

  // Today, the amount and the heading; then modal. True through "&Memoreaza".
  bool Open(const QString& accountName, qint64 amountBani);
  void Prepare(const QString& accountName, qint64 amountBani);
  QDate date() const;
  qint64 amountBani() const { return amount_; }

 public slots:
  void MemoButClick();

 private:
  qint64 amount_ = 0;
  QLabel* descr_;
  QDateEdit* dataDeb_;
  QLineEdit* rata_;
  QPushButton* memoBut_;
  QPushButton* closeBut_;
};

}  // namespace receipts
