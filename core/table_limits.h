#pragma once
// The largest table a backup archive can hold: its sizes are 32-bit signed,
// so a table file of 2 GiB or more cannot be saved. An office that keeps its
// history meets that wall years ahead, so every start measures the tables and
// warns the administrator once one passes three quarters of it.
#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>

namespace core {

namespace fs = std::filesystem;

constexpr std::int64_t kLargestTableBytes = 0x7FFFFFFFLL;
constexpr std::int64_t kTableWarnBytes = kLargestTableBytes / 4 * 3;

// The warning for one table (size in bytes, growth in bytes a month, 0 when
// not known yet), in plain Romanian.
QString TableSizeWarning(const QString& table, std::int64_t bytes, std::int64_t growthPerMonth);

// Measures the tables of the data directory, remembers one size a year back
// in Tomvera.set (section "MARIMI") to tell the growth, and returns the
// warnings of the tables past three quarters of the limit; each warning is
// also written to the log.
QStringList CheckTableSizes(const QDate& today);

}  // namespace core
