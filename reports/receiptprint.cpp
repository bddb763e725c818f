#include "receiptprint.h"

#include "common.h"

#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "clock.h"
#include "datastore.h"
#include "dbf.h"
#include "environment.h"
#include "settings.h"
#include "sqlengine.h"
#include "paperfit.h"
#include "terori.h"
#include "texpxlsole.h"

namespace reports {

namespace {

const QString kConst = QStringLiteral("CONST");

QString Text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

QString DateText(const QVariant& dayNumber) {
  const qlonglong day = dayNumber.toLongLong();
  // A day number of 1000 or less is "not set".
  return day > 1000 ? core::DateOfDayNumber(day).toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// The height of A4 paper less the template's top and bottom margins (0.6 in
// each), in points, with a little to spare for the printer's own edges.
constexpr double kPageHeight = 841.9 - 2 * 43.2 - 15;
constexpr double kDefaultRowHeight = 12.75;

// The first row of each copy of the paper: the template holds two copies laid
// out alike, so the second copy starts as far above its data row as the first
// copy's first row is above the first data row. 0 when the template does not
// hold two data rows.
int SecondCopyRow(Workbook& book) {
  int first = 0, second = 0, top = 0;
  book.forEachCell([&](int r, int c) {
    if (!top && !book.text(r, c).trimmed().isEmpty()) top = r;
    if (second || book.value(r, c).kind != CellValue::Text) return;
    if (book.text(r, c).trimmed().toUpper() != QLatin1String("#DBF")) return;
    if (!first) first = r;
    else if (r > first) second = r;
  });
  if (!first || !second) return 0;
  const int row = second - (first - top);
  return row > first ? row : 0;
}

double SheetHeight(const Workbook& book) {
  double height = 0;
  for (int r = 1; r <= book.lastRow(); ++r) {
    const double h = book.rowHeight(r);
    height += h > 0 ? h : kDefaultRowHeight;
  }
  return height;
}

std::string ZipEntry(zip_t* archive, const std::string& name) {
  zip_stat_t st;
  if (zip_stat(archive, name.c_str(), ZIP_FL_NOCASE, &st) != 0) return {};
  zip_file_t* f = zip_fopen(archive, name.c_str(), ZIP_FL_NOCASE);
  if (!f) return {};
  std::string data(static_cast<size_t>(st.size), '\0');
  const zip_int64_t got = zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return {};
  return data;
}

std::string LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// The part name of the workbook's first worksheet ("xl/worksheets/sheet1.xml").
std::string FirstSheetPart(zip_t* archive) {
  pugi::xml_document wb, rels;
  const std::string wbXml = ZipEntry(archive, "xl/workbook.xml");
  const std::string relsXml = ZipEntry(archive, "xl/_rels/workbook.xml.rels");
  if (!wb.load_buffer(wbXml.data(), wbXml.size()) || !rels.load_buffer(relsXml.data(), relsXml.size())) return {};
  std::string id;
  for (pugi::xml_node n : wb.document_element().children())
    if (LocalName(n.name()) == "sheets")
      for (pugi::xml_node sheet : n.children())
        if (LocalName(sheet.name()) == "sheet") {
          for (pugi::xml_attribute a : sheet.attributes())
            if (LocalName(a.name()) == "id") id = a.value();
          break;
        }
  if (id.empty()) return {};
  for (pugi::xml_node r : rels.document_element().children())
    if (id == r.attribute("Id").value()) {
      std::string target = r.attribute("Target").value();
      if (!target.empty() && target[0] == '/') return target.substr(1);
      return "xl/" + target;
    }
  return {};
}

// Starts a new printed page at `row` of the first worksheet of the saved
// workbook `path` (a manual page break above the row).
void AddPageBreak(const QString& path, int row) {
  int error = 0;
  zip_t* archive = zip_open(path.toStdString().c_str(), 0, &error);
  if (!archive) throw WorkbookError(("Nu pot redeschide " + path.toStdString()).c_str());
  const std::string part = FirstSheetPart(archive);
  const std::string xml = part.empty() ? std::string() : ZipEntry(archive, part);
  pugi::xml_document doc;
  if (xml.empty() || !doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single)) {
    zip_discard(archive);
    return;  // nothing we can place a break in: the paper prints as it is
  }
  pugi::xml_node root = doc.document_element();
  const std::string rootName = root.name();
  const std::string prefix = rootName.find(':') == std::string::npos ? std::string()
                                                                       : rootName.substr(0, rootName.find(':') + 1);
  pugi::xml_node breaks;
  for (pugi::xml_node n : root.children())
    if (LocalName(n.name()) == "rowBreaks") breaks = n;
  if (!breaks) {
    // Its place in the worksheet: after the page setup and header, before
    // the column breaks, drawings and the rest.
    static const char* const kAfter[] = {"colBreaks", "customProperties", "cellWatches", "ignoredErrors",
                                         "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF",
                                         "drawingHF", "picture", "oleObjects", "controls",
                                         "webPublishItems", "tableParts", "extLst"};
    pugi::xml_node before;
    for (pugi::xml_node n : root.children()) {
      for (const char* name : kAfter)
        if (LocalName(n.name()) == name) before = n;
      if (before) break;
    }
    const std::string name = prefix + "rowBreaks";
    breaks = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
  }
  pugi::xml_node brk = breaks.append_child((prefix + "brk").c_str());
  brk.append_attribute("id") = row - 1;
  brk.append_attribute("max") = 16383;
  brk.append_attribute("man") = 1;
  int count = 0;
  for (pugi::xml_node n : breaks.children())
    if (LocalName(n.name()) == "brk") ++count;
  breaks.remove_attribute("count");
  breaks.remove_attribute("manualBreakCount");
  breaks.prepend_attribute("manualBreakCount") = count;
  breaks.prepend_attribute("count") = count;

  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  doc.save(writer, "", pugi::format_raw);
  // libzip reads the buffer when the archive is closed.
  zip_source_t* source = zip_source_buffer(archive, writer.out.data(), writer.out.size(), 0);
  if (!source || zip_file_add(archive, part.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    if (source) zip_source_free(source);
    zip_discard(archive);
    throw WorkbookError(("Nu pot scrie " + path.toStdString()).c_str());
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw WorkbookError(("Nu pot scrie " + path.toStdString()).c_str());
  }
}

}  // namespace


QString ReceiptAddress(const QString& locality, const QString& street, const QString& number) {
  QString streetPart;
  if (!street.trimmed().isEmpty()) streetPart = QStringLiteral("str.") + street.trimmed();
  if (!number.trimmed().isEmpty()) streetPart += QStringLiteral(" nr.") + number.trimmed();
  return QStringLiteral("loc.") + locality + QLatin1Char(' ') + streetPart;
}

QString ReceiptTemplatePath() {
  namespace fs = std::filesystem;
  const fs::path dir = core::Env().dataDir;
  fs::path file = dbf::findNoCase(dir, kReceiptTemplate.toStdString());
  if (file.empty()) {
    // Gone from the data directory (deleted by hand while the program runs):
    // the carried receipt takes its place, as at start-up.
    file = dir / kReceiptTemplate.toStdString();
    core::WriteCarriedFile(QStringLiteral("ModelChitanta"), QStringLiteral("Model"), file);
  }
  return QString::fromStdString(file.string());
}

QString PrintReceipt(qlonglong idchit, const QString& locality, const QString& targetFile) {
  core::DataStore& store = core::Store();
  const core::SqlRows doc = store.query(
      QStringLiteral("SELECT IDAB, ANULAT, DOCJUS, DOCSERIA, DOCNR, DOCDATA, NUME, CNP, ROL, STRADA, NR, NUMEPLAT, "
                     "REPREZ FROM Chitante WHERE IDCHIT = ?"),
      {idchit});
  if (doc.empty())
    throw std::runtime_error(
        QStringLiteral("Documentul cu identificatorul %1 nu exista in tabela Chitante!").arg(idchit).toStdString());
  const auto field = [&doc](const char* name) { return doc.value(0, QString::fromLatin1(name)); };

  QString loc = locality;
  if (loc.isNull()) {
    const QVariant v = store.scalar(QStringLiteral("SELECT LOC FROM Abonat WHERE IDAB = ?"), {field("IDAB")});
    loc = Text(v);
  }
  // Ordered by IDDCHIT: the issue writes the advance lines first, so they
  // print first.
  core::SqlRows lines = store.query(
      QStringLiteral("SELECT DENUM, RESTANTA, PENAL, CURENT FROM DetChit WHERE IDCHIT = ? ORDER BY IDDCHIT"), {idchit});
  // Money goes into the workbook as exact lei (whole bani / 100).
  for (QVector<QVariant>& row : lines.rows)
    for (int c = 1; c < row.size(); ++c) row[c] = core::Lei(core::Bani(row[c]));

  const QString templatePath = ReceiptTemplatePath();
  TExpXLSOLE& xls = ExpXLS();
  if (!xls.OpenWorkbook(templatePath, false))
    throw WorkbookError(("Nu gasesc modelul de chitanta " + templatePath.toStdString()).c_str());
  const bool cancelled = Text(field("ANULAT")) == QLatin1String("X");
  const QVariant docNr = field("DOCNR");
  const std::pair<const char*, QString> values[] = {
      {"#UNITATE", core::ReadDataSetting(kConst, QStringLiteral("UNITATE"))},
      {"#LOCALIT", core::ReadDataSetting(kConst, QStringLiteral("LOCALIT"))},
      {"#JUDET", core::CountyName(core::ReadDataNumber(kConst, QStringLiteral("JUDET")) / 10000)},
      {"[DOCJUS]", Text(field("DOCJUS"))},
      {"#DOCSERIA", Text(field("DOCSERIA"))},
      {"#DOCNR", docNr.isNull() ? QString() : QString::number(docNr.toLongLong())},
      {"#DOCDATA", DateText(field("DOCDATA"))},
      {"#NUME", Text(field("NUME"))},
      {"#CNP", Text(field("CNP"))},
      {"[ROL]", Text(field("ROL"))},
      {"[REPREZ]", Text(field("REPREZ"))},
      {"#ADRESA", ReceiptAddress(loc, Text(field("STRADA")), Text(field("NR")))},
      {"#PLATITOR", Text(field("NUMEPLAT"))},
      {"[A]", cancelled ? QStringLiteral("ANULAT") : QStringLiteral(" ")},
  };
  const int secondCopy = SecondCopyRow(xls.Book());
  for (const auto& [placeholder, value] : values) xls.ReplacePlaceholder(QString::fromLatin1(placeholder), value);
  // Long names, addresses and payers wrap: their rows grow to hold them (the
  // lines' table below holds only short placeholders yet).
  FitRowsToText(xls.Book(), 1, xls.Book().lastRow(), 1, 6);
  // One fill per copy: each uses the next data row still marked "#DBF".
  xls.FillDataRows(lines);
  xls.FillDataRows(lines);

  // Two copies of a long receipt do not fit one page: the second copy then
  // starts a page of its own instead of breaking in the middle of its table.
  const bool ownPage = secondCopy > 0 && SheetHeight(xls.Book()) > kPageHeight;
  if (!ownPage) return xls.FinishWorkbook(targetFile);
  const QString path =
      targetFile.isEmpty() ? core::NewTempFile(QStringLiteral("XLSTmp"), QStringLiteral(".xlsx")) : targetFile;
  if (path.isEmpty()) throw WorkbookError("Nu gasesc un nume liber in directorul temporar");
  xls.FinishWorkbook(path);
  AddPageBreak(path, secondCopy + std::max(lines.size() - 1, 0));
  if (targetFile.isEmpty()) {
    // Shown the way the filler shows every finished workbook.
    const TExpXLSOLE::OpenFn show = TExpXLSOLE::SetOpenHandler({});
    TExpXLSOLE::SetOpenHandler(show);
    if (show) show(path);
    else core::ShowFile(path);
  }
  return path;
}

}  // namespace reports
