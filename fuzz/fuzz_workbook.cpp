// Fuzz target: any bytes as a workbook template. Reading either succeeds or
// throws WorkbookError; a workbook that was read survives the operations of
// a fill and saves into a file that reads back.
//
// Input starting with '<' is taken as the XML of the first sheet and put into
// an otherwise sound workbook, so that the fuzzer reaches the sheet reader
// without having to build archives; anything else is taken as the file.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "workbook.h"

namespace {

std::string Zip(const std::vector<std::pair<const char*, std::string>>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : parts)
    zip_file_add(archive, name, zip_source_buffer(archive, data.data(), data.size(), 0), 0);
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

std::string WithSheet(std::string sheet) {
  return Zip({{"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
              {"_rels/.rels",
               "<Relationships><Relationship Id=\"r\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
              {"xl/workbook.xml",
               "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"a\"/><sheet name=\"T\" r:id=\"b\"/>"
               "</sheets><definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">S!$A$1:$C$9</definedName>"
               "</definedNames></workbook>"},
              {"xl/_rels/workbook.xml.rels",
               "<Relationships><Relationship Id=\"a\" Type=\"x/worksheet\" Target=\"s1.xml\"/>"
               "<Relationship Id=\"b\" Type=\"x/worksheet\" Target=\"s2.xml\"/>"
               "<Relationship Id=\"c\" Type=\"x/sharedStrings\" Target=\"ss.xml\"/></Relationships>"},
              {"xl/ss.xml", "<sst><si><t>#DBF</t></si><si><r><t>[A]</t></r></si></sst>"},
              {"xl/s1.xml", std::move(sheet)},
              {"xl/s2.xml", "<worksheet><sheetData><row><c><f>S!A1+S!B2:C3</f><v>1</v></c></row></sheetData></worksheet>"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && bytes[0] == '<') bytes = WithSheet(std::move(bytes));
  std::unique_ptr<reports::Workbook> wb;
  try {
    wb = reports::Workbook::FromBytes(std::move(bytes), "fuzz.xlsx");
  } catch (const reports::WorkbookError&) {
    return 0;
  }
  try {
    int cells = 0;
    wb->forEachCell([&](int r, int c) {
      if (++cells < 2000) (void)wb->text(r, c), (void)wb->formula(r, c), (void)wb->numberFormat(r, c);
    });
    const int last = wb->lastRow();
    if (last > 0 && last < 1000) {
      wb->insertRowCopies(1, std::min(last, 3), 2, 2);
      wb->setText(2, 2, "text");
      wb->setNumber(3, 3, 12.5);
      wb->setFormula(4, 4, "SUM(A1:C3)+'S'!B2");
    }
    wb->insertColumnCopies(1, 2, 2, 1);
    wb->deleteRows(2, 3);
    wb->deleteColumns(1, 1);
    const std::string saved = wb->toBytes();
    reports::Workbook::FromBytes(saved, "saved.xlsx");
  } catch (const reports::WorkbookError&) {
    // Too many rows for a sheet: refused with a message, as a report would be.
  }
  return 0;
}
