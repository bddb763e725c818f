#pragma once
// How salubritate-cli turns its arguments into bound values and result values
// into text.
#include <QString>
#include <QVariant>

namespace cli {

// A VALUE argument as it is bound: a plain whole number (optional "-", digits,
// no leading zero) binds as an integer, a plain decimal number (digits "."
// digits) as a double; everything else, the empty text included, binds as
// text. Leading zeros keep a text ("007" stays "007"), so codes are not
// turned into numbers.
QVariant BoundValue(const QString& argument);

// A result value as printed: NULL as nothing, doubles as the shortest text
// that reads back as the same number ("12.5", "0.1", never "12.4999..."),
// dates as yyyy-MM-dd; tabs and line breaks inside a text become blanks so
// that each row stays one line of tab-separated fields.
QString FieldText(const QVariant& value);

}  // namespace cli
