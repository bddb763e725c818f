#pragma once
// A program directory in a temporary directory: the environment of the run
// pointed at it (SALUBRITATE_HOME, the machine directory, HOME, XDG_DATA_HOME),
// the clock and the operator fixed, the message box scripted.
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <memory>

#include "testsupport.h"

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path home() const { return dir_->path() / "home"; }
  std::filesystem::path data() const { return home() / "Data"; }
  std::filesystem::path machine() const { return dir_->path() / "machine"; }
  std::filesystem::path user() const { return dir_->path() / "user"; }
  std::filesystem::path root() const { return dir_->path(); }
  QString q(const std::filesystem::path& p) const { return QString::fromStdString(p.string()); }

  // Makes the nine empty tables of a data directory (the store over it).
  void MakeTables(const std::filesystem::path& dir);

  std::unique_ptr<testing_support::TempDir> dir_;
};

// The questions asked since the script started, as "title|text|buttons|kind".
QStringList AskedSummary();

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os);
