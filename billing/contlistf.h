#pragma once
// The accounts window (caption "Conturi", heading "Lista conturilor
// utilizate"): management of the accounts (ShowAccounts) and the choice of a
// manual account for a manual debit (ChooseManualAccount).
#include <QDialog>
#include <QVector>

#include "accounts.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace core {
class BandedHeader;
}

namespace billing {

class TAddCont;
class TSelData;

class TContListF : public QDialog {
  Q_OBJECT
 public:
  // The grid's columns, left to right.
  enum Column {
    kLunar, kOprit, kDenumire, kSuma, kNrPers, kMinim, kMaxim, kPretFix, kZiuaImp, kPerioada,
    kPenalProc, kPenalPe, kPenalDeLaP, kPenalDeLa, kInLimita, kDeLaData, kPanaLaData, kColumnCount
  };

  explicit TContListF(QWidget* parent = nullptr);

  // Management mode: every account by name; modal; the list is closed at the end.
  void ShowAccounts();
  // Choose mode: the manual accounts a subscriber of `persons` persons may
  // get. Returns the chosen IDCON as text, or empty. When one was chosen the
  // list stays open on it (CurrentAccount) until the caller calls CloseList.
  QString ChooseManualAccount(int persons);
  void CloseList();

  // The account of the current row, or null on an empty list.
  const Account* CurrentAccount() const;
  int RowCount() const { return accounts_.size(); }

  QTableView* grid() const { return grid_; }
  QStandardItemModel* model() const { return model_; }
  TAddCont* addCont();
  TSelData* selData();

  // Reads the list of the current mode again; the row of `idcon` becomes
  // current (the first row when it is not listed).
  void Reopen(qlonglong idcon = -1);

 public slots:
  void AddConBClick();
  void EditConBClick();
  void DelConBClick();
  void AlesButClick();
  void SMDBGrid1DblClick();

 private:
  enum class Mode { Manage, Choose };
  void Fill();
  void UpdateButtons();

  Mode mode_ = Mode::Manage;
  int persons_ = 0;
  QVector<Account> accounts_;
  QString chosen_;
  QLabel* heading_;
  QTableView* grid_;
  core::BandedHeader* header_;
  QStandardItemModel* model_;
  QPushButton* addConB_;
  QPushButton* editConB_;
  QPushButton* delConB_;
  QPushButton* alesBut_;
  QPushButton* inchideB_;
  TAddCont* addCont_ = nullptr;
  TSelData* selData_ = nullptr;
};

// The single accounts window (made on first use).
TContListF& ContListF();

// The texts of the grid's computed and money columns.
QString DayText(int dayNumber);  // "dd.MM.yyyy", or "-" below 1
QString AmountText(qint64 bani); // "12.50"

}  // namespace billing
