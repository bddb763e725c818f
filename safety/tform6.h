#pragma once
// The backup window "Copie - inlocuieste baza de date": save a copy of the
// data, load an earlier backup, or open the remote backup window.
#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;

namespace safety {

class TForm6 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm6(QWidget* parent = nullptr);

  // Shows the window modally; true when a restore replaced the data
  // directory (the main window then hides "Evidenta" and closes, ending the
  // program without the closing questions).
  bool Execute();
  bool restored() const { return restored_; }

  // The remote backup window (opened with the archive to send, or an empty
  // text). Until one is installed the button "Copie / Recupereaza date la
  // Distanta" is hidden and the question about the server is not asked.
  using RemoteFn = std::function<void(const QString& archiveToSend)>;
  static void SetRemoteBackupWindow(RemoteFn fn);

  // Tests: answers the file dialogs (title and whether it saves) with a path
  // (empty = cancelled). Null restores the real dialogs.
  using FileChooser = std::function<QString(const QString& title, bool save)>;
  static void SetFileChooserForTests(FileChooser fn);

 public slots:
  void SaveDateClick();
  void LoadDateClick();
  void ServButClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString chooseFile(bool save);

  QPushButton* saveDate_;
  QPushButton* loadDate_;
  QPushButton* servBut_;
  bool restored_ = false;
};

}  // namespace safety
