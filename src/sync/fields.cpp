/*
 * Checks the record's outer shape once, then resolves field indexes to values for the typed
 * readers.
 */
#include "sync/fields.h"

namespace sync {

core::Result<Fields> Fields::of(const core::Json& v, std::initializer_list<const char*> keys,
                                size_t min_positional, std::string_view what) {
  Fields f;
  // Only the address is kept, so `v` must outlive the returned Fields.
  f.v_ = &v;
  f.keys_.assign(keys);
  if (v.is_array()) {
    if (v.size() < min_positional || v.size() > f.keys_.size())
      return core::errf("invalid length {}, expected {}", v.size(), what);
    return f;
  }
  if (!v.is_object()) return core::err(core::type_mismatch(v, what));
  return f;
}

const core::Json* Fields::at(size_t i) const {
  // With two values for three keys, index 2 gives null, like an absent key.
  if (v_->is_array()) return i < v_->size() ? &(*v_)[i] : nullptr;
  auto it = v_->find(keys_[i]);
  return it == v_->end() ? nullptr : &*it;
}

}  // namespace sync
