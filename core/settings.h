#pragma once
// The three settings files, INI style, CP1250 on disk: Tomvera.set in the data
// directory (shared by every workstation), Local.set in the program directory,
// KVT.dII in the machine settings directory (section "88"). Section and key
// names ignore case; a missing file, section or key reads as empty (0 for a
// number); a write creates what is missing and leaves every other key as it
// was. Files are replaced atomically, so a cut never leaves one torn.
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

namespace core {

namespace fs = std::filesystem;

// One INI file on disk. Nothing is cached: each call reads the file again.
class IniFile {
 public:
  explicit IniFile(fs::path file) : file_(std::move(file)) {}
  const fs::path& path() const { return file_; }

  QString read(const QString& section, const QString& key) const;
  // Throws std::runtime_error (Romanian text naming the file) when it cannot write.
  void write(const QString& section, const QString& key, const QString& value) const;
  // Reads, changes and writes one value under an exclusive lock of the file
  // held from the read to the write (how counters are taken on a shared data
  // directory). `change` gets the current text and returns the new one, which
  // is also the result. `change` must not touch settings files itself: the
  // lock excludes every other open of the file, this process's own included.
  // Throws std::runtime_error like write().
  QString update(const QString& section, const QString& key,
                 const std::function<QString(const QString&)>& change) const;

 private:
  fs::path file_;
};

// The exclusive lock of one settings file, held for the life of the object:
// what a change spanning several steps holds so that no other workstation
// takes a number or writes a key in between (the upgrade of a data directory,
// a backup's copy of the data). Reads and writes of that file made meanwhile
// go through the lock: any other open of the file, in this process too, waits
// for it. Waits up to the lock timeout, then throws std::runtime_error.
class SettingsLock {
 public:
  explicit SettingsLock(const fs::path& file);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  QString read(const QString& section, const QString& key) const;
  void write(const QString& section, const QString& key, const QString& value);

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

// Removes the temporaries that cut writes of settings files left in `dir`
// (".Tomvera.set.XXXXXX" and the like); a write still at work holds its
// temporary's lock and is left alone. Returns the number removed.
int RemoveCutSettingsWrites(const fs::path& dir);

// Numbers: the shortest decimal text with "." (1.0044, 126); read back as a
// fixed-point value with 4 decimals (the number times 10000, rounded); a text
// that is not a number reads as 0.
QString FormatSettingNumber(qint64 fixed4);
qint64 ParseSettingNumber(const QString& text);

// The files of this run (paths formed from Env() when called).
fs::path DataSettingsPath();     // Env().dataDir / "Tomvera.set"
fs::path LocalSettingsPath();    // Env().programDir / "Local.set"
fs::path MachineSettingsPath();  // Env().machineDir / "KVT.dII"

QString ReadDataSetting(const QString& section, const QString& key);
// For a value whose absence unlocks something (the administrator password):
// a data settings file that is there but cannot be read (a directory, too
// large, no right to read it) throws std::runtime_error naming it, instead of
// reading as empty. A missing file reads as empty.
QString ReadDataSettingOrFail(const QString& section, const QString& key);
void WriteDataSetting(const QString& section, const QString& key, const QString& value);
qint64 ReadDataNumber(const QString& section, const QString& key);
void WriteDataNumber(const QString& section, const QString& key, qint64 fixed4);
QString ReadLocalSetting(const QString& section, const QString& key);
void WriteLocalSetting(const QString& section, const QString& key, const QString& value);
QString ReadMachineSetting(const QString& key);
void WriteMachineSetting(const QString& key, const QString& value);

}  // namespace core
