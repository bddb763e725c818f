/*
 * Holds the store's table names and field layouts and answers lookups by table name. A name in any
 * letter case is first brought to the spelling of TableList, which then serves as the key into the
 * layouts or as the stem of the file name; an unknown name throws std::out_of_range. The lists and
 * layouts are built once, on first use, and returned by reference, so callers share them for the
 * life of the program.
 */
#include "tables.h"

#include "tablenames.h"

#include <map>
#include <stdexcept>

namespace core {

namespace {

dbf::Field C(const char* name, int length) { return {name, 'C', length, 0}; }
dbf::Field N(const char* name, int length, int decimals = 0) { return {name, 'N', length, decimals}; }
// A dBase date, stored as eight characters YYYYMMDD, unlike Day below, which is a plain number.
dbf::Field D(const char* name) { return {name, 'D', 8, 0}; }

// Identifiers are DECIMAL(10,0), day numbers and month keys DECIMAL(6,0),
// money DECIMAL(10,2), percentages DECIMAL(6,2).
dbf::Field Id(const char* name) { return N(name, 10); }
// Fields such as NRPERS and PERLUNI use this too, so a change of width reaches further than dates.
// A month key such as 202403 fills all six digits.
dbf::Field Day(const char* name) { return N(name, 6); }
dbf::Field Money(const char* name) { return N(name, 10, 2); }
dbf::Field Percent(const char* name) { return N(name, 6, 2); }

using Layouts = std::map<QString, std::vector<dbf::Field>>;

// The keys must be spelled exactly as in kTableNames, since the map compares letter case; a table
// added there without an entry here makes TableLayout throw. dBase allows field names of at most
// 10 characters, which PENALDELAP already fills.
const Layouts& AllLayouts() {
  static const Layouts layouts = {
      {"DefCont",
       {Id("IDCON"), C("DENUM", 60), Money("RATA"), C("PRETFIX", 1), C("PEPERS", 1), Day("ZIUAIMP"),
        Day("PERLUNI"), Day("MINPERS"), Day("MAXPERS"), Percent("PENAL"), C("PENALPE", 4), Day("PENALDELA"),
        C("PENALDELAP", 4), C("MAXSOLD", 1), Day("DATASTART"), Day("DATASTOP")}},
      {"Abonat",
       {Id("IDAB"), C("TIPPF", 1), C("NUME", 68), C("ROL", 9), C("CNP", 13), C("LOC", 32), C("STRADA", 32),
        C("NR", 32), Day("DATAIN"), Day("DATAOUT"), Day("DATASCUT"), Day("NRPERS"), C("NRCON", 16),
        Day("DATACON"), C("OBS", 200), C("OBS2", 200)}},
      {"AbOm",
       {Id("IDSERV"), Id("IDAB"), Id("IDCON"), C("DENUM", 60), Money("RATA"), Day("ZIUAIMP"), Day("PERLUNI"),
        Percent("PENAL"), C("PENALPE", 4), Day("PENALDELA"), C("PENALDELAP", 4), C("MAXSOLD", 1),
        Day("DATASTART"), Day("DATASTOP"), Day("LUNAADD")}},
      {"Debite",
       {Id("IDDEB"), Id("IDSERV"), Id("IDAB"), Id("IDCON"), Day("DATADEB"), Day("LUNADEB"), C("DENUM", 60),
        Money("RATA"), Money("SOLD"), Percent("PENAL"), C("PENALPE", 4), Day("PENALDATA"), C("MAXSOLD", 1)}},
      {"Chitante",
       {Id("IDCHIT"), Id("IDAB"), C("ANULAT", 1), C("DOCJUS", 16), C("DOCSERIA", 20), Id("DOCNR"),
        Day("DOCDATA"), C("NUME", 68), C("CNP", 13), C("ROL", 9), C("STRADA", 32), C("NR", 32),
        C("NUMEPLAT", 120), C("REPREZ", 120), Money("INCASAT"), Money("PLATIT")}},
      {"DetChit",
       {Id("IDDCHIT"), Id("IDCHIT"), Id("IDDEB"), Id("IDSERV"), Id("IDAB"), C("DENUM", 60), Money("RESTANTA"),
        Money("PENAL"), Money("CURENT")}},
      {"DebiteArh", {Id("IDCHIT"), Id("IDDEB"), Id("IDAB"), Money("SOLD")}},
      {"Urmarire",
       {Id("IDURM"), Id("IDAB"), C("TIPACT", 24), C("UNR", 16), D("UDATA"), C("NUME", 68), C("LOC", 32),
        C("STRADA", 32), C("NR", 32), C("ROL", 9), C("CNP", 13), C("NRCON", 16), Day("DATACON"),
        Money("DEBIT"), Money("PENAL"), Money("TOTAL")}},
      {"Log", {Id("IDLOG"), D("DATAL"), C("ORA", 12), C("ACTIUNE", 120), C("UTILIZATOR", 16)}},
  };
  return layouts;
}

// The table list spelling of a name given in any case; empty when unknown.
QString Canonical(const QString& table) {
  for (const QString& name : TableList())
    if (name.compare(table, Qt::CaseInsensitive) == 0) return name;
  return {};
}

}  // namespace

const QStringList& TableList() {
  static const QStringList list = [] {
    QStringList names;
    for (std::string_view name : kTableNames) names.append(QString::fromLatin1(name.data(), qsizetype(name.size())));
    return names;
  }();
  return list;
}

// Moving a name in kTableNames therefore changes the lock order as well.
const QStringList& TableLockOrder() { return TableList(); }

// For example, "chitante" gives "Chitante.DBF" and "log" gives "LOG.DBF".
QString CreatedFileName(const QString& table) {
  const QString name = Canonical(table);
  if (name.isEmpty()) throw std::out_of_range("tabel necunoscut: " + table.toStdString());
  // The activity log was always created in capitals; the others keep their mixed case.
  if (name == "Log") return "LOG.DBF";
  return name + ".DBF";
}

const std::vector<dbf::Field>& TableLayout(const QString& table) {
  const QString name = Canonical(table);
  if (name.isEmpty()) throw std::out_of_range("tabel necunoscut: " + table.toStdString());
  return AllLayouts().at(name);
}

// The same nine tables as TableList, but with Log first instead of eighth. Taking several table
// locks in this order would break the common lock order and could leave two workstations waiting
// for each other.
const QStringList& CreationOrder() {
  static const QStringList order = {"Log",      "DefCont", "Abonat",    "AbOm",    "Debite",
                                    "Chitante", "DetChit", "DebiteArh", "Urmarire"};
  return order;
}

}  // namespace core
