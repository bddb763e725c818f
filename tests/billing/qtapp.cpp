// The window tests need one QApplication for the whole run; gtest_main
// provides main(), so it is made by a global environment.
#include <gtest/gtest.h>

#include <QApplication>

#include "terori.h"

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "billing_windows_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    core::TErori::Install();
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
