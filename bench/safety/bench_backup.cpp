// salubritate-bench-backup DIR [THREADS]
//
// Times, over the files of DIR (a data directory, e.g. one written by
// salubritate-gendata): gzip -9 of each file on one core, our archive writer
// on one core and on THREADS cores (default: all), the unpacking of the
// archive, and the whole exit backup (work copy, index detach, archive).
// Prints one line per measurement; compare the figures, nothing is asserted.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "dbf.h"
#include "archive.h"
#include "backup.h"
#include "environment.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  if (argc < 2) {
    std::fprintf(stderr, "usage: salubritate-bench-backup DIR [THREADS]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  // A directory that is not a data directory gets a usage message, before
  // anything is made in /tmp.
  std::error_code ec;
  if (!fs::is_directory(dir, ec) || dbf::findNoCase(dir, "Debite.dbf").empty()) {
    std::fprintf(stderr, "salubritate-bench-backup: %s is not a data directory (no Debite.dbf)\n"
                         "usage: salubritate-bench-backup DIR [THREADS]\n", dir.c_str());
    return 2;
  }
  const int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  const fs::path scratch = fs::temp_directory_path() / ("salubritate-bench-backup-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "out");

  std::uintmax_t bytes = 0, largest = 0;
  for (const fs::path& f : safety::ListDataFiles(dir)) {
    bytes += fs::file_size(f);
    largest = std::max(largest, fs::file_size(f));
  }
  std::printf("data: %.1f MB, largest file %.1f%% of it, %d threads\n", bytes / 1e6, 100.0 * largest / bytes, threads);

  std::uintmax_t gzipBytes = 0;
  const double gzip = Seconds([&] {
    for (const fs::path& f : safety::ListDataFiles(dir)) {
      const fs::path out = scratch / "gz";
      std::system(("gzip -9 -c " + Quote(f) + " > " + Quote(out)).c_str());
      gzipBytes += fs::file_size(out);
    }
  });
  std::printf("gzip -9, one core        %8.2f s  %8.1f MB\n", gzip, gzipBytes / 1e6);

  const double one = Seconds([&] { safety::WriteBackupArchive(scratch / "one.tmv", dir, core::NoProgress(), 1); });
  std::printf("archive, 1 thread        %8.2f s  %8.1f MB  (%.2f x gzip -9)\n", one,
              fs::file_size(scratch / "one.tmv") / 1e6, one / gzip);
  const double many = Seconds([&] { safety::WriteBackupArchive(scratch / "many.tmv", dir, core::NoProgress(), threads); });
  std::printf("archive, %2d threads      %8.2f s  %8.1f MB  (%.1f x faster than 1 thread)\n", threads, many,
              fs::file_size(scratch / "many.tmv") / 1e6, one / many);
  const bool same = std::system(("cmp -s " + Quote(scratch / "one.tmv") + " " + Quote(scratch / "many.tmv")).c_str()) == 0;
  std::printf("archives identical: %s\n", same ? "yes" : "NO");

  bool whole = false;
  const double restore = Seconds([&] { whole = safety::ReadBackupArchive(scratch / "many.tmv", scratch / "out"); });
  std::printf("unpack                   %8.2f s  (%s)\n", restore, whole ? "whole" : "FAILED");

  // The exit backup as the program runs it: the data directory is copied into
  // the temporary directory, indexes detached, then archived on every core.
  core::SetProgramDir(scratch / "prog");
  core::Env().dataDir = dir;
  const double exitBackup =
      Seconds([&] { safety::SaveDataCopy(QString::fromStdString((scratch / "exit.tmv").string()), core::NoProgress(), threads); });
  std::printf("exit backup (SaveDataCopy) %6.2f s\n", exitBackup);

  fs::remove_all(scratch);
  return same && whole ? 0 : 1;
}
