/*
 * Loads an .xlsx template into memory, lets report code change the cells of its first worksheet,
 * and writes a complete archive back. Reading goes through readZip, load, loadStrings, loadStyles
 * and loadSheet: rows, columns and merged areas move out of the XML into containers, and the rest
 * of the sheet stays a pugixml tree. Edits work on those containers; inserting or deleting rows
 * and columns also passes through applyChange, which rewrites references and records the change.
 * build joins containers and tree again, replays the recorded changes on the other sheets and zips
 * the parts. Failures are thrown as WorkbookError.
 */
#include "workbook.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>

namespace reports {

namespace {

// Limits on the unpacked sizes the archive declares; 256u << 20 is 268435456 bytes. readZip tests
// them before it allocates, so a small file that claims huge parts is refused instead of
// exhausting memory.
constexpr zip_uint64_t kMaxPartSize = 256u << 20;   // one part of a template
constexpr zip_uint64_t kMaxTotalSize = 512u << 20;  // all of them

// Holds the place of the cells while build serializes the rest of the sheet, then gives way to the
// finished cell text. It must contain no character that pugixml escapes, such as an ampersand, or
// the search for it would fail.
const char kSheetDataMark[] = "@@SALUBRITATE-SHEETDATA@@";

[[noreturn]] void Fail(const QString& text) { throw WorkbookError(text.toStdString()); }

// The cast to unsigned char matters: tolower is undefined for negative values, which the bytes of
// non-ASCII names are where char is signed.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Looks at direct children only and ignores namespace prefixes. Without a match it returns a null
// node, on which pugixml calls do nothing or give empty results, so callers can chain children()
// without a test.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  return {};
}

// Keeps the colon, so "x:worksheet" gives "x:" and prefix + "row" is a ready element name. Without
// a prefix the result is empty and the same expression still works.
std::string Prefix(pugi::xml_node root) {
  std::string_view n(root.name());
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(n.substr(0, colon + 1));
}

// The value of the attribute with this local name ("r:id" and "id" both match "id"
// when `anyPrefix`).
const char* Attr(pugi::xml_node node, std::string_view local, bool anyPrefix = false) {
  // Null means the attribute is absent, while a present but empty one gives "". The pointer
  // belongs to the document and dies with it.
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (std::string_view(a.name()) == local) return a.value();
    if (anyPrefix && LocalName(a.name()) == local && std::strchr(a.name(), ':')) return a.value();
  }
  return nullptr;
}

// Accepts only text that is an integer from end to end: "12" passes, while "12a", " 12", an empty
// text, null and overflow fail. Do not rely on out after a failure: "12a" leaves 12 in it,
// unreadable text leaves it as it was.
bool ParseInt(const char* text, long long& out) {
  if (!text) return false;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && ptr == end;
}

// from_chars ignores the locale, so the decimal sign is a point whatever the system uses. It also
// reads "inf" and "nan", which a cell cannot hold; isfinite turns them down.
bool ParseDouble(const char* text, double& out) {
  if (!text || !*text) return false;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

// XML text without the characters XML 1.0 cannot hold.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&quot;";
        else out += '"';
        break;
      case '\t':
      case '\n':
      case '\r':
        // A parser turns a raw tab or line break inside an attribute into a space, so these are
        // written as numeric references: a newline becomes &#10;.
        if (attribute) out += "&#" + std::to_string(ch) + ";";
        else out += static_cast<char>(ch);
        break;
      default:
        // Other control characters are dropped, as XML 1.0 does not allow them even as references.
        if (ch < 0x20) break;
        // U+FFFE and U+FFFF are not XML characters either.
        if (ch == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
          // The UTF-8 forms are EF BF BE and EF BF BF, and the mask 0xFE matches both last bytes.
          // Two bytes are skipped here, the first by the loop.
          i += 2;
          break;
        }
        out += static_cast<char>(ch);
    }
  }
}

std::string Escaped(std::string_view text, bool attribute = false) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendEscaped(out, text, attribute);
  return out;
}

// to_chars gives the shortest text that reads back as the same double, with a point in any locale:
// 0.1 becomes "0.1", not a long row of digits. The buffer is larger than that form ever needs.
std::string NumberText(double v) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string Serialize(const pugi::xml_document& doc) {
  StringWriter w;
  doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  // The declaration node of the file, when it had one, is part of the document.
  return w.out;
}

std::string InnerXml(pugi::xml_node node) {
  StringWriter w;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) c.print(w, "", pugi::format_raw);
  return w.out;
}

// parse_ws_pcdata keeps text that is only whitespace; without it a cell text of a single space
// would be lost. parse_declaration keeps the XML header as a node, so Serialize writes it back.
// load_buffer copies the bytes, so doc does not depend on them afterwards. A document without a
// root element also counts as damaged.
void ParseXml(pugi::xml_document& doc, const std::string& bytes, const QString& what) {
  const pugi::xml_parse_result res =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata);
  if (!res || !doc.document_element())
    Fail(QStringLiteral("%1 este deteriorat (%2)").arg(what, QString::fromUtf8(res.description())));
}

