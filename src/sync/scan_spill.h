#pragma once
// The lists of one scan that grow with the tree, kept in temporary tables of the index's
// connection (on disk, behind SQLite's small page cache) instead of in memory: the files the
// walk could not pass, and the index rows whose files it did not meet.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/index.h"

namespace sync {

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
  // Makes the tables anew on `db`, which must outlive the spill.
  explicit ScanSpill(sqlite3* db);
  ~ScanSpill();
  ScanSpill(const ScanSpill&) = delete;
  ScanSpill& operator=(const ScanSpill&) = delete;

  void add_candidate(const Candidate& c);
  // The next at most `limit` candidates, in the order they were added; none after the last.
  std::vector<Candidate> take_candidates(size_t limit);

  void add_vanished(const Vanished& v);
  // Ends the adding of vanished rows and indexes them for the lookups below.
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

 private:
  sqlite3* db_;
  int64_t candidates_taken_ = 0, unpaired_taken_ = 0;
  // By vanished row (ids 1, 2, ... in the order added): whether a new file took it; a bit a row.
  std::vector<bool> paired_;
  // The contents of many vanished rows, each with the id below which all of them are paired.
  std::map<std::pair<int64_t, std::string>, int64_t> floors_;
  bool by_block_ = false;  // the list by block is made
};

}  // namespace sync
