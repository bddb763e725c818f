// salubritate-templates: writes the workbook templates the program carries
// (the persons list, the balance report, the collections and enforcement
// summaries, the cash register book and the receipt) as .xlsx files.
//
//   salubritate-templates OUTDIR
//
// Each template has the cells, merged areas, number formats and formulas its
// report fills, with column widths, bold headings and borders, set up to print
// on A4 pages. The build runs it and compiles the files into the program.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Cell formats of styles.xml (cellXfs), in this order.
enum Style {
  // The numbers are positions in the cellXfs list of kStyles, from 0 to 22, and nothing checks
  // that the two agree. A new style goes at the end of both, with the count there raised;
  // inserting one in the middle would change the look of cells using later styles.
  kPlain = 0,
  kTitle,        // bold, larger, centred
  kHeader,       // bold, centred, wrapped, boxed
  kBody,         // boxed text
  kBodyInt,      // boxed "0"
  kBodyMoney,    // boxed "0.00"
  kBodyDate,     // boxed date, centred
  kTotalLabel,   // bold, boxed, right
  kTotalInt,     // bold, boxed "0"
  kTotalMoney,   // bold, boxed "0.00"
  kBold,         // bold, no box
  kCentered,     // centred, no box
  kBoldDate,     // bold date, left
  kBoldMoney,    // bold "0.00", no box
  kBodyNumber,   // boxed, centred "0" (running numbers)
  kRight,        // right aligned, no box
  kBoldCentered, // bold, centred, no box (the cancelled mark)
  kBodyShrink,   // boxed text that shrinks to fit its cell (long debit names)
  kWrap,         // text wrapped within its cell, no box
  kBoldWrap,     // bold text wrapped within its cell, no box
  kBodyWrap,     // boxed text wrapped within its cell (names and addresses)
  kRightTop,     // right aligned at the top (labels beside wrapped texts)
  kTop,          // at the top of its cell
};

// Number formats 1 and 2 are the built-in 0 and 0.00, while 164 is the first number free for
// custom formats, used here for dates. Font 1 is bold and font 2 bold and larger; border 1 is a
// thin box. The first two fills are reserved by spreadsheet programs, so both stay although no
// style uses the second.
const char kStyles[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="dd\.mm\.yyyy"/></numFmts>
<fonts count="3">
<font><sz val="10"/><name val="Arial"/><family val="2"/></font>
<font><b/><sz val="10"/><name val="Arial"/><family val="2"/></font>
<font><b/><sz val="12"/><name val="Arial"/><family val="2"/></font>
</fonts>
<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>
<borders count="2">
<border><left/><right/><top/><bottom/><diagonal/></border>
<border><left style="thin"><color auto="1"/></left><right style="thin"><color auto="1"/></right><top style="thin"><color auto="1"/></top><bottom style="thin"><color auto="1"/></bottom><diagonal/></border>
</borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="23">
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>
<xf numFmtId="0" fontId="1" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" applyAlignment="1"><alignment horizontal="center" vertical="center" wrapText="1"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1" applyAlignment="1"><alignment vertical="center"/></xf>
<xf numFmtId="1" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1" applyAlignment="1"><alignment vertical="center"/></xf>
<xf numFmtId="2" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1" applyAlignment="1"><alignment vertical="center"/></xf>
<xf numFmtId="164" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>
<xf numFmtId="0" fontId="1" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" applyAlignment="1"><alignment horizontal="right" vertical="center"/></xf>
<xf numFmtId="1" fontId="1" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" applyBorder="1"/>
<xf numFmtId="2" fontId="1" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" applyBorder="1"/>
<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment horizontal="center"/></xf>
<xf numFmtId="164" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1" applyAlignment="1"><alignment horizontal="left"/></xf>
<xf numFmtId="2" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/>
<xf numFmtId="1" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment horizontal="right"/></xf>
<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1" applyAlignment="1"><alignment vertical="center" shrinkToFit="1"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment vertical="top" wrapText="1"/></xf>
<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment vertical="top" wrapText="1"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1" applyAlignment="1"><alignment vertical="center" wrapText="1"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment horizontal="right" vertical="top"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment vertical="top"/></xf>
</cellXfs>
<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>
</styleSheet>
)";

