#include "sync/hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/runtime.h"
#include "core/text.h"

namespace sync {
namespace {

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Md = std::unique_ptr<EVP_MD_CTX, MdFree>;

Md new_sha() {
  Md md(EVP_MD_CTX_new());
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  return md;
}

std::string hex_of(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (unsigned i = 0; i < n; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
  return out;
}

std::string finish(EVP_MD_CTX* md) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(md, d, &n);
  return hex_of(d, n);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Fills buf up to `cap` bytes or end of file; -1 on a read error.
ssize_t fill(int fd, char* buf, size_t cap) {
  size_t got = 0;
  while (got < cap) {
    ssize_t n = ::read(fd, buf + got, cap - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

constexpr size_t kPiece = 1048576;

// A file that fits one block has one digest for the block and the whole content.
// Nothing when more than one block's bytes turn out to be there.
core::Result<std::optional<FileHash>> hash_one_block(int fd) {
  std::unique_ptr<char[]> buf(new char[kPiece]);
  auto md = new_sha();
  uint64_t size = 0;
  for (;;) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(kPiece, BLOCK_SIZE - size));
    ssize_t n = fill(fd, buf.get(), want);
    if (n < 0) return core::err(core::last_os_error());
    EVP_DigestUpdate(md.get(), buf.get(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
    if (static_cast<size_t>(n) < want) break;
    if (size == BLOCK_SIZE) {
      ssize_t more = fill(fd, buf.get(), 1);
      if (more < 0) return core::err(core::last_os_error());
      if (more > 0) return std::optional<FileHash>();
      break;
    }
  }
  FileHash out;
  out.size = size;
  out.hash = finish(md.get());
  if (size > 0) out.blocks.push_back(out.hash);
  return std::optional<FileHash>(std::move(out));
}

// Several blocks: a reader on the blocking pool fills a ring of block buffers in
// order, each block is hashed by its own pool job, and the caller feeds the
// whole-file hash from the same buffers, so the file is read once.
class BlockPipeline : public std::enable_shared_from_this<BlockPipeline> {
 public:
  explicit BlockPipeline(int fd) : fd_(fd) {}

  core::Result<FileHash> run() {
    core::Runtime::get().spawn_blocking([self = shared_from_this()] { self->read_all(); });
    auto whole = new_sha();
    FileHash out;
    for (size_t i = 0;; ++i) {
      Slot* s = nullptr;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return read_ > i || ended_; });
        if (read_ <= i) break;
        s = &slot(i);
      }
      EVP_DigestUpdate(whole.get(), s->buf.get(), s->len);
      out.size += s->len;
      release(*s);
    }
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return hashing_ == 0; });
    if (!error_.empty()) return core::err(error_);
    out.hash = finish(whole.get());
    out.blocks = std::move(blocks_);
    return out;
  }

 private:
  static constexpr size_t kSlots = 6;
  struct Slot {
    std::unique_ptr<char[]> buf{new char[BLOCK_SIZE]};
    size_t len = 0;
    int users = 0;  // the whole-file hash and the block's own job, while in use
  };

  Slot& slot(size_t i) { return slots_[i % kSlots]; }

  void release(Slot& s) {
    {
      std::lock_guard lock(mu_);
      --s.users;
    }
    cv_.notify_all();
  }

  // Ends (ended_ set) only after its last use of the descriptor.
  void read_all() {
    for (size_t i = 0;; ++i) {
      Slot* s = nullptr;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return slot(i).users == 0; });
        s = &slot(i);
      }
      ssize_t n = fill(fd_, s->buf.get(), BLOCK_SIZE);
      std::string failure = n < 0 ? core::last_os_error() : std::string();
      std::unique_lock lock(mu_);
      if (n <= 0) {
        error_ = std::move(failure);
        break;
      }
      s->len = static_cast<size_t>(n);
      s->users = 2;
      blocks_.emplace_back();
      ++read_;
      ++hashing_;
      lock.unlock();
      cv_.notify_all();
      core::Runtime::get().spawn_blocking([self = shared_from_this(), i] { self->hash_block(i); });
      if (static_cast<uint64_t>(n) < BLOCK_SIZE) break;
    }
    {
      std::lock_guard lock(mu_);
      ended_ = true;
      --hashing_;
    }
    cv_.notify_all();
  }

  void hash_block(size_t i) {
    Slot& s = slot(i);
    auto md = new_sha();
    EVP_DigestUpdate(md.get(), s.buf.get(), s.len);
    std::string hex = finish(md.get());
    {
      std::lock_guard lock(mu_);
      blocks_[i] = std::move(hex);
      --s.users;
      --hashing_;
    }
    cv_.notify_all();
  }

  const int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::array<Slot, kSlots> slots_;
  std::vector<std::string> blocks_;
  size_t read_ = 0;     // blocks read so far
  size_t hashing_ = 1;  // the reader and the block jobs still running
  bool ended_ = false;  // the reader has stopped: end of file or a read error
  std::string error_;
};

