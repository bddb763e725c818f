/*
 * Builds small .xlsx files in memory, takes parts out of written ones and has LibreOffice compute
 * a workbook so that its cells can be compared as text. Minimal gives the named parts, which a
 * caller may change before Zip packs them; ZipPart goes the other way. RecomputeAll converts files
 * to CSV and parses each result, and RecomputedCells does so for a single file. A file without a
 * result ends as an empty list of rows, for which CsvCell gives empty text.
 */
#include "reports_support.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <zip.h>

namespace reports_test {

// The sheet name, body and strings go into the XML as they stand, so a caller has to escape
// characters such as & and may write raw elements.
Parts Minimal(const std::string& sheet, const std::string& sheetBody, const std::vector<std::string>& strings) {
  Parts p;
  p["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "</Types>";
  p["_rels/.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
      "</Relationships>";
  p["xl/workbook.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheets><sheet name=\"" + sheet + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // These ids tie the parts together: the r:id of the sheet in the workbook must be found here as
  // rId1, or the sheet has no part. The targets are relative to xl/.
  p["xl/_rels/workbook.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "</Relationships>";
  // A cell chooses its style by position in cellXfs: 0 plain, 1 bold, 2 the format 0.000 declared
  // as 170, 3 the built-in 0.00. New ones belong at the end, with the count raised, or the cells
  // change their look.
  p["xl/styles.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"0.000\"/></numFmts>"
      "<fonts count=\"2\"><font><sz val=\"10\"/><name val=\"Arial\"/></font><font><b/><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
      "<xf numFmtId=\"170\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
      "</styleSheet>";
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  // The position of a string is the index that cells refer to. One that starts with an r element
  // is taken as rich text runs, which stand directly in the si element without a t around them.
  for (const std::string& s : strings) sst += s.rfind("<r>", 0) == 0 ? "<si>" + s + "</si>" : "<si><t>" + s + "</t></si>";
  p["xl/sharedStrings.xml"] = sst + "</sst>";
  p["xl/worksheets/sheet1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + sheetBody + "</worksheet>";
  return p;
}

std::string Zip(const Parts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // Closing the archive gives up its hold on the source. This extra reference keeps the buffer
  // alive so that the finished bytes can be read, and zip_source_free drops it at the end.
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : parts) {
    // The last 0 leaves the data with parts; libzip reads it when the archive is closed, so parts
    // must not change before then.
    zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  zip_close(archive);
  std::string bytes;
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(zip_source_tell(out)));
  zip_source_seek(out, 0, SEEK_SET);
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

std::string ZipPart(const std::string& zipBytes, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!archive) {
    // An archive that did not open has not taken over the source, so it is freed here; otherwise
    // zip_discard frees it.
    zip_source_free(src);
    return {};
  }
  std::string data;
  zip_stat_t st;
  if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(archive, name.c_str(), 0);
    data.resize(static_cast<size_t>(st.size));
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
  }
  zip_discard(archive);
  return data;
}

bool HasSoffice() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }

namespace {

// The rows of a CSV text as LibreOffice writes it (quoted fields, "" inside).
std::vector<QStringList> ParseCsv(const QString& text) {
  std::vector<QStringList> rows;
  QStringList row;
  QString field;
  // Inside quotes, commas and line ends belong to the field. The text "a,""b""",2 thus gives the
  // two fields a,"b" and 2.
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (quoted) {
      if (ch == QLatin1Char('"')) {
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) field += ch, ++i;
        else quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == QLatin1Char('"')) {
      quoted = true;
    } else if (ch == QLatin1Char(',')) {
      row << field;
      field.clear();
    } else if (ch == QLatin1Char('\n')) {
      // An empty line becomes a row with one empty field, so the rows after it keep their numbers.
      row << field;
      field.clear();
      rows.push_back(row);
      row.clear();
    } else if (ch != QLatin1Char('\r')) {
      field += ch;
    }
  }
  // A last line without a line end is still added, while a text that ends with one gives no extra
  // row.
  if (!field.isEmpty() || !row.isEmpty()) rows.push_back(row << field);
  return rows;
}

}  // namespace

std::map<std::string, std::vector<QStringList>> RecomputeAll(const std::vector<fs::path>& xlsx, const fs::path& workDir) {
  std::map<std::string, std::vector<QStringList>> sheets;
  fs::create_directories(workDir / "out");
  // A profile of its own keeps the run apart from an office the user has open. The options of the
  // CSV filter must agree with ParseCsv and the UTF-8 reading below: commas between fields, double
  // quotes around them.
  QStringList args = {QStringLiteral("-env:UserInstallation=file://") + QString::fromStdString((workDir / "profile").string()),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                      QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"),
                      QString::fromStdString((workDir / "out").string())};
  for (const fs::path& file : xlsx) args << QString::fromStdString(file.string());
  QProcess lo;
  lo.setProgram(QStringLiteral("soffice"));
  lo.setArguments(args);
  lo.start();
  // One limit of five minutes covers all the files together; a program that cannot be started ends
  // up here too.
  if (!lo.waitForFinished(300000)) {
    lo.kill();
    return sheets;
  }
  // Results are found by file stem, so the files of one run need different stems: a/x.xlsx and
  // b/x.xlsx would share x.csv.
  for (const fs::path& file : xlsx) {
    QFile csv(QString::fromStdString((workDir / "out" / (file.stem().string() + ".csv")).string()));
    if (csv.open(QIODevice::ReadOnly)) sheets[file.stem().string()] = ParseCsv(QString::fromUtf8(csv.readAll()));
  }
  return sheets;
}

std::vector<QStringList> RecomputedCells(const fs::path& xlsx, const fs::path& workDir) {
  auto sheets = RecomputeAll({xlsx}, workDir);
  auto it = sheets.find(xlsx.stem().string());
  return it == sheets.end() ? std::vector<QStringList>{} : it->second;
}

QString CsvCell(const std::vector<QStringList>& rows, int row, int col) {
  if (row < 1 || row > static_cast<int>(rows.size())) return {};
  const QStringList& r = rows[static_cast<size_t>(row - 1)];
  return col >= 1 && col <= r.size() ? r[col - 1] : QString();
}

}  // namespace reports_test