// Escapes text for XML content and attribute values in one pass, so an ampersand it has just added
// is not escaped again. Bytes of UTF-8 letters pass through unchanged.
std::string Esc(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Turns a column number, counted from 1, into letters. There is no digit for zero, hence the c -
// 1: 28 gives B with 1 left over, then A, so AB, and 26 gives Z.
std::string Col(int c) {
  std::string s;
  while (c > 0) {
    s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
    c = (c - 1) / 26;
  }
  return s;
}

// The reverse of Col for capital letters: AB is 1 * 26 + 2 = 28.
int ColOf(const std::string& letters) {
  int c = 0;
  for (char ch : letters) c = c * 26 + (ch - 'A' + 1);
  return c;
}

// "B7" -> (7, 2)
std::pair<int, int> At(const std::string& ref) {
  size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') ++i;
  // The reference needs digits after its letters, as std::stoi throws on an empty text; $ signs
  // are not understood.
  return {std::stoi(ref.substr(i)), ColOf(ref.substr(0, i))};
}

// One cell to write. A cell of kind None still comes out, empty but with its style, which draws
// the borders in merged areas and blank body cells.
struct CellDef {
  enum Kind { Text, Number, Formula, None } kind = None;
  // The words of a Text cell, or the formula without its equals sign.
  std::string text;
  double number = 0;
  int style = 0;
};

struct Template {
  Template(std::string fileName, std::string sheetName) : file(std::move(fileName)), sheet(std::move(sheetName)) {}
  std::string file;   // file name written
  std::string sheet;  // sheet name
  // Keyed by row, then column, so that walking the map meets the cells in the order the sheet file
  // needs.
  std::map<std::pair<int, int>, CellDef> cells;
  std::vector<std::string> merges;
  std::map<int, double> widths;
  std::map<int, double> heights;
  bool landscape = false;
  std::string printTitles;  // "$5:$6"
  std::string printArea;    // "$A$1:$G$8"
  bool pageNumbers = true;  // "Pagina n din m" at the foot of each page
  // Fit all columns to the page width; otherwise print at `scale` percent,
  // with `titleColumns` ("$A:$D") repeated on every page.
  bool fitWidth = true;
  int scale = 100;
  std::string titleColumns;

  // Creates the cell when it is not there yet, so naming a reference is enough to have it written.
  CellDef& at(const std::string& ref) { return cells[At(ref)]; }
  void text(const std::string& ref, const std::string& value, int style = kPlain) {
    CellDef& c = at(ref);
    c.kind = CellDef::Text, c.text = value, c.style = style;
  }
  void number(const std::string& ref, double value, int style) {
    CellDef& c = at(ref);
    c.kind = CellDef::Number, c.number = value, c.style = style;
  }
  void formula(const std::string& ref, const std::string& value, int style) {
    CellDef& c = at(ref);
    c.kind = CellDef::Formula, c.text = value, c.style = style;
  }
  // Changes the look and keeps what the cell already holds.
  void style(const std::string& ref, int style) { at(ref).style = style; }
  // Merges an area and gives every cell of it the style (so that its border
  // is drawn all round), the text going into the first cell.
  void merged(const std::string& area, const std::string& value, int style = kPlain) {
    // C5:E5 styles (5,3), (5,4) and (5,5) and then puts the text into (5,3). The area must run
    // from top left to bottom right, or the loops style nothing.
    const size_t colon = area.find(':');
    const auto [r1, c1] = At(area.substr(0, colon));
    const auto [r2, c2] = At(area.substr(colon + 1));
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c) cells[{r, c}].style = style;
    text(area.substr(0, colon), value, style);
    merges.push_back(area);
  }
  void width(const std::string& col, double w) { widths[ColOf(col)] = w; }
};

// Numbers distinct texts in order of first use. Text cells in the sheet hold these numbers, so all
// cells must have asked for theirs before xml() is called.
class Strings {
 public:
  int index(const std::string& s) {
    auto it = map_.find(s);
    if (it != map_.end()) return it->second;
    const int i = static_cast<int>(list_.size());
    list_.push_back(s);
    map_[s] = i;
    return i;
  }
  std::string xml() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                      std::to_string(list_.size()) + "\" uniqueCount=\"" + std::to_string(list_.size()) + "\">";
    // Without xml:space, leading and trailing blanks could be dropped by the reader.
    for (const std::string& s : list_) out += "<si><t xml:space=\"preserve\">" + Esc(s) + "</t></si>";
    return out + "</sst>";
  }

 private:
  std::vector<std::string> list_;
  std::map<std::string, int> map_;
};

