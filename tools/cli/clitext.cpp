/*
 * Converts between command-line text and typed values in both directions: one function picks a
 * type for an argument from its spelling alone, the other writes a value as one output field; they
 * share no state.
 */
#include "clitext.h"

#include <QDate>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace cli {

QVariant BoundValue(const QString& argument) {
  static const QRegularExpression whole(QStringLiteral("^-?(0|[1-9][0-9]*)$"));
  static const QRegularExpression decimal(QStringLiteral("^-?(0|[1-9][0-9]*)\\.[0-9]+$"));
  if (whole.match(argument).hasMatch()) {
    bool ok = false;
    const qlonglong number = argument.toLongLong(&ok);
    // A whole number outside 64 bits, such as 9223372036854775808, fails here and falls through to
    // the last line, so it binds as text with its digits intact.
    if (ok) return number;
  } else if (decimal.match(argument).hasMatch()) {
    bool ok = false;
    const double number = argument.toDouble(&ok);
    if (ok && std::isfinite(number)) return number;
  }
  return argument;
}

QString FieldText(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return {};
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      if (!std::isfinite(number)) return QString::number(number);
      // The largest double takes 309 digits before the point and the smallest about 325 after it,
      // so 400 characters hold any finite value.
      char buffer[400];
      // Fixed notation without a precision gives the shortest text that reads
      // back as the same double, and never an exponent.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
      if (result.ec != std::errc()) return QString::number(number, 'g', 17);
      return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    }
    case QMetaType::QDate:
      return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    default:
      break;
  }
  QString text = value.toString();
  for (QChar& c : text)
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
  return text;
}

}  // namespace cli
