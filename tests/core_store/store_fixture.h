#pragma once
// A program directory of its own for each test: Env() points into a fresh
// temporary directory (program, data, temp, machine settings) and today is fixed.
#include <gtest/gtest.h>

#include <QDate>

#include "programdir.h"
#include "clock.h"
#include "environment.h"
#include "testsupport.h"

namespace store_test {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp, QDate(2024, 3, 15), false);
  }
  void TearDown() override {
    core::CloseStore();
    core::Env() = {};
    core::SetTodayForTests(QDate());
  }

  fs::path data(const std::string& name) const { return core::Env().dataDir / name; }

  testing_support::TempDir tmp;
};

}  // namespace store_test
