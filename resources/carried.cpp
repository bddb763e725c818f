/*
 * Builds a resource path as text, without checking that it exists.
 */
#include "carried.h"

namespace resources {

QString CarriedResourcePath(const QString& kind, const QString& item) {
  // Outer spaces are dropped too: " Icon " and "App.ICO" give ":/carried/icon/app.ico".
  return QStringLiteral(":/carried/") + kind.trimmed().toLower() + QLatin1Char('/') + item.trimmed().toLower();
}

}  // namespace resources
