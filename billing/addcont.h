#pragma once
// The account dialog: caption "Conturi", heading "Adaugare Cont". Returns
// "saved" only through "&Memoreaza", after the checks of ValidateAccount.
#include "accounts.h"
#include "billingdialog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace billing {

class TAddCont : public TBillingDialog {
  Q_OBJECT
 public:
  explicit TAddCont(QWidget* parent = nullptr);

  // The reset of every opening: name empty, amount "0", "La toti abonatii",
  // "Adaugata manual", percentage and its start "0", start date today (enabled),
  // focus on the name. The other choices keep what they last held.
  void Prepare();
  // Prepare, then modal; true when saved.
  bool Run();

  // The dialog's values as they stand.
  AccountForm Form() const;

 public slots:
  void MemoButClick();

 private:
  void UpdateEnabling();

  QLineEdit* denum_;
  QLineEdit* rata_;
  QRadioButton* noPerLuni_;
  QRadioButton* perLuniCheck_;
  QLineEdit* perLuni_;
  QSpinBox* ziuaImp_;
  QGroupBox* startGroup_;
  QDateEdit* dataStart_;
  QRadioButton* noPePers_;
  QRadioButton* pePers_;
  QLineEdit* minPers_;
  QLineEdit* maxPers_;
  QRadioButton* pretFix_;
  QRadioButton* pretPerPers_;
  QLineEdit* penal_;
  QComboBox* penalPe_;
  QComboBox* penalDeLaP_;
  QLineEdit* penalDeLa_;
  QCheckBox* maxSold_;
  QPushButton* memoBut_;
  QPushButton* renuntBut_;
};

// Exact bani of a typed amount ("12.5" is 1250, "-3" is -300); 0 for no number.
qint64 TypedBani(const QString& text);

}  // namespace billing