// Resolves a relationship target against the folder of the part that has it.
std::string ResolveTarget(const std::string& sourcePart, std::string target) {
  // The folders of the result. For the source "xl/workbook.xml" the list starts with "xl", and the
  // target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml". A target with a leading slash
  // starts from the archive root instead: "/xl/styles.xml" gives "xl/styles.xml".
  std::vector<std::string> parts;
  if (!target.empty() && target[0] == '/') {
    target.erase(0, 1);
  } else {
    const size_t slash = sourcePart.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : sourcePart.substr(0, slash);
    size_t i = 0;
    while (i < dir.size()) {
      size_t j = dir.find('/', i);
      if (j == std::string::npos) j = dir.size();
      if (j > i) parts.push_back(dir.substr(i, j - i));
      i = j + 1;
    }
  }
  size_t i = 0;
  while (i <= target.size()) {
    size_t j = target.find('/', i);
    if (j == std::string::npos) j = target.size();
    const std::string seg = target.substr(i, j - i);
    if (seg == "..") {
      // Going above the root is ignored, so the result stays inside the archive: "../../a.xml"
      // seen from "xl/workbook.xml" gives "a.xml".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// The place the package format assigns to a part's relationships: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string RelsPathOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + file + ".rels";
}

// Used on relationship types, whose endings are the same in the transitional and the strict form
// of the format while their beginnings differ.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// kind tells which field holds the value: number for Number and Bool, sst for Shared, raw for
// Error and Raw. In a cell with a formula but no fAttrs, value() and build ignore kind and these
// fields, so a leftover value there does no harm.
struct Cell {
  enum Kind : unsigned char { Empty, Number, Shared, Bool, Error, Raw };
  Kind kind = Empty;
  bool array = false;
  int style = 0;
  double number = 0;
  int sst = -1;
  std::string raw;      // error code, or the value of a kind kept as it came
  std::string rawType;  // the "t" of a kind kept as it came
  // A single space stands for a formula element that has attributes but no text, because an empty
  // string here means there is no formula.
  std::string formula;  // without "="; empty: none
  std::string fAttrs;   // attributes of <f> kept as they came (data tables)
  std::string extra;    // other attributes of <c>, as written
  Area arrayRef;
  // build leaves such cells out. A style alone is enough to keep a cell without a value, as its
  // borders and fill depend on it.
  bool blank() const { return kind == Empty && formula.empty() && style == 0 && extra.empty(); }
};

struct Row {
  // Ready XML text with a space before each attribute; lookups such as the one for ht in rowHeight
  // rely on that space to match a whole name. r and spans are left out because build writes new
  // row numbers and spans may no longer fit after columns move.
  std::string attrs;  // attributes of <row> but r and spans, as written
  std::map<int, Cell> cells;
};

struct SstEntry {
  // The file's own entries are written back from this text, so rich text runs and phonetic guides
  // survive although text holds only the plain characters.
  std::string xml;  // inner XML of <si>; empty for a text added by us
  QString text;
};

struct Entry {
  std::string name;
  std::string data;
};

}  // namespace

// entries holds the archive's parts as raw bytes; sheetDoc and workbookDoc are parsed copies that
// take the edits, and build writes the result over their parts. areaAttrs and domFormulas are
// handles into sheetDoc, so the nodes they point at must not be removed or replaced after
// loadSheet.
struct Workbook::Impl {
  QString fileName;
  std::vector<Entry> entries;
  std::map<std::string, size_t> index;  // lower-case name -> entry

  std::string workbookPart, workbookRelsPart, sheetPart, sstPart, calcChainPart;
  std::string sstRelId;
  pugi::xml_document workbookDoc;
  pugi::xml_document sheetDoc;
  pugi::xml_node sheetData;
  std::string prefix;  // of the worksheet's elements ("x:" or empty)
  QString sheetName;
  // Sheets of other kinds are counted too, because localSheetId of a defined name and activeTab
  // use that numbering.
  int sheetIndex = 0;  // among the <sheet> elements
  struct OtherSheet {
    QString name;
    std::string part;
    std::string original;  // as read: the changes are applied to it at every save
  };
  std::vector<OtherSheet> otherSheets;
  QStringList sheetNames;

  std::map<int, Row> rows;
  // One entry per column, expanded from the ranges in the file, so that columns can move singly;
  // build joins equal neighbours again.
  std::map<int, std::string> cols;  // attributes of <col> but min and max
  std::vector<Area> merges;
  std::vector<pugi::xml_attribute> areaAttrs;  // sqref and ref lists of the sheet
  std::vector<pugi::xml_node> domFormulas;     // formulas of conditional formats and validations
  std::vector<SheetChange> changes;            // every change of the sheet, in order

  std::vector<SstEntry> sst;
  // Holds only the texts added by stringIndex, not the entries read by loadStrings. A new text
  // equal to one of the template's gets its own entry and so cannot pick up the runs of a rich
  // text.
  std::unordered_map<QString, int> sstIndex;  // plain texts -> entry
  std::string sstRootOpen;                    // "<sst xmlns=...>" as the file had it
  std::string sstPrefix;

  // Styles: number format of each cell format.
  std::vector<int> xfNumFmt;
  std::map<int, QString> numFmts;

  // --- parts ---
  const std::string* find(const std::string& name) const {
    // The returned pointer aims into entries: putting a part under a new name or removing one
    // makes it invalid.
    auto it = index.find(Lower(name));
    return it == index.end() ? nullptr : &entries[it->second].data;
  }
  void put(const std::string& name, std::string data) {
    auto it = index.find(Lower(name));
    if (it != index.end()) {
      entries[it->second].data = std::move(data);
      return;
    }
    index[Lower(name)] = entries.size();
    entries.push_back({name, std::move(data)});
  }
  void remove(const std::string& name) {
    auto it = index.find(Lower(name));
    if (it == index.end()) return;
    entries.erase(entries.begin() + static_cast<long>(it->second));
    index.clear();
    // Erasing moves the later entries down by one, so the whole index is rebuilt.
    for (size_t i = 0; i < entries.size(); ++i) index[Lower(entries[i].name)] = i;
  }

  void readZip(const std::string& bytes);
  void load();
  void loadSheet();
  void loadStrings();
  void loadStyles();
  std::string build();

  Cell* cell(int row, int col) {
    auto r = rows.find(row);
    if (r == rows.end()) return nullptr;
    auto c = r->second.cells.find(col);
    return c == r->second.cells.end() ? nullptr : &c->second;
  }
  const Cell* cell(int row, int col) const { return const_cast<Impl*>(this)->cell(row, col); }
  // Returns a reference into a std::map, which stays valid while other cells are added. A cell
  // made here starts with the format from defaultStyle; an existing one keeps its own.
  Cell& cellForWrite(int row, int col) {
    if (row < 1 || row > kMaxRow || col < 1 || col > kMaxCol)
      Fail(QStringLiteral("Celula %1,%2 este in afara foii de calcul").arg(row).arg(col));
    Row& r = rows[row];
    auto it = r.cells.find(col);
    if (it != r.cells.end()) return it->second;
    Cell& c = r.cells[col];
    c.style = defaultStyle(r, col);
    return c;
  }
  // A new cell takes the format of its row, else of its column.
  int defaultStyle(const Row& r, int col) const {
    auto styleIn = [](const std::string& attrs) -> int {
      const size_t p = attrs.find(" s=\"");
      if (p == std::string::npos) return -1;
      return std::atoi(attrs.c_str() + p + 4);
    };
    // The s of a row takes effect only together with customFormat, so it is ignored when the flag
    // is absent.
    if (r.attrs.find("customFormat=\"1\"") != std::string::npos || r.attrs.find("customFormat=\"true\"") != std::string::npos) {
      const int s = styleIn(r.attrs);
      if (s >= 0) return s;
    }
    auto c = cols.find(col);
    if (c != cols.end()) {
      const int s = styleIn(c->second);
      if (s >= 0) return s;
    }
    return 0;
  }
  // Replaces value and formula but leaves the format alone. An empty text makes the cell empty
  // instead of pointing it at an empty string.
  void setString(Cell& c, const QString& text) {
    c.formula.clear();
    c.array = false;
    c.fAttrs.clear();
    if (text.isEmpty()) {
      c.kind = Cell::Empty;
      return;
    }
    c.kind = Cell::Shared;
    c.sst = stringIndex(text);
  }
  int stringIndex(const QString& text) {
    auto it = sstIndex.find(text);
    if (it != sstIndex.end()) return it->second;
    // The new index is the current length. Entries are only appended, so the indices already
    // stored in cells remain right.
    const int idx = static_cast<int>(sst.size());
    sst.push_back({{}, text});
    sstIndex.emplace(text, idx);
    return idx;
  }

  void applyChange(const SheetChange& change);
};

// --------------------------------------------------------------------------- reading

void Workbook::Impl::readZip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. bytes has to outlive the archive, which holds
  // because the archive is closed inside this function.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) Fail(QStringLiteral("Nu pot citi %1").arg(fileName));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // After a failed open the source still belongs to the caller; after a successful one the
    // archive frees it.
    zip_source_free(source);
    Fail(QStringLiteral("%1 nu este un registru de calcul Excel (.xlsx) sau este deteriorat").arg(fileName));
  }
  struct Closer {
    zip_t* z;
    // Nothing was changed, so discarding is enough, and the destructor also runs when Fail throws
    // in the loop below.
    ~Closer() { zip_discard(z); }
  } closer{archive};
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    const std::string name = st.name;
    if (name.empty() || name.back() == '/') continue;
    // The order of the tests matters: a part over its own limit ends the condition before its size
    // is added, so total cannot overflow.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartSize || (total += st.size) > kMaxTotalSize)
      Fail(QStringLiteral("%1 are o parte prea mare pentru un model de raport").arg(fileName));
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) Fail(QStringLiteral("%1 este deteriorat (partea %2)").arg(fileName, QString::fromStdString(name)));
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = 0;
    // zip_fread may return fewer bytes than asked, so reading goes on until the declared size is
    // reached. An error or an early end leaves got short, which is reported after the file is
    // closed.
    while (static_cast<zip_uint64_t>(got) < st.size) {
      const zip_int64_t n = zip_fread(file, data.data() + got, st.size - static_cast<zip_uint64_t>(got));
      if (n <= 0) break;
      got += n;
    }
    zip_fclose(file);
    if (static_cast<zip_uint64_t>(got) != st.size)
      Fail(QStringLiteral("%1 este deteriorat (partea %2)").arg(fileName, QString::fromStdString(name)));
    if (find(name)) continue;  // a repeated name: the first one counts
    put(name, std::move(data));
  }
}

