/*
 * Turns environment variables into one-time stops of the running process. The first StopPoint call
 * parses them into a table kept for the whole run, so later changes to the environment have no
 * effect. Each call counts its name if that name is wanted, and stops only when the count equals
 * the wanted number.
 */
#include "stoppoint.h"

#ifdef SALUBRITATE_STOP_POINTS
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace core {

namespace {

struct Points {
  std::map<std::string, int> wanted;  // name -> the time it stops at
  std::map<std::string, int> reached;
  bool wait = false;
  std::filesystem::path dir;
  std::mutex mutex;
};

Points& points() {
  // Never freed, so a thread passing a point during exit still finds the table.
  static Points* p = [] {
    auto* made = new Points;
    const char* at = std::getenv("SALUBRITATE_STOP_AT");
    const std::string list = at ? at : "";
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(start, end - start);
      int nth = 1;
      const size_t atSign = item.find('@');
      if (atSign != std::string::npos) {
        nth = std::atoi(item.c_str() + atSign + 1);
        item.resize(atSign);
      }
      // "a@3,b@x" gives a=3 and b=1, since atoi reads "x" as 0; a repeated name keeps its last
      // number.
      if (!item.empty()) made->wanted[item] = nth < 1 ? 1 : nth;
      start = end + 1;
    }
    const char* mode = std::getenv("SALUBRITATE_STOP_MODE");
    made->wait = mode && std::string(mode) == "wait";
    const char* dir = std::getenv("SALUBRITATE_STOP_DIR");
    made->dir = dir ? dir : ".";
    return made;
  }();
  return *p;
}

}  // namespace

void StopPoint(const char* name) {
  Points& p = points();
  if (p.wanted.empty()) return;
  {
    // Released before the wait below, so other threads can still pass their points.
    std::lock_guard<std::mutex> guard(p.mutex);
    const auto it = p.wanted.find(name);
    if (it == p.wanted.end() || ++p.reached[name] != it->second) return;
  }
  if (!p.wait) {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
  }
  const std::filesystem::path reached = p.dir / (std::string(name) + ".reached");
  const std::filesystem::path go = p.dir / (std::string(name) + ".go");
  // The temporary stream closes with this statement, so the process id is written out before the
  // polling starts.
  std::ofstream(reached) << ::getpid() << '\n';
  std::error_code ec;
  while (!std::filesystem::exists(go, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace core
#endif
