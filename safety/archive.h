#pragma once
// The backup archive (".tmv"): every non-empty file of a directory, each one
// complete zlib stream at level 9. Little-endian 32-bit signed integers:
//
//   N                       number of entries
//   N times:  L, name[L]    the bare file name in CP1250, no terminator
//             S             the file's size before compression
//             zlib stream   header 78 DA, deflate data, Adler-32
//
// There is no compressed size: an entry ends where its zlib stream ends. The
// office's older archives, and those of the agricultural-register program,
// have exactly this layout.
#include <filesystem>
#include <functional>
#include <string>

#include "table_limits.h"
#include <string_view>
#include <vector>

#include <QString>

#include "hooks.h"

namespace safety {

namespace fs = std::filesystem;

// The largest file an entry can hold (S is a signed 32-bit count).
constexpr long long kMaxEntrySize = core::kLargestTableBytes;
// The message of a table that has outgrown what an archive holds, naming it.
std::string TooLargeForArchive(const std::filesystem::path& file, long long size);

// Input is compressed in blocks of this size, each on its own thread. Fixed,
// so that the archive's bytes never depend on the number of cores.
constexpr long long kCompressBlock = 1LL << 20;

// Every entry of `dir` that is a regular file of non-zero size (hidden files
// included), in the order the system lists them. Links are not followed.
std::vector<fs::path> ListDataFiles(const fs::path& dir);

// Writes the archive of the listed files of `workDir` to `archive`, replacing
// any file of that name. Returns false (writing nothing) when `workDir` lists
// no file. The progress moves once per file and window events run while the
// work goes on. `threads` 0 means every core of the machine. Throws
// std::runtime_error (naming the file) when a file cannot be read, is too large
// for an entry, or the archive cannot be written.
bool WriteBackupArchive(const fs::path& archive, const fs::path& workDir,
                        core::Progress& progress = core::NoProgress(), int threads = 0);

// Unpacks `archive` into `target`. True when every entry unpacked. An entry
// whose stream is damaged, ends early, would inflate past its size, or whose
// counts run past the end of the file makes the result false; a damaged
// stream also ends the reading, since the next entry cannot be found. Every
// name lands in `target` under its bare name. Throws std::runtime_error when
// the archive cannot be opened or a file of `target` cannot be written.
bool ReadBackupArchive(const fs::path& archive, const fs::path& target,
                       core::Progress& progress = core::NoProgress());

// Which entries a reader writes, by their bare name.
using EntryFilter = std::function<bool(const QString& name)>;

// As above, but an entry is written only when its name in the archive is a
// bare name (no directory or drive part) that `accept` takes; the others are
// read past without being written anywhere, do not count as damage, and are
// listed in `skipped` (when given) by their name in the archive.
bool ReadBackupArchive(const fs::path& archive, const fs::path& target, const EntryFilter& accept,
                       std::vector<QString>* skipped, core::Progress& progress = core::NoProgress());

// The file name an entry's name bytes (CP1250) stand for: the part after the
// last "/", "\" or drive colon, in UTF-8. Empty when nothing usable is left
// ("", ".", "..", a name with a NUL byte).
QString BareEntryName(std::string_view nameBytes);

// One complete zlib stream (78 DA, level 9) of `data`, made the way the
// archive writer makes each entry: independent 1 MiB blocks joined into one
// stream. The same bytes whatever `threads` is.
std::string CompressEntry(std::string_view data, int threads = 1);

}  // namespace safety
