#pragma once
// Cell references inside the formulas of a workbook (the text of an Office
// Open XML <f> element, without the leading "="), and the ways a spreadsheet
// program rewrites them: when a cell is copied (relative parts follow the
// copy), and when rows or columns are inserted or deleted on a sheet (every
// reference to that sheet moves; a range widens when the insertion falls
// inside it and shrinks when part of it is deleted; a reference to deleted
// cells becomes #REF!). References to other sheets are left alone by
// insertions and deletions on this one.
#include <QString>

#include <string>
#include <vector>

namespace reports {

// Rows and columns are numbered from 1; these are the largest a sheet has.
constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;

enum class Axis { Row, Col };

// A structural change of one sheet.
struct SheetChange {
  enum Kind { Insert, Delete } kind = Insert;
  Axis axis = Axis::Row;
  int at = 1;     // first row or column inserted or deleted
  int count = 0;  // how many
};

// "A" for 1, "AB" for 28; empty for a number out of range.
std::string ColumnName(int col);
// 1 for "A" (either case); 0 when not a column name of a sheet.
int ColumnNumber(std::string_view letters);
// "B7" -> row 7, col 2; false when the text is not a plain cell name
// (a "$" before either part is accepted and ignored).
bool ParseCellName(std::string_view text, int& row, int& col);
std::string CellName(int row, int col);

// A formula split into plain text and references, so that it can be
// rewritten many times (once per copied row) without scanning it again.
class Formula {
 public:
  explicit Formula(std::string_view text);

  // The text with every relative part moved by (dr, dc); a reference that
  // would leave the sheet becomes #REF!. References to any sheet move.
  std::string shifted(int dr, int dc) const;
  // Applies a change of the sheet named `changedSheet` to this formula, which
  // lives on the sheet `ownSheet` (its unqualified references point there).
  // Returns whether anything changed.
  bool apply(const SheetChange& change, const QString& ownSheet, const QString& changedSheet);
  std::string text() const;
  bool hasReferences() const;

  struct Ref {
    std::string sheet;  // the prefix as written ("Raport!", "'My sheet'!"), or empty
    QString sheetName;  // unquoted, for comparison
    // A cell (r1,c1), an area (r1,c1):(r2,c2), whole columns (rows 0) or
    // whole rows (cols 0).
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    bool ar1 = false, ac1 = false, ar2 = false, ac2 = false;  // "$" before the part
    bool area = false;
    bool bad = false;  // became #REF!
  };

 private:
  struct Piece {
    std::string text;  // plain text, when ref < 0
    int ref = -1;
  };
  std::vector<Piece> pieces_;
  std::vector<Ref> refs_;
};

// Rewrites a space-separated list of areas ("A1:B2 D4", the sqref of a
// conditional format) for a change of its own sheet; areas that vanish are
// dropped. An empty result means that nothing is left.
std::string ApplyToAreaList(std::string_view list, const SheetChange& change);

// One area for the moves of merged areas and array ranges: false when it is
// deleted entirely.
struct Area {
  int r1 = 1, c1 = 1, r2 = 1, c2 = 1;
};
bool ApplyToArea(Area& area, const SheetChange& change);
bool ParseArea(std::string_view text, Area& area);
std::string AreaName(const Area& area);

}  // namespace reports