// Follows the package from its root: the root relationships name the workbook part, and the
// workbook's own relationships lead from the id of a sheet to its part. Part names are taken from
// there because the format does not fix them.
void Workbook::Impl::load() {
  const QString notWorkbook = QStringLiteral("%1 nu este un registru de calcul Excel (.xlsx)").arg(fileName);
  const std::string* rootRels = find("_rels/.rels");
  if (!rootRels) Fail(notWorkbook);
  pugi::xml_document rels;
  ParseXml(rels, *rootRels, fileName);
  for (pugi::xml_node r : rels.document_element().children()) {
    const char* type = Attr(r, "Type");
    const char* target = Attr(r, "Target");
    if (type && target && EndsWith(type, "/officeDocument")) {
      workbookPart = ResolveTarget("", target);
      break;
    }
  }
  const std::string* wb = workbookPart.empty() ? nullptr : find(workbookPart);
  if (!wb) Fail(notWorkbook);
  ParseXml(workbookDoc, *wb, fileName);
  if (LocalName(workbookDoc.document_element().name()) != "workbook") Fail(notWorkbook);

  workbookRelsPart = RelsPathOf(workbookPart);
  struct Rel {
    std::string type, target;
  };
  std::map<std::string, Rel> wbRels;
  if (const std::string* wr = find(workbookRelsPart)) {
    pugi::xml_document doc;
    ParseXml(doc, *wr, fileName);
    for (pugi::xml_node r : doc.document_element().children()) {
      const char* id = Attr(r, "Id");
      const char* type = Attr(r, "Type");
      const char* target = Attr(r, "Target");
      if (!id || !type || !target) continue;
      const char* mode = Attr(r, "TargetMode");
      // An external target lies outside the archive, so it cannot be resolved to a part.
      if (mode && std::string_view(mode) == "External") continue;
      wbRels[id] = {type, ResolveTarget(workbookPart, target)};
      if (EndsWith(type, "/sharedStrings")) sstPart = wbRels[id].target, sstRelId = id;
      if (EndsWith(type, "/calcChain")) calcChainPart = wbRels[id].target;
    }
  }
  pugi::xml_node sheets = Child(workbookDoc.document_element(), "sheets");
  int position = 0;
  for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
    if (s.type() != pugi::node_element || LocalName(s.name()) != "sheet") continue;
    const char* id = Attr(s, "id", true);
    const char* name = Attr(s, "name");
    auto rel = id ? wbRels.find(id) : wbRels.end();
    if (rel != wbRels.end() && EndsWith(rel->second.type, "/worksheet") && name && find(rel->second.target)) {
      const QString sheet = QString::fromUtf8(name);
      sheetNames.append(sheet);
      // The first worksheet whose part exists is the one edited; later ones are kept with their
      // bytes as read. Sheets of other kinds, such as chart sheets, are skipped but still counted
      // in position.
      if (sheetPart.empty()) {
        sheetPart = rel->second.target;
        sheetName = sheet;
        sheetIndex = position;
      } else {
        otherSheets.push_back({sheet, rel->second.target, *find(rel->second.target)});
      }
    }
    ++position;
  }
  if (sheetPart.empty()) Fail(QStringLiteral("%1 nu are nicio foaie de calcul").arg(fileName));
  // Strings have to come before the sheet: loadSheet drops cell indices that are not below
  // sst.size(), and it appends inline texts after the file's entries. The other way round, shared
  // texts would be lost and indices would point at the wrong entries.
  loadStrings();
  loadStyles();
  loadSheet();
}

void Workbook::Impl::loadStrings() {
  // Used as it stands when the workbook has no string part; build then writes a new part with this
  // root.
  sstRootOpen = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string* bytes = sstPart.empty() ? nullptr : find(sstPart);
  if (!bytes) return;
  pugi::xml_document doc;
  ParseXml(doc, *bytes, fileName);
  pugi::xml_node root = doc.document_element();
  sstPrefix = Prefix(root);
  sstRootOpen = "<" + std::string(root.name());
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view n(a.name());
    if (n == "count" || n == "uniqueCount") continue;
    sstRootOpen += " " + std::string(a.name()) + "=\"" + Escaped(a.value(), true) + "\"";
  }
  for (pugi::xml_node si = root.first_child(); si; si = si.next_sibling()) {
    if (si.type() != pugi::node_element || LocalName(si.name()) != "si") continue;
    SstEntry e;
    std::string text;
    // The text of every run, leaving out phonetic guides.
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view ln = LocalName(c.name());
        if (ln == "t") text += c.child_value();
        else if (ln == "r") walk(c);
      }
    };
    walk(si);
    e.text = QString::fromStdString(text);
    e.xml = InnerXml(si);
    // Added even when the text is empty, since cells refer to an entry by its position.
    sst.push_back(std::move(e));
  }
}

void Workbook::Impl::loadStyles() {
  std::string stylesPart;
  if (const std::string* wr = find(workbookRelsPart)) {
    pugi::xml_document doc;
    ParseXml(doc, *wr, fileName);
    for (pugi::xml_node r : doc.document_element().children()) {
      const char* type = Attr(r, "Type");
      const char* target = Attr(r, "Target");
      if (type && target && EndsWith(type, "/styles")) stylesPart = ResolveTarget(workbookPart, target);
    }
  }
  const std::string* bytes = stylesPart.empty() ? nullptr : find(stylesPart);
  if (!bytes) return;
  pugi::xml_document doc;
  ParseXml(doc, *bytes, fileName);
  pugi::xml_node root = doc.document_element();
  for (pugi::xml_node f : Child(root, "numFmts").children()) {
    long long id;
    if (ParseInt(Attr(f, "numFmtId"), id) && Attr(f, "formatCode"))
      numFmts[static_cast<int>(id)] = QString::fromUtf8(Attr(f, "formatCode"));
  }
  for (pugi::xml_node xf : Child(root, "cellXfs").children()) {
    if (xf.type() != pugi::node_element) continue;
    long long id = 0;
    ParseInt(Attr(xf, "numFmtId"), id);
    // Pushed even when numFmtId is absent, with 0 in its place, so that the position in the list
    // equals the style index used by the cells.
    xfNumFmt.push_back(static_cast<int>(id));
  }
}

