/*
 * Converts a timer's elapsed nanoseconds to milliseconds and gathers samples, whose median and
 * maximum are 0 when there are none.
 */
#pragma once
// The timing pieces the register's benchmarks share.
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace bench {

inline double Ms(QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

struct Stats {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  double median() {
    std::sort(ms.begin(), ms.end());
    // With an even count this is the upper middle, index 2 of 4.
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  double worst() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

}  // namespace bench
