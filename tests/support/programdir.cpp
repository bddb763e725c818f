/*
 * Points the process-wide core environment at a test's temporary directory and resets it
 * afterwards; dataDir and tempDir are read only after SetProgramDir has run.
 */
#include "programdir.h"

#include "clock.h"
#include "environment.h"

namespace testing_support {

void UseProgramDirIn(const TempDir& tmp, const QDate& today, bool makeTemp) {
  core::Env() = {};
  core::Env().machineDir = tmp / "machine";
  core::SetProgramDir(tmp / "prog");
  fs::create_directories(core::Env().dataDir);
  if (makeTemp) fs::create_directories(core::Env().tempDir);
  core::SetTodayForTests(today);
}

void LeaveProgramDir() {
  // The store is closed while Env() still holds its directories.
  core::CloseStore();
  core::Env() = {};
  core::SetTodayForTests(QDate());
}

}  // namespace testing_support