void Workbook::Impl::loadSheet() {
  ParseXml(sheetDoc, *find(sheetPart), fileName);
  pugi::xml_node root = sheetDoc.document_element();
  if (LocalName(root.name()) != "worksheet") Fail(QStringLiteral("%1: prima foaie nu este o foaie de calcul").arg(fileName));
  prefix = Prefix(root);
  sheetData = Child(root, "sheetData");
  if (!sheetData) {
    // A sheet without cells still needs the element, in its place after <cols>.
    pugi::xml_node after;
    // Tried from the latest possible predecessor to the earliest, so the new element goes after
    // the nearest one that exists; with none of them it becomes the first child.
    for (const char* name : {"cols", "sheetFormatPr", "sheetViews", "dimension", "sheetPr"})
      if ((after = Child(root, name))) break;
    sheetData = after ? root.insert_child_after((prefix + "sheetData").c_str(), after)
                      : root.prepend_child((prefix + "sheetData").c_str());
  }

  // Shared formulas are resolved in two steps: the master carries the text, the dependents only
  // the number si. All rows are read first, then the dependents get a text of their own, so later
  // edits need not hold a group together.
  struct SharedMaster {
    int row, col;
    std::string text;
  };
  std::map<long long, SharedMaster> masters;
  struct Dependent {
    int row, col;
    long long si;
  };
  std::vector<Dependent> dependents;

  int prevRow = 0;
  for (pugi::xml_node rn = sheetData.first_child(); rn; rn = rn.next_sibling()) {
    if (rn.type() != pugi::node_element || LocalName(rn.name()) != "row") continue;
    // The row number is optional: a row without one follows the previous row, so after row 7 comes
    // 8. Columns work the same way below.
    long long r = prevRow + 1;
    if (const char* ra = Attr(rn, "r"); ra && !ParseInt(ra, r))
      Fail(QStringLiteral("%1 este deteriorat (rand %2)").arg(fileName, QString::fromUtf8(ra)));
    if (r < 1 || r > kMaxRow) Fail(QStringLiteral("%1 este deteriorat (rand %2)").arg(fileName).arg(r));
    prevRow = static_cast<int>(r);
    Row& row = rows[prevRow];
    for (pugi::xml_attribute a = rn.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view n(a.name());
      if (n == "r" || n == "spans") continue;
      row.attrs += " " + std::string(a.name()) + "=\"" + Escaped(a.value(), true) + "\"";
    }
    int prevCol = 0;
    for (pugi::xml_node cn = rn.first_child(); cn; cn = cn.next_sibling()) {
      if (cn.type() != pugi::node_element || LocalName(cn.name()) != "c") continue;
      // Only the column of the cell's reference is used. Its row goes to ignoredRow, because the
      // enclosing row element decides.
      int col = prevCol + 1, ignoredRow = 0;
      if (const char* ref = Attr(cn, "r"); ref && !ParseCellName(ref, ignoredRow, col))
        Fail(QStringLiteral("%1 este deteriorat (celula %2)").arg(fileName, QString::fromUtf8(ref)));
      if (col < 1 || col > kMaxCol) Fail(QStringLiteral("%1 este deteriorat (coloana %2)").arg(fileName).arg(col));
      prevCol = col;
      Cell c;
      std::string type;
      for (pugi::xml_attribute a = cn.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view n(a.name());
        if (n == "r") continue;
        if (n == "s") {
          long long s = 0;
          if (ParseInt(a.value(), s) && s >= 0 && s < 1000000) c.style = static_cast<int>(s);
        } else if (n == "t") {
          type = a.value();
        } else {
          c.extra += " " + std::string(a.name()) + "=\"" + Escaped(a.value(), true) + "\"";
        }
      }
      pugi::xml_node f = Child(cn, "f");
      pugi::xml_node v = Child(cn, "v");
      if (f) {
        const char* ft = Attr(f, "t");
        const std::string_view ftype = ft ? ft : "normal";
        c.formula = f.child_value();
        if (ftype == "shared") {
          long long si = -1;
          ParseInt(Attr(f, "si"), si);
          if (!c.formula.empty()) masters[si] = {prevRow, col, c.formula};
          else dependents.push_back({prevRow, col, si});
        } else if (ftype == "array") {
          Area a;
          if (const char* ref = Attr(f, "ref"); ref && ParseArea(ref, a)) {
            c.array = true;
            c.arrayRef = a;
          }
        } else if (ftype != "normal") {
          // Data tables keep their attributes and their cached values.
          for (pugi::xml_attribute a = f.first_attribute(); a; a = a.next_attribute())
            c.fAttrs += " " + std::string(a.name()) + "=\"" + Escaped(a.value(), true) + "\"";
          c.formula = std::string(f.child_value());
          if (c.formula.empty()) c.formula = " ";
        }
      }
      // The cached result of an ordinary formula is not read, since build asks for a
      // recalculation; data tables keep theirs. A dependent of a shared formula has no text yet at
      // this point, so its result is read and stays as the value if no master turns up.
      if (c.formula.empty() || !c.fAttrs.empty()) {
        const char* vt = v ? v.child_value() : "";
        if (type == "s") {
          long long idx;
          if (ParseInt(vt, idx) && idx >= 0 && idx < static_cast<long long>(sst.size())) {
            c.kind = Cell::Shared;
            c.sst = static_cast<int>(idx);
          }
        } else if (type == "inlineStr" || type == "str") {
          std::string text;
          if (type == "str") {
            text = vt;
          } else if (pugi::xml_node is = Child(cn, "is")) {
            std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
              for (pugi::xml_node x = n.first_child(); x; x = x.next_sibling()) {
                if (x.type() != pugi::node_element) continue;
                if (LocalName(x.name()) == "t") text += x.child_value();
                else if (LocalName(x.name()) == "r") walk(x);
              }
            };
            walk(is);
          }
          // Inline and direct strings become shared strings, so build has one kind of text to
          // write; an empty one leaves the cell empty.
          if (!text.empty()) {
            c.kind = Cell::Shared;
            c.sst = stringIndex(QString::fromStdString(text));
          }
        } else if (type == "b") {
          c.kind = Cell::Bool;
          c.number = std::string_view(vt) == "1" || std::string_view(vt) == "true" ? 1 : 0;
        } else if (type == "e") {
          c.kind = Cell::Error;
          c.raw = vt;
        } else if (type == "d") {
          c.kind = Cell::Raw;
          c.rawType = type;
          c.raw = vt;
        } else if (v && ParseDouble(vt, c.number)) {
          c.kind = Cell::Number;
        }
      }
      row.cells[col] = std::move(c);
    }
  }
  for (const Dependent& dep : dependents) {
    auto m = masters.find(dep.si);
    Cell* c = cell(dep.row, dep.col);
    if (m == masters.end() || !c) continue;
    // Shifted by the distance from the master: with "A1*2" in C1, the dependent C3 is 2 rows and 0
    // columns away and becomes "A3*2".
    c->formula = Formula(m->second.text).shifted(dep.row - m->second.row, dep.col - m->second.col);
  }
  // The cells now live in rows; the emptied element stays as the place where build inserts them.
  sheetData.remove_children();

  if (pugi::xml_node colsNode = Child(root, "cols")) {
    for (pugi::xml_node cn : colsNode.children()) {
      if (cn.type() != pugi::node_element || LocalName(cn.name()) != "col") continue;
      long long lo = 0, hi = 0;
      if (!ParseInt(Attr(cn, "min"), lo) || !ParseInt(Attr(cn, "max"), hi)) continue;
      // Clamped to existing columns, so a huge max in the file cannot make the expansion below run
      // on.
      lo = std::max<long long>(lo, 1);
      hi = std::min<long long>(hi, kMaxCol);
      std::string attrs;
      for (pugi::xml_attribute a = cn.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view n(a.name());
        if (n == "min" || n == "max") continue;
        attrs += " " + std::string(a.name()) + "=\"" + Escaped(a.value(), true) + "\"";
      }
      for (long long c = lo; c <= hi; ++c) cols[static_cast<int>(c)] = attrs;
    }
    // Taken out of the tree because build writes the columns anew from cols; the same goes for the
    // merged areas below.
    root.remove_child(colsNode);
  }
  if (pugi::xml_node mc = Child(root, "mergeCells")) {
    for (pugi::xml_node m : mc.children()) {
      Area a;
      if (m.type() == pugi::node_element && Attr(m, "ref") && ParseArea(Attr(m, "ref"), a)) merges.push_back(a);
    }
    root.remove_child(mc);
  }
  // References held by other parts of the sheet: conditional formats,
  // validations, links, the filter.
  for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view ln = LocalName(n.name());
    if (ln == "conditionalFormatting") {
      // Stored as a handle, so applyChange can edit the tree in place without searching it again.
      if (pugi::xml_attribute a = n.attribute("sqref")) areaAttrs.push_back(a);
      for (pugi::xml_node rule : n.children())
        for (pugi::xml_node f : rule.children())
          if (LocalName(f.name()) == "formula") domFormulas.push_back(f);
    } else if (ln == "dataValidations") {
      for (pugi::xml_node dv : n.children()) {
        if (pugi::xml_attribute a = dv.attribute("sqref")) areaAttrs.push_back(a);
        for (pugi::xml_node f : dv.children())
          if (LocalName(f.name()) == "formula1" || LocalName(f.name()) == "formula2") domFormulas.push_back(f);
      }
    } else if (ln == "hyperlinks") {
      for (pugi::xml_node h : n.children())
        if (pugi::xml_attribute a = h.attribute("ref")) areaAttrs.push_back(a);
    } else if (ln == "autoFilter") {
      if (pugi::xml_attribute a = n.attribute("ref")) areaAttrs.push_back(a);
    }
  }
}

// --------------------------------------------------------------------------- changes

void Workbook::Impl::applyChange(const SheetChange& ch) {
  // Recorded for the other sheets, which build brings up to date from their original bytes.
  changes.push_back(ch);
  for (auto& [r, row] : rows) {
    for (auto& [c, cell] : row.cells) {
      if (cell.formula.empty() || !cell.fAttrs.empty()) continue;
      Formula f(cell.formula);
      // The formula stands on the changed sheet itself, so the same name is passed twice: plain
      // references such as A5 are meant as well as those that name the sheet.
      if (f.apply(ch, sheetName, sheetName)) cell.formula = f.text();
      // When the array's area is gone, the cell goes on as one with an ordinary formula.
      if (cell.array && !ApplyToArea(cell.arrayRef, ch)) cell.array = false;
    }
  }
  // Areas that vanish are dropped, and so are those shrunk to one cell, which is no merge: A5:A6
  // is left with only A5 after row 6 is deleted.
  std::vector<Area> kept;
  for (Area a : merges)
    if (ApplyToArea(a, ch) && (a.r1 != a.r2 || a.c1 != a.c2)) kept.push_back(a);
  merges.swap(kept);
  for (pugi::xml_attribute& a : areaAttrs) {
    if (a.empty()) continue;
    a.set_value(ApplyToAreaList(a.value(), ch).c_str());
  }
  for (pugi::xml_node n : domFormulas) {
    Formula f(n.child_value());
    if (f.apply(ch, sheetName, sheetName)) n.text().set(f.text().c_str());
  }
  // Names of the workbook (print area, print titles) that point at this sheet.
  for (pugi::xml_node dn : Child(workbookDoc.document_element(), "definedNames").children()) {
    if (dn.type() != pugi::node_element) continue;
    long long local = -1;
    ParseInt(Attr(dn, "localSheetId"), local);
    Formula f(dn.child_value());
    // A name with a localSheetId equal to sheetIndex belongs to this sheet, so its formula is
    // treated as standing on it. For other names an empty sheet name is passed.
    if (f.apply(ch, local == sheetIndex ? sheetName : QString(), sheetName)) dn.text().set(f.text().c_str());
  }
}

// --------------------------------------------------------------------------- writing

