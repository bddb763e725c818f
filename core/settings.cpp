#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cp1250.h"
#include "dbf.h"
#include "dbf_internal.h"
#include "environment.h"
#include "hooks.h"
#include "stoppoint.h"
#include "store_ini.h"

namespace core {

// ---------------------------------------------------------------------------
// INI text
// ---------------------------------------------------------------------------
namespace ini {
namespace {

struct Line {
  std::string_view text;  // without its line ending
  std::string_view end;   // "\r\n", "\n" or "" (last line without one)
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) {
      // A stray CR at the very end (a file cut between CR and LF) is no part
      // of the last value, so that value reads the same before and after a write.
      std::string_view rest = bytes.substr(pos);
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      lines.push_back({rest, {}});
      break;
    }
    size_t textEnd = nl;
    if (textEnd > pos && bytes[textEnd - 1] == '\r') --textEnd;
    lines.push_back({bytes.substr(pos, textEnd - pos), bytes.substr(textEnd, nl + 1 - textEnd)});
    pos = nl + 1;
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// "[name]" (blanks allowed around and inside the brackets) gives name.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(t.substr(1, close - 1));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// "key=value"; comment lines (";" or "#") and lines without "=" hold no key.
std::optional<KeyValue> KeyOf(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimBlanks(t.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyValue{key, TrimBlanks(t.substr(eq + 1))};
}

bool SameName(std::string_view bytes, const QString& name) {
  return fromCp1250ToQString(bytes).compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

struct Where {
  int keyLine = -1;       // first line holding the key, in a section of that name
  int sectionLine = -1;   // header of the first section of that name
  int lastInSection = -1; // last non-blank line of that first section
};

Where Locate(const std::vector<Line>& lines, const QString& section, const QString& key) {
  Where where;
  bool inSection = false;
  bool inFirst = false;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string_view text = lines[i].text;
    if (auto name = SectionName(text)) {
      inSection = SameName(*name, section);
      inFirst = inSection && where.sectionLine < 0;
      if (inFirst) {
        where.sectionLine = i;
        where.lastInSection = i;
      }
      continue;
    }
    if (inFirst && !TrimBlanks(text).empty()) where.lastInSection = i;
    if (!inSection || where.keyLine >= 0) continue;
    if (auto kv = KeyOf(text); kv && SameName(kv->key, key)) where.keyLine = i;
  }
  return where;
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

std::string LineEnding(const std::vector<Line>& lines) {
  for (const Line& line : lines)
    if (!line.end.empty()) return std::string(line.end);
  return "\r\n";
}

}  // namespace

QString Value(std::string_view bytes, const QString& section, const QString& key) {
  const std::vector<Line> lines = SplitLines(bytes);
  const Where where = Locate(lines, section, key);
  if (where.keyLine < 0) return {};
  return fromCp1250ToQString(Unquoted(KeyOf(lines[where.keyLine].text)->value));
}

bool Has(std::string_view bytes, const QString& section, const QString& key) {
  return Locate(SplitLines(bytes), section, key).keyLine >= 0;
}

std::string WithValue(std::string_view bytes, const QString& section, const QString& key,
                      const QString& value) {
  QString clean = value;
  clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const std::string valueBytes = toCp1250(clean);

  const std::vector<Line> lines = SplitLines(bytes);
  const Where where = Locate(lines, section, key);
  const std::string eol = LineEnding(lines);

  std::string out;
  out.reserve(bytes.size() + valueBytes.size() + 64);
  auto copyLine = [&](const Line& line) {
    out.append(line.text);
    out.append(line.end);
  };
  // A line of our own goes after `after`, which may lack its line ending.
  auto emitNew = [&](const std::string& text, const Line* after) {
    if (after != nullptr && after->end.empty()) out.append(eol);
    out.append(text);
    out.append(eol);
  };

  if (where.keyLine >= 0) {
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      if (i != where.keyLine) {
        copyLine(lines[i]);
        continue;
      }
      // Keep the key as the file spells it and the line's own ending.
      const std::string_view text = lines[i].text;
      const size_t eq = text.find('=');
      std::string_view keyPart = TrimBlanks(text.substr(0, eq));
      out.append(keyPart);
      out.push_back('=');
      out.append(valueBytes);
      out.append(lines[i].end);
    }
    return out;
  }

  const std::string keyLine = toCp1250(key.trimmed()) + "=" + valueBytes;
  if (where.sectionLine >= 0) {
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      copyLine(lines[i]);
      if (i == where.lastInSection) emitNew(keyLine, &lines[i]);
    }
    return out;
  }

