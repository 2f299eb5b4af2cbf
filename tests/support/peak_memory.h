#pragma once
// The process's peak resident set, as /proc/self/status reports it, and its reset.

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// ThreadSanitizer's shadow memory grows the resident set with every byte the
// program touches, and AddressSanitizer keeps freed memory aside (up to 256 MiB)
// before it reuses any, so bounds on the resident set hold only in builds
// without them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentBoundsHold = false;
#else
inline constexpr bool kResidentBoundsHold = true;
#endif

// Starts a new peak at the current resident set.
inline void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident set since the last reset, in MiB; 0 when it cannot be read.
inline size_t peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    size_t kib = 0;
    std::istringstream(line.substr(6)) >> kib;
    return kib / 1024;
  }
  return 0;
}

}  // namespace testing_support