// Opens `path` for reading only when it is a regular file: the open never waits (a FIFO or a
// device answers at once) and fstat decides before a byte is read.
core::Result<std::unique_ptr<Fd>> open_regular(const core::fs::path& path, struct stat& st) {
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return core::err(core::last_os_error());
  auto fd = std::make_unique<Fd>(raw);
  if (::fstat(fd->get(), &st) != 0) return core::err(core::last_os_error());
  if (!S_ISREG(st.st_mode)) return core::err("normal bir dosya değil");
  return fd;
}

int64_t nanoseconds(const timespec& t) {
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

constexpr int64_t kRest = 1000000000;
constexpr int64_t kLongestRest = 10 * kRest;

// Files seen changing under a reading, by path, with the longest rest each took
// before it was written again. Such a file counts as settled only once it has
// rested longer than a second and twice any rest it broke: a writer that pauses
// in the middle of a rewrite is not taken half done by a later reading either.
class Unrest {
 public:
  static Unrest& get() {
    static Unrest* u = new Unrest();
    return *u;
  }

  // The rest a state of `path` needs; `margin` for a file never seen changing.
  int64_t needed(const std::string& path, int64_t margin) {
    std::lock_guard lock(mu_);
    auto it = by_path_.find(path);
    if (it == by_path_.end()) return margin;
    return std::min(std::max(kRest, 2 * it->second.longest), kLongestRest);
  }

  void changed(const std::string& path, int64_t rest) {
    std::lock_guard lock(mu_);
    if (by_path_.size() >= kMaxFiles) forget_old();
    auto& e = by_path_[path];
    e.longest = std::max(e.longest, rest);
    e.seen = core::Clock::now();
  }

  // A state of `path` was taken after the rest it needed.
  void settled(const std::string& path) {
    std::lock_guard lock(mu_);
    by_path_.erase(path);
  }

 private:
  static constexpr size_t kMaxFiles = 4096;
  struct Entry {
    int64_t longest = 0;
    core::Clock::time_point seen;
  };
  // Drops the entries of files not seen changing for longer than the longest rest.
  void forget_old() {
    const auto now = core::Clock::now();
    std::erase_if(by_path_, [&](const auto& kv) {
      return now - kv.second.seen > std::chrono::nanoseconds(kLongestRest);
    });
    if (by_path_.size() >= kMaxFiles) by_path_.clear();
  }
  std::mutex mu_;
  std::unordered_map<std::string, Entry> by_path_;
};

}  // namespace

std::string sha_hex(std::string_view bytes) {
  auto md = new_sha();
  EVP_DigestUpdate(md.get(), bytes.data(), bytes.size());
  return finish(md.get());
}

namespace {

// hash_file of a file opened at its start, of `size` bytes when it was opened.
core::Result<FileHash> hash_open(int fd, int64_t size) {
  if (static_cast<uint64_t>(size) <= BLOCK_SIZE) {
    auto one = hash_one_block(fd);
    if (!one) return std::move(one).take_error();
    if (*one) return std::move(**one);
    if (::lseek(fd, 0, SEEK_SET) < 0) return core::err(core::last_os_error());
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_shared<BlockPipeline>(fd)->run();
}

}  // namespace

core::Result<FileHash> hash_file(const core::fs::path& path) {
  struct stat st {};
  OD_ASSIGN(auto fd, open_regular(path, st));
  return hash_open(fd->get(), st.st_size);
}

core::Result<std::string> read_block(const core::fs::path& path, uint64_t index) {
  struct stat st {};
  OD_ASSIGN(auto fd, open_regular(path, st));
  if (::lseek(fd->get(), static_cast<off_t>(index * BLOCK_SIZE), SEEK_SET) < 0)
    return core::err(core::last_os_error());
  std::string out(BLOCK_SIZE, '\0');
  ssize_t n = fill(fd->get(), out.data(), BLOCK_SIZE);
  if (n < 0) return core::err(core::last_os_error());
  out.resize(static_cast<size_t>(n));
  return out;
}

SizeTime size_and_mtime(const struct stat& st) {
  // tv_nsec counts forward from tv_sec also before 1970, so this is the floor.
  int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return SizeTime{static_cast<int64_t>(st.st_size), ms};
}

LocalStamp local_stamp(const FileStamp& s) {
  return LocalStamp{s.mtime_ns, s.ctime_ns, static_cast<int64_t>(s.ino)};
}

std::optional<LocalStamp> local_stamp(const core::fs::path& path) {
  auto s = stamp_of(path);
  if (!s) return std::nullopt;
  return local_stamp(*s);
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size), nanoseconds(st.st_mtim),
                   nanoseconds(st.st_ctim)};
}

