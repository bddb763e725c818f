/*
 * Splits the text of a formula into plain stretches and cell references once, then renders it as
 * often as needed with the references moved. The constructor fills pieces_, which keeps the order
 * of the text, and refs_, which the pieces point into by index. apply rewrites refs_ in place
 * while shifted works on copies, so a change made by apply shows in later renderings. A row or
 * column of 0 marks an absent part, as in whole columns or whole rows. Formulas, single areas and
 * area lists share the interval arithmetic of MoveInterval.
 */
#include "formula.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace reports {

namespace {

// Bytes from 0x80 up count as name characters, so a UTF-8 letter with a diacritic does not cut a
// name in two.
bool IsNameChar(unsigned char ch) {
  return std::isalnum(ch) || ch == '_' || ch == '.' || ch == '\\' || ch == '?' || ch >= 0x80;
}

// One part of a reference: "$B$7", "B", "$7".
struct Part {
  // 0 means the part is absent: "$B" gives col 2 and row 0.
  int row = 0, col = 0;
  bool absRow = false, absCol = false;
  size_t end = 0;
};

// "$B$7" reads as col 2 with absCol, then row 7 with absRow. In "$7" no letters follow the first
// "$", so the same flag passes on to the row. A fourth letter or an eighth digit is counted only
// to reject the run as too long.
std::optional<Part> ParsePart(std::string_view s, size_t i) {
  Part p;
  size_t j = i;
  bool dollar = j < s.size() && s[j] == '$';
  if (dollar) ++j;
  size_t letters = 0;
  while (j + letters < s.size() && std::isalpha(static_cast<unsigned char>(s[j + letters])) && letters < 4) ++letters;
  if (letters > 0) {
    if (letters > 3) return std::nullopt;
    p.col = ColumnNumber(s.substr(j, letters));
    if (p.col == 0) return std::nullopt;
    p.absCol = dollar;
    j += letters;
    dollar = j < s.size() && s[j] == '$';
    if (dollar) ++j;
  }
  size_t digits = 0;
  while (j + digits < s.size() && std::isdigit(static_cast<unsigned char>(s[j + digits])) && digits < 8) ++digits;
  if (digits > 0) {
    if (digits > 7) return std::nullopt;
    long row = 0;
    for (size_t k = 0; k < digits; ++k) row = row * 10 + (s[j + k] - '0');
    if (row < 1 || row > kMaxRow) return std::nullopt;
    p.row = static_cast<int>(row);
    p.absRow = dollar;
    j += digits;
  } else if (dollar) {
    return std::nullopt;  // "A$" without a row
  }
  if (p.row == 0 && p.col == 0) return std::nullopt;
  p.end = j;
  return p;
}

// Rejects a match that is only the start of something longer: the function LOG10( begins like a
// cell, and so does the sheet prefix in Jan1!B2.
bool Boundary(std::string_view s, size_t end) {
  if (end >= s.size()) return true;
  const unsigned char ch = static_cast<unsigned char>(s[end]);
  return !IsNameChar(ch) && ch != '(' && ch != '!' && ch != '[' && ch != '$' && ch != '\'';
}

// A reference at `i` (without a sheet prefix): a cell, an area, whole columns
// or whole rows. Returns the position after it.
std::optional<size_t> ParseRef(std::string_view s, size_t i, Formula::Ref& ref) {
  auto first = ParsePart(s, i);
  if (!first) return std::nullopt;
  const bool cell = first->row && first->col;
  if (first->end < s.size() && s[first->end] == ':') {
    auto second = ParsePart(s, first->end + 1);
    if (second && Boundary(s, second->end)) {
      const bool cell2 = second->row && second->col;
      // Both ends must be cells, both whole columns or both whole rows; B:5 is not an area.
      const bool sameKind = (cell && cell2) || (!cell && !cell2 && (first->row == 0) == (second->row == 0));
      if (sameKind) {
        ref.r1 = first->row, ref.c1 = first->col, ref.ar1 = first->absRow, ref.ac1 = first->absCol;
        ref.r2 = second->row, ref.c2 = second->col, ref.ar2 = second->absRow, ref.ac2 = second->absCol;
        ref.area = true;
        // The "$" flags travel with their coordinates: B$7:B2 becomes rows 2 to 7 with only the 7
        // absolute.
        if (ref.r1 > ref.r2) std::swap(ref.r1, ref.r2), std::swap(ref.ar1, ref.ar2);
        if (ref.c1 > ref.c2) std::swap(ref.c1, ref.c2), std::swap(ref.ac1, ref.ac2);
        return second->end;
      }
    }
  }
  // Also reached when no matching end follows the colon: in A1:OFFSET(...) A1 is returned alone
  // and the colon stays plain text. A lone column is refused, so SUM, which is a valid column
  // name, is not taken for a reference.
  if (!cell || !Boundary(s, first->end)) return std::nullopt;
  ref.r1 = ref.r2 = first->row;
  ref.c1 = ref.c2 = first->col;
  ref.ar1 = ref.ar2 = first->absRow;
  ref.ac1 = ref.ac2 = first->absCol;
  ref.area = false;
  return first->end;
}

void AppendPart(std::string& out, int row, int col, bool absRow, bool absCol) {
  if (col) {
    if (absCol) out += '$';
    out += ColumnName(col);
  }
  if (row) {
    if (absRow) out += '$';
    out += std::to_string(row);
  }
}

std::string RenderRef(const Formula::Ref& r) {
  // The sheet prefix goes too: a bad Raport!A1 renders as #REF! alone.
  if (r.bad) return "#REF!";
  std::string out = r.sheet;
  AppendPart(out, r.r1, r.c1, r.ar1, r.ac1);
  if (r.area) {
    out += ':';
    AppendPart(out, r.r2, r.c2, r.ar2, r.ac2);
  }
  return out;
}

// Moves the interval lo..hi (one coordinate of a reference; lo == hi for a
// single cell) for a change along its axis. False when it is deleted.
bool MoveInterval(int& lo, int& hi, bool single, const SheetChange& change, int max) {
  if (change.count <= 0) return true;
  if (change.kind == SheetChange::Insert) {
    // For rows 5..9, inserting 2 at row 5 moves both ends to 7..11, inserting at 6 widens to
    // 5..11, and inserting at 10 changes nothing.
    if (lo >= change.at) {
      lo += change.count;
      hi += change.count;
    } else if (!single && hi >= change.at) {
      hi += change.count;
    }
    // An interval pushed wholly off the sheet counts as deleted; one pushed partly off is cut at
    // the last row or column.
    if (lo > max) return false;
    hi = std::min(hi, max);
    return true;
  }
  const int end = change.at + change.count - 1;
  if (hi < change.at) return true;
  if (lo > end) {
    lo -= change.count;
    hi -= change.count;
    return true;
  }
  if (lo >= change.at && hi <= end) return false;
  // Only a partial overlap gets here. For rows 5..9, deleting 4..6 leaves 4..6 (the old 7..9), and
  // deleting 8..9 leaves 5..7.
  lo = lo < change.at ? lo : change.at;
  hi = hi > end ? hi - change.count : change.at - 1;
  return true;
}

QString UnquoteSheet(std::string_view prefix) {
  // prefix without the "!"
  std::string name(prefix);
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
    std::string plain;
    for (size_t k = 1; k + 1 < name.size(); ++k) {
      plain += name[k];
      // A doubled quote stands for one: 'It''s' becomes It's. The bound keeps the closing quote
      // out of the pair.
      if (name[k] == '\'' && k + 2 < name.size() && name[k + 1] == '\'') ++k;
    }
    name = plain;
  }
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

std::string ColumnName(int col) {
  if (col < 1 || col > kMaxCol) return {};
  std::string out;
  while (col > 0) {
    // There is no zero digit, hence the col - 1: 52 gives rest 25 (Z), then 51 / 26 = 1 gives A,
    // so "AZ".
    const int rest = (col - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + rest));
    col = (col - 1) / 26;
  }
  return out;
}

