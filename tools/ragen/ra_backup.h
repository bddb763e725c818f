#pragma once
// Backups of an agricultural-register program (".rg3"), made up for tests,
// demonstrations and benchmarks: the register's volumes (of types 1 to 4) in a
// few localities, its households with streets, numbers, blocks, staircases and
// flats, some cancelled, and their members year by year, with deceased heads
// and members, heads without a surname, households without a head in the
// current year and names with Romanian letters. The tables are written in the
// dBase level, code page and letter case asked for, as that program's versions
// wrote them, and packed in the archive format both programs share.
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <filesystem>

#include "backup_tables.h"

namespace ragen {

namespace fs = std::filesystem;

struct Volume {
  qlonglong idvol = 0;
  int tipra = 1;
  QString localit;
};

struct Household {
  qlonglong idid = 0;
  qlonglong idvol = 0;
  QString rol, strada, nr, bloc, scara, apart;
  bool anulat = false;
};

struct Member {
  qlonglong idid = 0;
  int anul = 0;
  int rand = 1;
  QString nume, init, prenume, cnp;
  bool decedat = false;
};

struct Register {
  QVector<Volume> volumes;
  QVector<Household> households;
  QVector<Member> members;
};

enum class Level { DBase3, DBase4, FoxPro2, VisualFoxPro };
enum class NameCase { AsIs, Upper, Lower };

struct Format {
  Level level = Level::DBase4;
  reg::ra::CodePage codePage = reg::ra::CodePage::Cp1250;
  NameCase fileCase = NameCase::AsIs;  // "Cap1.dbf", "CAP1.DBF" or "cap1.dbf"
  bool lowerFieldNames = false;
  // "Cap1" leaves the table out, "Cap1.DECEDAT" one of its fields.
  QStringList leaveOut;
  // Some more tables of the register, as a real backup holds.
  bool otherTables = true;
};

struct Options {
  int households = 200;
  int year = 0;   // the current year of the register; 0: the year of today
  int years = 3;  // members are recorded for this many years up to `year`
  uint64_t seed = 1;
};

// A register shaped like a commune's.
Register MakeRegister(const Options& options);

// Writes the tables of `reg` into `dir` (which must exist).
void WriteTables(const Register& reg, const fs::path& dir, const Format& format = {});
// Writes the ".rg3" archive of the tables of `reg`, replacing `archive`.
void WriteBackup(const Register& reg, const fs::path& archive, const Format& format = {});

}  // namespace ragen
