#pragma once
// The workbook filler shared by every printed paper: open a copy of a
// template, replace its placeholders, repeat its data row once per record,
// write single cells, copy and delete blocks of rows and columns, then save
// and show the result. Always in file mode: there is no spreadsheet program
// to drive, and the file is the same workbook.
//
// Placeholders: a text in square brackets ("[PERIOADA]") or with a leading
// "#" ("#UNITATE"), matched without regard to case. The data row holds the
// marker "#DBF" in a cell right of the printed columns, "%NRCRT" for the
// running number and "#" + a field name for each field.
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "sqlengine.h"
#include "workbook.h"

namespace reports {

class TExpXLSOLE {
 public:
  // The one filler of the program.
  static TExpXLSOLE& Instance();

  // Opens the template copy `templatePath` (the automation wish is accepted
  // and ignored). False, with nothing open, when the file does not exist;
  // throws WorkbookError for a file that is not a readable workbook.
  bool OpenWorkbook(const QString& templatePath, bool automation = false);
  bool IsOpen() const { return static_cast<bool>(book_); }

  // Every cell whose text is the placeholder gets the value itself (a number
  // stays a number); every other cell containing it gets each occurrence
  // replaced by the value's text, the search going on after the inserted text.
  void ReplacePlaceholder(const QString& placeholder, const QVariant& value);

  // Fills the first data row still marked "#DBF" with the rows of `data`
  // (the marker is cleared). Text values are written as text, numbers as
  // numbers except 0, which leaves the cell empty; a QDate is written as its
  // day number. Without a marker nothing is touched. With no rows the data
  // row's placeholders are blanked.
  void FillDataRows(const core::SqlRows& data);

  void WriteCell(int row, int col, const QVariant& value);
  // Inserts count copies of rows first..last at row dest.
  void CopyRowBlock(int first, int last, int dest, int count);
  void DeleteRowBlock(int row, int count);
  // Inserts count copies of columns first..last at column dest.
  void CopyColumnBlock(int first, int last, int dest, int count);
  void DeleteColumns(int col, int count);

  // Saves the workbook and closes it. Without a target, into a fresh
  // temporary "XLSTmp<n>.xlsx", then opened with the desktop's application
  // for spreadsheets; with one, into the target (nothing is opened).
  // Returns the path written.
  QString FinishWorkbook(const QString& targetFile = QString());

  // The open workbook, for the reports that write cells directly. Throws
  // WorkbookError when none is open.
  Workbook& Book();

  // How a finished workbook is shown (tests record it instead).
  using OpenFn = std::function<void(const QString& path)>;
  static OpenFn SetOpenHandler(OpenFn fn);

 private:
  std::unique_ptr<Workbook> book_;
};

inline TExpXLSOLE& ExpXLS() { return TExpXLSOLE::Instance(); }

}  // namespace reports
