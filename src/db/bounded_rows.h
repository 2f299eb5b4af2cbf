#pragma once
// The rows of a QueryText written as JSON text one at a time, up to a bound;
// both engines write their answers through it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "db/records.h"

namespace db {

class BoundedRows {
 public:
  explicit BoundedRows(const ResultBound& bound) : bound_(bound) {}

  // Adds the row object whose members `fields` writes; answers false, with
  // nothing written, when the row lies beyond the bound.
  bool add(const std::function<void(core::JsonWriter&)>& fields) {
    if (count_ == bound_.rows) {
      cut_ = true;
      return false;
    }
    const size_t before = rows_.text().size();
    rows_.raw(count_ ? ",{" : "[{");
    fields(rows_);
    rows_.raw('}');
    if (rows_.text().size() + 1 > bound_.bytes) {
      rows_.truncate(before);
      cut_ = true;
      return false;
    }
    ++count_;
    return true;
  }

  size_t count() const { return count_; }

  // The rows into `out`, with the note when some were left out.
  void finish(QueryText& out) {
    if (count_) {
      rows_.raw(']');
      out.rows = rows_.take();
    }
    if (cut_) out.note = cut_note(count_);
  }

 private:
  ResultBound bound_;
  core::JsonWriter rows_;
  size_t count_ = 0;
  bool cut_ = false;
};

// `"name":` as JSON text, for each name.
inline std::vector<std::string> key_texts(const std::vector<std::string_view>& names) {
  std::vector<std::string> out;
  for (auto name : names) {
    core::JsonWriter key;
    key.string(name);
    key.raw(':');
    out.push_back(key.take());
  }
  return out;
}

}  // namespace db
