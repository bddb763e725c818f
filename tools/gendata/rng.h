#pragma once
// A small random generator of our own (splitmix64), so that a seed gives the
// same made-up data with every compiler and standard library. Shared by the
// generators of data directories and of agricultural-register backups.
#include <cstddef>
#include <cstdint>

namespace gendata {

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // lo .. hi inclusive
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(double p) { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0) < p; }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }
  template <class List>
  const auto& pick(const List& items) {
    return items[below(static_cast<int>(items.size()))];
  }

 private:
  uint64_t s_;
};

}  // namespace gendata
