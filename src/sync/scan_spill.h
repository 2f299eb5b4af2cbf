#pragma once
// The lists of one scan that grow with the tree: the files the walk could not pass, and the
// index rows whose files it did not meet. Each is a log of records kept in memory up to a
// small buffer and beyond it in an unnamed temporary file in the index's folder; the vanished
// rows are found again through sorted lists of 8 bytes a row (a 32-bit digest of the key and
// the row's id), checked against the row itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sync/index.h"

namespace sync {

// Records appended one after the other and read back by offset: the first ones in a file
// once more than a buffer's worth is held, the newest in memory. A file that cannot be
// written leaves everything in memory; nothing appended is lost.
class SpillLog {
 public:
  // The file, if one is needed, goes into the folder `dir`.
  explicit SpillLog(std::string dir);
  ~SpillLog();
  SpillLog(const SpillLog&) = delete;
  SpillLog& operator=(const SpillLog&) = delete;

  // Appends `record`; the offset to read it at.
  uint64_t append(std::string_view record);
  // The record at `offset`, valid until the next call; nothing at or past the end.
  std::optional<std::string_view> read(uint64_t offset);
  // The offset after the last record.
  uint64_t end() const { return in_file_ + tail_.size(); }

 private:
  bool flush();

  std::string dir_;
  int fd_ = -1;
  bool no_file_ = false;  // making or writing the file failed: all stays in memory
  uint64_t in_file_ = 0;  // bytes in the file, before those of `tail_`
  std::string tail_;
  uint64_t window_at_ = 0;  // of the bytes of the file read last
  std::string window_;
};

// A file that the quick check could not pass: it is hashed.
struct Candidate {
  int64_t ns = 0;
  std::string rel;
  std::string file;    // the file's path, as text (a path object holds its components too)
  bool known = false;  // the index has a row for it
  FileStamp stamp;     // as the walk found it
};

// An index row whose file the walk no longer met.
struct Vanished {
  std::string rel;
  IndexRow row;
  int64_t ns = 0;
};

class ScanSpill {
 public:
  // A temporary file, if one is needed, goes into the folder `dir`.
  explicit ScanSpill(const std::string& dir);

  void add_candidate(const Candidate& c);
  // The next at most `limit` candidates, in the order they were added; none after the last.
  std::vector<Candidate> take_candidates(size_t limit);

  void add_vanished(const Vanished& v);
  // Ends the adding of vanished rows and sorts them for the lookups below.
  void index_vanished();
  bool any_vanished() const { return !paired_.empty(); }
  // The vanished rows whose local stamp has inode `inode`, paired or not, in the order added,
  // with their ids.
  std::vector<std::pair<int64_t, Vanished>> with_inode(int64_t inode);
  // The first vanished row (in the order added) of namespace `ns` with content `hash` that
  // is not paired yet, with its id.
  std::optional<std::pair<int64_t, Vanished>> unpaired_with_hash(int64_t ns,
                                                                 const std::string& hash);
  // The ids of the unpaired vanished rows of namespace `ns` whose block list holds `block`,
  // in the order added.
  std::vector<int64_t> unpaired_with_block(int64_t ns, const std::string& block);
  std::optional<Vanished> vanished(int64_t id);
  void mark_paired(int64_t id);
  bool is_paired(int64_t id) const;
  // The next at most `limit` rows that no new file paired, in the order added; none after
  // the last. Only once the pairing is over.
  std::vector<Vanished> take_unpaired(size_t limit);

  // A key's digest and a vanished row's id (1, 2, ... in the order added).
  struct Key {
    uint32_t digest;
    uint32_t id;
    auto operator<=>(const Key&) const = default;
  };

 private:
  // The keys of `keys` (sorted) with `digest`, from the first.
  static std::pair<size_t, size_t> range(const std::vector<Key>& keys, uint32_t digest);

  SpillLog candidates_, vanished_;
  uint64_t candidates_taken_ = 0;  // the offset of the next candidate
  int64_t unpaired_taken_ = 0;     // the id of the last row take_unpaired passed
  std::vector<uint64_t> offsets_;  // of each vanished row's record, by id - 1
  // By vanished row: whether a new file took it; a bit a row.
  std::vector<bool> paired_;
  std::vector<Key> by_inode_, by_hash_, by_block_;
  bool by_block_made_ = false;  // made when a file first needs it
  // By a content's first key in by_hash_: the first of its keys that may be unpaired, so
  // that the files of one content (empty ones, say) do not each pass all the rows paired
  // before them.
  std::unordered_map<size_t, size_t> hash_floor_;
};

}  // namespace sync
