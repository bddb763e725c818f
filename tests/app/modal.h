#pragma once
// Acting on a modal window once it shows: a timer looks for the top-level
// widget of the given objectName and runs the action on it, once. The watch
// ends with the returned object, so a window that never showed leaves no
// timer behind for the next test.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class ShownWatch {
 public:
  ShownWatch(const QString& objectName, std::function<void(QWidget*)> action) {
    timer_ = new QTimer(qApp);
    timer_->setInterval(5);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this, objectName, action] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible()) {
          timer_->stop();
          done_ = true;
          action(w);
          return;
        }
      }
    });
    timer_->start();
  }
  ~ShownWatch() { delete timer_; }
  ShownWatch(const ShownWatch&) = delete;
  ShownWatch& operator=(const ShownWatch&) = delete;
  // True once the action ran.
  bool ran() const { return done_; }

 private:
  QPointer<QTimer> timer_;
  bool done_ = false;
};

inline std::unique_ptr<ShownWatch> WhenShown(const QString& objectName, std::function<void(QWidget*)> action) {
  return std::make_unique<ShownWatch>(objectName, std::move(action));
}