std::string NumberText(double v) {
  char buf[32];
  // Fifteen significant digits print 0.1 as 0.1 and not as its longer binary value, and 18 without
  // a decimal point.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Builds the XML parts of one workbook in memory, zips them into a .part file and renames that to
// the final name. Returns false when a step of the packing fails; the target is replaced only by
// the rename, so a failed run leaves an earlier file as it was.
bool Write(const Template& t, const fs::path& dir) {
  Strings strings;
  int maxRow = 1, maxCol = 1;
  std::string rows;
  int current = 0;
  // The cells come sorted by row, so a change of row number closes the open row element and begins
  // the next one.
  for (const auto& [pos, c] : t.cells) {
    const auto [r, col] = pos;
    maxRow = std::max(maxRow, r);
    maxCol = std::max(maxCol, col);
    if (r != current) {
      if (current) rows += "</row>";
      current = r;
      rows += "<row r=\"" + std::to_string(r) + "\"";
      if (auto h = t.heights.find(r); h != t.heights.end())
        rows += " ht=\"" + NumberText(h->second) + "\" customHeight=\"1\"";
      rows += ">";
    }
    rows += "<c r=\"" + Col(col) + std::to_string(r) + "\"";
    if (c.style) rows += " s=\"" + std::to_string(c.style) + "\"";
    switch (c.kind) {
      // The value is a number into the shared texts, which t="s" tells the reader.
      case CellDef::Text: rows += " t=\"s\"><v>" + std::to_string(strings.index(c.text)) + "</v></c>"; break;
      case CellDef::Number: rows += "><v>" + NumberText(c.number) + "</v></c>"; break;
      // No result is stored with the formula; the workbook asks for a full calculation when it is
      // opened.
      case CellDef::Formula: rows += "><f>" + Esc(c.text) + "</f></c>"; break;
      case CellDef::None: rows += "/>"; break;
    }
  }
  if (current) rows += "</row>";
  // Rows with a height but no cells.
  std::string cols;
  for (const auto& [c, w] : t.widths)
    cols += "<col min=\"" + std::to_string(c) + "\" max=\"" + std::to_string(c) + "\" width=\"" + NumberText(w) +
            "\" customWidth=\"1\"/>";

  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheetPr>" + std::string(t.fitWidth ? "<pageSetUpPr fitToPage=\"1\"/>" : "") + "</sheetPr>"
      "<dimension ref=\"A1:" + Col(maxCol) + std::to_string(maxRow) + "\"/>"
      "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"><selection activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"
      "<sheetFormatPr defaultRowHeight=\"12.75\"/>";
  // The order of these elements is fixed by the format: columns, cells, merged areas, then the
  // print settings. Lists without entries are left out, as an empty cols or mergeCells element is
  // not valid.
  if (!cols.empty()) sheet += "<cols>" + cols + "</cols>";
  sheet += "<sheetData>" + rows + "</sheetData>";
  if (!t.merges.empty()) {
    sheet += "<mergeCells count=\"" + std::to_string(t.merges.size()) + "\">";
    for (const std::string& m : t.merges) sheet += "<mergeCell ref=\"" + m + "\"/>";
    sheet += "</mergeCells>";
  }
  // Paper size 9 is A4. A fitToHeight of 0 lets the sheet run over as many pages as it needs while
  // its columns fit one page width.
  sheet += "<printOptions horizontalCentered=\"1\"/>"
           "<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.6\" bottom=\"0.6\" header=\"0.3\" footer=\"0.3\"/>"
           "<pageSetup paperSize=\"9\" orientation=\"" + std::string(t.landscape ? "landscape" : "portrait") +
           (t.fitWidth ? "\" fitToWidth=\"1\" fitToHeight=\"0\"/>" : "\" scale=\"" + std::to_string(t.scale) + "\"/>");
  // &C centres the text, &P is the page number and &N the number of pages; each & has to be
  // escaped in XML.
  if (t.pageNumbers) sheet += "<headerFooter><oddFooter>&amp;CPagina &amp;P din &amp;N</oddFooter></headerFooter>";
  sheet += "</worksheet>";

  std::string names;
  const std::string quoted = "'" + t.sheet + "'";
  if (!t.printArea.empty())
    names += "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">" + Esc(quoted) + "!" + t.printArea + "</definedName>";
  // Repeated columns and rows share one defined name, joined by a comma: Bilant gives
  // 'Bilant'!$A:$D,'Bilant'!$5:$6.
  std::string titles;
  if (!t.titleColumns.empty()) titles = Esc(quoted) + "!" + t.titleColumns;
  if (!t.printTitles.empty()) titles += (titles.empty() ? "" : ",") + Esc(quoted) + "!" + t.printTitles;
  if (!titles.empty())
    names += "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">" + titles + "</definedName>";
  std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
      "<sheets><sheet name=\"" + Esc(t.sheet) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
  if (!names.empty()) workbook += "<definedNames>" + names + "</definedNames>";
  workbook += "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/></workbook>";

  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "</Types>";
  const std::string rootRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
      "</Relationships>";
  // rId1 must match the r:id of the sheet in the workbook part; the other two lead to the styles
  // and the shared texts.
  const std::string wbRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "</Relationships>";
  const std::string sst = strings.xml();

  // The null pointer stands for the styles, whose text comes from a constant.
  const std::vector<std::pair<const char*, const std::string*>> parts = {
      {"[Content_Types].xml", &types}, {"_rels/.rels", &rootRels},       {"xl/workbook.xml", &workbook},
      {"xl/_rels/workbook.xml.rels", &wbRels}, {"xl/styles.xml", nullptr}, {"xl/sharedStrings.xml", &sst},
      {"xl/worksheets/sheet1.xml", &sheet}};
  // The buffers are handed over without a copy and libzip reads them in zip_close, so this string
  // and the others in parts must live until then.
  const std::string styles = kStyles;

  const fs::path target = dir / t.file;
  // In the same directory as the target, so the rename stays within one file system.
  const fs::path temp = dir / (t.file + ".part");
  int error = 0;
  // ZIP_TRUNCATE empties a .part file left over from an earlier run.
  zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& [name, data] : parts) {
    const std::string& bytes = data ? *data : styles;
    zip_source_t* s = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t idx = s ? zip_file_add(archive, name, s, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      // A source belongs to the archive once zip_file_add succeeds; when it fails, the caller
      // still has to free it. zip_discard then drops the archive without writing.
      if (s) zip_source_free(s);
      zip_discard(archive);
      return false;
    }
    // A fixed time, so that the same program always writes the same bytes.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(idx), 1704067200, 0);
  }
  // The file is written here, so a full disk shows up at this point and not while adding the
  // parts.
  if (zip_close(archive) != 0) return false;
  std::error_code ec;
  fs::rename(temp, target, ec);
  return !ec;
}

