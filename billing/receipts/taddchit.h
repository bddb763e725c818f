#pragma once
// The receipt dialog (caption "Incasare / Plata"): kind of document, its
// numbering, date, amount, payer and what the amount stands for.
#include "billingdialog.h"
#include "receipts.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace receipts {

class TAddChit : public billing::TBillingDialog {
  Q_OBJECT
 public:
  explicit TAddChit(QWidget* parent = nullptr);

  // Fills the dialog for a payer (NUME + " C.N.P. " + CNP), with the default
  // amount text and the DOCDATA of the payer's newest document (0 for none),
  // shows it modally and returns whether it closed through "&Memoreaza". The
  // checked values are then in form(). With the subscriber's IDAB the advance
  // the payment would leave is checked in the dialog too.
  bool Open(const QString& payerDescription, const QString& defaultAmount, int newestDocDay, qlonglong idab = 0);
  // Fills the dialog as Open does, without showing it (tests, screenshots).
  void Prepare(const QString& payerDescription, const QString& defaultAmount, int newestDocDay,
               qlonglong idab = 0);
  const ReceiptForm& form() const { return form_; }

 public slots:
  void DocJusChange();
  void AutoNrClick();
  void MemoButClick();

 private:
  ReceiptForm form_;
  int newestDocDay_ = 0;
  qlonglong idab_ = 0;
  QDate lastDate_;
  QLabel* label2_;
  QComboBox* docJus_;
  QCheckBox* autoNr_;
  QLineEdit* docSeria_;
  QLineEdit* docNr_;
  QDateEdit* docData_;
  QLineEdit* suma_;
  QLineEdit* platitor_;
  QLineEdit* reprez_;
  QPushButton* memoBut_;
  QPushButton* closeBut_;
};

}  // namespace receipts
