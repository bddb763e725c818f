#pragma once
// A program directory of its own for a test: Env() points into a fresh
// temporary directory (program, data, temp and machine settings directories)
// and today is fixed.
#include <QDate>

#include "testsupport.h"

namespace testing_support {

// `makeTemp`: the temporary directory exists from the start.
void UseProgramDirIn(const TempDir& tmp, const QDate& today, bool makeTemp = true);
// Closes the store and forgets the directories and the fixed date.
void LeaveProgramDir();

}  // namespace testing_support
