#pragma once
// The stop-date dialog of an active periodic account: caption "Conturi", the
// account's name as heading, the date picker DataStop (today when the window
// is first made, then the last date chosen).
#include <QDate>

#include "billingdialog.h"

class QDateEdit;
class QLabel;
class QPushButton;

namespace billing {

class TSelData : public TBillingDialog {
  Q_OBJECT
 public:
  explicit TSelData(QWidget* parent = nullptr);

  // Shows the account's name and waits; true for "Dezactivare cont".
  bool Run(const QString& denum);
  void Prepare(const QString& denum);
  QDate Date() const;

 private:
  QLabel* heading_;
  QDateEdit* dataStop_;
  QPushButton* dezactivareBut_;
  QPushButton* renuntBut_;
};

}  // namespace billing