std::optional<FileStamp> stamp_of(const core::fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

namespace {

// The stamp of the file that `path` names, links followed: the content read through a
// link is the linked file's.
std::optional<FileStamp> followed_stamp(const core::fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

int64_t clock_now(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return nanoseconds(t);
}

// Sleeps until the coarse clock is past `until`, a tenth of a second at most.
void await_coarse_clock(int64_t until) {
  for (int n = 0; n < 100 && clock_now(CLOCK_REALTIME_COARSE) <= until; ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A write sets the file's times as it begins (the ctime always, also where its program
// sets the mtime back), from the coarse clock (or, when they were read since the last
// write, from the fine one, a little ahead), cut to the file system's granularity. So every
// write from the moment the coarse clock reads `from` to the one the fine clock reads `to`
// moves a ctime that lies outside that span by more than the granularity; this is how far
// outside it lies (0 inside). A ctime ahead of the span is one from before the clock was
// set back.
int64_t rest_outside(int64_t ctime_ns, int64_t from, int64_t to) {
  if (ctime_ns < from) return from - ctime_ns;
  return ctime_ns > to ? ctime_ns - to : 0;
}

// The coarsest granularity of file times that `ns` allows: its trailing decimal zeros,
// whole seconds counted as two (some file systems keep even seconds only).
int64_t granularity(int64_t ns) {
  if (ns % 1000000000 == 0) return 2000000000;
  int64_t g = 1;
  while (g < 100000000 && ns % (g * 10) == 0) g *= 10;
  return g;
}

// Whether any open file description holds the file of `fd` (opened read-only) open for
// writing: the kernel grants a read lease only where none does. Nothing where leases are
// not allowed (another owner's file, a file system without them).
std::optional<bool> open_for_writing(int fd) {
  // A writer that opens the file while the lease is held waits until it is dropped, a moment
  // later; the notice of that comes as a signal that is ignored unless handled.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return std::nullopt;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN) return true;
  return std::nullopt;
}

}  // namespace

StableHash hash_stable(const core::fs::path& path, int tries) {
  timespec res{};
  ::clock_getres(CLOCK_REALTIME_COARSE, &res);
  const int64_t margin = std::max<int64_t>(2 * nanoseconds(res), 1000000);
  auto& unrest = Unrest::get();
  for (int i = 0; i < tries; ++i) {
    struct stat st {};
    auto fd = open_regular(path, st);
    if (!fd) return {.error = fd.error()};
    // A write still under way shows in no stamp (its times are those of its start, and in
    // place it changes no size), but it holds the file open for writing, as every writer
    // does: while one does, a state counts only after a long rest.
    const bool writer = open_for_writing((*fd)->get()).value_or(false);
    const int64_t before = clock_now(CLOCK_REALTIME_COARSE);
    if (::fstat((*fd)->get(), &st) != 0) return {.error = core::last_os_error()};
    const FileStamp start = stamp_of(st);
    auto h = hash_open((*fd)->get(), start.size);
    if (!h) return {.error = h.error()};
    const bool same = followed_stamp(path) == start && h->size == static_cast<uint64_t>(start.size);
    const int64_t rest = rest_outside(start.ctime_ns, before, clock_now(CLOCK_REALTIME));
    int64_t needed = std::max(unrest.needed(path.native(), margin), granularity(start.ctime_ns));
    if (writer) needed = std::max(needed, kRest);
    if (same && rest > needed) {
      if (needed > margin) unrest.settled(path.native());
      return {std::move(*h), start, false};
    }
    if (!same) unrest.changed(path.native(), rest);
    if (i + 1 == tries) break;
    if (same && needed < kRest)
      // Only the clock's granularity is in the way, and the coarse clock passes it soon.
      await_coarse_clock(start.ctime_ns + needed);
    else
      std::this_thread::sleep_for(std::chrono::nanoseconds(margin));
  }
  return {.changing = true};
}

std::optional<SizeTime> size_and_mtime(const core::fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return size_and_mtime(st);
}

int64_t mtime_ms(const core::fs::path& path) {
  auto st = size_and_mtime(path);
  return st ? st->mtime : 0;
}

std::string iso_from_seconds(int64_t secs) {
  int64_t rest = ((secs % 86400) + 86400) % 86400;
  int64_t days = (secs - rest) / 86400;
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, m, d, rest / 3600,
                     (rest % 3600) / 60, rest % 60);
}

std::string mtime_iso(const core::fs::path& path) {
  return iso_from_ms(mtime_ms(path));
}

std::string iso_from_ms(int64_t ms) {
  return iso_from_seconds(ms >= 0 ? ms / 1000 : -((999 - ms) / 1000));
}

std::string now_iso() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return iso_from_seconds(s < 0 ? 0 : s);
}

}  // namespace sync
