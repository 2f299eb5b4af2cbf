#include "sync/hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include <fmt/format.h>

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

}  // namespace

std::string sha_hex(std::string_view bytes) {
  auto md = new_sha();
  EVP_DigestUpdate(md.get(), bytes.data(), bytes.size());
  return finish(md.get());
}

core::Result<FileHash> hash_file(const core::fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return core::err(core::last_os_error());
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  auto whole = new_sha();
  auto block = new_sha();
  std::unique_ptr<char[]> buf(new char[BLOCK_SIZE]);
  FileHash out;
  for (;;) {
    ssize_t n = fill(fd.get(), buf.get(), BLOCK_SIZE);
    if (n < 0) return core::err(core::last_os_error());
    if (n == 0) break;
    EVP_DigestUpdate(whole.get(), buf.get(), static_cast<size_t>(n));
    EVP_DigestInit_ex(block.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(block.get(), buf.get(), static_cast<size_t>(n));
    out.blocks.push_back(finish(block.get()));
    out.size += static_cast<uint64_t>(n);
    if (static_cast<uint64_t>(n) < BLOCK_SIZE) break;
  }
  out.hash = finish(whole.get());
  return out;
}

core::Result<std::string> read_block(const core::fs::path& path, uint64_t index) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return core::err(core::last_os_error());
  if (::lseek(fd.get(), static_cast<off_t>(index * BLOCK_SIZE), SEEK_SET) < 0)
    return core::err(core::last_os_error());
  std::string out(BLOCK_SIZE, '\0');
  ssize_t n = fill(fd.get(), out.data(), BLOCK_SIZE);
  if (n < 0) return core::err(core::last_os_error());
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<SizeTime> size_and_mtime(const core::fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  int64_t ms = st.st_mtim.tv_sec < 0
                   ? 0
                   : static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return SizeTime{static_cast<int64_t>(st.st_size), ms};
}

int64_t mtime_ms(const core::fs::path& path) {
  auto st = size_and_mtime(path);
  return st ? st->mtime : 0;
}

std::string iso_from_seconds(int64_t secs) {
  int64_t days = secs / 86400, rest = secs % 86400;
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
  return iso_from_seconds(mtime_ms(path) / 1000);
}

std::string now_iso() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return iso_from_seconds(s < 0 ? 0 : s);
}

}  // namespace sync
