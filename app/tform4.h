#pragma once
// The administration window: the unit's name, county and locality, the
// automatic numbering, the administrator password, the network data directory,
// the directory of automatic backups, the accounts and the document templates.
#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace app {

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);

  // Start-up: fills the fields and labels from the settings and chooses the
  // automatic backup directory when none is set.
  void LoadAdminSettings();
  // Shows the window modally with the current counters.
  void ShowAdministration();
  // Stores the fields ("&Memoreaza"; the window then closes).
  void SaveAdminSettings();
  // Asks for the unit's name when it is blank (before the register window).
  void CheckUnitName();

  // What documents and reports print.
  QString unitName() const;
  QString countyText() const;
  QString locality() const;
  int countyIndex() const;
  // The automatic backup directory as the window shows it ("-" when off).
  QString backupDirectory() const;

  // Called after a change of the network path has been stored: the program
  // must end (without the closing questions).
  std::function<void()> onProgramMustEnd;

  // --- Platform hooks (tests replace them) ---
  // Picks a directory; empty when cancelled.
  using DirectoryPicker = std::function<QString(QWidget* parent, const QString& title)>;
  static void SetDirectoryPicker(DirectoryPicker picker);
  // Opens a file with the desktop's application for its type.
  using DocumentOpener = std::function<void(const QString& file)>;
  static void SetDocumentOpener(DocumentOpener opener);

  QMenu* templatesMenu() const { return modeleMenu_; }

 private slots:
  void MemoreazaBClick();
  void SchimbaParolaBClick();
  void ServerModBClick();
  void ServerStergBClick();
  void SalvariModBClick();
  void SalvariStergBClick();
  void ConturiBClick();
  void ModeleBClick();
  void SingleStationBClick();

 private:
  // The unit's name, county and locality as the settings hold them.
  void ShowStoredFields();
  void ModifyTemplate(const QString& fileName);
  void RestoreTemplate(const QString& fileName);
  QString TemplatePath(const QString& fileName) const;
  void EndProgram();

  QLineEdit* unitate_;
  QComboBox* judet_;
  QLineEdit* localitate_;
  QLineEdit* chitSeria_;
  QLineEdit* chitNr_;
  QLineEdit* ncNr_;
  QLineEdit* parola1_;
  QLineEdit* parola2_;
  QPushButton* schimbaParola_;
  QLabel* serverL_;
  QLabel* salvariL_;
  QToolButton* serverMod_;
  QToolButton* serverSterg_;
  QToolButton* salvariMod_;
  QToolButton* salvariSterg_;
  QPushButton* memoreaza_;
  QPushButton* renunt_;
  QPushButton* conturi_;
  QPushButton* modele_;
  QPushButton* singleStation_;
  QMenu* modeleMenu_;
  QString shownChitNr_;
  QString shownNcNr_;
};

// True when a spreadsheet or word processor holds the file open: LibreOffice
// and Office leave a lock file beside a document they have open.
bool IsOpenElsewhere(const QString& path);

// The window of the run (made on first use).
TForm4& Form4();

}  // namespace app
