#pragma once
// Small pieces the windows of this folder share.
#include <QObject>
#include <QString>

#include <exception>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace app {

// The standard error box: the error's own text, title "Salubritate".
void ShowError(const std::exception& error);

// The text of the field is kept in upper case as it is typed.
void ForceUpperCase(QLineEdit* edit);

// A hint that stays 5 seconds.
void SetHint(QWidget* widget, const QString& text);
inline constexpr int kHintMilliseconds = 5000;

// Enter in a line edit of the window moves to the next control; Enter in
// `last` presses `button` instead.
class EnterMovesOn : public QObject {
 public:
  explicit EnterMovesOn(QWidget* window);
  void pressOnEnter(QLineEdit* last, QAbstractButton* button);
  void watch(QLineEdit* edit);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  QLineEdit* last_ = nullptr;
  QAbstractButton* button_ = nullptr;
};

}  // namespace app
