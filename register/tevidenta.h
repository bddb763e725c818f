#pragma once
// The register window (caption "Evidenta", title "Evidenta Abonati - Debite -
// Incasari"): the subscribers with their filter, the selected subscriber's
// subscription lines, open debits and documents, the balance to collect, and
// the buttons of the daily work on the selected subscriber.
#include <QDialog>
#include <QVector>

#include <functional>

#include "registerdata.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace receipts {
class TAddChit;
class TSetDebit;
}

namespace reg {

class TAddAbon;
class SubscriberModel;
class LinesModel;
class DebitsModel;
class DocsModel;

class TEvidenta : public QDialog {
  Q_OBJECT
 public:
  explicit TEvidenta(QWidget* parent = nullptr);
  ~TEvidenta() override;

  // Opens the window modally (the lists are read, then closed at the end).
  void Open();
  void FitToScreen();
  // Reads the four lists and applies the filter (the first steps of Open).
  void LoadLists();
  void CloseLists();

  // The selected subscriber (null when none); read by the enforcement window.
  const Subscriber* CurrentSubscriber() const;
  qlonglong CurrentIdab() const;
  bool SelectSubscriber(qlonglong idab);
  int SubscriberCount() const;      // listed now
  qlonglong SubscriberAt(int row) const;
  void MoveToNextSubscriber();
  const DocView* CurrentDocument() const;
  const DebitView* CurrentDebit() const;
  // The texts of the four balance labels.
  QString RestText() const;
  QString PenalText() const;
  QString AvansText() const;
  QString TotalText() const;

  RegisterData& data() { return data_; }
  TAddAbon* addAbon();
  receipts::TAddChit* addChit();
  receipts::TSetDebit* setDebit();

  // The enforcement acts window of the selected subscriber ("Executare
  // silita") and the import offered on an empty register: other parts install them.
  static void SetEnforcementOpener(std::function<void(TEvidenta*)> opener);
  static void SetImportOffer(std::function<void(QWidget*)> import);

 public slots:
  void Filtru();
  void RefreshBalance();
  void SortByColumn(int column);
  void AddAbonBClick();
  void EditAbonBClick();
  void DelAbonBClick();
  void ExecutareBClick();
  void AddDebBClick();
  void DelDebBClick();
  void AddChitBClick();
  void AnulChitBClick();
  void ListChitBClick();

 private:
  void AxAfterScroll();
  void DxAfterScroll();
  void UpdateButtons();
  void FillPlaceLists();
  void RebuildLocalities();
  void ShowSubscriber(qlonglong idab);   // narrows the three lower lists
  void ReloadAfterChange(qlonglong idab, bool allLines = false);
  bool Listed(const Subscriber& s) const;
  void ShowError(const std::exception& e);
  void FilterControlChanged();

  RegisterData data_;
  bool open_ = false;
  bool opening_ = false;  // from the start of the load until the window closes
  // Filter guard: requests during a run are counted and answered by one more
  // run; while the window itself changes its controls, requests are dropped.
  int holdFilter_ = 0;
  bool filtering_ = false;
  int filterRequests_ = 0;
  bool refreshing_ = false;
  int refreshRequests_ = 0;
  int sortColumn_ = -1;
  qlonglong shownIdab_ = -1;

  QLineEdit* numeP_;
  QComboBox* locC_;
  QComboBox* stradaC_;
  QLineEdit* nrC_;
  QComboBox* tipPFC_;
  QCheckBox* doarActive_;
  QLabel* nrCon_;
  QLabel* obs_;
  QLabel* restL_;
  QLabel* penalL_;
  QLabel* avansL_;
  QLabel* totalL_;
  QTableView* abonatiGrid_;
  QTableView* abonamenteGrid_;
  QTableView* debiteGrid_;
  QTableView* incasariGrid_;
  SubscriberModel* ax_;
  LinesModel* bx_;
  DebitsModel* cx_;
  DocsModel* dx_;
  QPushButton* addAbonB_;
  QPushButton* editAbonB_;
  QPushButton* delAbonB_;
  QPushButton* executareB_;
  QPushButton* addDebB_;
  QPushButton* delDebB_;
  QPushButton* addChitB_;
  QPushButton* anulChitB_;
  QPushButton* listChitB_;
  TAddAbon* addAbon_ = nullptr;
  receipts::TAddChit* addChit_ = nullptr;
  receipts::TSetDebit* setDebit_ = nullptr;
};

// The single register window (made on first use) and its opening, for the
// main window's "Evidenta".
TEvidenta& Evidenta();
bool OpenEvidenta(QWidget* parent);

}  // namespace reg