// --------------------------------------------------------------------------- the templates

// Rows 5 and 6 of a list: titles merged over both rows, unless given per row.
void TwoRowTitle(Template& t, const std::string& col, const std::string& title) {
  t.merged(col + "5:" + col + "6", title, kHeader);
}

// Rows 5 and 6 hold the titles, row 7 is one pattern row with a placeholder per column and row 8
// has the total. BordInc, CenIns and ChitAn share this layout.
Template Rap1() {
  Template t{"Rap1.xlsx", "Raport"};
  t.merged("A2:G2", "LISTA ABONATI - NUMAR DE PERSOANE", kTitle);
  t.merged("A3:G3", "[Data]", kCentered);
  TwoRowTitle(t, "A", "Nr. crt.");
  TwoRowTitle(t, "B", "Nume si prenume titular");
  t.merged("C5:E5", "Adresa", kHeader);
  t.text("C6", "Localitatea", kHeader);
  t.text("D6", "Strada", kHeader);
  t.text("E6", "Nr.", kHeader);
  TwoRowTitle(t, "F", "C.N.P.");
  TwoRowTitle(t, "G", "Nr. pers.");
  t.text("A7", "%NRCRT", kBodyNumber);
  // Long names and addresses wrap inside their cells, never over a neighbour.
  t.text("B7", "#NUME", kBodyWrap);
  t.text("C7", "#LOC", kBodyWrap);
  t.text("D7", "#STRADA", kBodyWrap);
  t.text("E7", "#NR", kBodyWrap);
  t.text("F7", "#CNP", kBodyWrap);
  t.text("G7", "#NRPERS", kBodyInt);
  // Column H is outside the print area, so this marker does not appear on paper.
  t.text("H7", "#DBF");
  t.text("F8", "TOTAL", kTotalLabel);
  // The sum begins at the title row, which adds nothing because it holds no number; rows put in
  // between 6 and 7 fall inside the range.
  t.formula("G8", "SUM(G6:G7)", kTotalInt);
  t.heights[2] = 18;
  t.heights[6] = 15;
  for (auto [c, w] : std::vector<std::pair<const char*, double>>{
           {"A", 5}, {"B", 30}, {"C", 14}, {"D", 20}, {"E", 11}, {"F", 14}, {"G", 7}, {"H", 6}})
    t.width(c, w);
  t.printTitles = "$5:$6";
  t.printArea = "$A$1:$G$8";
  return t;
}

