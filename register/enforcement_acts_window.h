#pragma once
// The acts window ("Urmariri") of one subscriber and the act dialog that adds
// and modifies its acts. Both are made once and reused.
#include <QDate>
#include <QDialog>
#include <QVector>

#include <functional>

#include "billingdialog.h"
#include "enforcement_acts.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace reg {

class TEvidenta;
class ActsModel;

// What the register hands over: the subscriber and its balance as shown there.
struct ActSubject {
  qlonglong idab = -1;
  QString name;
  ActAmounts amounts;
};

class TAddExecF : public billing::TBillingDialog {
  Q_OBJECT
 public:
  explicit TAddExecF(QWidget* parent = nullptr);

  // Add mode: the kind chosen last, its proposed number, the date shown last.
  void PrepareAdd(const QString& name, const ActAmounts& amounts);
  // Modify mode: the fields of the act.
  void PrepareModify(const Act& act);
  bool ShowAdd(const QString& name, const ActAmounts& amounts);
  bool ShowModify(const Act& act);

  ActForm form() const;
  // The number proposed for the kind now chosen.
  const QString& proposed() const { return proposed_; }
  ActAmounts amounts() const;

 public slots:
  void MemoButClick();
  void TipActChange();

 private:
  QLabel* titlu_;
  QLabel* nume_;
  QComboBox* tipAct_;
  QLineEdit* unr_;
  QDateEdit* udata_;
  QLabel* debitL_;
  QLabel* penalL_;
  QLabel* totalL_;
  QPushButton* memoBut_;
  QPushButton* closeBut_;
  QString proposed_;
  QString lastKind_;
  QDate lastDate_;
};

class TUrmarireF : public QDialog {
  Q_OBJECT
 public:
  explicit TUrmarireF(QWidget* parent = nullptr);

  // Opens the window modally for the subscriber.
  void Execute(const ActSubject& subject);
  // The first steps of Execute: the title and the list (tests, benchmark).
  void Prepare(const ActSubject& subject);

  const QVector<Act>& acts() const { return acts_; }
  qlonglong CurrentIdurm() const;
  bool SelectAct(qlonglong idurm);
  TAddExecF* dialog() { return dialog_; }
  // The path of the last document printed (empty when none).
  const QString& lastDocument() const { return lastDocument_; }

 public slots:
  void AddActBClick();
  void ModActBClick();
  void DelActBClick();
  void ListActBClick();

 private:
  void Reopen(qlonglong select);
  void ShowError(const std::exception& e);
  // Runs a change of the acts; a refusal is shown under `title`, an error of
  // the engine or of a file in the standard error box.
  void Change(const QString& title, const std::function<void()>& change);

  ActSubject subject_;
  QVector<Act> acts_;
  QLabel* numeL_;
  QTableView* grid_;
  ActsModel* model_;
  QPushButton* addB_;
  QPushButton* modB_;
  QPushButton* delB_;
  QPushButton* listB_;
  QPushButton* closeB_;
  TAddExecF* dialog_;
  QString lastDocument_;
};

// The single acts window (made on first use).
TUrmarireF& UrmarireF();
// The register's "Executare silita": the acts of its selected subscriber.
void OpenActsOf(TEvidenta* evidenta);

}  // namespace reg
