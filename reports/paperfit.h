#pragma once
// Rows of a filled paper tall enough for the wrapped texts they hold. A
// spreadsheet program does not grow a row for the text of a merged area, and
// a file says nothing of heights it has not stored, so the heights are worked
// out here from the widths of the columns (Arial 10, the templates' font) and
// stored in the workbook.
#include "workbook.h"

namespace reports {

// The lines a text takes in a cell `columnWidth` characters wide (the
// spreadsheet's unit: the width of a "0"), words wrapped as a spreadsheet
// wraps them. `bold` for a bold font.
int WrappedLines(const QString& text, double columnWidth, bool bold);

// For each row from `first` to `last`: the text cells of columns `fromCol` to
// `toCol` whose format wraps (a merged area counts with the width of all its
// columns) and that need more than one line make the row that many lines
// high; rows whose texts fit keep their height. Bold texts are measured bold.
void FitRowsToText(Workbook& book, int first, int last, int fromCol, int toCol);

// The height of one line of the templates' font, in points.
inline constexpr double kLineHeight = 12.75;

}  // namespace reports