std::string Workbook::Impl::build() {
  // The sheet's cells.
  std::string data;
  // Cells are composed as text, not as nodes, so a value must be escaped here unless it was stored
  // escaped, like the attributes, or cannot need it, like a number. 200 bytes a row is only a
  // starting size.
  data.reserve(rows.size() * 200);
  const std::string& p = prefix;
  int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
  for (const auto& [r, row] : rows) {
    bool any = false;
    for (const auto& [c, cell] : row.cells) any = any || !cell.blank();
    // A row without cells to write is still needed when it has attributes, for example a height.
    if (!any && row.attrs.empty()) continue;
    data += "<" + p + "row r=\"" + std::to_string(r) + "\"" + row.attrs + ">";
    for (const auto& [c, cell] : row.cells) {
      if (cell.blank()) continue;
      // Rows come in ascending order, so the first one with a written cell is the smallest; 0
      // means none so far.
      if (!minRow) minRow = r;
      maxRow = r;
      minCol = minCol ? std::min(minCol, c) : c;
      maxCol = std::max(maxCol, c);
      data += "<" + p + "c r=\"" + CellName(r, c) + "\"";
      if (cell.style) data += " s=\"" + std::to_string(cell.style) + "\"";
      const bool formula = !cell.formula.empty();
      // Formulas go out without a result, because the old one may no longer hold after the edits
      // and the workbook is marked for recalculation. The type attribute describes the result, so
      // it is left out together with it.
      const bool keepValue = !formula || !cell.fAttrs.empty();
      if (keepValue) {
        switch (cell.kind) {
          case Cell::Shared: data += " t=\"s\""; break;
          case Cell::Bool: data += " t=\"b\""; break;
          case Cell::Error: data += " t=\"e\""; break;
          case Cell::Raw: data += " t=\"" + Escaped(cell.rawType, true) + "\""; break;
          default: break;
        }
      }
      data += cell.extra;
      data += ">";
      if (formula) {
        data += "<" + p + "f";
        if (!cell.fAttrs.empty()) data += cell.fAttrs;
        else if (cell.array) data += " t=\"array\" ref=\"" + AreaName(cell.arrayRef) + "\"";
        data += ">";
        if (cell.formula != " ") AppendEscaped(data, cell.formula, false);
        data += "</" + p + "f>";
      }
      if (keepValue) {
        std::string v;
        switch (cell.kind) {
          case Cell::Number: v = NumberText(cell.number); break;
          case Cell::Shared: v = std::to_string(cell.sst); break;
          case Cell::Bool: v = cell.number != 0 ? "1" : "0"; break;
          case Cell::Error:
          case Cell::Raw: v = Escaped(cell.raw); break;
          default: break;
        }
        if (!v.empty()) data += "<" + p + "v>" + v + "</" + p + "v>";
      }
      data += "</" + p + "c>";
    }
    data += "</" + p + "row>";
  }

  // The sheet around them.
  pugi::xml_document sheet;
  // Works on a copy, so the handles into sheetDoc stay valid and build can run again after further
  // edits.
  sheet.reset(sheetDoc);
  pugi::xml_node root = sheet.document_element();
  pugi::xml_node sd = Child(root, "sheetData");
  sd.remove_children();
  sd.append_child(pugi::node_pcdata).set_value(kSheetDataMark);
  if (pugi::xml_node dim = Child(root, "dimension")) {
    // The area in use, from the first to the last written row and column; A1 is written when the
    // sheet has no cells.
    const std::string ref = minRow ? AreaName({minRow, minCol, maxRow, maxCol}) : std::string("A1");
    if (pugi::xml_attribute a = dim.attribute("ref")) a.set_value(ref.c_str());
    else dim.append_attribute("ref").set_value(ref.c_str());
  }
  if (!cols.empty()) {
    pugi::xml_node colsNode = root.insert_child_before((p + "cols").c_str(), sd);
    auto it = cols.begin();
    while (it != cols.end()) {
      const int lo = it->first;
      int hi = lo;
      const std::string& attrs = it->second;
      auto next = std::next(it);
      // Joins neighbours with the same attributes: columns 2, 3 and 4 alike become min 2 and max
      // 4, while a gap or a different text ends the run.
      while (next != cols.end() && next->first == hi + 1 && next->second == attrs) {
        hi = next->first;
        ++next;
      }
      // The attributes were stored escaped; parse them back through a tiny document.
      std::string xml = "<col min=\"" + std::to_string(lo) + "\" max=\"" + std::to_string(hi) + "\"" + attrs + "/>";
      pugi::xml_document tmp;
      if (tmp.load_string(xml.c_str())) {
        pugi::xml_node col = colsNode.append_copy(tmp.document_element());
        col.set_name((p + "col").c_str());
      }
      it = next;
    }
  }
  if (!merges.empty()) {
    pugi::xml_node after = sd;
    // The schema fixes the order of a sheet's elements. The names are listed in that order, so the
    // last match is the one mergeCells has to follow; Excel treats a sheet with misplaced elements
    // as damaged.
    for (const char* name : {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter",
                             "sortState", "dataConsolidate", "customSheetViews"})
      if (pugi::xml_node n = Child(root, name)) after = n;
    pugi::xml_node mc = root.insert_child_after((p + "mergeCells").c_str(), after);
    mc.append_attribute("count").set_value(static_cast<unsigned>(merges.size()));
    for (const Area& a : merges) mc.append_child((p + "mergeCell").c_str()).append_attribute("ref").set_value(AreaName(a).c_str());
  }
  // Conditional formats and validations whose every area went away go too.
  for (pugi::xml_node n = root.first_child(); n;) {
    // Fetched before the removal, after which n could no longer be followed.
    pugi::xml_node next = n.next_sibling();
    if (LocalName(n.name()) == "conditionalFormatting" && std::string_view(n.attribute("sqref").value()).empty() &&
        n.attribute("sqref"))
      root.remove_child(n);
    n = next;
  }
  // This sheet is the one shown on opening.
  if (pugi::xml_node views = Child(root, "sheetViews"))
    for (pugi::xml_node v : views.children())
      if (v.type() == pugi::node_element) {
        if (!v.attribute("tabSelected")) v.append_attribute("tabSelected");
        v.attribute("tabSelected").set_value("1");
        break;
      }
  std::string sheetXml = Serialize(sheet);
  if (sheetXml.rfind("<?xml", 0) != 0) sheetXml.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  const size_t mark = sheetXml.find(kSheetDataMark);
  // Replaced in the finished text, so the cells are neither turned into nodes nor escaped a second
  // time.
  if (mark != std::string::npos) sheetXml.replace(mark, std::strlen(kSheetDataMark), data);

  // The workbook part: calculate everything on load, show the first sheet,
  // no calculation chain (its cell list no longer matches the sheet).
  pugi::xml_document wb;
  wb.reset(workbookDoc);
  pugi::xml_node wroot = wb.document_element();
  const std::string wp = Prefix(wroot);
  pugi::xml_node calc = Child(wroot, "calcPr");
  if (!calc) {
    pugi::xml_node after;
    for (const char* name : {"definedNames", "externalReferences", "functionGroups", "sheets"})
      if ((after = Child(wroot, name))) break;
    calc = after ? wroot.insert_child_after((wp + "calcPr").c_str(), after) : wroot.append_child((wp + "calcPr").c_str());
  }
  if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
  // Needed because formulas are written without results; the program that opens the file has to
  // compute them.
  calc.attribute("fullCalcOnLoad").set_value("1");
  if (pugi::xml_node views = Child(wroot, "bookViews"))
    for (pugi::xml_node v : views.children())
      if (v.type() == pugi::node_element) {
        if (!v.attribute("activeTab")) v.append_attribute("activeTab");
        // activeTab uses the same numbering as sheetIndex. firstSheet, the leftmost tab in view,
        // is removed so that the tab bar starts from its beginning.
        v.attribute("activeTab").set_value(sheetIndex);
        v.remove_attribute("firstSheet");
      }
  std::string wbXml = Serialize(wb);
  if (wbXml.rfind("<?xml", 0) != 0) wbXml.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

  // Shared strings.
  std::string sstXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  // The length of the list counts entries that no cell uses any more. They stay, because removing
  // one would shift the indices stored in the cells.
  sstXml += sstRootOpen + " uniqueCount=\"" + std::to_string(sst.size()) + "\">";
  for (const SstEntry& e : sst) {
    sstXml += "<" + sstPrefix + "si>";
    if (!e.xml.empty()) {
      sstXml += e.xml;
    } else {
      // xml:space keeps leading and trailing spaces, which a reader may otherwise drop.
      sstXml += "<" + sstPrefix + "t xml:space=\"preserve\">";
      AppendEscaped(sstXml, e.text.toStdString(), false);
      sstXml += "</" + sstPrefix + "t>";
    }
    sstXml += "</" + sstPrefix + "si>";
  }
  sstXml += "</" + sstPrefix + "sst>";

  // The relationships and content types of the workbook part.
  std::string newSstPart = sstPart;
  if (pugi::xml_document rels; const std::string* wr = find(workbookRelsPart)) {
    ParseXml(rels, *wr, fileName);
    pugi::xml_node rroot = rels.document_element();
    for (pugi::xml_node r = rroot.first_child(); r;) {
      pugi::xml_node next = r.next_sibling();
      const char* type = Attr(r, "Type");
      if (type && EndsWith(type, "/calcChain")) rroot.remove_child(r);
      r = next;
    }
    if (newSstPart.empty()) {
      newSstPart = ResolveTarget(workbookPart, "sharedStrings.xml");
      std::string id = "rIdSst";
      // Tries rIdSst1, rIdSst2 and so on until no relationship has that id, since ids must be
      // unique within the part.
      for (int n = 1;; ++n) {
        bool taken = false;
        for (pugi::xml_node r : rroot.children()) taken = taken || (Attr(r, "Id") && id + std::to_string(n) == Attr(r, "Id"));
        if (!taken) {
          id += std::to_string(n);
          break;
        }
      }
      pugi::xml_node rel = rroot.append_child((Prefix(rroot) + "Relationship").c_str());
      rel.append_attribute("Id").set_value(id.c_str());
      rel.append_attribute("Type").set_value(
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings");
      rel.append_attribute("Target").set_value("sharedStrings.xml");
    }
    std::string relsXml = Serialize(rels);
    if (relsXml.rfind("<?xml", 0) != 0) relsXml.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    put(workbookRelsPart, relsXml);
  }
  if (pugi::xml_document types; const std::string* ct = find("[Content_Types].xml")) {
    ParseXml(types, *ct, fileName);
    pugi::xml_node troot = types.document_element();
    bool hasSst = false;
    for (pugi::xml_node o = troot.first_child(); o;) {
      pugi::xml_node next = o.next_sibling();
      const char* part = Attr(o, "PartName");
      // PartName starts with a slash and may differ in case, so both sides are brought to one form
      // before they are compared. The entry of the calculation chain has to go with its part, or
      // the package would describe a part it does not contain.
      if (part && !calcChainPart.empty() && Lower(ResolveTarget("", part)) == Lower(calcChainPart)) troot.remove_child(o);
      if (part && Lower(ResolveTarget("", part)) == Lower(newSstPart)) hasSst = true;
      o = next;
    }
    if (!hasSst) {
      pugi::xml_node o = troot.append_child((Prefix(troot) + "Override").c_str());
      o.append_attribute("PartName").set_value(("/" + newSstPart).c_str());
      o.append_attribute("ContentType").set_value(
          "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    }
    std::string typesXml = Serialize(types);
    if (typesXml.rfind("<?xml", 0) != 0) typesXml.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    put("[Content_Types].xml", typesXml);
  }
  if (!calcChainPart.empty()) remove(calcChainPart);
  calcChainPart.clear();
  // Remembered, so a second build finds the string part and its relationship in place and adds no
  // other.
  sstPart = newSstPart;

  // Other sheets: references to the first sheet follow its changes, and no
  // formula keeps a result computed before them.
  for (const OtherSheet& other : otherSheets) {
    pugi::xml_document doc;
    // Starts from the bytes as read, not from the part an earlier save wrote: changes holds the
    // full history, and applying it to an updated sheet would move the references twice.
    ParseXml(doc, other.original, fileName);
    pugi::xml_node oroot = doc.document_element();
    if (pugi::xml_node views = Child(oroot, "sheetViews"))
      for (pugi::xml_node v : views.children()) v.remove_attribute("tabSelected");
    for (pugi::xml_node rn : Child(oroot, "sheetData").children()) {
      for (pugi::xml_node cn : rn.children()) {
        pugi::xml_node f = Child(cn, "f");
        if (!f) continue;
        const char* ft = Attr(f, "t");
        if (ft && std::string_view(ft) == "dataTable") continue;
        if (*f.child_value() && !changes.empty()) {
          Formula formula(f.child_value());
          bool changed = false;
          // The call stands before the ||, so it runs for each change even after an earlier one
          // had an effect. The order counts too, since a change refers to the positions left by
          // those before it.
          for (const SheetChange& ch : changes) changed = formula.apply(ch, other.name, sheetName) || changed;
          if (changed) f.text().set(formula.text().c_str());
        }
        if (pugi::xml_node v = Child(cn, "v")) cn.remove_child(v);
        // t describes the type of the removed result, so it goes as well.
        cn.remove_attribute("t");
      }
    }
    std::string xml = Serialize(doc);
    if (xml.rfind("<?xml", 0) != 0) xml.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    put(other.part, xml);
  }

  put(sheetPart, std::move(sheetXml));
  put(workbookPart, std::move(wbXml));
  put(newSstPart, std::move(sstXml));

  // The archive.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!out) Fail(QStringLiteral("Nu pot scrie registrul de calcul"));
  // The archive gives up its reference on close or discard; this extra one keeps the finished
  // buffer readable afterwards.
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(out);
    Fail(QStringLiteral("Nu pot scrie registrul de calcul"));
  }
  // [Content_Types].xml first, as every writer of these files puts it.
  std::vector<const Entry*> order;
  for (const Entry& e : entries)
    if (e.name == "[Content_Types].xml") order.push_back(&e);
  for (const Entry& e : entries)
    if (e.name != "[Content_Types].xml") order.push_back(&e);
  bool ok = true;
  for (const Entry* e : order) {
    // The bytes are not copied: libzip reads them during zip_close, so entries must not change
    // before then.
    zip_source_t* s = zip_source_buffer(archive, e->data.data(), e->data.size(), 0);
    const zip_int64_t idx = s ? zip_file_add(archive, e->name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
      // The archive takes over s only when adding succeeds; until then it has to be freed here.
      if (s) zip_source_free(s);
      ok = false;
      break;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
  }
  // zip_close does the compressing and writing. When it fails the archive stays open, so it still
  // has to be discarded.
  if (!ok || zip_close(archive) != 0) {
    if (ok) zip_discard(archive);
    else zip_discard(archive);
    zip_source_free(out);
    Fail(QStringLiteral("Nu pot scrie registrul de calcul"));
  }
  std::string bytes;
  if (zip_source_open(out) == 0) {
    zip_source_seek(out, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(out);
    zip_source_seek(out, 0, SEEK_SET);
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      zip_int64_t got = 0;
      while (got < size) {
        const zip_int64_t n = zip_source_read(out, bytes.data() + got, static_cast<zip_uint64_t>(size - got));
        if (n <= 0) break;
        got += n;
      }
      bytes.resize(static_cast<size_t>(got));
    }
    zip_source_close(out);
  }
  zip_source_free(out);
  if (bytes.empty()) Fail(QStringLiteral("Nu pot scrie registrul de calcul"));
  return bytes;
}

// --------------------------------------------------------------------------- public

Workbook::Workbook() : d(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Workbook::~Workbook() = default;

// An exception from readZip or load destroys the half-filled object, so the caller gets either a
// loaded workbook or an error. name serves only for messages.
std::unique_ptr<Workbook> Workbook::FromBytes(std::string bytes, const QString& name) {
  std::unique_ptr<Workbook> wb(new Workbook);
  wb->d->fileName = name;
  wb->d->readZip(bytes);
  wb->d->load();
  return wb;
}

std::unique_ptr<Workbook> Workbook::FromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    Fail(QStringLiteral("Nu pot deschide %1: %2").arg(path, file.errorString()));
  const QByteArray bytes = file.readAll();
  return FromBytes(std::string(bytes.constData(), static_cast<size_t>(bytes.size())), path);
}

std::string Workbook::toBytes() { return d->build(); }

// The bytes are built before the file is opened, so an error there leaves the disk untouched.
// QSaveFile writes to a temporary file and replaces the target on commit, so a failed write keeps
// the old file.
void Workbook::save(const QString& path) {
  const std::string bytes = d->build();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !file.commit())
    Fail(QStringLiteral("Nu pot scrie %1: %2").arg(path, file.errorString()));
}

QString Workbook::sheetName() const { return d->sheetName; }
QStringList Workbook::sheetNames() const { return d->sheetNames; }

int Workbook::lastRow() const {
  // Rows that hold only attributes, such as a height, are passed over. Cells emptied by clear
  // still count, because they stay in the map.
  for (auto it = d->rows.rbegin(); it != d->rows.rend(); ++it)
    if (!it->second.cells.empty()) return it->first;
  return 0;
}

int Workbook::lastColumn() const {
  int last = 0;
  for (const auto& [r, row] : d->rows)
    if (!row.cells.empty()) last = std::max(last, row.cells.rbegin()->first);
  return last;
}

CellValue Workbook::value(int row, int col) const {
  CellValue v;
  const Cell* c = d->cell(row, col);
  // A formula gives an empty value because its result is not computed here; data tables return
  // their cached one.
  if (!c || (!c->formula.empty() && c->fAttrs.empty())) return v;
  switch (c->kind) {
    case Cell::Number: v.kind = CellValue::Number, v.number = c->number; break;
    case Cell::Shared: v.kind = CellValue::Text, v.text = d->sst[static_cast<size_t>(c->sst)].text; break;
    case Cell::Bool: v.kind = CellValue::Bool, v.boolean = c->number != 0; break;
    case Cell::Error: v.kind = CellValue::Error, v.text = QString::fromStdString(c->raw); break;
    case Cell::Raw: v.kind = CellValue::Text, v.text = QString::fromStdString(c->raw); break;
    default: break;
  }
  return v;
}

// Numbers come out in their shortest form, without the cell's number format, so a date appears as
// its serial number.
QString Workbook::text(int row, int col) const {
  const CellValue v = value(row, col);
  switch (v.kind) {
    case CellValue::Number: return QString::fromStdString(NumberText(v.number));
    case CellValue::Bool: return v.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    default: return v.text;
  }
}

QString Workbook::formula(int row, int col) const {
  const Cell* c = d->cell(row, col);
  return c && c->formula != " " ? QString::fromStdString(c->formula) : QString();
}

bool Workbook::hasCell(int row, int col) const { return d->cell(row, col) != nullptr; }

int Workbook::styleIndex(int row, int col) const {
  const Cell* c = d->cell(row, col);
  return c ? c->style : 0;
}

QString Workbook::numberFormat(int row, int col) const {
  const int style = styleIndex(row, col);
  const int id = style >= 0 && style < static_cast<int>(d->xfNumFmt.size()) ? d->xfNumFmt[static_cast<size_t>(style)] : 0;
  // Formats defined in the file go first. builtIn lists some of the predefined ids, which a file
  // need not define, and an id found in neither gives General.
  if (auto it = d->numFmts.find(id); it != d->numFmts.end()) return it->second;
  static const std::map<int, QString> builtIn = {{0, "General"}, {1, "0"},     {2, "0.00"},     {3, "#,##0"},
                                                 {4, "#,##0.00"}, {9, "0%"},   {10, "0.00%"},   {14, "mm-dd-yy"},
                                                 {49, "@"}};
  auto it = builtIn.find(id);
  return it != builtIn.end() ? it->second : QStringLiteral("General");
}

void Workbook::setNumber(int row, int col, double number) {
  if (!std::isfinite(number)) {
    clear(row, col);
    return;
  }
  Cell& c = d->cellForWrite(row, col);
  c.formula.clear();
  c.fAttrs.clear();
  c.array = false;
  c.kind = Cell::Number;
  c.number = number == 0 ? 0 : number;  // no "-0"
}

void Workbook::setText(int row, int col, const QString& text) { d->setString(d->cellForWrite(row, col), text); }

void Workbook::setBool(int row, int col, bool value) {
  Cell& c = d->cellForWrite(row, col);
  c.formula.clear();
  c.fAttrs.clear();
  c.array = false;
  c.kind = Cell::Bool;
  c.number = value ? 1 : 0;
}

// The equals sign is optional: "=SUM(A1:A3)" is stored as "SUM(A1:A3)", the form the file uses.
// The syntax is not checked here. kind goes back to Empty, so no earlier value remains behind the
// formula.
void Workbook::setFormula(int row, int col, const QString& formula) {
  QString text = formula.trimmed();
  if (text.startsWith(QLatin1Char('='))) text.remove(0, 1);
  if (text.isEmpty()) {
    clear(row, col);
    return;
  }
  Cell& c = d->cellForWrite(row, col);
  c.kind = Cell::Empty;
  c.fAttrs.clear();
  c.array = false;
  c.formula = text.toStdString();
}

// Keeps the cell and its format, and does not create a cell that is not there.
void Workbook::clear(int row, int col) {
  if (Cell* c = d->cell(row, col)) {
    c->kind = Cell::Empty;
    c->formula.clear();
    c->fAttrs.clear();
    c->array = false;
  }
}

void Workbook::setValue(int row, int col, const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    clear(row, col);
    return;
  }
  switch (value.typeId()) {
    case QMetaType::Bool: setBool(row, col, value.toBool()); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: setNumber(row, col, value.toDouble()); return;
    // Stored as a plain number; it shows as a date only when the cell's format is a date format.
    case QMetaType::QDate: setNumber(row, col, SerialOfDate(value.toDate())); return;
    case QMetaType::QDateTime: {
      const QDateTime dt = value.toDateTime();
      // The time is a fraction of the day: 12:00 is 43200000 ms, and divided by 86400000 that
      // gives 0.5.
      setNumber(row, col, SerialOfDate(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0);
      return;
    }
    default: setText(row, col, value.toString()); return;
  }
}

// Goes row by row and from left to right, including cells without a value. visit must not insert
// or delete rows or columns, since that would replace the maps being walked.
void Workbook::forEachCell(const std::function<void(int, int)>& visit) const {
  for (const auto& [r, row] : d->rows)
    for (const auto& [c, cell] : row.cells) visit(r, c);
}

// Moves the stored rows first, then lets applyChange adjust the references. With at 5 and count 2,
// row 4 stays and row 5 becomes 7. Rows pushed beyond kMaxRow are lost, and arguments out of range
// make the call do nothing.
void Workbook::insertRows(int at, int count) {
  if (count <= 0 || at < 1 || at > kMaxRow) return;
  std::map<int, Row> moved;
  for (auto& [r, row] : d->rows) {
    const int nr = r >= at ? r + count : r;
    if (nr <= kMaxRow) moved.emplace_hint(moved.end(), nr, std::move(row));
  }
  d->rows.swap(moved);
  d->applyChange({SheetChange::Insert, Axis::Row, at, count});
}

// The rows from at to at + count - 1 vanish and later ones close up: with at 5 and count 2, rows 5
// and 6 go and row 7 becomes 5.
void Workbook::deleteRows(int at, int count) {
  if (count <= 0 || at < 1 || at > kMaxRow) return;
  std::map<int, Row> moved;
  for (auto& [r, row] : d->rows) {
    if (r >= at && r < at + count) continue;
    moved.emplace_hint(moved.end(), r >= at + count ? r - count : r, std::move(row));
  }
  d->rows.swap(moved);
  d->applyChange({SheetChange::Delete, Axis::Row, at, count});
}

void Workbook::insertColumns(int at, int count) {
  if (count <= 0 || at < 1 || at > kMaxCol) return;
  for (auto& [r, row] : d->rows) {
    // Nothing moves in a row whose last cell lies left of at.
    if (row.cells.empty() || row.cells.rbegin()->first < at) continue;
    std::map<int, Cell> moved;
    for (auto& [c, cell] : row.cells) {
      const int nc = c >= at ? c + count : c;
      if (nc <= kMaxCol) moved.emplace_hint(moved.end(), nc, std::move(cell));
    }
    row.cells.swap(moved);
  }
  // Widths and the other column attributes have to move along with the cells.
  std::map<int, std::string> cols;
  for (auto& [c, attrs] : d->cols) {
    const int nc = c >= at ? c + count : c;
    if (nc <= kMaxCol) cols.emplace_hint(cols.end(), nc, std::move(attrs));
  }
  d->cols.swap(cols);
  d->applyChange({SheetChange::Insert, Axis::Col, at, count});
}

// With at 3 and count 1, the cells of column 3 go and those of column 4 move to 3, in the rows as
// well as in the column attributes.
void Workbook::deleteColumns(int at, int count) {
  if (count <= 0 || at < 1 || at > kMaxCol) return;
  for (auto& [r, row] : d->rows) {
    std::map<int, Cell> moved;
    for (auto& [c, cell] : row.cells) {
      if (c >= at && c < at + count) continue;
      moved.emplace_hint(moved.end(), c >= at + count ? c - count : c, std::move(cell));
    }
    row.cells.swap(moved);
  }
  std::map<int, std::string> cols;
  for (auto& [c, attrs] : d->cols) {
    if (c >= at && c < at + count) continue;
    cols.emplace_hint(cols.end(), c >= at + count ? c - count : c, std::move(attrs));
  }
  d->cols.swap(cols);
  d->applyChange({SheetChange::Delete, Axis::Col, at, count});
}

namespace {
// A cell of a block being copied, with its formula read once.
struct SourceCell {
  int pos;  // row or column inside the block's line
  Cell cell;
  // Left empty for cells without a formula and for data tables, whose formula is copied unchanged.
  std::optional<Formula> formula;
};
}  // namespace

// Opens a gap of height * count rows at dest and fills it with copies. With first 3, last 4, dest
// 5 and count 2 the gap is rows 5 to 8, and the copies stand in 5 to 6 and 7 to 8.
void Workbook::insertRowCopies(int first, int last, int dest, int count) {
  if (count <= 0 || first < 1 || last < first || last > kMaxRow) return;
  const int height = last - first + 1;
  // Computed as long long, because height * count could overflow an int before the limit is
  // tested.
  const long long total = static_cast<long long>(height) * count;
  if (total + std::max(last, dest) > kMaxRow) Fail(QStringLiteral("Prea multe randuri pentru o foaie de calcul"));
  const int n = static_cast<int>(total);
  insertRows(dest, n);
  // Tells where an old row stands after the insertion: with dest 3 and n 4, row 3 is now at 7 and
  // row 2 still at 2.
  auto moved = [&](int r) { return r >= dest ? r + n : r; };
  // The block as it stands after the insertion.
  struct SourceRow {
    std::string attrs;
    std::vector<SourceCell> cells;
    bool exists = false;
  };
  // Taken after insertRows, so the formulas already follow the moved rows, and shifting them by
  // dst - src starts from the right text.
  std::vector<SourceRow> block(static_cast<size_t>(height));
  for (int i = 0; i < height; ++i) {
    auto it = d->rows.find(moved(first + i));
    if (it == d->rows.end()) continue;
    SourceRow& s = block[static_cast<size_t>(i)];
    s.exists = true;
    s.attrs = it->second.attrs;
    for (const auto& [c, cell] : it->second.cells) {
      SourceCell sc{c, cell, std::nullopt};
      if (!cell.formula.empty() && cell.fAttrs.empty()) sc.formula.emplace(cell.formula);
      s.cells.push_back(std::move(sc));
    }
  }
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < height; ++i) {
      const SourceRow& s = block[static_cast<size_t>(i)];
      if (!s.exists) continue;
      const int src = moved(first + i);
      const int dst = dest + k * height + i;
      Row& row = d->rows[dst];
      row.attrs = s.attrs;
      for (const SourceCell& sc : s.cells) {
        // The target row was opened by the insertion and holds no cells yet, so with the source in
        // column order the end is the right hint.
        Cell& c = row.cells.emplace_hint(row.cells.end(), sc.pos, sc.cell)->second;
        if (sc.formula) c.formula = sc.formula->shifted(dst - src, 0);
        if (c.array) c.arrayRef.r1 += dst - src, c.arrayRef.r2 += dst - src;
      }
    }
  }
  // Merged areas inside the block are merged in every copy too.
  const int lo = moved(first), hi = moved(last);
  // False when dest lies inside the block: the insertion has then split it, the distance between
  // its ends has grown by n, and no merges are copied.
  if (hi - lo == last - first) {
    std::vector<Area> added;
    for (const Area& m : d->merges) {
      if (m.r1 < lo || m.r2 > hi) continue;
      for (int k = 0; k < count; ++k) {
        Area a = m;
        // The distance can be negative: with the block at rows 7 to 8 after the insertion and dest
        // 3, the first copy is at 3 - 7 = -4, so a merge in row 7 is repeated in row 3.
        const int dr = dest + k * height - lo;
        a.r1 += dr;
        a.r2 += dr;
        added.push_back(a);
      }
    }
    d->merges.insert(d->merges.end(), added.begin(), added.end());
  }
}

