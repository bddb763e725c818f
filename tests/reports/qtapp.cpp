// The window tests need one QApplication for the whole run; gtest_main
// provides main(), so it is made by a global environment.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "reports_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  // The application stays until the process ends: the single windows
  // (message box, progress window) live as long as it.

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
