#pragma once
// The questions of the agricultural-register import that are not message
// boxes: the choice of the backup file and the date dialog (caption "Preluare
// date R.A.", "Alegeti data adaugarii", one date, "&Am ales" and "&Renunt").
// The date dialog is made once and keeps the last date chosen; it starts at
// today's date.
#include <QDialog>

#include <functional>

class QDateEdit;
class QPushButton;

namespace reg {

class TSelDataRA : public QDialog {
  Q_OBJECT
 public:
  static TSelDataRA& Instance();
  explicit TSelDataRA(QWidget* parent = nullptr);

  // Modal; true only when closed by "&Am ales".
  bool Execute();
  QDate date() const;

  QDateEdit* DataAdd;
  QPushButton* MemoBut;
  QPushButton* CloseBut;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The file dialog "Alegeti o salvare din Reg.Agricol" for "*.rg3"; empty when cancelled.
QString ChooseBackupFile(QWidget* parent);
// The date dialog; false when cancelled.
bool ChooseImportDate(QWidget* parent, QDate* date);

// Tests answer the two questions from a script (null goes back to the dialogs).
void SetImportChoosersForTests(std::function<QString()> file, std::function<bool(QDate*)> date);

}  // namespace reg