// Two blocks of six columns, E to J and K to P, stand for two successive years, the second opening
// with what the first leaves.
Template Bilant() {
  Template t{"Bilant.xlsx", "Bilant"};
  t.landscape = true;
  t.text("A1", "[UAT]", kBold);
  t.merged("A3:D3", "BILANT ANUAL SALUBRITATE", kTitle);
  TwoRowTitle(t, "A", "Nr. crt.");
  TwoRowTitle(t, "B", "ROL");
  TwoRowTitle(t, "C", "Nume si prenume");
  TwoRowTitle(t, "D", "CNP/CUI");
  t.merged("E5:J5", "Anul", kHeader);
  t.merged("K5:P5", "Anul", kHeader);
  const char* titles[] = {"Nr. pers.", "L.R.", "Debit", "Incasari", "Scaderi", "Sold final"};
  // The second block starts six columns later: block 1 with i = 0 is column 5 + 6 = 11, which is
  // K.
  for (int block = 0; block < 2; ++block)
    for (int i = 0; i < 6; ++i) t.text(Col(5 + 6 * block + i) + "6", titles[i], kHeader);
  t.style("A7", kBodyNumber);
  t.style("B7", kBody);
  t.style("C7", kBody);
  t.style("D7", kBody);
  // Zeros make these cells numeric for the formulas. J, L and P are missing from the list because
  // they get formulas below.
  for (const char* c : {"E", "F", "G", "H", "I", "K", "M", "N", "O"}) t.number(std::string(c) + "7", 0, kBodyInt);
  // Closing balance: opening balance plus debit, less collections and reductions. With 100, 50,
  // 120 and 10 it is 100 + 50 - 120 - 10 = 20, and L7 takes that 20 over as the second block's
  // opening.
  t.formula("J7", "F7+G7-H7-I7", kBodyInt);
  t.formula("L7", "J7", kBodyInt);
  t.formula("P7", "L7+M7-N7-O7", kBodyInt);
  t.text("D8", "TOTAL", kTotalLabel);
  // Columns 5 to 16 are E to P. The totals cover the opening and closing balances as well as the
  // movements.
  for (int c = 5; c <= 16; ++c) t.formula(Col(c) + "8", "SUM(" + Col(c) + "6:" + Col(c) + "7)", kTotalInt);
  t.heights[3] = 18;
  t.width("A", 6);
  t.width("B", 9);
  t.width("C", 28);
  t.width("D", 14);
  for (int c = 5; c <= 16; ++c) t.widths[c] = 9;
  // Ten years are sixty columns: the names and the column titles repeat on
  // every page, two year blocks to a page, instead of one unreadable page.
  t.printTitles = "$5:$6";
  t.titleColumns = "$A:$D";
  // With this off, Write gives the scale in percent instead of fitToWidth.
  t.fitWidth = false;
  t.scale = 75;
  return t;
}

Template BordInc() {
  Template t{"BordInc.xlsx", "Raport"};
  t.text("A1", "[UAT]", kBold);
  t.merged("A2:H2", "BORDEROU INCASARI", kTitle);
  t.merged("A3:H3", "[perioada]", kCentered);
  TwoRowTitle(t, "A", "Nr. crt.");
  TwoRowTitle(t, "B", "ROL");
  t.merged("C5:F5", "Document justificativ", kHeader);
  t.text("C6", "Tip", kHeader);
  t.text("D6", "Seria", kHeader);
  t.text("E6", "Numar", kHeader);
  t.text("F6", "Data", kHeader);
  TwoRowTitle(t, "G", "Nume si prenume");
  TwoRowTitle(t, "H", "Suma");
  t.text("A7", "%NRCRT", kBodyNumber);
  t.text("B7", "#ROL", kBody);
  t.text("C7", "#DOCJUS", kBody);
  t.text("D7", "#DOCSERIA", kBody);
  t.text("E7", "#DOCNR", kBodyInt);
  t.text("F7", "#DOCDATA", kBodyDate);
  t.text("G7", "#NUME", kBody);
  t.text("H7", "#SUMA", kBodyMoney);
  t.text("I7", "#DBF");
  t.text("G8", "TOTAL", kTotalLabel);
  t.formula("H8", "SUM(H6:H7)", kTotalMoney);
  t.heights[2] = 18;
  for (auto [c, w] : std::vector<std::pair<const char*, double>>{
           {"A", 6}, {"B", 9}, {"C", 17}, {"D", 8}, {"E", 9}, {"F", 11}, {"G", 30}, {"H", 11}, {"I", 6}})
    t.width(c, w);
  t.printTitles = "$5:$6";
  t.printArea = "$A$1:$H$8";
  return t;
}

