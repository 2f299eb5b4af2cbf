#include "db/sql_text.h"

#include "core/numfmt.h"
#include "core/text.h"

namespace db {
namespace {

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

}  // namespace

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
  return std::string(core::trim(s));
}

bool returns_rows(std::string_view cleaned) {
  for (std::string_view word : {"select", "with", "table", "values", "show", "describe"})
    if (core::starts_with_ci(cleaned, word)) return true;
  return false;
}

}  // namespace db