// Does for columns what insertRowCopies does for rows, gathering the source cells one row at a
// time; the column attributes are copied afterwards. With first 2, last 3, dest 4 and count 2,
// column 2 is copied to 4 and 6.
void Workbook::insertColumnCopies(int first, int last, int dest, int count) {
  if (count <= 0 || first < 1 || last < first || last > kMaxCol) return;
  const int width = last - first + 1;
  const long long total = static_cast<long long>(width) * count;
  if (total + std::max(last, dest) > kMaxCol) Fail(QStringLiteral("Prea multe coloane pentru o foaie de calcul"));
  const int n = static_cast<int>(total);
  insertColumns(dest, n);
  auto moved = [&](int c) { return c >= dest ? c + n : c; };
  for (auto& [r, row] : d->rows) {
    std::vector<SourceCell> src;
    for (int i = 0; i < width; ++i) {
      auto it = row.cells.find(moved(first + i));
      if (it == row.cells.end()) continue;
      SourceCell sc{i, it->second, std::nullopt};
      if (!it->second.formula.empty() && it->second.fAttrs.empty()) sc.formula.emplace(it->second.formula);
      src.push_back(std::move(sc));
    }
    for (int k = 0; k < count; ++k) {
      for (const SourceCell& sc : src) {
        const int from = moved(first + sc.pos);
        const int to = dest + k * width + sc.pos;
        Cell& c = row.cells[to] = sc.cell;
        if (sc.formula) c.formula = sc.formula->shifted(0, to - from);
        if (c.array) c.arrayRef.c1 += to - from, c.arrayRef.c2 += to - from;
      }
    }
  }
  for (int i = 0; i < width; ++i) {
    auto it = d->cols.find(moved(first + i));
    if (it == d->cols.end()) continue;
    for (int k = 0; k < count; ++k) d->cols[dest + k * width + i] = it->second;
  }
  const int lo = moved(first), hi = moved(last);
  if (hi - lo == last - first) {
    std::vector<Area> added;
    for (const Area& m : d->merges) {
      if (m.c1 < lo || m.c2 > hi) continue;
      for (int k = 0; k < count; ++k) {
        Area a = m;
        const int dc = dest + k * width - lo;
        a.c1 += dc;
        a.c2 += dc;
        added.push_back(a);
      }
    }
    d->merges.insert(d->merges.end(), added.begin(), added.end());
  }
}

