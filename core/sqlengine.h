#pragma once
// The SQL engine: SQLite over the dBase files of the data directory, each one a
// virtual table under its own name (Abonat, Debite, ...). Statement texts are
// constants and every value is bound as a parameter.
//
// Values: null for blank fields (a text of blanks reads as NULL), qlonglong for
// whole-number fields, double for fields with decimals, QString for text, and
// "yyyy-MM-dd" text for DATE fields (which accept "dd.MM.yyyy" too when written).
//
// Locking between workstations: a scan holds a shared lock on the table file, a
// changing statement an exclusive one; a Transaction holds the exclusive locks
// of every table it changes until it ends, so nobody reads a half-done change.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf.h"

struct sqlite3;

namespace core {

namespace fs = std::filesystem;

// An error of the engine or of a table file; what() is the text shown to the user.
class SqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SqlRows {
  QStringList columns;
  QVector<QVector<QVariant>> rows;

  int size() const { return rows.size(); }
  bool empty() const { return rows.isEmpty(); }
  int column(const QString& name) const;  // case-insensitive; -1 when absent
  QVariant value(int row, const QString& name) const;
  QVariant value(int row, int col) const { return rows[row][col]; }
};

// Whole bani of a money value read from the engine (null reads as 0).
qint64 Bani(const QVariant& value);
// A money value to bind: bani as lei with two decimals.
double Lei(qint64 bani);
// A whole number read from the engine (null reads as 0; a fraction is rounded).
qlonglong Whole(const QVariant& value);
// A text read from the engine without its surrounding blanks (null reads as empty).
QString Text(const QVariant& value);

class DataStore {
 public:
  // Opens the engine over `dataDir` and attaches every .dbf file in it.
  explicit DataStore(const fs::path& dataDir);
  ~DataStore();
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  const fs::path& dataDir() const;

  // Runs a changing statement (INSERT, UPDATE, DELETE, CREATE TEMP TABLE...).
  // Returns the number of rows changed. Throws SqlError.
  int exec(const QString& sql, const QVariantList& params = {});
  // Runs a SELECT and returns all its rows. Throws SqlError.
  SqlRows query(const QString& sql, const QVariantList& params = {});
  // Runs a SELECT and hands each row to `row`; stop by returning false.
  void forEach(const QString& sql, const QVariantList& params,
               const std::function<bool(const QVector<QVariant>&)>& row);
  // The first column of the first row, or null.
  QVariant scalar(const QString& sql, const QVariantList& params = {});

  // Table files of the data directory.
  bool hasTable(const QString& name) const;  // case-insensitive
  fs::path tablePath(const QString& name) const;  // empty when absent
  std::vector<dbf::Field> fields(const QString& name) const;
  // Creates the dBase file `name`.dbf (file name as given) and attaches it.
  void createTable(const QString& fileName, const std::vector<dbf::Field>& fields);
  // Adds fields to a table, keeping every row, and re-attaches it.
  void addFields(const QString& name, const std::vector<dbf::Field>& extra);
  // Adds those of `extra` the table lacks, decided under its exclusive lock
  // (another workstation may have added them a moment ago); returns the
  // names added.
  std::vector<std::string> addMissingFields(const QString& name, const std::vector<dbf::Field>& extra);
  // Removes the rows marked as deleted (needs exclusive use of the file).
  void packTable(const QString& name);
  // Attaches (again) every .dbf file of the data directory.
  void attachAll();

  // Builds the look-up indexes of "Table.FIELD" identifier fields ahead, on
  // other threads, so that the first look-up by them does not wait for a
  // scan of a large table (a window that will soon look rows up asks for it).
  void prepareIndexes(const QStringList& tableFields);

  // The largest whole number in field `field` of `table` (0 for none), read
  // straight from the file under a shared lock. A value that cannot be read
  // is left out and reported once in the log.
  qlonglong largestWhole(const QString& table, const QString& field);
  // The largest whole number in the identifier field `field` of a live row of
  // `table`, or 0 when there is none: MAX(field) through the field's look-up
  // index (kept between runs), without reading the whole table.
  qint64 largestKey(const QString& table, const QString& field);

  // A change counter of the table file: differs whenever any workstation has
  // changed the file since the last call returned the old value.
  quint64 tableVersion(const QString& name);

  // Called after each statement so that windows stay painted (the start-up
  // and the windows set it to let pending events run).
  void setYieldHook(std::function<void()> hook);

  // An atomic operation over several statements and tables: all of its changes
  // or none survive a crash at any point; other workstations never read a
  // half-done one. Tables named at the start are locked for writing at once
  // (in a fixed order, so two workstations never wait on each other);
  // others are locked when first changed. Destroying an uncommitted
  // transaction rolls it back.
  class Transaction {
   public:
    explicit Transaction(DataStore& store, const QStringList& lockTables = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    void rollback();

   private:
    DataStore& store_;
    bool open_ = false;
  };

  sqlite3* handle() const;

  // Where the engine puts the scratch files of large sorts and work tables
  // (the program's TEMPORAR directory). Set before a store is opened.
  static void SetScratchDirectory(const fs::path& dir);

  // Called before any change of a table file (a row written, a table created,
  // widened or packed); it throws to refuse the change. A workstation that
  // cannot trust the share's locks refuses every change this way.
  static void SetWriteGuard(std::function<void()> guard);

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace core
