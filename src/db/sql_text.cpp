/*
 * Writes names and JSON values as quoted SQL text, and examines statements typed by the user.
 * Names and string values both go through one quoting routine, and the list builders walk a map in
 * the same order, so a column list and a value list made from one map line up. The search for file
 * writes works on the unquoted words of a statement, not on its raw text.
 */
#include "db/sql_text.h"

#include <cctype>

#include "core/numfmt.h"
#include "core/text.h"

namespace db {
namespace {

// Doubles the quote character inside the text, and backslashes if asked. Between single quotes
// a\'b becomes 'a\\''b' with doubling and 'a\''b' without. Where backslashes escape, a single one
// would take the quote after it and shift the end of the string.
std::string quoted(std::string_view text, char quote, bool double_backslashes) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    if (c == quote || (double_backslashes && c == '\\')) out += c;
    out += c;
  }
  out += quote;
  return out;
}

// The unquoted words of a MySQL text, lower-cased, in order.
std::vector<std::string> mysql_words(std::string_view s, bool backslash_escapes) {
  std::vector<std::string> words;
  const size_t n = s.size();
  // Answers a NUL past the end, so the look-ahead tests below need no bounds checks.
  auto at = [&](size_t k) { return k < n ? s[k] : '\0'; };
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      // Backslashes are plain bytes between backticks under either reading.
      const bool esc = backslash_escapes && c != '`';
      for (++i; i < n; ++i) {
        if (esc && s[i] == '\\') {
          ++i;
        } else if (s[i] == c) {
          // A doubled quote is part of the text and does not end it. A quote that is never closed
          // runs to the end of the statement.
          if (at(i + 1) != c) break;
          ++i;
        }
      }
      ++i;
    } else if (c == '#' ||
               (c == '-' && at(i + 1) == '-' && static_cast<unsigned char>(at(i + 2)) <= ' ')) {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*') {
      size_t k = i + 2;
      if ((at(k) == 'M' || at(k) == 'm') && at(k + 1) == '!') ++k;
      if (at(k) == '!') {
        // The server runs what this comment holds; only its version number is skipped.
        for (i = k + 1; i < n && std::isdigit(static_cast<unsigned char>(s[i]));) ++i;
      } else {
        size_t end = s.find("*/", i + 2);
        i = end == std::string_view::npos ? n : end + 2;
      }
    } else if (is_word_byte(c, true)) {
      // "@" belongs to the word, so @outfile is not mistaken for OUTFILE.
      i = take_word(s, i, true, words);
    } else {
      ++i;
    }
  }
  return words;
}

}  // namespace

bool is_word_byte(char c, bool at_sign) {
  // std::isalnum is undefined for negative values, which a plain char may hold from 0x80 up.
  auto b = static_cast<unsigned char>(c);
  return std::isalnum(b) || c == '_' || c == '$' || (at_sign && c == '@') || b >= 0x80;
}

// The byte at `i` must be a word byte. Otherwise an empty word is added and `i` comes back
// unchanged, and a scanning loop would not advance.
size_t take_word(std::string_view s, size_t i, bool at_sign, std::vector<std::string>& words) {
  size_t start = i;
  while (i < s.size() && is_word_byte(s[i], at_sign)) ++i;
  words.push_back(core::ascii_lower(s.substr(start, i - start)));
  return i;
}

std::string ident(std::string_view name, const Dialect& d) {
  return quoted(name, d.mysql ? '`' : '"', false);
}

std::string lit(const Json& value, const Dialect& d) {
  switch (value.type()) {
    case Json::value_t::null:
      return "NULL";
    case Json::value_t::boolean:
      return value.get<bool>() ? "TRUE" : "FALSE";
    case Json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float:
      return core::fmt_sql_double(value.get<double>());
    case Json::value_t::string:
      return quoted(value.get_ref<const std::string&>(), '\'', d.backslash_escapes);
    default:
      // Arrays and objects are dumped first and quoted afterwards, so apostrophes and backslashes
      // in the JSON text are doubled like those of any string.
      return quoted(core::dump(value), '\'', d.backslash_escapes);
  }
}

std::vector<std::string> pair_list(const Json& map, const Dialect& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map.items()) out.push_back(ident(k, d) + "=" + lit(v, d));
  return out;
}

std::vector<std::string> ident_list(const Json& map, const Dialect& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map.items()) out.push_back(ident(k, d));
  return out;
}

std::vector<std::string> lit_list(const Json& map, const Dialect& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map.items()) out.push_back(lit(v, d));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string clean_statement(std::string_view sql) {
  std::string_view s = core::trim(sql);
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  // The second trim removes blanks that stood before the semicolons. Semicolons are stripped once,
  // so "select 1; ;" gives "select 1;".
  return std::string(core::trim(s));
}

bool returns_rows(std::string_view cleaned) {
  // Compares prefixes, not whole words: "selectivity" passes, and a leading comment or parenthesis
  // gives false.
  for (std::string_view word : {"select", "with", "table", "values", "show", "describe"})
    if (core::starts_with_ci(cleaned, word)) return true;
  return false;
}

bool writes_server_file(std::string_view sql) {
  // The sql_mode is not known here, so a hit under either reading is enough.
  for (bool backslash_escapes : {true, false}) {
    auto words = mysql_words(sql, backslash_escapes);
    for (size_t k = 1; k < words.size(); ++k)
      if (words[k - 1] == "into" && (words[k] == "outfile" || words[k] == "dumpfile")) return true;
  }
  return false;
}

}  // namespace db