Template CenIns() {
  Template t{"CenIns.xlsx", "Centralizator"};
  t.landscape = true;
  t.text("A1", "[Unitate]", kBold);
  // The title is a placeholder too, so one template can serve several kinds of document.
  t.merged("A2:J2", "[TIPACT]", kTitle);
  t.merged("A3:J3", "eliberate in perioada [perioada]", kCentered);
  const char* titles[] = {"Nr. crt.", "Numar", "Data", "Abonat", "ROL", "C.N.P.", "Localitatea", "Strada", "Nr.",
                          "Suma totala"};
  // All ten titles span both rows here, so i + 1 runs over columns A to J.
  for (int i = 0; i < 10; ++i) TwoRowTitle(t, Col(i + 1), titles[i]);
  t.text("A7", "%NRCRT", kBodyNumber);
  t.text("B7", "#UNR", kBody);
  t.text("C7", "#UDATA", kBodyDate);
  t.text("D7", "#NUME", kBody);
  t.text("E7", "#ROL", kBody);
  t.text("F7", "#CNP", kBody);
  t.text("G7", "#LOC", kBody);
  t.text("H7", "#STRADA", kBody);
  t.text("I7", "#NR", kBody);
  t.text("J7", "#TOTAL", kBodyMoney);
  t.text("K7", "#DBF");
  t.merged("H8:I8", "TOTAL", kTotalLabel);
  t.formula("J8", "SUM(J5:J7)", kTotalMoney);
  t.heights[2] = 18;
  for (auto [c, w] : std::vector<std::pair<const char*, double>>{{"A", 6},  {"B", 9},  {"C", 11}, {"D", 28},
                                                                 {"E", 9},  {"F", 14}, {"G", 15}, {"H", 20},
                                                                 {"I", 6},  {"J", 11}, {"K", 6}})
    t.width(c, w);
  t.printTitles = "$5:$6";
  t.printArea = "$A$1:$J$8";
  return t;
}

Template ChitAn() {
  Template t{"ChitAn.xlsx", "Incasari"};
  t.text("B2", "Centralizator incasari", kBold);
  t.text("B3", "in anul [Anul]", kBold);
  const char* titles[] = {"Nr. crt.", "ROL", "Nume si prenume", "CNP", "Strada", "Nr.", "ANUL"};
  // Seven titles, each over both rows, for columns A to G; H holds the marker and has no title.
  for (int i = 0; i < 7; ++i) TwoRowTitle(t, Col(i + 1), titles[i]);
  t.text("A7", "%NRCRT", kBodyNumber);
  t.text("B7", "#ROL", kBody);
  t.text("C7", "#NUME", kBody);
  t.text("D7", "#CNP", kBody);
  t.text("E7", "#Strada", kBody);
  t.text("F7", "#Nr", kBody);
  t.text("G7", "#SUMA", kBodyMoney);
  t.text("H7", "#DBF");
  t.text("F8", "TOTAL", kTotalLabel);
  t.formula("G8", "SUM(G6:G7)", kTotalMoney);
  t.heights[2] = 18;
  for (auto [c, w] : std::vector<std::pair<const char*, double>>{
           {"A", 6}, {"B", 9}, {"C", 28}, {"D", 14}, {"E", 20}, {"F", 7}, {"G", 11}, {"H", 6}})
    t.width(c, w);
  t.printTitles = "$5:$6";
  t.printArea = "$A$1:$G$8";
  return t;
}

