#include "archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "archive_internal.h"
#include "cp1250.h"

namespace safety {

namespace {

// The zlib header of a stream with a 32 KB window at the best compression.
constexpr unsigned char kZlibHeader[2] = {0x78, 0xDA};
// Deflate cannot do better than about 1032 : 1; a size beyond that many times
// the bytes left in the file cannot be honest.
constexpr std::int64_t kMaxRatio = 1032;
// The smallest entry: L, a one-byte name, S and an empty zlib stream (header,
// an empty fixed block, Adler-32).
constexpr std::int64_t kMinEntryBytes = 4 + 1 + 4 + 8;
// Names longer than any file system allows are damage.
constexpr std::int32_t kMaxNameBytes = 4096;
constexpr std::size_t kDictionary = 32768;

std::runtime_error FileError(const std::string& what, const fs::path& file, int err) {
  return std::runtime_error(what + " " + file.string() + ": " + std::generic_category().message(err));
}

void PutLe32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

void PutBe32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>((v >> 24) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
                         static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  out.append(bytes, 4);
}

// One block of a file's deflate data. Blocks are independent: each starts a
// fresh deflate primed with the 32 KB before it, and all but the last end on a
// byte boundary (sync flush), so their outputs simply follow one another.
struct Compressed {
  std::string deflate;
  uLong adler = 1;
  std::size_t length = 0;
};

Compressed DeflateBlock(const unsigned char* dict, std::size_t dictLen, const unsigned char* data,
                        std::size_t len, bool last) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib: nu pot porni compresia");
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end{&z};
  if (dictLen > 0 && deflateSetDictionary(&z, dict, static_cast<uInt>(dictLen)) != Z_OK)
    throw std::runtime_error("zlib: dictionar refuzat");
  Compressed out;
  out.length = len;
  out.adler = adler32(adler32(0, nullptr, 0), data, static_cast<uInt>(len));
  out.deflate.resize(deflateBound(&z, static_cast<uLong>(len)) + 64);
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(len);
  z.next_out = reinterpret_cast<unsigned char*>(out.deflate.data());
  z.avail_out = static_cast<uInt>(out.deflate.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    const int ret = deflate(&z, flush);
    if (ret == Z_STREAM_ERROR) throw std::runtime_error("zlib: eroare la compresie");
    if (last ? ret == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
    if (z.avail_out == 0) {  // deflateBound is an upper bound; this is only a safeguard
      const std::size_t used = out.deflate.size();
      out.deflate.resize(used * 2);
      z.next_out = reinterpret_cast<unsigned char*>(out.deflate.data()) + used;
      z.avail_out = static_cast<uInt>(out.deflate.size() - used);
    }
  }
  out.deflate.resize(out.deflate.size() - z.avail_out);
  return out;
}

// The blocks of all files, compressed by a pool of threads and handed to the
// caller in order. At most `window` blocks are in memory at once, so memory
// does not grow with the size of the files.
class BlockPipeline {
 public:
  struct Block {
    int file;
    std::int64_t offset;
    std::size_t length;
    bool last;
  };
  // Reads `length` bytes at `offset` of input `file` into `buffer`.
  using ReadFn = std::function<void(int file, std::int64_t offset, std::size_t length, unsigned char* buffer)>;

  BlockPipeline(std::vector<Block> blocks, ReadFn read, int threads)
      : blocks_(std::move(blocks)), read_(std::move(read)),
        window_(static_cast<std::size_t>(std::max(2, threads * 2))), slots_(window_) {
    const int workers = threads > 1 ? threads : 0;
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }

  ~BlockPipeline() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& t : workers_) t.join();
  }

