#pragma once
// The progress window of long operations: a small borderless window, centred
// and on top, with a description line and a bar that shows its position as a
// percentage. While it is shown the window that was active is disabled and
// shows the busy cursor, so no second operation can start meanwhile.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "hooks.h"

class QLabel;
class QProgressBar;

namespace core {

class TContor : public QWidget {
  Q_OBJECT
 public:
  // The single progress window (created on first use).
  static TContor& Instance();

  explicit TContor(QWidget* parent = nullptr);

  // Bar at 0, steps at 0; when not shown yet, disables the active window with
  // the busy cursor and shows itself.
  void ProgressShow();
  // Announces the number of items: above 100 items the bar has 100 positions
  // and moves once per hundredth; otherwise one position per item.
  void ProgressSetTotal(int items);
  // One item done; then lets pending window events run.
  void ProgressStep();
  // Hides itself and gives the remembered window back its input, cursor and focus.
  void ProgressHide();

  // The description line, set by the caller before or during the work.
  void setDescription(const QString& text);
  QString description() const;
  QLabel* descriptionLabel() const { return label_; }
  QProgressBar* bar() const { return bar_; }

  // Bar state (tests).
  int position() const { return position_; }
  int positions() const;
  int steps() const { return steps_; }

 private:
  QLabel* label_;
  QProgressBar* bar_;
  QPointer<QWidget> remembered_;
  bool cursorSet_ = false;
  int steps_ = 0;
  int position_ = 0;
  double ratio_ = 1.0;
};

// The operations on the single progress window.
void ProgressShow();
void ProgressSetTotal(int items);
void ProgressStep();
void ProgressHide();

// core::Progress over the progress window, for operations that report
// progress without knowing about windows.
class ContorProgress : public Progress {
 public:
  void show() override;
  void setText(const QString& text) override;
  void setTotal(int items) override;
  void step() override;
  void hide() override;
};

// A ContorProgress that lives for the whole run.
Progress& WindowProgress();

// While a window loads its data: the busy cursor at once, and the progress
// window with `description` once the load has taken a second (it shows at the
// first moment the load lets window events run after that).
class BusyWhileLoading {
 public:
  explicit BusyWhileLoading(const QString& description);
  ~BusyWhileLoading();
  BusyWhileLoading(const BusyWhileLoading&) = delete;
  BusyWhileLoading& operator=(const BusyWhileLoading&) = delete;
  // Around a question or another window in the middle of the load.
  void pause();
  void resume();
  bool progressShown() const { return progressShown_; }

 private:
  QString description_;
  QTimer* timer_;
  bool busy_ = false;
  bool progressShown_ = false;
};

}  // namespace core
