#pragma once
// A program directory in a temporary directory with an empty Log table, the
// clock and the operator fixed.
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testsupport.h"

class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Appends Log rows numbered `ids`, in that order, straight to the file.
  void AppendEntries(const std::vector<qint64>& ids);
  std::vector<qint64> StoredIds();

  std::unique_ptr<testing_support::TempDir> dir_;
};

// The QApplication that window tests need (made once).
void EnsureApplication();
