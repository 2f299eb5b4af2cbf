#pragma once
// Reads the fields of a record that arrives either as a JSON object (keys in
// any order, unknown keys skipped) or positionally as a JSON array (values in
// field order, trailing optional ones may be left off, extra ones rejected).

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_read.h"

namespace sync {

class Fields {
 public:
  // `keys` in field order; an array must hold at least `min_positional` values.
  static core::Result<Fields> of(const core::Json& v, std::initializer_list<const char*> keys,
                                 size_t min_positional, std::string_view what);

  // A field that must be present and not null.
  template <class T>
  core::Result<T> req(size_t i, core::Result<T> (*read)(const core::Json&)) const {
    const core::Json* v = at(i);
    if (!v) return core::errf("missing field `{}`", keys_[i]);
    return read(*v);
  }
  // A field that may be absent or null.
  template <class T>
  core::Result<std::optional<T>> opt(size_t i, core::Result<T> (*read)(const core::Json&)) const {
    const core::Json* v = at(i);
    if (!v || v->is_null()) return std::optional<T>();
    auto r = read(*v);
    if (!r) return std::move(r).take_error();
    return std::optional<T>(std::move(r).value());
  }
  // A field that takes `dflt` when absent; null is a type error.
  template <class T>
  core::Result<T> or_default(size_t i, core::Result<T> (*read)(const core::Json&), T dflt) const {
    const core::Json* v = at(i);
    if (!v) return dflt;
    return read(*v);
  }

 private:
  const core::Json* at(size_t i) const;
  const core::Json* v_ = nullptr;
  std::vector<const char*> keys_;
};

}  // namespace sync
