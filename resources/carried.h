#pragma once
// Files carried inside the program (icon, document templates) are Qt
// resources under ":/carried/<kind>/<item>", both names in lower case, so that
// a look-up by kind and item ignores their case.
#include <QString>

namespace resources {

QString CarriedResourcePath(const QString& kind, const QString& item);

}  // namespace resources
