#include "paperfit.h"

#include <QStringList>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "formula.h"

namespace reports {

namespace {

// Advance widths of Arial (Liberation Sans has the same), thousandths of the
// font size, plain and bold. Letters with diacritics are as wide as their
// base letter.
int Advance(QChar c, bool bold) {
  const QString base = QString(c).normalized(QString::NormalizationForm_D);
  const ushort u = base.isEmpty() ? c.unicode() : base.at(0).unicode();
  static const short upper[26] = {667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,
                                  722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611};
  static const short upperBold[26] = {722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833,
                                      722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611};
  static const short lower[26] = {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,
                                  556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500};
  static const short lowerBold[26] = {556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889,
                                      611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500};
  if (u >= 'A' && u <= 'Z') return (bold ? upperBold : upper)[u - 'A'];
  if (u >= 'a' && u <= 'z') return (bold ? lowerBold : lower)[u - 'a'];
  if (u >= '0' && u <= '9') return 556;
  switch (u) {
    case ' ': return 278;
    case '.': case ',': case ':': case ';': return bold ? 333 : 278;
    case '-': return 333;
    case '/': return 278;
    case '(': case ')': return 333;
    default: return bold ? 722 : 667;  // as wide as a capital, to be safe
  }
}

double TextWidth(const QString& text, bool bold) {
  double w = 0;
  for (QChar c : text) w += Advance(c, bold);
  return w;
}

struct CellLook {
  bool wraps = false;
  bool bold = false;
};

std::string LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

pugi::xml_node Child(pugi::xml_node node, const char* name) {
  for (pugi::xml_node n : node.children())
    if (LocalName(n.name()) == name) return n;
  return {};
}

// Which cell formats of the workbook wrap their text, and which are bold.
std::vector<CellLook> Looks(const Workbook& book) {
  std::vector<CellLook> looks;
  const std::string xml = book.part("xl/styles.xml");
  pugi::xml_document doc;
  if (xml.empty() || !doc.load_buffer(xml.data(), xml.size())) return looks;
  std::vector<bool> boldFonts;
  for (pugi::xml_node font : Child(doc.document_element(), "fonts").children()) {
    const pugi::xml_node b = Child(font, "b");
    boldFonts.push_back(b && std::strcmp(b.attribute("val").as_string("1"), "0") != 0 &&
                        std::strcmp(b.attribute("val").as_string("1"), "false") != 0);
  }
  for (pugi::xml_node xf : Child(doc.document_element(), "cellXfs").children()) {
    CellLook look;
    const pugi::xml_node align = Child(xf, "alignment");
    look.wraps = align && align.attribute("wrapText").as_bool();
    const size_t font = xf.attribute("fontId").as_uint();
    look.bold = font < boldFonts.size() && boldFonts[font];
    looks.push_back(look);
  }
  return looks;
}

}  // namespace

int WrappedLines(const QString& text, double columnWidth, bool bold) {
  if (text.trimmed().isEmpty()) return 1;
  // A column of width w holds w digits ("0" is 556 thousandths wide) less the
  // cell's margins (about half a digit on each side).
  const double room = std::max(1.0, (columnWidth - 0.9) * 556.0);
  int lines = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    ++lines;
    double used = 0;
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const double w = TextWidth(word, bold);
      const double space = used > 0 ? Advance(QLatin1Char(' '), bold) : 0;
      if (used > 0 && used + space + w > room) {
        ++lines;
        used = 0;
      }
      if (used == 0 && w > room) {
        // A word longer than the line is broken where the line ends.
        lines += static_cast<int>(std::ceil(w / room)) - 1;
        used = std::fmod(w, room);
      } else {
        used += (used > 0 ? space : 0) + w;
      }
    }
  }
  return std::max(lines, 1);
}

void FitRowsToText(Workbook& book, int first, int last, int fromCol, int toCol) {
  const std::vector<Area> merges = book.merges();
  const std::vector<CellLook> looks = Looks(book);
  const auto width = [&book](int col) {
    const double w = book.columnWidth(col);
    return w > 0 ? w : 8.43;
  };
  for (int r = first; r <= last; ++r) {
    int lines = 1;
    for (int c = fromCol; c <= toCol; ++c) {
      if (book.value(r, c).kind != CellValue::Text) continue;
      // Only wrapping cells grow their row; others show as they always did.
      const size_t style = static_cast<size_t>(std::max(book.styleIndex(r, c), 0));
      if (style >= looks.size() || !looks[style].wraps) continue;
      double w = width(c);
      bool covered = false;
      for (const Area& m : merges) {
        if (r < m.r1 || r > m.r2 || c < m.c1 || c > m.c2) continue;
        if (m.r1 != m.r2) covered = true;  // a title over two rows: left as designed
        if (r == m.r1 && c == m.c1)
          for (int k = m.c1 + 1; k <= m.c2; ++k) w += width(k);
        else
          covered = true;
      }
      if (covered) continue;
      lines = std::max(lines, WrappedLines(book.text(r, c), w, looks[style].bold));
    }
    if (lines > 1) {
      const double needed = lines * kLineHeight + 1.5;
      if (book.rowHeight(r) < needed) book.setRowHeight(r, needed);
    }
  }
}

}  // namespace reports
