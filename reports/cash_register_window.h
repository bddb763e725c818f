#pragma once
// The cash register window ("Registru de casa"): one day of the book with its
// previous balance, totals and final balance, the day's documents, adding and
// deleting cash entries, and printing the book for a period. The dialog
// TRegCasaChitPlataF types one cash entry (money in or money out).
#include <QDate>
#include <QDialog>

#include "cash_register.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace reports {

class CashDayModel;

class TRegCasaChitPlataF : public QDialog {
  Q_OBJECT
 public:
  explicit TRegCasaChitPlataF(QWidget* parent = nullptr);

  // Prepares the dialog for money out (or in) on `day` and shows it; true
  // only when closed by a valid "&Adauga". The checked entry is in entry().
  bool Execute(bool moneyOut, const QDate& day);
  const CashEntry& entry() const { return entry_; }

  QDateEdit* DocData;
  QComboBox* DocJus;
  QLineEdit* DocSeria;
  QLineEdit* DocNr;
  QLineEdit* Suma;
  QLineEdit* Reprez;
  QPushButton* AdaugaB;
  QPushButton* RenuntB;

 public slots:
  void AdaugaBClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool moneyOut_ = false;
  CashEntry entry_;
};

class TRegCasaF : public QDialog {
  Q_OBJECT
 public:
  // The one window of the program, created on first use.
  static TRegCasaF& Instance();
  explicit TRegCasaF(QWidget* parent = nullptr);

  // Opens the day's list, refreshes the balances and shows the window modally.
  void Execute();
  // Opens the list without showing the window (what Execute does first).
  void OpenList();
  void CloseList();
  void RefreshBalance();

  CashDay day() const { return day_; }
  TRegCasaChitPlataF& dialog() { return *dialog_; }

  QDateEdit* LaData;
  QLabel* SoldPrecL;
  QLabel* SoldFinL;
  QLabel* TotalIncasatL;
  QLabel* TotalPlatitL;
  QTableView* DBGrid1;
  QPushButton* AdaugaPlataB;
  QPushButton* AdaugaIncasareB;
  QPushButton* StergeLiniaB;
  QPushButton* ListeazaB;

 public slots:
  void AdaugaPlataBClick() { AddEntry(true); }
  void AdaugaIncasareBClick() { AddEntry(false); }
  void StergeLiniaBClick();
  void ListeazaBClick();

 private:
  void AddEntry(bool moneyOut);
  void ReloadDay();
  void UpdateDeleteButton();
  qlonglong CurrentValue(int role) const;

  CashDayModel* model_;
  TRegCasaChitPlataF* dialog_;
  bool listOpen_ = false;
  int refreshRequests_ = 0;
  CashDay day_;
  core::SqlRows dayDocuments_;
  // The previous balance of `asideDay_`, read aside while the day's
  // documents are read.
  std::future<qint64> previousAside_;
  QDate asideDay_;
};

// The toolbar button "Registru de casa".
void OpenCashRegister();

}  // namespace reports
