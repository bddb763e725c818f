#pragma once
// The nine table names of a data directory, known to every layer (the dBase
// module checks journals and file names against them, the engine locks in
// their order). Plain C++ so the lowest layer can use it.
#include <array>
#include <cctype>
#include <string_view>

namespace core {

// The fixed order: every visit of all tables (existence check of a network
// data directory, weekly packing, backups) and every taking of several table
// locks at once goes in this order, so two workstations never hold one table
// each while waiting for the other.
inline constexpr std::array<std::string_view, 9> kTableNames = {
    "DefCont", "Abonat", "AbOm", "Debite", "Chitante", "DetChit", "DebiteArh", "Log", "Urmarire"};

// The place of `name` (any letter case) in kTableNames; -1 for another name.
inline int TableRank(std::string_view name) {
  for (size_t i = 0; i < kTableNames.size(); ++i) {
    const std::string_view t = kTableNames[i];
    if (t.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; same && k < t.size(); ++k)
      same = std::tolower(static_cast<unsigned char>(t[k])) == std::tolower(static_cast<unsigned char>(name[k]));
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// A name the store may build into a statement: a letter, then letters,
// digits or underscores (ASCII), at most 64 characters.
inline bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) || static_cast<unsigned char>(name[0]) >= 0x80) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || !(std::isalnum(u) || c == '_')) return false;
  }
  return true;
}

}  // namespace core
