// The search's random numbers: a splitmix64 stream and plain arithmetic over it, so that a seed
// gives the same starting state on every machine and standard library (the standard
// distributions are free to differ between implementations).
#pragma once

#include <cstdint>
#include <vector>

namespace qelm::search {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : x_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (x_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1; n must not be 0. The slight bias of the remainder does not matter here.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  // lo to hi, both included.
  int Between(int lo, int hi) {
    return lo + static_cast<int>(Below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  bool Percent(unsigned p) { return Below(100) < p; }
  // In [0, 1), for choices that are only made once the boot they apply to has been counted.
  double Fraction() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(v.size())];
  }

 private:
  std::uint64_t x_;
};

}  // namespace qelm::search
