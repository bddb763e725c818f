#pragma once
// One running program per installation: the first instance listens on a local
// socket named after the user and the program directory; a second one asks it
// to restore and raise its window and ends without creating any file.
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace app {

class SingleInstance : public QObject {
 public:
  explicit SingleInstance(const QString& programDir, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket name for a program directory.
  static QString KeyFor(const QString& programDir);

  // True when another instance answered; it has been asked to show itself.
  bool AskOtherToShow();
  // Claims the name; `onShow` runs each time a later instance asks. False
  // when the name could not be claimed (the program then runs anyway).
  bool Listen(std::function<void()> onShow);
  // Gives the name up (before handing over to a new program file).
  void Release();

 private:
  QString key_;
  QLocalServer* server_ = nullptr;
  std::function<void()> onShow_;
};

}  // namespace app
