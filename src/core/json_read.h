#pragma once
// Typed reads of JSON values with the reader's own error descriptions
// ("invalid type: string \"x\", expected a boolean", "missing field `k`").
// Integers never accept floats; fields that are absent or null are "not given"
// only where the caller asks for an optional.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace core {

Result<std::string> read_text(const Json& v);
Result<bool> read_bool(const Json& v);
Result<int64_t> read_i64(const Json& v);
Result<uint64_t> read_u64(const Json& v);
Result<uint16_t> read_u16(const Json& v);
Result<uint32_t> read_u32(const Json& v);
Result<int32_t> read_i32(const Json& v);
Result<double> read_f64(const Json& v);
Result<float> read_f32(const Json& v);
// Any value, unchanged.
inline Result<Json> read_any(const Json& v) {
  return v;
}
// An object, unchanged; anything else is a type error.
Result<Json> read_object(const Json& v);

template <class T>
Result<std::vector<T>> read_list(const Json& v, Result<T> (*elem)(const Json&)) {
  if (!v.is_array()) return err(ErrorKind::decode, type_mismatch(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = elem(item);
    if (!r) return std::move(r).take_error();
    out.push_back(std::move(r).value());
  }
  return out;
}

// read_list as a reader of its own, for field and argument readers:
// core::list_of<int64_t, core::read_i64>.
template <class T, Result<T> (*elem)(const Json&)>
Result<std::vector<T>> list_of(const Json& v) {
  return read_list<T>(v, elem);
}

// Reads the fields of one JSON record for a record decoder.
class FieldReader {
 public:
  // Fails with "invalid type: ..., expected <what>" when `v` is not an object.
  static Result<FieldReader> of(const Json& v, std::string_view what);
  // Also takes the record positionally as an array holding the values in the
  // order of `keys`: at least `min_positional` of them, never more than `keys`
  // ("invalid length N, expected <what> with <number of keys> elements").
  static Result<FieldReader> of(const Json& v, std::initializer_list<const char*> keys,
                                size_t min_positional, std::string_view what);

  // A required field: absent is "missing field `key`".
  template <class T>
  Result<T> req(const char* key, Result<T> (*read)(const Json&)) const {
    const Json* v = at(key);
    if (!v) return errf(ErrorKind::decode, "missing field `{}`", key);
    return read(*v);
  }

  // An optional field: absent or null is not given.
  template <class T>
  Result<std::optional<T>> opt(const char* key, Result<T> (*read)(const Json&)) const {
    const Json* v = at(key);
    if (!v || v->is_null()) return std::optional<T>();
    auto r = read(*v);
    if (!r) return std::move(r).take_error();
    return std::optional<T>(std::move(r).value());
  }

  // A field with a default when absent or null.
  template <class T>
  Result<T> or_default(const char* key, Result<T> (*read)(const Json&), T dflt) const {
    const Json* v = at(key);
    if (!v || v->is_null()) return dflt;
    return read(*v);
  }

  // A field with a default only when absent; a null goes to `read`.
  template <class T>
  Result<T> if_absent(const char* key, Result<T> (*read)(const Json&), T dflt) const {
    const Json* v = at(key);
    if (!v) return dflt;
    return read(*v);
  }

  const Json& json() const { return *obj_; }
  // A field as it stands, null when absent.
  Json raw(const char* key) const {
    const Json* v = at(key);
    return v ? *v : Json(nullptr);
  }

 private:
  FieldReader(const Json* obj, std::vector<const char*> keys) : obj_(obj), keys_(std::move(keys)) {}
  const Json* at(const char* key) const;
  const Json* obj_;
  std::vector<const char*> keys_;
};

// Parses JSON text and rejects an object that names one key twice
// ("duplicate field `k`"), which the library would otherwise accept silently.
Result<Json> parse_json_strict(std::string_view text);

}  // namespace core