std::vector<Area> Workbook::merges() const { return d->merges; }

void Workbook::addMerge(const Area& area) { d->merges.push_back(area); }

// Height in points, or 0 when the row has none of its own. The 5 skips the searched text, and atof
// stops at the closing quote.
double Workbook::rowHeight(int row) const {
  auto it = d->rows.find(row);
  if (it == d->rows.end()) return 0;
  const size_t p = it->second.attrs.find(" ht=\"");
  return p == std::string::npos ? 0 : std::atof(it->second.attrs.c_str() + p + 5);
}

// Zero or less removes the height, so the row falls back to the default. 20.5 is stored as "20.50"
// together with customHeight, which marks it as set by hand. A row that does not exist yet is
// created.
void Workbook::setRowHeight(int row, double points) {
  std::string& attrs = d->rows[row].attrs;
  // Drop the height attributes written before, keep the others.
  for (const char* name : {" ht=\"", " customHeight=\""}) {
    const size_t p = attrs.find(name);
    if (p == std::string::npos) continue;
    const size_t end = attrs.find('"', p + std::strlen(name));
    attrs.erase(p, end == std::string::npos ? std::string::npos : end + 1 - p);
  }
  if (points <= 0) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", points);
  attrs += std::string(" ht=\"") + buf + "\" customHeight=\"1\"";
}

double Workbook::columnWidth(int col) const {
  auto it = d->cols.find(col);
  if (it == d->cols.end()) return 0;
  const size_t p = it->second.find(" width=\"");
  return p == std::string::npos ? 0 : std::atof(it->second.c_str() + p + 8);
}

// Gives the part as last read or built: edits show up only after toBytes or save. An unknown name
// gives an empty string.
std::string Workbook::part(const std::string& name) const {
  const std::string* p = d->find(name);
  return p ? *p : std::string();
}

// Day 0 is 30 December 1899, which agrees with Excel from 1 March 1900 on: that day is 61, and 1
// January 2000 is 36526. An invalid date gives 0.
double SerialOfDate(const QDate& date) {
  if (!date.isValid()) return 0;
  return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

}  // namespace reports
