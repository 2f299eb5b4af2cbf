#pragma once
// Leveled log facade with per-module targets ("app_lib", "app_lib::sync", ...).
// No sink is installed by default, so nothing is written unless a test calls
// set_log_sink or OMNIDESK_LOG names a level ("error", "warn", "info", "debug").

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace core {

enum class LogLevel { error = 0, warn, info, debug };

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view line)>;

// Replaces the sink (empty: none) and the most verbose level it receives.
void set_log_sink(LogSink sink, LogLevel max_level = LogLevel::debug);

bool log_enabled(LogLevel level);
void log_write(LogLevel level, std::string_view target, std::string_view line);

template <class... A>
void log(LogLevel level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (log_enabled(level)) log_write(level, target, fmt::format(f, std::forward<A>(args)...));
}

template <class... A>
void log_error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(LogLevel::error, target, f, std::forward<A>(a)...);
}
template <class... A>
void log_warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(LogLevel::warn, target, f, std::forward<A>(a)...);
}
template <class... A>
void log_info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(LogLevel::info, target, f, std::forward<A>(a)...);
}
template <class... A>
void log_debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(LogLevel::debug, target, f, std::forward<A>(a)...);
}

}  // namespace core
