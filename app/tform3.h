#pragma once
// The main window: a toolbar across the top of the screen from which every
// other window is opened. Locked, only "Administrare" and "Iesire" show; the
// administrator password (or none being set) unlocks the working buttons.
#include <QMainWindow>
#include <QString>

class QLabel;
class QMenu;
class QToolButton;

namespace app {

class TForm3 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);

  // Logs the start, runs the monthly debits, shows the window and returns when
  // it has closed (the end logged and the exit backup taken).
  void RunMainWindow();
  // The "Administrare" button.
  void AdminClick();
  // Unlocks administration and shows the working buttons.
  void UnlockMenus();
  // Start-up clears the unlock of an earlier run (tests run several).
  void ResetLock();
  bool unlocked() const { return unlocked_; }

  // The second panel of the status bar.
  void SetModeText(const QString& text);
  QString modeText() const;

  // Closes without the closing questions and without an exit backup (the
  // network path changed, or the data were replaced by a loaded backup).
  void CloseWithoutQuestions();

  // The save-on-exit flag the closing questions set.
  bool saveOnExit() const { return saveOnExit_; }

  QMenu* reportsMenu() const { return rapoarteMenu_; }
  QMenu* utilitiesMenu() const { return utilitareMenu_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void EvidentaBClick();
  void RegCasaBClick();
  void RapoarteBClick();
  void UtilitareBClick();
  void IesireBClick();

 private:
  QToolButton* AddButton(const char* name, const QString& caption, const QString& picture, const QString& hint);
  void BuildMenus();
  void RefreshButtons();
  bool ClosingQuestions();
  void ExitBackup();
  void Open(const QString& name);
  void FitToScreen();

  QToolButton* evidenta_;
  QToolButton* regCasa_;
  QToolButton* rapoarte_;
  QToolButton* utilitare_;
  QToolButton* admin_;
  QToolButton* iesire_;
  QLabel* data_;
  QLabel* escPanel_;
  QLabel* modePanel_;
  QMenu* rapoarteMenu_;
  QMenu* utilitareMenu_;
  bool unlocked_ = false;
  // "Evidenta" visible: unlocked, and the data not replaced meanwhile. Kept
  // apart from the button so the closing questions do not depend on whether
  // this build holds the register window.
  bool working_ = false;
  bool saveOnExit_ = false;
  bool noQuestions_ = false;
  bool closed_ = false;
  bool opening_ = false;  // a window of the toolbar is opening (or open)
};

// The main window of the run (made on first use).
TForm3& Form3();

}  // namespace app