int ColumnNumber(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return 0;
  int col = 0;
  for (char ch : letters) {
    const int up = std::toupper(static_cast<unsigned char>(ch));
    if (up < 'A' || up > 'Z') return 0;
    col = col * 26 + (up - 'A' + 1);
  }
  // Three letters reach 18278 at ZZZ, so the limit still matters: XFD is 16384, XFE gives 0.
  return col <= kMaxCol ? col : 0;
}

bool ParseCellName(std::string_view text, int& row, int& col) {
  auto part = ParsePart(text, 0);
  // The whole text must be used up, so "B7:C8" fails here; row and col are written only on
  // success.
  if (!part || part->end != text.size() || !part->row || !part->col) return false;
  row = part->row;
  col = part->col;
  return true;
}

std::string CellName(int row, int col) { return ColumnName(col) + std::to_string(row); }

Formula::Formula(std::string_view s) {
  std::string plain;
  auto flush = [&] {
    if (!plain.empty()) pieces_.push_back({std::move(plain), -1});
    plain.clear();
  };
  auto pushRef = [&](Ref ref) {
    // The pending text must go in before the reference, or the pieces would lose the order of the
    // formula.
    flush();
    refs_.push_back(std::move(ref));
    pieces_.push_back({{}, static_cast<int>(refs_.size()) - 1});
  };
  std::string external;  // "[1]" before a sheet name of another workbook
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    // A string literal is copied whole, so "A1" inside quotes never moves. A doubled quote does
    // not end it, and an unclosed one runs to the end of the text.
    if (ch == '"') {
      size_t j = i + 1;
      while (j < n) {
        if (s[j] == '"') {
          if (j + 1 < n && s[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      j = std::min(j + 1, n);
      plain.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (ch == '[') {
      // An external workbook index or a structured reference: copied as it is.
      size_t j = i;
      int depth = 0;
      while (j < n) {
        if (s[j] == '[') ++depth;
        if (s[j] == ']' && --depth == 0) break;
        ++j;
      }
      j = std::min(j + 1, n);
      const std::string_view group = s.substr(i, j - i);
      // Only digits between the brackets, followed by a name or a quote, make a workbook index
      // such as [1]Raport!A1; it is held back until the sheet prefix is read. Other groups, such
      // as the column of a table, are plain text.
      bool index = group.size() > 2;
      for (size_t k = 1; index && k + 1 < group.size(); ++k) index = std::isdigit(static_cast<unsigned char>(group[k]));
      if (index && j < n && (s[j] == '\'' || IsNameChar(static_cast<unsigned char>(s[j])))) {
        external = std::string(group);
      } else {
        plain.append(group);
      }
      i = j;
      continue;
    }
    if (ch == '#') {
      size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '/' || s[j] == '_')) ++j;
      if (j < n && (s[j] == '!' || s[j] == '?')) ++j;
      plain.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    // A sheet prefix, quoted or plain, followed by "!".
    size_t nameEnd = std::string_view::npos;
    if (ch == '\'') {
      size_t j = i + 1;
      while (j < n) {
        if (s[j] == '\'') {
          if (j + 1 < n && s[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // nameEnd is the position of the "!". Without one the quote is copied as plain text and
      // scanning goes on behind it.
      if (j < n && j + 1 < n && s[j + 1] == '!') nameEnd = j + 1;
    } else if (IsNameChar(ch) || ch == '$') {
      // Is it a reference by itself?
      Ref ref;
      // After a workbook index a sheet name is expected, so a name that looks like a cell is not
      // tried as a reference.
      if (external.empty()) {
        if (auto end = ParseRef(s, i, ref)) {
          pushRef(std::move(ref));
          i = *end;
          continue;
        }
      }
      if (std::isdigit(ch) || ch == '.') {
        size_t j = i;
        while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
        // The exponent belongs to the number: in 2.5E3 the E3 would otherwise be read as a cell
        // and moved.
        if (j < n && (s[j] == 'E' || s[j] == 'e')) {
          size_t k = j + 1;
          if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
            j = k;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
          }
        }
        plain.append(s.substr(i, j - i));
        i = j;
        continue;
      }
      size_t j = i;
      if (s[j] == '$') ++j;
      while (j < n && IsNameChar(static_cast<unsigned char>(s[j]))) ++j;
      // A range of sheets ("Jan:Mar!A1") counts as a sheet name of its own.
      if (j < n && s[j] == ':') {
        // Jan and Mar are also valid column names, but ParseRef has already refused Jan:Mar
        // because of the "!" behind it.
        size_t k = j + 1;
        while (k < n && IsNameChar(static_cast<unsigned char>(s[k]))) ++k;
        if (k > j + 1 && k < n && s[k] == '!') j = k;
      }
      if (j < n && s[j] == '!') {
        nameEnd = j;
      } else {
        if (!external.empty()) plain += external, external.clear();
        // The name is copied in one go, so scanning cannot restart in its middle and find a cell
        // in the tail of Total_A1.
        plain.append(s.substr(i, std::max<size_t>(j - i, 1)));
        i += std::max<size_t>(j - i, 1);
        continue;
      }
    }
    if (nameEnd != std::string_view::npos) {
      Ref ref;
      if (auto end = ParseRef(s, nameEnd + 1, ref)) {
        // The index stays in both fields, so [1]Raport does not compare equal to this workbook's
        // own Raport.
        ref.sheet = external + std::string(s.substr(i, nameEnd + 1 - i));
        ref.sheetName = QString::fromStdString(external) + UnquoteSheet(s.substr(i, nameEnd - i));
        external.clear();
        pushRef(std::move(ref));
        i = *end;
      } else {
        // A prefix without a reference, as in Raport!Total, is copied up to the "!" and the name
        // behind it is scanned next.
        plain += external;
        external.clear();
        plain.append(s.substr(i, nameEnd + 1 - i));
        i = nameEnd + 1;
      }
      continue;
    }
    if (!external.empty()) plain += external, external.clear();
    plain += static_cast<char>(ch);
    ++i;
  }
  if (!external.empty()) plain += external;
  flush();
}

std::string Formula::shifted(int dr, int dc) const {
  std::string out;
  for (const Piece& p : pieces_) {
    if (p.ref < 0) {
      out += p.text;
      continue;
    }
    // A copy, so one Formula can be rendered for many rows, each time counted from the same
    // origin.
    Ref r = refs_[static_cast<size_t>(p.ref)];
    if (!r.bad) {
      auto move = [&](int& v, bool abs, int d, int max) {
        // Absolute and absent parts stay put: moving B$7 by (3, 1) gives C$7, and B:B moved down
        // stays B:B.
        if (v == 0 || abs) return;
        v += d;
        if (v < 1 || v > max) r.bad = true;
      };
      move(r.r1, r.ar1, dr, kMaxRow);
      move(r.r2, r.ar2, dr, kMaxRow);
      move(r.c1, r.ac1, dc, kMaxCol);
      move(r.c2, r.ac2, dc, kMaxCol);
    }
    out += RenderRef(r);
  }
  return out;
}

// Changes build on each other, so several must be applied in the order they happen to the sheet. A
// reference that has become #REF! is not revived.
bool Formula::apply(const SheetChange& change, const QString& ownSheet, const QString& changedSheet) {
  bool changed = false;
  for (Ref& r : refs_) {
    if (r.bad) continue;
    const QString& target = r.sheetName.isEmpty() ? ownSheet : r.sheetName;
    if (target.compare(changedSheet, Qt::CaseInsensitive) != 0) continue;
    // lo and hi are bound to the fields themselves, so MoveInterval updates the reference
    // directly; for a cell both ends move together.
    int& lo = change.axis == Axis::Row ? r.r1 : r.c1;
    int& hi = change.axis == Axis::Row ? r.r2 : r.c2;
    if (lo == 0) continue;  // whole columns under a row change, or the other way
    const int oldLo = lo, oldHi = hi;
    if (!MoveInterval(lo, hi, !r.area, change, change.axis == Axis::Row ? kMaxRow : kMaxCol)) r.bad = true;
    if (r.bad || lo != oldLo || hi != oldHi) changed = true;
  }
  return changed;
}

// Rendered from the parsed references, so it can differ from the input in form: b7 comes back as
// B7, and D4:B2 as B2:D4.
std::string Formula::text() const { return shifted(0, 0); }

bool Formula::hasReferences() const { return !refs_.empty(); }

bool ParseArea(std::string_view text, Area& area) {
  const size_t colon = text.find(':');
  int r1, c1, r2, c2;
  if (colon == std::string_view::npos) {
    if (!ParseCellName(text, r1, c1)) return false;
    area = {r1, c1, r1, c1};
    return true;
  }
  if (!ParseCellName(text.substr(0, colon), r1, c1) || !ParseCellName(text.substr(colon + 1), r2, c2)) return false;
  // Any two opposite corners will do: D4:B2 gives rows 2..4 and columns 2..4. On failure area is
  // left as it was.
  area = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  return true;
}

std::string AreaName(const Area& a) {
  if (a.r1 == a.r2 && a.c1 == a.c2) return CellName(a.r1, a.c1);
  return CellName(a.r1, a.c1) + ":" + CellName(a.r2, a.c2);
}

// Use the area only after true: an insertion that pushes it off the sheet has already changed its
// bounds when false comes back.
bool ApplyToArea(Area& area, const SheetChange& change) {
  if (change.axis == Axis::Row) return MoveInterval(area.r1, area.r2, false, change, kMaxRow);
  return MoveInterval(area.c1, area.c2, false, change, kMaxCol);
}

std::string ApplyToAreaList(std::string_view list, const SheetChange& change) {
  std::string out;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    size_t j = i;
    while (j < list.size() && list[j] != ' ') ++j;
    if (j > i) {
      Area area;
      if (ParseArea(list.substr(i, j - i), area)) {
        if (ApplyToArea(area, change)) {
          // The blank is added only before an area that survives, so dropped ones leave no gap:
          // deleting row 4 turns "A1:B2 D4" into "A1:B2".
          if (!out.empty()) out += ' ';
          out += AreaName(area);
        }
      } else {
        if (!out.empty()) out += ' ';
        out.append(list.substr(i, j - i));
      }
    }
    i = j;
  }
  return out;
}

}  // namespace reports