  for (const Line& line : lines) copyLine(line);
  emitNew("[" + toCp1250(section.trimmed()) + "]", lines.empty() ? nullptr : &lines.back());
  emitNew(keyLine, nullptr);
  return out;
}

}  // namespace ini

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
namespace {

// Settings files are a few hundred bytes; anything much larger is not one of
// ours and is not loaded (reads give the defaults, writes refuse).
constexpr off_t kMaxSettingsBytes = 4 * 1024 * 1024;

std::string PathText(const fs::path& file) { return file.string(); }

[[noreturn]] void Fail(const fs::path& file, const std::string& what, int err) {
  std::string text = "Nu pot scrie fisierul de setari " + PathText(file) + ": " + what;
  if (err != 0) text += " (" + std::string(std::strerror(err)) + ")";
  throw std::runtime_error(text);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads the whole file from offset 0; false when it cannot be read or is too large.
bool ReadAll(int fd, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsBytes) return false;
  out.clear();
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
    offset += n;
    if (offset > kMaxSettingsBytes) return false;
  }
}

std::string ReadFileOrEmpty(const fs::path& file) {
  // Non-blocking, so that a FIFO put in place of the file cannot stall a read.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  std::string bytes;
  if (fd.get() < 0 || !ReadAll(fd.get(), bytes)) return {};
  return bytes;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// An exclusive lock on the settings file itself, held until destruction.
// Open-file-description locks are used so that every open of the file, in this
// process or another, is excluded. Because writes replace the file by a rename,
// a lock taken on a file that has since been replaced guards nothing: after
// locking, the path must still name the locked file, else we start again on
// the new one.
class LockedFile {
 public:
  explicit LockedFile(const fs::path& file) : file_(file) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(dbf::internal::LockTimeoutMs());
    // The lock is held for a read and a write of a small file: short steps.
    int sleepUs = 50;
    for (int attempt = 0; attempt < 10000; ++attempt) {
      fd_.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
      if (fd_.get() < 0) Fail(file, "nu pot deschide fisierul", errno);
      // Waited for in small steps up to the lock timeout: a workstation that
      // hangs while it holds the file must not hang every other one.
      for (bool first = true; !TryLock(fd_.get()); first = false) {
        const int err = errno;
        if (err != EAGAIN && err != EACCES && err != EINTR) Fail(file, "nu pot bloca fisierul", err);
        if (first) StopPoint("settings.wait-lock");
        if (clock::now() >= deadline)
          throw std::runtime_error("Fisierul de setari " + PathText(file) +
                                   " este folosit de alt calculator; incercati din nou peste cateva momente");
        std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
        sleepUs = std::min(sleepUs * 2, 1000);
      }
      struct stat held {}, named {};
      if (::fstat(fd_.get(), &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        mode_ = held.st_mode & 07777;
        return;
      }
    }
    Fail(file, "fisierul este inlocuit continuu de alt program", 0);
  }

  // One try at the exclusive lock; false with errno set when it is held.
  static bool TryLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without open-file-description locks: the classic
      // per-process lock still excludes the other workstations.
      return ::fcntl(fd, F_SETLK, &lock) == 0;
    }
    return false;
  }

  std::string read() const {
    std::string bytes;
    if (!ReadAll(fd_.get(), bytes)) Fail(file_, "fisierul nu poate fi citit sau nu este un fisier de setari", errno);
    return bytes;
  }

