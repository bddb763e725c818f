// The window tests need one QApplication for the whole run; gtest_main
// provides main(), so it is made by a global environment. Questions of the
// program go through the message box, which tests answer from a script.
#include <gtest/gtest.h>

#include <QApplication>

#include "terori.h"

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "salubritate_test";
    static char* argv[] = {name, nullptr};
    // It stays until the process ends: the single windows (message box,
    // progress window) live as long as it.
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    core::TErori::Install();
  }
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
