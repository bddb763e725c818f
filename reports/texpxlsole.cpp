/*
 * Fills one workbook at a time, held by the filler object that its callers share. The order is
 * OpenWorkbook, then replacements, data rows and block edits in memory, then FinishWorkbook, which
 * saves and closes the book; editing with none open throws from Book(). FillDataRows uses up one
 * marker per call, so a template with two data rows needs two calls. Inserted rows push down what
 * stands below, so callers must correct row numbers taken earlier.
 */
#include "texpxlsole.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <vector>

#include "datastore.h"
#include "hooks.h"
#include "terori.h"

namespace reports {

namespace {

TExpXLSOLE::OpenFn& OpenHandler() {
  static TExpXLSOLE::OpenFn fn;
  return fn;
}

QString ValueText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    default: return value.isNull() ? QString() : value.toString();
  }
}

}  // namespace

TExpXLSOLE& TExpXLSOLE::Instance() {
  static TExpXLSOLE filler;
  return filler;
}

// The old handler is moved out, so passing {} to read it also removes it; a caller that only looks
// must set it back, as PrintReceipt does.
TExpXLSOLE::OpenFn TExpXLSOLE::SetOpenHandler(OpenFn fn) {
  OpenFn old = std::move(OpenHandler());
  OpenHandler() = std::move(fn);
  return old;
}

bool TExpXLSOLE::OpenWorkbook(const QString& templatePath, bool /*automation*/) {
  if (!QFileInfo(templatePath).isFile()) return false;
  // Closed before loading, so a file that makes FromFile throw leaves no book open.
  book_.reset();
  book_ = Workbook::FromFile(templatePath);
  return true;
}

// The reference holds only until the next OpenWorkbook or FinishWorkbook, which destroy the book.
Workbook& TExpXLSOLE::Book() {
  if (!book_) throw WorkbookError("Nu este deschis niciun registru de calcul");
  return *book_;
}

void TExpXLSOLE::ReplacePlaceholder(const QString& placeholder, const QVariant& value) {
  Workbook& book = Book();
  if (placeholder.isEmpty()) return;
  const QString valueText = ValueText(value);
  // The cells are listed first, so that no cell is written while forEachCell is still walking the
  // book.
  std::vector<std::pair<int, int>> cells;
  book.forEachCell([&](int r, int c) { cells.emplace_back(r, c); });
  for (const auto& [r, c] : cells) {
    const CellValue v = book.value(r, c);
    if (v.kind != CellValue::Text) continue;
    if (v.text.compare(placeholder, Qt::CaseInsensitive) == 0) {
      book.setValue(r, c, value.isNull() ? QVariant(QString()) : value);
      continue;
    }
    if (!v.text.contains(placeholder, Qt::CaseInsensitive)) continue;
    QString text = v.text;
    qsizetype pos = 0;
    while ((pos = text.indexOf(placeholder, pos, Qt::CaseInsensitive)) >= 0) {
      text.replace(pos, placeholder.size(), valueText);
      // Past the inserted text: with placeholder [A] and value x[A], a search from the same place
      // would find the new [A] again and never end.
      pos += valueText.size();
    }
    book.setText(r, c, text);
  }
}

void TExpXLSOLE::FillDataRows(const core::SqlRows& data) {
  Workbook& book = Book();
  // The data row: the first cell, row by row, whose text is "#DBF".
  int dataRow = 0, markerCol = 0;
  const int lastCol = book.lastColumn();
  book.forEachCell([&](int r, int c) {
    if (dataRow) return;
    if (book.value(r, c).kind == CellValue::Text && book.text(r, c).trimmed().toUpper() == QLatin1String("#DBF"))
      dataRow = r, markerCol = c;
  });
  if (!dataRow) return;
  book.clear(dataRow, markerCol);

  // What each column of the data row asks for.
  struct Slot {
    int col;
    int field;  // -1: the running number
  };
  // The plan is read once from the placeholders, before the row is copied and its cells are
  // overwritten by the records.
  std::vector<Slot> plan;
  for (int c = 1; c <= lastCol; ++c) {
    if (book.value(dataRow, c).kind != CellValue::Text) continue;
    const QString text = book.text(dataRow, c).trimmed().toUpper();
    if (text == QLatin1String("%NRCRT")) {
      plan.push_back({c, -1});
    } else if (text.startsWith(QLatin1Char('#')) && text.size() > 1) {
      const QString name = text.mid(1);
      for (int f = 0; f < data.columns.size(); ++f)
        if (data.columns[f].compare(name, Qt::CaseInsensitive) == 0) {
          plan.push_back({c, f});
          break;
        }
    }
  }

  const int count = data.size();
  if (count == 0) {
    for (const Slot& s : plan) book.clear(dataRow, s.col);
    core::LetEventsRun();
    return;
  }
  // The row itself takes the first record, so three records at row 10 need two copies and fill
  // rows 10 to 12.
  if (count > 1) book.insertRowCopies(dataRow, dataRow, dataRow, count - 1);
  for (int n = 0; n < count; ++n) {
    const int row = dataRow + n;
    const QVector<QVariant>& record = data.rows[n];
    for (const Slot& s : plan) {
      if (s.field < 0) {
        book.setNumber(row, s.col, n + 1);
        continue;
      }
      const QVariant v = s.field < record.size() ? record[s.field] : QVariant();
      if (v.typeId() == QMetaType::QString) {
        book.setText(row, s.col, v.toString());
      } else if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) {
        book.setValue(row, s.col, v);
      } else {
        // An invalid value, 0 and anything that does not convert to a number end in clear(),
        // needed because the cell still holds its placeholder.
        bool ok = false;
        const double number = v.toDouble(&ok);
        if (ok && number != 0) book.setNumber(row, s.col, number);
        else book.clear(row, s.col);
      }
    }
    if ((n & 31) == 31) core::LetEventsRun();
  }
  core::LetEventsRun();
}

void TExpXLSOLE::WriteCell(int row, int col, const QVariant& value) {
  Book().setValue(row, col, value);
}

void TExpXLSOLE::CopyRowBlock(int first, int last, int dest, int count) { Book().insertRowCopies(first, last, dest, count); }

void TExpXLSOLE::DeleteRowBlock(int row, int count) { Book().deleteRows(row, count); }

void TExpXLSOLE::CopyColumnBlock(int first, int last, int dest, int count) {
  Book().insertColumnCopies(first, last, dest, count);
}

void TExpXLSOLE::DeleteColumns(int col, int count) { Book().deleteColumns(col, count); }

QString TExpXLSOLE::FinishWorkbook(const QString& targetFile) {
  Workbook& book = Book();
  QString path = targetFile;
  if (path.isEmpty()) path = core::NewTempFile(QStringLiteral("XLSTmp"), QStringLiteral(".xlsx"));
  if (path.isEmpty()) throw WorkbookError("Nu gasesc un nume liber in directorul temporar");
  book.save(path);
  book_.reset();
  // Tests the argument, not `path`, which is filled by now. The book is already closed here, so a
  // handler may open another.
  if (targetFile.isEmpty()) {
    if (OpenHandler()) OpenHandler()(path);
    else core::ShowFile(path);
  }
  return path;
}

}  // namespace reports
