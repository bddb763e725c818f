#pragma once
// A program directory of its own per test, with a small data directory: three
// tables that flag a production index and have ".mdx" files beside them, the
// settings file, a template and an empty file. Messages are answered from a
// script; today is fixed.
#include <gtest/gtest.h>

#include <QDate>

#include <map>
#include <string>

#include "programdir.h"
#include "clock.h"
#include "dbf.h"
#include "environment.h"
#include "settings.h"
#include "terori.h"
#include "testsupport.h"

namespace safety_test {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// name -> bytes of every regular file; directories as name + "/" -> "".
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_directory()) files[rel + "/"] = "";
    else files[rel] = ReadFileBytes(it->path());
  }
  return files;
}

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::UseProgramDirIn(tmp, QDate(2024, 3, 15));
    core::TErori::Install();
    core::TErori::ScriptAnswers({});
  }
  void TearDown() override {
    core::CloseStore();
    core::TErori::StopScript();
    core::Env() = {};
    core::SetTodayForTests(QDate());
  }

  fs::path data(const std::string& name) const { return core::Env().dataDir / name; }

  // A table with a production index flagged at byte 28 and its .mdx file.
  void MakeIndexedTable(const std::string& name) {
    const fs::path file = data(name + ".dbf");
    dbf::createFile(file, {{"IDAB", 'N', 10, 0}, {"NUME", 'C', 40, 0}});
    std::string bytes = ReadFileBytes(file);
    bytes[28] = 1;
    WriteFileBytes(file, bytes);
    WriteFileBytes(data(name + ".mdx"), std::string(600, '\x5A'));
  }

  void MakeDataDirectory() {
    MakeIndexedTable("Abonat");
    MakeIndexedTable("Debite");
    MakeIndexedTable("Log");
    core::WriteDataSetting("INDEX", "IDAB", "126");
    WriteFileBytes(data("Instiintare.rtf"), "{\\rtf1 Instiintare de plata #NUME#}");
    WriteFileBytes(data("gol.txt"), "");
  }

  // The questions asked since the last ScriptAnswers, as "title|text".
  static std::vector<std::string> Asked() {
    std::vector<std::string> out;
    for (const auto& q : core::TErori::AskedQuestions()) out.push_back((q.title + "|" + q.text).toStdString());
    return out;
  }

  testing_support::TempDir tmp;
};

}  // namespace safety_test
