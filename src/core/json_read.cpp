/*
 * Checks the type and range of JSON values before converting them, reporting a mismatch as a
 * decode failure instead of an exception. The integer readers share one template, and FieldReader
 * applies any reader to a record's fields, given by name or by position. The strict parser adds
 * duplicate-key detection through a parser callback. A FieldReader points into the value it was
 * made from, so that value must outlive it.
 */
#include "core/json_read.h"

#include <algorithm>
#include <limits>
#include <set>

namespace core {
namespace {

template <class T>
Result<T> read_int(const Json& v, std::string_view name) {
  // Must come first: the library's is_number_integer is also true for unsigned values, and reading
  // those as int64_t would garble the ones above its maximum. For u16, 70000 exceeds 65535 and is
  // refused here.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return errf(ErrorKind::decode, "invalid value: integer `{}`, expected {}", u, name);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // Negatives are refused before the cast below, which would turn -1 into
      // 18446744073709551615.
      if (i < 0)
        return errf(ErrorKind::decode, "invalid value: integer `{}`, expected {}", i, name);
      if (static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return errf(ErrorKind::decode, "invalid value: integer `{}`, expected {}", i, name);
    } else {
      if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return errf(ErrorKind::decode, "invalid value: integer `{}`, expected {}", i, name);
    }
    return static_cast<T>(i);
  }
  // Floats end up here even when whole, so 5.0 is a type error for an integer field.
  return err(ErrorKind::decode, type_mismatch(v, name));
}

}  // namespace

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return err(ErrorKind::decode, type_mismatch(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return err(ErrorKind::decode, type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

Result<int64_t> read_i64(const Json& v) {
  return read_int<int64_t>(v, "i64");
}
Result<uint64_t> read_u64(const Json& v) {
  return read_int<uint64_t>(v, "u64");
}
Result<uint16_t> read_u16(const Json& v) {
  return read_int<uint16_t>(v, "u16");
}
Result<uint32_t> read_u32(const Json& v) {
  return read_int<uint32_t>(v, "u32");
}
Result<int32_t> read_i32(const Json& v) {
  return read_int<int32_t>(v, "i32");
}

// Integers are accepted too; those beyond 2^53 may be rounded to the nearest double.
Result<double> read_f64(const Json& v) {
  if (!v.is_number()) return err(ErrorKind::decode, type_mismatch(v, "f64"));
  return v.get<double>();
}

Result<float> read_f32(const Json& v) {
  if (!v.is_number()) return err(ErrorKind::decode, type_mismatch(v, "f32"));
  return static_cast<float>(v.get<double>());
}

Result<Json> read_object(const Json& v) {
  if (!v.is_object()) return err(ErrorKind::decode, type_mismatch(v, "a map"));
  return v;
}

Result<FieldReader> FieldReader::of(const Json& v, std::string_view what) {
  if (!v.is_object()) return err(ErrorKind::decode, type_mismatch(v, what));
  // With no key list the value is known to be an object, so lookups go by name.
  return FieldReader(&v, {});
}

Result<FieldReader> FieldReader::of(const Json& v, std::initializer_list<const char*> keys,
                                    size_t min_positional, std::string_view what) {
  // With keys {"a","b"} and a minimum of 1, arrays of 1 or 2 elements pass, while 0 or 3 give the
  // length error.
  if (v.is_array() && (v.size() < min_positional || v.size() > keys.size()))
    return errf(ErrorKind::decode, "invalid length {}, expected {} with {} elements", v.size(),
                what, keys.size());
  if (!v.is_array() && !v.is_object()) return err(ErrorKind::decode, type_mismatch(v, what));
  return FieldReader(&v, keys);
}

// Returns nullptr for an absent field but a pointer to a null value for an explicit null; opt and
// if_absent depend on that difference.
const Json* FieldReader::at(const char* key) const {
  if (obj_->is_array()) {
    auto pos = std::find_if(keys_.begin(), keys_.end(),
                            [&](const char* k) { return std::string_view(k) == key; });
    size_t i = pos - keys_.begin();
    // A key outside the list gives i == keys_.size(). Since of() limits the array to that many
    // elements, it counts as absent, as do omitted trailing values.
    return i < obj_->size() ? &(*obj_)[i] : nullptr;
  }
  auto it = obj_->find(key);
  return it == obj_->end() ? nullptr : &*it;
}

Result<Json> parse_json_strict(std::string_view text) {
  // One set of keys per object still open, innermost last, so the same key may appear at different
  // levels.
  std::vector<std::set<std::string>> seen;
  std::string duplicate;
  Json::parser_callback_t cb = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        seen.pop_back();
        break;
      case Json::parse_event_t::key:
        // Remembers the first repeated key and lets parsing go on.
        if (!seen.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default:
        break;
    }
    return true;
  };
  OD_TRY(check_json_text(text));
  try {
    Json v = Json::parse(text.begin(), text.end(), cb);
    // Reported after the parse, so text that is both malformed and has a repeated key gets the
    // syntax error.
    if (!duplicate.empty()) return errf(ErrorKind::decode, "duplicate field `{}`", duplicate);
    return v;
  } catch (const std::exception& e) {
    return err(ErrorKind::decode, json_parse_error(e));
  }
}

}  // namespace core
