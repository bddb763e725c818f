#pragma once
// The subscriber dialog (caption "Abonati"; "Adaugare Abonat" or
// "Modificare Abonat"): name, person type, codes, address, persons, dates of
// entry, leaving and exemption, contract and remark.
#include "billingdialog.h"
#include "subscribers.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace reg {

class TAddAbon : public billing::TBillingDialog {
  Q_OBJECT
 public:
  explicit TAddAbon(QWidget* parent = nullptr);

  // Add mode: cleared, then modal. True when saved; the values are in form().
  bool ShowAdd();
  // Modify mode: cleared, filled from the row, then modal.
  bool ShowEdit(const Subscriber& s);
  // The two preparations without showing (tests, screenshots).
  void PrepareAdd();
  void PrepareEdit(const Subscriber& s);

  // Empties the fields and refills the locality and street lists.
  void Clear();
  const SubscriberForm& form() const { return form_; }
  SubscriberForm Read() const;

 public slots:
  void MemoButClick();
  void DataOutCheckClick();
  void DataScutCheckClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetMode(bool modify);
  void Write(const SubscriberForm& f);
  void UpdateDates();

  bool modify_ = false;
  // The contract date shown is only a proposal (no date was stored) until
  // the user changes it.
  bool dataConProposed_ = false;
  SubscriberForm form_;
  QLineEdit* nume_;
  QComboBox* tipPFC_;
  QLineEdit* cnpCui_;
  QLineEdit* rol_;
  QComboBox* loc_;
  QComboBox* strada_;
  QLineEdit* nr_;
  QLineEdit* nrPers_;
  QDateEdit* dataInD_;
  QCheckBox* dataOutCheck_;
  QDateEdit* dataOut_;
  QCheckBox* dataScutCheck_;
  QDateEdit* dataScut_;
  QLineEdit* nrConE_;
  QDateEdit* dataConE_;
  QPlainTextEdit* obs_;
  QPushButton* memoBut_;
  QPushButton* closeBut_;
};

}  // namespace reg
