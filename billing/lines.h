#pragma once
// A subscription line (an AbOm row) as the billing operations and the register
// read it. Money in bani, the penalty percentage in hundredths.
#include <QString>

namespace billing {

struct Line {
  qlonglong idserv = 0;
  qlonglong idab = 0;
  qlonglong idcon = 0;
  QString denum;
  qint64 rataBani = 0;
  int ziuaImp = 0;
  int perLuni = 0;
  qint64 penalHundredths = 0;
  QString penalPe;
  int penalDeLa = 0;
  QString penalDeLaP;
  QString maxSold;
  int dataStart = 0;
  int dataStop = 0;
  qint64 lunaAdd = 0;
};

}  // namespace billing
