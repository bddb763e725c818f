#pragma once
// The archive reader over any byte source and entry sink, so that the fuzzer
// and the tests can run it without files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include "hooks.h"

namespace safety::detail {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total length in bytes.
  virtual std::int64_t size() const = 0;
  // Reads up to `n` bytes at the current position; 0 at the end.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const char* data, std::size_t size) : data_(data), size_(size) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(size_); }
  std::size_t read(char* buffer, std::size_t n) override;

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // Whether the entry named `rawName` in the archive (`name` its bare form,
  // empty when nothing usable is left of it) is to be written at all; a
  // refused entry is read past and is no damage.
  virtual bool accepts(std::string_view rawName, const QString& name) {
    (void)rawName;
    (void)name;
    return true;
  }
  // A new entry of `size` bytes named `name` (already a bare name, never empty).
  virtual void begin(const QString& name, std::int64_t size) = 0;
  virtual void write(const char* data, std::size_t n) = 0;
  // The entry is over; `complete` when all its bytes arrived intact.
  virtual void end(bool complete) = 0;
};

// The reader itself (ReadBackupArchive is this over a file and a directory).
bool ReadArchive(ByteSource& source, EntrySink& sink, core::Progress& progress);

}  // namespace safety::detail