  // The compressed block `k` (blocks are taken strictly in order). Window
  // events run while waiting.
  Compressed Take(std::size_t k) {
    if (workers_.empty()) return Compute(k);
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[k % window_];
    while (!(slot.ready && slot.index == k)) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      if (!error_.empty()) throw std::runtime_error(error_);
      lock.unlock();
      core::LetEventsRun();
      lock.lock();
    }
    if (!error_.empty()) throw std::runtime_error(error_);
    Compressed result = std::move(slot.result);
    slot.ready = false;
    taken_ = k + 1;
    lock.unlock();
    changed_.notify_all();
    return result;
  }

 private:
  struct Slot {
    bool ready = false;
    std::size_t index = 0;
    Compressed result;
  };

  Compressed Compute(std::size_t k) {
    const Block& b = blocks_[k];
    const std::size_t dictLen = static_cast<std::size_t>(std::min<std::int64_t>(b.offset, kDictionary));
    std::vector<unsigned char> buffer(dictLen + b.length);
    read_(b.file, b.offset - static_cast<std::int64_t>(dictLen), dictLen + b.length, buffer.data());
    return DeflateBlock(buffer.data(), dictLen, buffer.data() + dictLen, b.length, b.last);
  }

  void Work() {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !error_.empty() || (next_ < blocks_.size() && next_ < taken_ + window_); });
        if (stop_ || !error_.empty()) return;
        k = next_++;
      }
      try {
        Compressed c = Compute(k);
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[k % window_];
        slot.result = std::move(c);
        slot.index = k;
        slot.ready = true;
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        if (error_.empty()) error_ = e.what();
      }
      changed_.notify_all();
    }
  }

  std::vector<Block> blocks_;
  ReadFn read_;
  std::size_t window_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
  bool stop_ = false;
  std::string error_;
};