// Writes one day of the cash book into five rows from top: the date, the opening balance, the
// titles, one entry row and the closing balance with the day's totals. All references are built
// from top, so the block's formulas stay within it except for the opening balance of a later day.
void DayBlock(Template& t, int top, bool first) {
  const auto r = [top](int offset) { return std::to_string(top + offset); };
  t.text("A" + r(0), "Data", kBold);
  t.text("B" + r(0), "[ZIUA]", kBoldDate);
  t.text("A" + r(1), "Sold precedent", kBold);
  // The first day opens with a placeholder. A later one takes the closing balance of the block
  // before, two rows up: with top = 12 that is C10, so blocks must begin six rows apart.
  if (first) t.text("C" + r(1), "[SP]", kBoldMoney);
  else t.formula("C" + r(1), "C" + std::to_string(top - 2), kBoldMoney);
  t.text("A" + r(2), "Nr. crt.", kHeader);
  t.merged("B" + r(2) + ":C" + r(2), "Document justificativ", kHeader);
  t.text("D" + r(2), "Explicatii", kHeader);
  t.text("E" + r(2), "Incasari", kHeader);
  t.text("F" + r(2), "Plati", kHeader);
  t.text("A" + r(3), "%NRCRT", kBodyNumber);
  t.merged("B" + r(3) + ":C" + r(3), "#DOCJUSNR", kBody);
  t.text("D" + r(3), "#REPREZ", kBody);
  t.text("E" + r(3), "#INCASAT", kBodyMoney);
  t.text("F" + r(3), "#PLATIT", kBodyMoney);
  t.text("G" + r(3), "#DBF");
  t.text("A" + r(4), "Sold final", kBold);
  // Opening balance plus the day's receipts less its payments; for top = 6 this is C7+E10-F10.
  t.formula("C" + r(4), "C" + r(1) + "+E" + r(4) + "-F" + r(4), kBoldMoney);
  t.text("D" + r(4), "TOTAL", kTotalLabel);
  t.formula("E" + r(4), "SUM(E" + r(2) + ":E" + r(3) + ")", kTotalMoney);
  t.formula("F" + r(4), "SUM(F" + r(2) + ":F" + r(3) + ")", kTotalMoney);
}

Template RegCasa() {
  Template t{"RegCasa.xlsx", "RegCasa"};
  t.text("A1", "[SC]", kBold);
  t.merged("A2:F2", "REGISTRU DE CASA", kTitle);
  t.merged("A3:F3", "[perioada]", kCentered);
  t.text("D5", "Initial", kRight);
  t.text("E5", "[II]", kBoldMoney);
  t.text("F5", "[PI]", kBoldMoney);
  // The two days take rows 6 to 10 and 12 to 16, with rows 11 and 17 left blank.
  DayBlock(t, 6, true);
  DayBlock(t, 12, false);
  t.text("D18", "Final", kTotalLabel);
  // The range holds every entry and also each day's total, so amounts come in twice and the sum is
  // halved. Entries of 50 and 10 with totals 50 and 10 make 120, and 120 / 2 = 60 is added to E5.
  t.formula("E18", "E5+SUM(E9:E17)/2", kTotalMoney);
  t.formula("F18", "F5+SUM(F9:F17)/2", kTotalMoney);
  t.text("B20", "CASIER,", kBold);
  t.text("D20", "Compartiment financiar contabil,", kBold);
  t.heights[2] = 18;
  for (auto [c, w] : std::vector<std::pair<const char*, double>>{
           {"A", 8}, {"B", 14}, {"C", 14}, {"D", 36}, {"E", 12}, {"F", 12}, {"G", 6}})
    t.width(c, w);
  t.printArea = "$A$1:$F$20";
  t.printTitles = "$8:$8";  // a long day goes on with its column titles
  return t;
}

