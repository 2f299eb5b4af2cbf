/*
 * Keeps a scan's candidates and vanished rows as length-prefixed records in append-only logs that
 * spill to unnamed files, so memory holds mainly buffers and small keys per row. Candidates are
 * read back once, in the order they were added. Vanished rows get ids from 1 and stay readable by
 * id. The inode and hash lookups binary search digest keys, so index_vanished must run after the
 * last add_vanished and before them; a digest only narrows the search, and the decoded row
 * decides. Pairing a row hides it from the hash and block lookups and from take_unpaired.
 */
#include "sync/scan_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>

namespace sync {

namespace {

// What the log holds in memory before it writes to its file, and reads of the file at once.
constexpr size_t kBuffer = size_t{1} << 20;
constexpr size_t kWindow = size_t{256} << 10;

// An unnamed file in `dir` that only this process can reach; -1 when none can be made.
int unnamed_file(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Not every file system supports O_TMPFILE. Here the name is removed at once, and the open
  // descriptor keeps the file alive until it is closed.
  std::string name = dir + "/.scan-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Native byte order is enough, since the process that writes a record is the one that reads it.
void put_int(std::string& out, int64_t v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void put_text(std::string& out, std::string_view s) {
  const auto n = static_cast<uint32_t>(s.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(s);
}

template <class T>
void put_optional(std::string& out, const std::optional<T>& v) {
  out += v ? '\1' : '\0';
  if (!v) return;
  if constexpr (std::is_same_v<T, int64_t>)
    put_int(out, *v);
  else
    put_text(out, *v);
}

// Reads back what the put_ functions wrote; `ok` turns false past the end.
struct RecordReader {
  std::string_view in;
  bool ok = true;

  // A failure sticks: later reads fail too and leave their targets at zero or empty, so a decoder
  // may read every field and check `ok` once at the end.
  bool take(void* to, size_t n) {
    if (!ok || in.size() < n) return ok = false;
    std::memcpy(to, in.data(), n);
    in.remove_prefix(n);
    return true;
  }
  int64_t integer() {
    int64_t v = 0;
    take(&v, sizeof v);
    return v;
  }
  std::string text() {
    uint32_t n = 0;
    if (!take(&n, sizeof n) || in.size() < n) {
      ok = false;
      return {};
    }
    std::string out(in.substr(0, n));
    in.remove_prefix(n);
    return out;
  }
  bool present() {
    char flag = 0;
    return take(&flag, 1) && flag != 0;
  }
};

// Mixing in `ns` spreads equal hashes of different namespaces over different digests. Collisions
// remain possible, so callers compare the full values.
uint32_t digest_of(std::string_view s, int64_t ns) {
  const uint64_t h =
      std::hash<std::string_view>{}(s) ^ (static_cast<uint64_t>(ns) * 0x9e3779b97f4a7c15ULL);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t digest_of(int64_t v) {
  // The upper half of the product depends on all bits of `v`, the lower half only on its low 32.
  return static_cast<uint32_t>((static_cast<uint64_t>(v) * 0x9e3779b97f4a7c15ULL) >> 32);
}

// The fields carry no tags, so decode_vanished must read them in exactly this order.
std::string encode(const Vanished& v) {
  std::string out;
  put_int(out, v.ns);
  put_text(out, v.rel);
  put_int(out, v.row.size);
  put_int(out, v.row.mtime);
  put_text(out, v.row.hash);
  put_optional(out, v.row.version_id);
  put_optional(out, v.row.blocks);
  out += v.row.local ? '\1' : '\0';
  if (v.row.local) {
    put_int(out, v.row.local->mtime_ns);
    put_int(out, v.row.local->ctime_ns);
    put_int(out, v.row.local->inode);
  }
  return out;
}

std::optional<Vanished> decode_vanished(std::string_view record) {
  RecordReader r{record};
  Vanished v;
  v.ns = r.integer();
  v.rel = r.text();
  v.row.size = r.integer();
  v.row.mtime = r.integer();
  v.row.hash = r.text();
  if (r.present()) v.row.version_id = r.integer();
  if (r.present()) v.row.blocks = r.text();
  if (r.present()) {
    LocalStamp& l = v.row.local.emplace();
    l.mtime_ns = r.integer();
    l.ctime_ns = r.integer();
    l.inode = r.integer();
  }
  if (!r.ok) return std::nullopt;
  return v;
}

}  // namespace

SpillLog::SpillLog(std::string dir) : dir_(std::move(dir)) {}

SpillLog::~SpillLog() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns the place of the length prefix, counted over file and tail together, so it stays valid
// after a flush. A first record of 10 bytes takes 14, and the next one starts at 14. A failed
// flush loses nothing, because the bytes stay in `tail_`.
uint64_t SpillLog::append(std::string_view record) {
  const uint64_t at = end();
  const auto n = static_cast<uint32_t>(record.size());
  tail_.append(reinterpret_cast<const char*>(&n), sizeof n);
  tail_.append(record);
  if (tail_.size() >= kBuffer) flush();
  return at;
}

// Moves the whole tail to the file, so a record is never split between the two. The first failure
// sets `no_file_` for good, and from then on the tail simply grows in memory.
bool SpillLog::flush() {
  if (no_file_) return false;
  if (fd_ < 0 && (fd_ = unnamed_file(dir_)) < 0) return !(no_file_ = true);
  for (size_t done = 0; done < tail_.size();) {
    const ssize_t n = ::pwrite(fd_, tail_.data() + done, tail_.size() - done,
                               static_cast<off_t>(in_file_ + done));
    if (n <= 0) return !(no_file_ = true);
    done += static_cast<size_t>(n);
  }
  // Advanced only after every byte is written: when a write fails midway, reads still find those
  // records in the tail.
  in_file_ += tail_.size();
  tail_.clear();
  return true;
}

// The view points into `tail_` or `window_` and holds only until the next append or read. An
// offset at the end of the log gives nullopt, which is how take_candidates finds its end.
std::optional<std::string_view> SpillLog::read(uint64_t offset) {
  uint32_t n = 0;
  if (offset >= in_file_) {
    const uint64_t at = offset - in_file_;
    if (at + sizeof n > tail_.size()) return std::nullopt;
    std::memcpy(&n, tail_.data() + at, sizeof n);
    return std::string_view(tail_).substr(at + sizeof n, n);
  }
  const auto covered = [&](uint64_t len) {
    return offset >= window_at_ && offset + len <= window_at_ + window_.size();
  };
  const auto fill = [&](size_t len) {
    window_.resize(len);
    const ssize_t got = ::pread(fd_, window_.data(), len, static_cast<off_t>(offset));
    window_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    window_at_ = offset;
  };
  // The window starts at the wanted record, so reads going forward are mostly served without
  // another system call.
  if (!covered(sizeof n)) fill(kWindow);
  if (!covered(sizeof n)) return std::nullopt;
  std::memcpy(&n, window_.data() + (offset - window_at_), sizeof n);
  // A record longer than the window gets a larger one: 300000 bytes need 300004 with the prefix,
  // more than the 262144 of kWindow.
  if (!covered(sizeof n + n)) fill(std::max(kWindow, sizeof n + n));
  if (!covered(sizeof n + n)) return std::nullopt;
  return std::string_view(window_).substr(offset - window_at_ + sizeof n, n);
}

ScanSpill::ScanSpill(const std::string& dir) : candidates_(dir), vanished_(dir) {}

// take_candidates reads these fields back in the same order.
void ScanSpill::add_candidate(const Candidate& c) {
  std::string out;
  const FileStamp& t = c.stamp;
  for (int64_t v : {c.ns, int64_t{c.known}, static_cast<int64_t>(t.dev),
                    static_cast<int64_t>(t.ino), t.size, t.mtime_ns, t.ctime_ns})
    put_int(out, v);
  put_text(out, c.rel);
  put_text(out, c.file);
  candidates_.append(out);
}

std::vector<Candidate> ScanSpill::take_candidates(size_t limit) {
  std::vector<Candidate> out;
  while (out.size() < limit) {
    const auto record = candidates_.read(candidates_taken_);
    if (!record) break;
    // The position moves on before decoding, so a record that does not decode is passed over
    // instead of being read again.
    candidates_taken_ += sizeof(uint32_t) + record->size();
    RecordReader r{*record};
    Candidate c;
    c.ns = r.integer();
    c.known = r.integer() != 0;
    c.stamp.dev = static_cast<dev_t>(r.integer());
    c.stamp.ino = static_cast<ino_t>(r.integer());
    c.stamp.size = r.integer();
    c.stamp.mtime_ns = r.integer();
    c.stamp.ctime_ns = r.integer();
    c.rel = r.text();
    c.file = r.text();
    if (r.ok) out.push_back(std::move(c));
  }
  return out;
}

void ScanSpill::add_vanished(const Vanished& v) {
  offsets_.push_back(vanished_.append(encode(v)));
  paired_.push_back(false);
  // The size after the push is the id, so row 1 lies at index 0 of `offsets_` and `paired_`.
  const auto id = static_cast<uint32_t>(paired_.size());
  if (v.row.local) by_inode_.push_back({digest_of(v.row.local->inode), id});
  by_hash_.push_back({digest_of(v.row.hash, v.ns), id});
}

void ScanSpill::index_vanished() {
  std::sort(by_inode_.begin(), by_inode_.end());
  std::sort(by_hash_.begin(), by_hash_.end());
}

// The half-open range of keys with this digest, empty when there is none. Ids start at 1, so an id
// of 0 sorts before all of them.
std::pair<size_t, size_t> ScanSpill::range(const std::vector<Key>& keys, uint32_t digest) {
  const auto lo = std::lower_bound(keys.begin(), keys.end(), Key{digest, 0});
  const auto hi = std::upper_bound(lo, keys.end(), Key{digest, UINT32_MAX});
  return {static_cast<size_t>(lo - keys.begin()), static_cast<size_t>(hi - keys.begin())};
}

// Paired rows are returned too, and several rows may share an inode number.
std::vector<std::pair<int64_t, Vanished>> ScanSpill::with_inode(int64_t inode) {
  std::vector<std::pair<int64_t, Vanished>> out;
  const auto [lo, hi] = range(by_inode_, digest_of(inode));
  for (size_t i = lo; i < hi; ++i) {
    const int64_t id = by_inode_[i].id;
    auto v = vanished(id);
    if (v && v->row.local && v->row.local->inode == inode) out.emplace_back(id, std::move(*v));
  }
  return out;
}

std::optional<std::pair<int64_t, Vanished>> ScanSpill::unpaired_with_hash(int64_t ns,
                                                                          const std::string& hash) {
  if (!any_vanished()) return std::nullopt;
  const auto [lo, hi] = range(by_hash_, digest_of(hash, ns));
  // Pairing is never undone, so the paired keys at the front of a range can be skipped for good.
  // With keys at 5 to 9 and the first two paired, the next lookup starts at 7. The floors are
  // positions in `by_hash_`, so its order must not change once lookups began.
  const auto floor = hash_floor_.find(lo);
  size_t i = floor == hash_floor_.end() ? lo : floor->second;
  while (i < hi && is_paired(by_hash_[i].id)) ++i;
  if (i > lo) hash_floor_[lo] = i;
  for (; i < hi; ++i) {
    const int64_t id = by_hash_[i].id;
    if (is_paired(id)) continue;
    auto v = vanished(id);
    if (v && v->ns == ns && v->row.hash == hash) return std::pair{id, std::move(*v)};
  }
  return std::nullopt;
}

std::vector<int64_t> ScanSpill::unpaired_with_block(int64_t ns, const std::string& block) {
  // Built on first use, as it reads every vanished row; rows added afterwards would not be in it.
  if (!by_block_made_) {
    by_block_made_ = true;
    for (size_t id = 1; id <= offsets_.size(); ++id)
      if (auto v = vanished(static_cast<int64_t>(id)); v && v->row.blocks)
        for (const auto b : split_ids(*v->row.blocks))
          by_block_.push_back({digest_of(b, 0), static_cast<uint32_t>(id)});
    std::sort(by_block_.begin(), by_block_.end());
    // A file that repeats a block would otherwise be returned twice for it.
    by_block_.erase(std::unique(by_block_.begin(), by_block_.end()), by_block_.end());
  }
  std::vector<int64_t> out;
  const auto [lo, hi] = range(by_block_, digest_of(block, 0));
  for (size_t i = lo; i < hi; ++i) {
    const int64_t id = by_block_[i].id;
    if (is_paired(id)) continue;
    const auto v = vanished(id);
    // The block keys are shared by all namespaces, so the namespace is checked here.
    if (!v || v->ns != ns || !v->row.blocks) continue;
    const auto blocks = split_ids(*v->row.blocks);
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) out.push_back(id);
  }
  return out;
}

std::optional<Vanished> ScanSpill::vanished(int64_t id) {
  if (id < 1 || static_cast<size_t>(id) > offsets_.size()) return std::nullopt;
  const auto record = vanished_.read(offsets_[static_cast<size_t>(id - 1)]);
  return record ? decode_vanished(*record) : std::nullopt;
}

void ScanSpill::mark_paired(int64_t id) {
  if (id >= 1 && static_cast<size_t>(id) <= paired_.size())
    paired_[static_cast<size_t>(id - 1)] = true;
}

bool ScanSpill::is_paired(int64_t id) const {
  return id >= 1 && static_cast<size_t>(id) <= paired_.size() &&
         paired_[static_cast<size_t>(id - 1)];
}

// Each row is passed once, so pairing must be finished before the first call. With five rows, 2
// and 3 paired and a limit of 2, the first call gives 1 and 4, the next 5.
std::vector<Vanished> ScanSpill::take_unpaired(size_t limit) {
  std::vector<Vanished> out;
  while (out.size() < limit && static_cast<size_t>(unpaired_taken_) < paired_.size()) {
    const int64_t id = ++unpaired_taken_;
    if (is_paired(id)) continue;
    if (auto v = vanished(id)) out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace sync
