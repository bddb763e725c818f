/*
 * Runs one shared progress window and the busy cursor for long operations. The free functions and
 * ContorProgress forward to the same TContor, so whoever reports progress moves one bar with one
 * set of counters. Showing disables the active window and pushes a wait cursor; hiding undoes
 * both, so a show must be followed by a hide. Events are processed along the way, which repaints
 * the window and lets the timer of BusyWhileLoading fire during a load.
 */
#include "contor.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace core {

TContor& TContor::Instance() {
  // Lives as long as the process: created once, reused by every operation.
  static QPointer<TContor> contor;
  // The QPointer goes null if the window is ever destroyed, and the next call then creates a new
  // one.
  if (!contor) contor = new TContor;
  return *contor;
}

TContor::TContor(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Contor"));
  setWindowTitle(QStringLiteral("Contor"));
  setFocusPolicy(Qt::NoFocus);

  // Without a frame of its own the window draws its border.
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Panel"));
  frame->setFrameShape(QFrame::Box);
  frame->setLineWidth(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  label_ = new QLabel(frame);
  label_->setObjectName(QStringLiteral("Descriere"));
  label_->setText(QStringLiteral("Asteptati..."));
  bar_ = new QProgressBar(frame);
  bar_->setObjectName(QStringLiteral("Bara"));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(true);
  bar_->setFormat(QStringLiteral("%p%"));
  bar_->setAlignment(Qt::AlignCenter);

  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(14, 12, 14, 14);
  inner->setSpacing(8);
  inner->addWidget(label_);
  inner->addWidget(bar_);
  setFixedSize(360, 84);
}

void TContor::setDescription(const QString& text) { label_->setText(text); }
QString TContor::description() const { return label_->text(); }
int TContor::positions() const { return bar_->maximum(); }

void TContor::ProgressShow() {
  position_ = 0;
  steps_ = 0;
  bar_->setValue(0);
  // A second show while visible only restarts the bar: hide restores one cursor, so pushing
  // another would leave it behind.
  if (isVisible()) return;

  remembered_ = QApplication::activeWindow();
  if (remembered_ == this) remembered_ = nullptr;
  if (remembered_) remembered_->setEnabled(false);
  // An application-wide busy cursor: fields keep their own cursors otherwise.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cursorSet_ = true;

  QScreen* screen = remembered_ ? remembered_->screen() : QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  show();
  raise();
  // Paints the window now, since the caller's work may not return to the event loop.
  QCoreApplication::processEvents();
}

void TContor::ProgressSetTotal(int items) {
  ratio_ = items / 100.0;
  if (ratio_ >= 1.0) {
    bar_->setMaximum(100);
  } else {
    ratio_ = 1.0;
    // A bar needs one position at least (no positions would make it a busy bar).
    bar_->setMaximum(std::max(items, 1));
  }
}

void TContor::ProgressStep() {
  ++steps_;
  if (ratio_ == 1.0) {
    ++position_;
  } else {
    // With 250 items the first step gives floor(0.4 + 0.5) = 0 and the bar stays; the second gives
    // floor(0.8 + 0.5) = 1 and it moves. The target rises by at most one per step.
    const int target = static_cast<int>(std::floor(steps_ / ratio_ + 0.5));
    if (position_ < target) ++position_;
  }
  // More steps than announced leave the bar full.
  position_ = std::min(position_, bar_->maximum());
  if (bar_->value() != position_) bar_->setValue(position_);
  QCoreApplication::processEvents();
}

void TContor::ProgressHide() {
  if (!isVisible()) return;
  hide();
  if (cursorSet_) {
    QApplication::restoreOverrideCursor();
    cursorSet_ = false;
  }
  // Null when that window was destroyed meanwhile. Enabling comes first because a disabled window
  // cannot take the focus.
  if (QWidget* window = remembered_.data()) {
    window->setEnabled(true);
    if (window->isVisible()) {
      // Activating the window gives the focus back to the field that had it.
      window->raise();
      window->activateWindow();
    }
  }
  remembered_ = nullptr;
}

void ProgressShow() { TContor::Instance().ProgressShow(); }
void ProgressSetTotal(int items) { TContor::Instance().ProgressSetTotal(items); }
void ProgressStep() { TContor::Instance().ProgressStep(); }
void ProgressHide() { TContor::Instance().ProgressHide(); }

void ContorProgress::show() { TContor::Instance().ProgressShow(); }
void ContorProgress::setText(const QString& text) {
  TContor::Instance().setDescription(text);
  QCoreApplication::processEvents();
}
void ContorProgress::setTotal(int items) { TContor::Instance().ProgressSetTotal(items); }
void ContorProgress::step() { TContor::Instance().ProgressStep(); }
void ContorProgress::hide() { TContor::Instance().ProgressHide(); }

Progress& WindowProgress() {
  static ContorProgress progress;
  return progress;
}

BusyWhileLoading::BusyWhileLoading(const QString& description)
    : description_(description), timer_(new QTimer) {
  timer_->setSingleShot(true);
  timer_->setInterval(1000);
  QObject::connect(timer_, &QTimer::timeout, [this] {
    if (progressShown_) return;
    progressShown_ = true;
    TContor::Instance().setDescription(description_);
    TContor::Instance().ProgressShow();
  });
  resume();
}

BusyWhileLoading::~BusyWhileLoading() {
  pause();
  delete timer_;
}

// Undoes only what is in effect, so the destructor may follow an explicit pause.
void BusyWhileLoading::pause() {
  timer_->stop();
  if (progressShown_) {
    TContor::Instance().ProgressHide();
    progressShown_ = false;
  }
  if (busy_) {
    QApplication::restoreOverrideCursor();
    busy_ = false;
  }
}

// The flag keeps repeated calls from stacking cursors. The timer restarts, so a full second must
// pass again after a pause.
void BusyWhileLoading::resume() {
  if (!busy_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
  }
  timer_->start();
}

}  // namespace core