  // Replaces the file with `bytes` in one rename: a temporary file in the same
  // directory is written and flushed to the disk first, so a crash or a full
  // disk leaves either the old file or the new one, never a part of either.
  // The new file is locked before it is written and the lock moves to it with
  // the rename, so the lock keeps guarding the file after a write and a
  // temporary still being written is told from the leftover of a cut one.
  void replace(const std::string& bytes) {
    const fs::path dir = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    std::string pattern = (dir / ("." + file_.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Fd tmp(::mkstemp(name.data()));
    if (tmp.get() < 0) Fail(file_, "nu pot crea un fisier temporar in " + dir.string(), errno);
    const std::string tmpPath(name.data());
    auto discard = [&](const std::string& what) {
      const int err = errno;
      tmp.reset();
      ::unlink(tmpPath.c_str());
      Fail(file_, what, err);
    };
    // The new file keeps the rights of the old one (other workstations must
    // still be able to read and write a shared file).
    if (!TryLock(tmp.get())) discard("nu pot bloca fisierul temporar");
    if (::fchmod(tmp.get(), mode_) != 0) discard("nu pot stabili drepturile fisierului");
    if (!WriteAll(tmp.get(), bytes)) discard("scrierea a esuat");
    if (::fsync(tmp.get()) != 0) discard("scrierea pe disc a esuat");
    if (::rename(tmpPath.c_str(), file_.c_str()) != 0) discard("nu pot inlocui fisierul");
    fd_.reset(tmp.release());
    // Make the rename itself durable; a failure here cannot undo it and is not reported.
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
  }

 private:
  fs::path file_;
  HoldStoreWarnings hold_;
  Fd fd_;
  mode_t mode_ = 0644;
};

// The file of that name in `dir`, in whatever case it was made (data
// directories copied from Windows may hold TOMVERA.SET).
fs::path SettingsFile(const fs::path& dir, const char* name) {
  const fs::path exact = dir / name;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  if (fs::path found = dbf::findNoCase(dir, name); !found.empty()) return found;
  return exact;
}

}  // namespace

QString IniFile::read(const QString& section, const QString& key) const {
  return ini::Value(ReadFileOrEmpty(file_), section, key);
}

void IniFile::write(const QString& section, const QString& key, const QString& value) const {
  update(section, key, [&](const QString&) { return value; });
}

QString IniFile::update(const QString& section, const QString& key,
                        const std::function<QString(const QString&)>& change) const {
  // Every write is a read-modify-write of the whole file, so it takes the lock
  // too: otherwise two workstations writing different keys could lose one.
  LockedFile locked(file_);
  const std::string before = locked.read();
  const QString next = change(ini::Value(before, section, key));
  const std::string after = ini::WithValue(before, section, key, next);
  if (after != before) locked.replace(after);
  return next;
}

struct SettingsLock::Impl {
  explicit Impl(const fs::path& file) : locked(file) {}
  LockedFile locked;
};

SettingsLock::SettingsLock(const fs::path& file) : d(std::make_unique<Impl>(file)) {}
SettingsLock::~SettingsLock() = default;

QString SettingsLock::read(const QString& section, const QString& key) const {
  return ini::Value(d->locked.read(), section, key);
}

void SettingsLock::write(const QString& section, const QString& key, const QString& value) {
  const std::string before = d->locked.read();
  const std::string after = ini::WithValue(before, section, key, value);
  if (after != before) d->locked.replace(after);
}

int RemoveCutSettingsWrites(const fs::path& dir) {
  static const char* const kNames[] = {"tomvera.set", "local.set", "kvt.dii"};
  int removed = 0;
  std::error_code ec;
  std::vector<fs::path> cut;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* settings : kNames) {
      const std::string prefix = std::string(".") + settings + ".";
      if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) cut.push_back(it->path());
    }
  }
  for (const fs::path& file : cut) {
    Fd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (LockedFile::TryLock(fd.get()) && ::unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

QString FormatSettingNumber(qint64 fixed4) {
  const bool negative = fixed4 < 0;
  const quint64 magnitude = negative ? 0 - static_cast<quint64>(fixed4) : static_cast<quint64>(fixed4);
  QString text = QString::number(magnitude / 10000);
  if (const quint64 fraction = magnitude % 10000; fraction != 0) {
    QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    text += QLatin1Char('.') + digits;
  }
  return negative ? QLatin1Char('-') + text : text;
}

qint64 ParseSettingNumber(const QString& text) {
  // [sign] digits [. digits] [e [sign] digits], read exactly in decimal so that
  // a stored whole number always comes back as itself.
  const QString t = text.trimmed();
  int i = 0;
  const int n = t.size();
  bool negative = false;
  if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) negative = t[i++] == QLatin1Char('-');
  std::string digits;
  int exponent = 0;  // value = digits * 10^exponent
  bool any = false;
  while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
    digits.push_back(static_cast<char>(t[i++].unicode()));
    any = true;
  }
  if (i < n && t[i] == QLatin1Char('.')) {
    ++i;
    while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
      digits.push_back(static_cast<char>(t[i++].unicode()));
      --exponent;
      any = true;
    }
  }
  if (!any) return 0;
  if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
    ++i;
    bool expNegative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) expNegative = t[i++] == QLatin1Char('-');
    int e = 0;
    bool expAny = false;
    while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
      e = std::min(e * 10 + (t[i++].unicode() - '0'), 100000);
      expAny = true;
    }
    if (!expAny) return 0;
    exponent += expNegative ? -e : e;
  }
  if (i != n) return 0;

  // Scale to four decimals: digits * 10^(exponent + 4), rounded half away from zero.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  digits.erase(0, first);
  int shift = exponent + 4;
  bool roundUp = false;
  if (shift < 0) {
    const int drop = -shift;
    if (drop > static_cast<int>(digits.size())) return 0;
    roundUp = digits[digits.size() - drop] >= '5';
    digits.resize(digits.size() - drop);
    shift = 0;
  }
  // Out of the range of the fixed-point value: not a usable number.
  if (static_cast<int>(digits.size()) + shift > 19) return 0;
  qint64 value = 0;
  for (char c : digits)
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) return 0;
  for (int k = 0; k < shift; ++k)
    if (__builtin_mul_overflow(value, 10, &value)) return 0;
  if (roundUp && __builtin_add_overflow(value, 1, &value)) return 0;
  return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// The files of this run
