// Fuzz target: any bytes as a backup archive. The reader runs over the bytes
// in memory with a sink that checks what it is handed: every name is a bare
// file name, no entry receives more bytes than its size, entries never
// overlap, and an entry reported complete has exactly its size. Anything else
// (a crash, a sanitizer report, an exception, a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive_internal.h"

namespace {

class CheckingSink : public safety::detail::EntrySink {
 public:
  void begin(const QString& name, std::int64_t size) override {
    if (open_ || name.isEmpty() || name.contains('/') || name.contains('\\') || name == "." || name == "..") std::abort();
    if (size < 0) std::abort();
    open_ = true;
    size_ = size;
    got_ = 0;
  }
  void write(const char*, std::size_t n) override {
    if (!open_) std::abort();
    got_ += static_cast<std::int64_t>(n);
    if (got_ > size_) std::abort();
  }
  void end(bool complete) override {
    if (!open_ || (complete && got_ != size_)) std::abort();
    open_ = false;
  }

 private:
  bool open_ = false;
  std::int64_t size_ = 0;
  std::int64_t got_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  safety::detail::MemorySource source(reinterpret_cast<const char*>(data), size);
  CheckingSink sink;
  (void)safety::detail::ReadArchive(source, sink, core::NoProgress());
  return 0;
}