// Draws one copy of the receipt o rows down. Rows and formulas go through r, so with o = 21 the
// line total of row 14 becomes SUM(C35:E35) in F35.
void ReceiptCopy(Template& t, int o) {
  const auto r = [o](int row) { return std::to_string(row + o); };
  // The texts of the unit, the contributor and the payer wrap within their
  // areas: the printing makes their rows as high as they need.
  t.merged("A" + r(1) + ":F" + r(1), "#UNITATE", kBoldWrap);
  t.merged("A" + r(2) + ":F" + r(2), "#LOCALIT", kWrap);
  t.text("A" + r(3), "Judet:");
  t.text("B" + r(3), "#JUDET");
  t.text("A" + r(4), "C.U.I");
  t.text("B" + r(4), ".....");
  t.merged("C" + r(4) + ":F" + r(4), "[DOCJUS]", kTitle);
  t.text("C" + r(5), "Seria", kRightTop);
  t.text("D" + r(5), "#DOCSERIA", kBoldWrap);
  t.text("E" + r(5), "Nr.", kRightTop);
  t.text("F" + r(5), "#DOCNR", kBoldWrap);
  t.text("C" + r(6), "Data", kRight);
  t.text("D" + r(6), "#DOCDATA", kBold);
  t.merged("E" + r(6) + ":F" + r(6), "[A]", kBoldCentered);
  t.text("A" + r(7), "CONTRIBUABIL:", kBold);
  t.text("E" + r(7), "ROL", kRight);
  t.text("F" + r(7), "[ROL]", kBold);
  t.merged("B" + r(8) + ":C" + r(8), "#NUME", kBoldWrap);
  t.text("D" + r(8), "C.N.P.", kRightTop);
  t.merged("E" + r(8) + ":F" + r(8), "#CNP", kBoldWrap);
  t.text("A" + r(9), "adresa", kTop);
  t.merged("B" + r(9) + ":F" + r(9), "#ADRESA", kWrap);
  t.text("B" + r(10), "PLATITOR:", kRightTop);
  t.merged("C" + r(10) + ":F" + r(10), "#PLATITOR", kBoldWrap);
  t.merged("A" + r(12) + ":A" + r(13), "Nr. crt.", kHeader);
  t.merged("B" + r(12) + ":B" + r(13), "Denumirea creantei", kHeader);
  t.merged("C" + r(12) + ":F" + r(12), "Sume incasare", kHeader);
  t.text("C" + r(13), "Restante", kHeader);
  t.text("D" + r(13), "Majorari", kHeader);
  t.text("E" + r(13), "Curent", kHeader);
  t.text("F" + r(13), "Total", kHeader);
  t.text("A" + r(14), "%NRCRT", kBodyNumber);
  // Shrinks and does not wrap, so the line keeps its height.
  t.text("B" + r(14), "#DENUM", kBodyShrink);
  t.text("C" + r(14), "#RESTANTA", kBodyMoney);
  t.text("D" + r(14), "#PENAL", kBodyMoney);
  t.text("E" + r(14), "#CURENT", kBodyMoney);
  t.formula("F" + r(14), "SUM(C" + r(14) + ":E" + r(14) + ")", kBodyMoney);
  t.text("G" + r(14), "#DBF");
  // Empty, but its box closes the total row on the left.
  t.style("A" + r(15), kBody);
  t.text("B" + r(15), "TOTAL", kTotalLabel);
  // Besides the three amounts, F adds up the line totals, over the title row and the pattern row.
  for (const char* c : {"C", "D", "E", "F"})
    t.formula(c + r(15), std::string("SUM(") + c + r(13) + ":" + c + r(14) + ")", kTotalMoney);
  t.text("B" + r(16), "INCASATOR,", kBold);
  t.text("C" + r(16), "Semnatura,", kBold);
  t.text("B" + r(17), ".....");
  t.heights[4 + o] = 18;
}

// Puts two copies on one page: rows 1 to 17, a dashed line at row 20 and rows 22 to 38.
Template ModelChitanta() {
  Template t{"ModelChitanta.xlsx", "Chitanta"};
  ReceiptCopy(t, 0);
  for (const auto& [c, w] : std::vector<std::pair<std::string, double>>{
           {"A", 7}, {"B", 46}, {"C", 11}, {"D", 11}, {"E", 11}, {"F", 11}, {"G", 6}}) {
    t.width(c, w);
    // The dashes follow the column width, cut to a whole number: 46 * 1.6 = 73.6 gives 73. G is
    // left out because it is not printed.
    if (c != "G") t.text(c + "20", std::string(static_cast<size_t>(w * 1.6), '-'));
  }
  ReceiptCopy(t, 21);
  t.printArea = "$A$1:$F$38";
  t.pageNumbers = false;  // a receipt is one page
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: salubritate-templates OUTDIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  // An existing directory is no error, and a failed creation comes out as a failed Write below.
  fs::create_directories(dir, ec);
  // Stops at the first template that fails; those written before it stay in place.
  for (const Template& t : {Rap1(), Bilant(), BordInc(), CenIns(), ChitAn(), RegCasa(), ModelChitanta()}) {
    if (!Write(t, dir)) {
      std::fprintf(stderr, "salubritate-templates: cannot write %s\n", (dir / t.file).c_str());
      return 1;
    }
  }
  return 0;
}