// ---------------------------------------------------------------------------

fs::path DataSettingsPath() { return SettingsFile(Env().dataDir, "Tomvera.set"); }
fs::path LocalSettingsPath() { return SettingsFile(Env().programDir, "Local.set"); }
fs::path MachineSettingsPath() {
  if (Env().machineDir.empty()) Env().machineDir = DefaultMachineDir();
  return SettingsFile(Env().machineDir, "KVT.dII");
}

namespace {
const QString kMachineSection = QStringLiteral("88");
}

QString ReadDataSetting(const QString& section, const QString& key) {
  return IniFile(DataSettingsPath()).read(section, key);
}

QString ReadDataSettingOrFail(const QString& section, const QString& key) {
  const fs::path file = DataSettingsPath();
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0 && errno == ENOENT) return {};
  std::string bytes;
  if (fd.get() < 0 || !ReadAll(fd.get(), bytes)) {
    const int err = errno;
    std::string text = "Fisierul de setari " + PathText(file) + " nu poate fi citit";
    if (fd.get() < 0 && err != 0) text += " (" + std::string(std::strerror(err)) + ")";
    throw std::runtime_error(text);
  }
  return ini::Value(bytes, section, key);
}

void WriteDataSetting(const QString& section, const QString& key, const QString& value) {
  IniFile(DataSettingsPath()).write(section, key, value);
}

qint64 ReadDataNumber(const QString& section, const QString& key) {
  return ParseSettingNumber(ReadDataSetting(section, key));
}

void WriteDataNumber(const QString& section, const QString& key, qint64 fixed4) {
  WriteDataSetting(section, key, FormatSettingNumber(fixed4));
}

QString ReadLocalSetting(const QString& section, const QString& key) {
  return IniFile(LocalSettingsPath()).read(section, key);
}

void WriteLocalSetting(const QString& section, const QString& key, const QString& value) {
  IniFile(LocalSettingsPath()).write(section, key, value);
}

QString ReadMachineSetting(const QString& key) { return IniFile(MachineSettingsPath()).read(kMachineSection, key); }

void WriteMachineSetting(const QString& key, const QString& value) {
  // The machine directory is ours alone (a configuration directory); the first
  // write on a computer makes it.
  const fs::path file = MachineSettingsPath();
  std::error_code ec;
  fs::create_directories(Env().machineDir, ec);
  IniFile(file).write(kMachineSection, key, value);
}

}  // namespace core
