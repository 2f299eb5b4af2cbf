#include "db/pg_effects.h"

#include <cctype>
#include <vector>

#include "core/text.h"
#include "db/sql_text.h"

namespace db {
namespace {

// Functions refused by their exact name.
constexpr std::string_view kDenied[] = {
    "lo_export",
    "lo_import",
    "pg_file_write",
    "pg_file_rename",
    "pg_file_unlink",
    "pg_file_sync",
    "pg_logfile_rotate",
    "pg_rotate_logfile",
    "pg_switch_wal",
    "pg_switch_xlog",
    "pg_start_backup",
    "pg_stop_backup",
    "pg_backup_start",
    "pg_backup_stop",
    "pg_wal_replay_pause",
    "pg_wal_replay_resume",
    "pg_promote",
    "pg_terminate_backend",
    "pg_cancel_backend",
    "pg_signal_backend",
    "pg_reload_conf",
    "pg_log_backend_memory_contexts",
    "pg_drop_replication_slot",
    "pg_replication_slot_advance",
    "pg_logical_emit_message",
    "query_to_xml",
    "query_to_xmlschema",
    "query_to_xml_and_xmlschema",
};

// Families refused by the start of their name: slot, restore-point and copy
// creation, slot consumption, replication origins, statistics reset, and the
// calls that reach other servers.
constexpr std::string_view kDeniedPrefixes[] = {
    "pg_create_",    "pg_copy_", "pg_logical_slot_", "pg_replication_origin_",
    "pg_stat_reset", "dblink",   "postgres_fdw_",
};

bool tag_byte(char c, bool first) {
  auto b = static_cast<unsigned char>(c);
  return std::isalpha(b) || c == '_' || b >= 0x80 || (!first && std::isdigit(b));
}

// The end of the dollar quote that opens at `i`, or `i` when none opens there.
size_t dollar_quote_end(std::string_view s, size_t i) {
  size_t k = i + 1;
  while (k < s.size() && s[k] != '$' && tag_byte(s[k], k == i + 1)) ++k;
  if (k >= s.size() || s[k] != '$') return i;
  std::string_view tag = s.substr(i, k + 1 - i);
  size_t end = s.find(tag, k + 1);
  return end == std::string_view::npos ? s.size() : end + tag.size();
}

// The end of the nested block comment that opens at `i`.
size_t block_comment_end(std::string_view s, size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "/*") == 0) {
      ++depth;
      i += 2;
    } else if (s.compare(i, 2, "*/") == 0) {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return i;
}

// The words of the text as the server reads it, lower-cased: unquoted words
// and the contents of quoted identifiers; "u&" for a Unicode-escaped one.
std::vector<std::string> pg_words(std::string_view s, bool backslash_escapes) {
  std::vector<std::string> words;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      size_t start = i + 1;
      for (++i; i < n; ++i) {
        if (backslash_escapes && c == '\'' && s[i] == '\\') {
          ++i;
        } else if (s[i] == c) {
          if (i + 1 >= n || s[i + 1] != c) break;
          ++i;
        }
      }
      if (c == '"') {
        bool unicode = start >= 3 && s[start - 2] == '&' && (s[start - 3] | 0x20) == 'u';
        words.push_back(unicode ? "u&" : core::ascii_lower(s.substr(start, i - start)));
      }
      ++i;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      i = block_comment_end(s, i);
    } else if (c == '$' && dollar_quote_end(s, i) != i) {
      i = dollar_quote_end(s, i);
    } else if (is_word_byte(c, false)) {
      i = take_word(s, i, false, words);
    } else {
      ++i;
    }
  }
  return words;
}

bool denied(const std::string& word) {
  if (word == "u&") return true;
  for (auto name : kDenied)
    if (word == name) return true;
  for (auto prefix : kDeniedPrefixes)
    if (word.starts_with(prefix)) return true;
  return false;
}

}  // namespace

std::optional<std::string> pg_outside_effect(std::string_view sql) {
  for (bool backslash_escapes : {false, true}) {
    auto words = pg_words(sql, backslash_escapes);
    if (!words.empty() && words[0] == "copy") return words[0];
    for (const auto& w : words)
      if (denied(w)) return w;
  }
  return std::nullopt;
}

}  // namespace db