int ThreadCount(int threads) {
  if (threads > 0) return threads;
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

// Splits a file of `size` bytes into blocks (a file of any size has at least one).
void AddBlocks(std::vector<BlockPipeline::Block>& blocks, int file, std::int64_t size) {
  std::int64_t offset = 0;
  do {
    const std::int64_t len = std::min<std::int64_t>(kCompressBlock, size - offset);
    blocks.push_back({file, offset, static_cast<std::size_t>(len), offset + len >= size});
    offset += len;
  } while (offset < size);
}

class OutputFile {
 public:
  explicit OutputFile(const fs::path& path) : path_(path) {
    std::error_code ec;
    fs::remove(path, ec);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throw FileError("Nu pot crea fisierul", path, errno);
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Write(const char* data, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw FileError("Nu pot scrie fisierul", path_, errno);
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  // Flushed to the disk before anyone replaces an older archive with it.
  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0 && errno != EINVAL) {
      const int err = errno;
      ::close(fd);
      throw FileError("Nu pot scrie fisierul", path_, err);
    }
    if (::close(fd) != 0) throw FileError("Nu pot scrie fisierul", path_, errno);
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// --- Reading ---------------------------------------------------------------

class FileSource : public detail::ByteSource {
 public:
  explicit FileSource(const fs::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw FileError("Nu pot deschide arhiva", path, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw std::runtime_error("Nu pot deschide arhiva " + path.string());
    }
    size_ = st.st_size;
  }
  ~FileSource() override { ::close(fd_); }
  std::int64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t n) override {
    for (;;) {
      const ssize_t r = ::read(fd_, buffer, n);
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) throw FileError("Nu pot citi arhiva", path_, errno);
    }
  }

 private:
  fs::path path_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// Each entry becomes a file of the target directory. An entry that did not
// arrive whole leaves no file behind.
class DirectorySink : public detail::EntrySink {
 public:
  explicit DirectorySink(fs::path target, const EntryFilter* filter = nullptr, std::vector<QString>* skipped = nullptr)
      : target_(std::move(target)), filter_(filter), skipped_(skipped) {}
  bool accepts(std::string_view rawName, const QString& name) override {
    if (!filter_ || !*filter_) return true;
    // A name that says where to go (a directory or drive part, "..") is
    // refused outright, not cut down to its last part.
    const bool plain = rawName.find_first_of("/\\:") == std::string_view::npos;
    if (plain && !name.isEmpty() && (*filter_)(name)) return true;
    if (skipped_) skipped_->push_back(plain ? name : core::fromCp1250ToQString(rawName));
    return false;
  }
  ~DirectorySink() override {
    if (fd_ >= 0) {
      ::close(fd_);
      std::error_code ec;
      fs::remove(current_, ec);
    }
  }
  void begin(const QString& name, std::int64_t) override {
    current_ = target_ / fs::path(name.toStdString());
    std::error_code ec;
    // An existing link of that name is replaced, never written through.
    if (fs::is_symlink(fs::symlink_status(current_, ec))) fs::remove(current_, ec);
    fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throw FileError("Nu pot scrie fisierul", current_, errno);
  }
  void write(const char* data, std::size_t n) override {
    while (n > 0) {
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw FileError("Nu pot scrie fisierul", current_, errno);
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void end(bool complete) override {
    const int fd = fd_;
    fd_ = -1;
    // A restore swaps the unpacked files in place of the data; they must be
    // on the disk before that.
    const bool synced = !complete || ::fsync(fd) == 0 || errno == EINVAL;
    const int err = errno;
    ::close(fd);
    if (!complete || !synced) {
      std::error_code ec;
      fs::remove(current_, ec);
      if (!synced) throw FileError("Nu pot scrie fisierul", current_, err);
    }
  }

 private:
  fs::path target_;
  const EntryFilter* filter_;
  std::vector<QString>* skipped_;
  fs::path current_;
  int fd_ = -1;
};

// Discards an entry whose name cannot be used (its stream must still be read
// through to find the next entry).
class NullSink : public detail::EntrySink {
 public:
  void begin(const QString&, std::int64_t) override {}
  void write(const char*, std::size_t) override {}
  void end(bool) override {}
};

class Reader {
 public:
  explicit Reader(detail::ByteSource& source) : source_(source), buffer_(1 << 18) {}

  std::int64_t remaining() const { return source_.size() - consumed_; }

  bool ReadExact(char* out, std::size_t n) {
    while (n > 0) {
      if (!Fill()) return false;
      const std::size_t take = std::min(n, end_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, take);
      Consume(take);
      out += take;
      n -= take;
    }
    return true;
  }

  bool ReadLe32(std::int32_t& value) {
    unsigned char b[4];
    if (!ReadExact(reinterpret_cast<char*>(b), 4)) return false;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                      (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    return true;
  }

  enum class Inflated { Whole, Short, Damaged };

  // Inflates the zlib stream at the current position into `sink`, never more
  // than `size` bytes; on Whole or Short the position is just after the stream.
  Inflated Inflate(std::int64_t size, detail::EntrySink& sink) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("zlib: nu pot porni decompresia");
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } end{&z};
    std::vector<char> out(1 << 18);
    std::int64_t written = 0;
    for (;;) {
      if (!Fill()) return Inflated::Damaged;  // the file ends inside the stream
      const std::int64_t room = size - written;
      // One byte more than the entry may hold tells a stream that runs past S.
      const std::size_t give = static_cast<std::size_t>(std::min<std::int64_t>(out.size(), room + 1));
      z.next_in = reinterpret_cast<unsigned char*>(buffer_.data() + pos_);
      z.avail_in = static_cast<uInt>(end_ - pos_);
      z.next_out = reinterpret_cast<unsigned char*>(out.data());
      z.avail_out = static_cast<uInt>(give);
      const int ret = inflate(&z, Z_NO_FLUSH);
      Consume((end_ - pos_) - z.avail_in);
      const std::size_t produced = give - z.avail_out;
      if (static_cast<std::int64_t>(produced) > room) return Inflated::Damaged;
      if (produced > 0) sink.write(out.data(), produced);
      written += static_cast<std::int64_t>(produced);
      if (ret == Z_STREAM_END) return written == size ? Inflated::Whole : Inflated::Short;
      if (ret == Z_OK) continue;
      if (ret == Z_BUF_ERROR && z.avail_in == 0) continue;  // needs more input
      if (ret == Z_MEM_ERROR) throw std::bad_alloc();
      return Inflated::Damaged;  // Z_DATA_ERROR, Z_NEED_DICT, or no progress possible
    }
  }

 private:
  bool Fill() {
    if (pos_ < end_) return true;
    pos_ = 0;
    end_ = source_.read(buffer_.data(), buffer_.size());
    return end_ > 0;
  }
  void Consume(std::size_t n) {
    pos_ += n;
    consumed_ += static_cast<std::int64_t>(n);
  }

  detail::ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t consumed_ = 0;
};

}  // namespace

std::size_t detail::MemorySource::read(char* buffer, std::size_t n) {
  const std::size_t take = std::min(n, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, take);
  pos_ += take;
  return take;
}

bool detail::ReadArchive(ByteSource& source, EntrySink& sink, core::Progress& progress) {
  Reader in(source);
  std::int32_t count = 0;
  if (!in.ReadLe32(count)) return false;
  if (count < 0 || count > in.remaining() / kMinEntryBytes) return false;
  progress.setTotal(count);
  bool result = true;
  NullSink discard;
  std::string nameBytes;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t nameLength = 0;
    if (!in.ReadLe32(nameLength) || nameLength <= 0 || nameLength > kMaxNameBytes || nameLength > in.remaining())
      return false;
    nameBytes.resize(static_cast<std::size_t>(nameLength));
    if (!in.ReadExact(nameBytes.data(), nameBytes.size())) return false;
    std::int32_t size = 0;
    if (!in.ReadLe32(size) || size < 0 || size > in.remaining() * kMaxRatio + 64) return false;
    const QString name = BareEntryName(nameBytes);
    bool take = sink.accepts(nameBytes, name);
    if (name.isEmpty()) {
      // Nothing usable is left of the name: damage, unless the sink refused it already.
      if (take) result = false;
      take = false;
    }
    EntrySink& into = take ? sink : static_cast<EntrySink&>(discard);
    into.begin(name, size);
    const Reader::Inflated got = in.Inflate(size, into);
    into.end(got == Reader::Inflated::Whole);
    progress.step();
    core::LetEventsRun();
    if (got == Reader::Inflated::Damaged) return false;
    if (got == Reader::Inflated::Short) result = false;
  }
  return result;
}

QString BareEntryName(std::string_view nameBytes) {
  if (nameBytes.find('\0') != std::string_view::npos) return {};
  const std::size_t cut = nameBytes.find_last_of("/\\:");
  if (cut != std::string_view::npos) nameBytes.remove_prefix(cut + 1);
  if (nameBytes.empty() || nameBytes == "." || nameBytes == "..") return {};
  return core::fromCp1250ToQString(nameBytes);
}

std::vector<fs::path> ListDataFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    const fs::file_status st = it->symlink_status(e);
    if (e || !fs::is_regular_file(st)) continue;
    const std::uintmax_t size = it->file_size(e);
    if (!e && size > 0) files.push_back(it->path());
  }
  return files;
}

