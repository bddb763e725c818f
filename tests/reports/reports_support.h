#pragma once
// Helpers of the report tests: small workbooks written the way other
// programs write them, a data directory of the test's own, and LibreOffice
// to recompute a filled workbook.
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testsupport.h"

namespace reports_test {

namespace fs = std::filesystem;

// The parts of a workbook: name -> bytes. Minimal() gives one sheet named
// `sheet` whose <sheetData> (and what follows it) is `sheetBody`, with
// shared strings `strings` and a small styles part.
using Parts = std::map<std::string, std::string>;
Parts Minimal(const std::string& sheet, const std::string& sheetBody, const std::vector<std::string>& strings = {});
std::string Zip(const Parts& parts);
// A part of an .xlsx file (bytes); empty when absent.
std::string ZipPart(const std::string& zipBytes, const std::string& name);

// LibreOffice, when installed: converts `xlsx` to CSV with its default
// settings (it recomputes what the file leaves uncomputed) and returns the
// cells as shown, row by row. Empty when soffice is absent or failed.
bool HasSoffice();
std::vector<QStringList> RecomputedCells(const fs::path& xlsx, const fs::path& workDir);
// The same for several workbooks in one LibreOffice run (much quicker than
// one run each): file stem -> cells; a file that failed is missing.
std::map<std::string, std::vector<QStringList>> RecomputeAll(const std::vector<fs::path>& xlsx, const fs::path& workDir);
// The cell text of a CSV result at row and column from 1 ("" outside).
QString CsvCell(const std::vector<QStringList>& rows, int row, int col);

}  // namespace reports_test
