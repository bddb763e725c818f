#pragma once
// The process entry and the start-up sequence: the start window with its
// progress bar, the fixed steps from the directories to the main window, and
// the clean-up that always ends the run.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "handover.h"
#include "hooks.h"

class QLabel;
class QProgressBar;

namespace app {

// The start window ("Start..."): shaded background, the title, the version,
// a status label and a progress bar. It is also the progress of the data
// steps (the status label and the bar).
class TStart : public QDialog {
  Q_OBJECT
 public:
  explicit TStart(QWidget* parent = nullptr);

  QLabel* statusLabel() const { return stare_; }
  QProgressBar* bar() const { return bar_; }
  // The one-shot timer of one second started when the window is shown.
  QTimer& timer() { return timer_; }

  // The status label and the bar as the progress of the data steps.
  core::Progress& progress() { return progress_; }
  void setText(const QString& text);
  void setTotal(int total);
  void step();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override {}  // no Escape: the sequence decides when it ends
  // Nor a close button a window manager may draw despite the window's hints.
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* titlu_;
  QLabel* versiune_;
  QLabel* stare_;
  QProgressBar* bar_;
  QTimer timer_;
  class BarProgress : public core::Progress {
   public:
    explicit BarProgress(TStart* start) : start_(start) {}
    void setText(const QString& text) override { start_->setText(text); }
    void setTotal(int total) override { start_->setTotal(total); }
    void step() override { start_->step(); }

   private:
    TStart* start_;
  } progress_{this};
};

struct StartupOptions {
  QString programFile;                   // this program's file
  Launcher launch;                       // how UpTomvera and UpGrade are started
  QString dataHome;                      // where the archive file type is registered
  std::function<void()> beforeHandOver;  // gives up the single-instance name
  // Installed from a package: the package manager updates the program and the
  // package ships the file type, so neither the hand-over, the updater nor the
  // per-user registration runs.
  bool packaged = false;
};

// Whether `programFile` was installed by a package (its share folder holds the
// marker the package ships).
bool IsPackagedInstall(const QString& programFile);

// The sequence, steps 1 to 21; returns the exit status (0 also after a
// hand-over to a new program file). Every step's error is shown and ends the
// run; the clean-up runs in every case.
int RunStartupSequence(TStart& start, const QStringList& args, const StartupOptions& options);

// The status-bar text of the run's mode.
QString ModeText();

// The whole program after the QApplication exists: single instance, start
// window, the sequence on its timer. `args` follow the program path.
int RunProgram(const QStringList& args);

}  // namespace app
