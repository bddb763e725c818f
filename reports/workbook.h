#pragma once
// An Office Open XML workbook (.xlsx) as the report filler sees it: the first
// worksheet is open for reading and changing cells, and for inserting,
// copying and deleting rows and columns the way a spreadsheet program does
// (cells, merged areas, row heights, column widths and every formula
// reference move together). Every other part of the file (styles, number
// formats, themes, page setup, other sheets, pictures) is kept as it came, so
// a template the office edited in Excel or LibreOffice keeps its look.
//
// Formula cells are saved without a cached result and the workbook asks for a
// full calculation on load: no spreadsheet program can show a stale figure.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formula.h"

namespace reports {

// A workbook that cannot be read or written; what() is the text for the user.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CellValue {
  enum Kind { Empty, Number, Text, Bool, Error } kind = Empty;
  double number = 0;
  QString text;  // Text, or the error code ("#DIV/0!")
  bool boolean = false;
};

class Workbook {
 public:
  // Reads the bytes of an .xlsx file. `name` names it in error messages.
  // Throws WorkbookError for anything that is not a readable workbook.
  static std::unique_ptr<Workbook> FromBytes(std::string bytes, const QString& name);
  static std::unique_ptr<Workbook> FromFile(const QString& path);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // The whole file as it would be saved now.
  std::string toBytes();
  // Saves under `path` (replacing it). Throws WorkbookError.
  void save(const QString& path);

  // --- The first worksheet ---
  QString sheetName() const;
  QStringList sheetNames() const;  // every worksheet, in tab order
  int lastRow() const;             // highest row holding a cell; 0 when none
  int lastColumn() const;

  CellValue value(int row, int col) const;
  // The value as text: a number in its shortest form ("1250.5"), a text as
  // it is, empty for an empty or formula cell.
  QString text(int row, int col) const;
  QString formula(int row, int col) const;  // without "="; empty when none
  bool hasCell(int row, int col) const;
  int styleIndex(int row, int col) const;
  // The number format code of the cell's style ("0", "0.00", "General").
  QString numberFormat(int row, int col) const;

  // Writing keeps the cell's style. An empty text clears the value.
  void setNumber(int row, int col, double number);
  void setText(int row, int col, const QString& text);
  void setBool(int row, int col, bool value);
  void setFormula(int row, int col, const QString& formula);  // with or without "="
  void clear(int row, int col);
  // Any kind: text, whole or floating number, boolean, a date (as its serial
  // day number), null for empty.
  void setValue(int row, int col, const QVariant& value);

  // Calls `visit(row, col)` for every cell, row by row, column by column.
  // The visitor may change the visited cell's value.
  void forEachCell(const std::function<void(int row, int col)>& visit) const;

  // Structure. Rows and columns from 1.
  void insertRows(int at, int count);
  void deleteRows(int at, int count);
  void insertColumns(int at, int count);
  void deleteColumns(int at, int count);
  // Inserts `count` copies of rows first..last at row `dest` (which moves
  // down): values, styles, formulas (relative references following the copy),
  // heights and the merged areas inside the block.
  void insertRowCopies(int first, int last, int dest, int count);
  void insertColumnCopies(int first, int last, int dest, int count);

  std::vector<Area> merges() const;
  void addMerge(const Area& area);
  double rowHeight(int row) const;   // 0: the sheet's default
  // A fixed height in points; 0 or less goes back to the sheet's default.
  void setRowHeight(int row, double points);
  double columnWidth(int col) const; // 0: the sheet's default

  // The stored bytes of one part of the last toBytes()/save() or, before
  // that, of the file as read; empty when there is no such part.
  std::string part(const std::string& name) const;

  struct Impl;

 private:
  Workbook();
  std::unique_ptr<Impl> d;
};

// The serial day number of a date in a workbook (days from 30.12.1899).
double SerialOfDate(const QDate& date);

}  // namespace reports