std::string CompressEntry(std::string_view data, int threads) {
  std::vector<BlockPipeline::Block> blocks;
  AddBlocks(blocks, 0, static_cast<std::int64_t>(data.size()));
  BlockPipeline pipeline(
      blocks,
      [&](int, std::int64_t offset, std::size_t length, unsigned char* buffer) {
        std::memcpy(buffer, data.data() + offset, length);
      },
      ThreadCount(threads));
  std::string out(reinterpret_cast<const char*>(kZlibHeader), 2);
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    Compressed c = pipeline.Take(k);
    out += c.deflate;
    adler = adler32_combine(adler, c.adler, static_cast<z_off_t>(c.length));
  }
  PutBe32(out, static_cast<std::uint32_t>(adler));
  return out;
}

bool WriteBackupArchive(const fs::path& archive, const fs::path& workDir, core::Progress& progress, int threads) {
  const std::vector<fs::path> files = ListDataFiles(workDir);
  if (files.empty()) return false;

  // Sizes and handles are taken once: the entry's S and its stream must agree.
  struct Input {
    int fd = -1;
    std::int64_t size = 0;
    fs::path path;
  };
  std::vector<Input> inputs;
  struct CloseAll {
    std::vector<Input>& in;
    ~CloseAll() {
      for (auto& i : in)
        if (i.fd >= 0) ::close(i.fd);
    }
  } closeAll{inputs};
  std::vector<BlockPipeline::Block> blocks;
  for (const fs::path& file : files) {
    Input input;
    input.path = file;
    input.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (input.fd < 0) throw FileError("Nu pot citi fisierul", file, errno);
    struct stat st {};
    if (::fstat(input.fd, &st) != 0) {
      ::close(input.fd);
      throw FileError("Nu pot citi fisierul", file, errno);
    }
    input.size = st.st_size;
    inputs.push_back(input);
    if (input.size > kMaxEntrySize)
      // The copy being archived carries the table's own name: the clerk is
      // told which table has outgrown the archive, not where its copy was.
      throw std::runtime_error(TooLargeForArchive(file, input.size));
    if (input.size > 0) AddBlocks(blocks, static_cast<int>(inputs.size() - 1), input.size);
  }

  OutputFile out(archive);
  std::string head;
  std::size_t stored = 0;
  for (const Input& input : inputs) stored += input.size > 0 ? 1 : 0;
  PutLe32(head, static_cast<std::uint32_t>(stored));
  out.Write(head);
  progress.setTotal(static_cast<int>(stored));

  BlockPipeline pipeline(
      blocks,
      [&inputs](int file, std::int64_t offset, std::size_t length, unsigned char* buffer) {
        const Input& input = inputs[static_cast<std::size_t>(file)];
        std::size_t done = 0;
        while (done < length) {
          const ssize_t r = ::pread(input.fd, buffer + done, length - done, offset + static_cast<off_t>(done));
          if (r < 0 && errno == EINTR) continue;
          if (r < 0) throw FileError("Nu pot citi fisierul", input.path, errno);
          if (r == 0) throw std::runtime_error("Fisierul " + input.path.string() + " s-a scurtat in timpul salvarii");
          done += static_cast<std::size_t>(r);
        }
      },
      ThreadCount(threads));

  std::size_t k = 0;
  for (const Input& input : inputs) {
    if (input.size == 0) continue;  // emptied since the listing: not stored
    const std::string name = core::toCp1250(QString::fromStdString(input.path.filename().string()));
    head.clear();
    PutLe32(head, static_cast<std::uint32_t>(name.size()));
    head += name;
    PutLe32(head, static_cast<std::uint32_t>(input.size));
    head.append(reinterpret_cast<const char*>(kZlibHeader), 2);
    out.Write(head);
    uLong adler = adler32(0, nullptr, 0);
    for (;;) {
      const bool last = blocks[k].last;
      Compressed c = pipeline.Take(k++);
      out.Write(c.deflate);
      adler = adler32_combine(adler, c.adler, static_cast<z_off_t>(c.length));
      if (last) break;
    }
    std::string trailer;
    PutBe32(trailer, static_cast<std::uint32_t>(adler));
    out.Write(trailer);
    progress.step();
    core::LetEventsRun();
  }
  out.Close();
  return true;
}

bool ReadBackupArchive(const fs::path& archive, const fs::path& target, core::Progress& progress) {
  FileSource source(archive);
  DirectorySink sink(target);
  return detail::ReadArchive(source, sink, progress);
}

bool ReadBackupArchive(const fs::path& archive, const fs::path& target, const EntryFilter& accept,
                       std::vector<QString>* skipped, core::Progress& progress) {
  FileSource source(archive);
  DirectorySink sink(target, &accept, skipped);
  return detail::ReadArchive(source, sink, progress);
}

std::string TooLargeForArchive(const std::filesystem::path& file, long long size) {
  return "Tabela " + file.stem().string() + " are " + std::to_string(size / (1024 * 1024)) +
         " MB, mai mult decat cei 2048 MB pe care ii poate cuprinde o salvare";
}

}  // namespace safety
