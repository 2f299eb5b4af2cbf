/*
 * Holds one process-wide sink and its level, created on first use from the environment and
 * replaceable later. Callers test log_enabled first, which reads only an atomic, so a disabled
 * message costs no lock; log_write then takes the mutex to call the sink.
 */
#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace core {
namespace {

struct LogState {
  std::mutex mu;
  LogSink sink;
  // Below LogLevel::error (0), so -1 disables every level.
  std::atomic<int> max_level{-1};

  LogState() {
    const char* env = std::getenv("OMNIDESK_LOG");
    if (!env || !*env) return;
    static const char* names[] = {"error", "warn", "info", "debug"};
    for (int i = 0; i < 4; ++i)
      if (std::strcmp(env, names[i]) == 0) max_level = i;
    if (max_level < 0) return;
    sink = [](LogLevel lv, std::string_view target, std::string_view line) {
      static const char* tags[] = {"ERROR", "WARN", "INFO", "DEBUG"};
      std::fprintf(stderr, "%s %.*s: %.*s\n", tags[static_cast<int>(lv)],
                   static_cast<int>(target.size()), target.data(), static_cast<int>(line.size()),
                   line.data());
    };
  }
};

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void set_log_sink(LogSink sink, LogLevel max_level) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // Must come before the move, which leaves the parameter unspecified.
  s.max_level = sink ? static_cast<int>(max_level) : -1;
  s.sink = std::move(sink);
}

bool log_enabled(LogLevel level) { return static_cast<int>(level) <= state().max_level.load(); }

void log_write(LogLevel level, std::string_view target, std::string_view line) {
  auto& s = state();
  // Held while the sink runs: lines cannot interleave, and a sink must not log or replace itself,
  // as the mutex is not recursive.
  std::lock_guard lock(s.mu);
  if (s.sink) s.sink(level, target, line);
}

}  // namespace core
