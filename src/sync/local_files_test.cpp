// Local files of unusual names, kinds and times: a scan sends every edit it can see,
// refuses what it cannot send faithfully, reports each refusal once and never blocks.
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "two_devices_test_util.h"

namespace sync {
namespace {

std::vector<std::string> error_texts(Device& d) {
  std::vector<std::string> out;
  for (const auto& e : d.app.events_named("sync:error"))
    out.push_back(e.payload["message"].get<std::string>());
  return out;
}

void set_mtime(const fs::path& p, int64_t secs) {
  timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

int64_t mtime_secs(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtim.tv_sec;
}

TEST_F(TwoDevices, NamesThatAreNotUtf8AreRefusedReportedOnceAndNeverFolded) {
  write_text(a_root / "x\xff.txt", "bytes of another code page");
  write_text(a_root / "x\xfe.txt", "and its neighbour");
  write_text(a_root / "d\xff" / "inside.txt", "below a refused folder");
  write_text(a_root / "ok.txt", "plain");
  scan_a();
  scan_a();
  EXPECT_EQ(platform_files(),
            (std::map<std::string, std::string>{{"Docs/ok.txt", sha_hex("plain")}}));
  EXPECT_EQ(error_texts(*a).size(), 3u) << "each refused name once, over two scans";
  pull_b();
  EXPECT_EQ(files_below(b_docs), platform_files());
  EXPECT_EQ(read_text(a_root / "x\xff.txt"), "bytes of another code page");
}

// An edit that keeps size and mtime (as cp -p, rsync -t and extraction leave it), also of a
// file from before 1970, is sent; the old mtime stays as it is in the index.
TEST_F(TwoDevices, EditThatKeepsSizeAndMtimeIsSent) {
  const struct {
    const char* name;
    int64_t mtime;
  } cases[] = {{"recent.txt", 1700000000}, {"old.txt", -86400 * 365}};
  for (const auto& c : cases) {
    write_text(a_root / c.name, "aaaa");
    set_mtime(a_root / c.name, c.mtime);
  }
  scan_a();
  pull_b();
  for (const auto& c : cases) {
    write_text(a_root / c.name, "bbbb");
    set_mtime(a_root / c.name, c.mtime);
  }
  scan_a();
  pull_b();
  for (const auto& c : cases) {
    EXPECT_EQ(read_text(b_docs / c.name), "bbbb") << c.name;
    auto conn = db(a->st.dir());
    auto row = idx_get(conn->get(), a->id(), std::string("Docs/") + c.name);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->mtime, c.mtime * 1000) << c.name;
    EXPECT_EQ(mtime_secs(a_root / c.name), c.mtime);
  }
  expect_agreement();
}

// A file root that is a FIFO, or a link to one or to a device, is refused without a
// read: the scan ends, reports each once, and the folder root beside it syncs.
TEST_F(TwoDevices, FileRootsThatAreNoRegularFilesNeverBlockTheScan) {
  const fs::path fifo = tmp.path() / "A" / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, tmp.path() / "A" / "to-pipe");
  fs::create_symlink("/dev/zero", tmp.path() / "A" / "to-zero");
  {
    auto in = a->st.locked();
    for (const char* name : {"pipe", "to-pipe", "to-zero"})
      in->cfg.roots.push_back(
          RootCfg{(tmp.path() / "A" / name).string(), name, "file", "rw", true});
  }
  write_text(a_root / "beside.txt", "synced");
  scan_a();
  scan_a();
  EXPECT_EQ(error_texts(*a).size(), 3u);
  EXPECT_EQ(platform_files(),
            (std::map<std::string, std::string>{{"Docs/beside.txt", sha_hex("synced")}}));
}

// A folder chain whose full path is longer than PATH_MAX, made and removed through
// descriptors; `depth` names of 200 bytes.
class DeepTree {
 public:
  DeepTree(const fs::path& top, int depth) : top_(top) {
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && at >= 0; ++i) {
      ::mkdirat(at, name().c_str(), 0700);
      int next = ::openat(at, name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      at = next;
      ++made_;
    }
    if (at >= 0) {
      int fd = ::openat(at, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      [[maybe_unused]] ssize_t n = ::write(fd, "deep", 4);
      ::close(fd);
      ::close(at);
    }
  }
  ~DeepTree() {
    for (int level = made_; level >= 0; --level) {
      int at = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      for (int i = 0; i < level && at >= 0; ++i) {
        int next = ::openat(at, name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
      }
      if (at < 0) continue;
      ::unlinkat(at, "deep.txt", 0);
      ::unlinkat(at, name().c_str(), AT_REMOVEDIR);
      ::close(at);
    }
  }

 private:
  static std::string name() { return std::string(200, 'd'); }
  fs::path top_;
  int made_ = 0;
};

TEST_F(TwoDevices, FileBeyondPathMaxIsReportedOnceAndTheRestSyncs) {
  DeepTree deep(a_root, 22);
  write_text(a_root / "shallow.txt", "near the top");
  scan_a();
  scan_a();
  auto texts = error_texts(*a);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("deep.txt"), std::string::npos) << texts[0];
  EXPECT_EQ(node("Docs/shallow.txt")["hash"], sha_hex("near the top"));
}

TEST_F(TwoDevices, UnreadableFileIsReportedOnce) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_text(a_root / "locked.txt", "mine only");
  fs::permissions(a_root / "locked.txt", fs::perms::none);
  scan_a();
  scan_a();
  EXPECT_EQ(error_texts(*a).size(), 1u);
  fs::permissions(a_root / "locked.txt", fs::perms(0600));
}

// A rewrite in place with a pause (truncate, write half, rest, write the rest) while the
// file is hashed: the answer is the old state, the final state, or "changing", never a
// state in between.
TEST(HashStable, RewriteInPlaceDuringHashingIsNeverTakenHalfDone) {
  TempDir tmp;
  const fs::path f = tmp.path() / "big.bin";
  const std::string before = pattern(24 << 20, 'a'), after = pattern(24 << 20, 'z');
  write_text(f, before);
  set_mtime(f, 1700000000);
  std::thread rewrite([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int fd = ::open(f.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, after.data(), after.size() / 2), static_cast<ssize_t>(after.size() / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::write(fd, after.data() + after.size() / 2, after.size() / 2),
              static_cast<ssize_t>(after.size() / 2));
    ::close(fd);
  });
  auto got = hash_stable(f);
  rewrite.join();
  if (got.hash) {
    EXPECT_TRUE(got.hash->hash == sha_hex(before) || got.hash->hash == sha_hex(after))
        << "a state in between was taken, of " << got.hash->size << " bytes";
  } else {
    EXPECT_TRUE(got.changing);
  }
}

// A writer that was seen rewriting a file and then pauses halfway through a
// rewrite: a later reading during the pause defers the half state, and takes it
// only once it has rested longer than any pause the writer took.
TEST(HashStable, AWriterSeenChangingTheFileIsNotTakenHalfDoneInItsNextPause) {
  TempDir tmp;
  const fs::path f = tmp.path() / "big.bin";
  const std::string full = pattern(24 << 20, 'a');
  write_text(f, full);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> written{0};
  std::thread rewrite([&] {
    int fd = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
    for (uint64_t k = 0; !stop; ++k) {
      (void)::pwrite(fd, &k, sizeof k, 0);
      ++written;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Halfway through the next rewrite, the writer rests.
    (void)::ftruncate(fd, 0);
    (void)::pwrite(fd, full.data(), full.size() / 2, 0);
    ::close(fd);
  });
  while (written == 0) std::this_thread::yield();
  auto during = hash_stable(f);
  stop = true;
  rewrite.join();
  EXPECT_TRUE(during.changing);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto paused = hash_stable(f);
  EXPECT_FALSE(paused.hash) << "the half state was taken, " << paused.hash->size << " bytes";
  EXPECT_TRUE(paused.changing);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto rested = hash_stable(f);
  ASSERT_TRUE(rested.hash);
  EXPECT_EQ(rested.hash->size, full.size() / 2);
}

// One write() of `content` over a file, held inside the kernel once its first half is in
// the file: the second half of the writer's buffer is a userfaultfd range whose pages are
// supplied only by release(). While held, the file shows the first half of `content`
// over what was there, with the size and times of the write's start.
class HeldWrite {
 public:
  // Nothing usable (ok() false) where this process may not handle kernel faults.
  HeldWrite(const fs::path& file, const std::string& content, int open_flags)
      : content_(content), half_(content.size() / 2) {
    uffd_ = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
    uffdio_api api{.api = UFFD_API};
    if (uffd_ < 0 || ::ioctl(uffd_, UFFDIO_API, &api) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    buf_ = static_cast<char*>(::mmap(nullptr, content.size(), PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buf_ == MAP_FAILED) return;
    std::memcpy(buf_, content.data(), half_);
    uffdio_register reg{.range = {reinterpret_cast<uint64_t>(buf_) + half_, content.size() - half_},
                        .mode = UFFDIO_REGISTER_MODE_MISSING};
    if (::ioctl(uffd_, UFFDIO_REGISTER, &reg) != 0) return;
    writer_ = std::thread([this, file, open_flags] {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | open_flags);
      written_ = ::write(fd, buf_, content_.size());
      ::close(fd);
    });
    pollfd p{.fd = uffd_, .events = POLLIN};
    held_ = ::poll(&p, 1, 10000) == 1;
  }
  ~HeldWrite() {
    release();
    if (buf_ && buf_ != MAP_FAILED) ::munmap(buf_, content_.size());
    if (uffd_ >= 0) ::close(uffd_);
  }
  bool ok() const { return held_; }
  const std::string& why() const { return why_; }
  // Lets the write finish and waits for it; true when it wrote everything.
  bool release() {
    if (!writer_.joinable()) return false;
    uffdio_copy copy{.dst = reinterpret_cast<uint64_t>(buf_) + half_,
                     .src = reinterpret_cast<uint64_t>(content_.data() + half_),
                     .len = content_.size() - half_};
    ::ioctl(uffd_, UFFDIO_COPY, &copy);
    writer_.join();
    return written_ == static_cast<ssize_t>(content_.size());
  }

 private:
  const std::string& content_;
  const size_t half_;
  int uffd_ = -1;
  char* buf_ = nullptr;
  std::thread writer_;
  std::atomic<ssize_t> written_{-1};
  bool held_ = false;
  std::string why_;
};

// A write that the kernel holds halfway, over the old content or after truncating it, while
// the file is hashed: neither the half state nor the mix of old and new is taken, however
// long the write rests; once it ends the new content is.
TEST(HashStable, AWriteHeldHalfwayIsNeverTaken) {
  struct Case {
    const char* name;
    int open_flags;
  };
  for (const Case& c : {Case{"over the old content", 0}, Case{"truncating", O_TRUNC}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path f = tmp.path() / "big.bin";
    const std::string before = pattern(2 * BLOCK_SIZE, 'a'), after = pattern(2 * BLOCK_SIZE, 'z');
    write_text(f, before);
    HeldWrite write(f, after, c.open_flags);
    if (!write.ok()) GTEST_SKIP() << "userfaultfd is not allowed here: " << write.why();
    // Longer than any clock's granularity: by its times, the file has rested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto held = hash_stable(f);
    EXPECT_FALSE(held.hash) << "a state of " << held.hash->size << " bytes was taken, "
                            << (held.hash->hash == sha_hex(before) ? "the old one"
                                                                   : "one the write never left");
    ASSERT_TRUE(write.release());
    auto done = hash_stable(f);
    ASSERT_TRUE(done.hash) << done.error;
    EXPECT_EQ(done.hash->hash, sha_hex(after));
  }
}

// The same through a scan: the platform and the other device see the old content and then
// the new, never the file as it is while the write is held.
TEST_F(TwoDevices, AWriteHeldHalfwayReachesThePlatformOnlyOnceItEnds) {
  const std::string before = pattern(2 * BLOCK_SIZE, 'a'), after = pattern(2 * BLOCK_SIZE, 'z');
  write_text(a_root / "big.bin", before);
  scan_a();
  HeldWrite write(a_root / "big.bin", after, 0);
  if (!write.ok()) GTEST_SKIP() << "userfaultfd is not allowed here: " << write.why();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  scan_a();
  EXPECT_EQ(node("Docs/big.bin")["hash"], sha_hex(before));
  ASSERT_TRUE(write.release());
  scan_a();
  pull_b();
  EXPECT_EQ(node("Docs/big.bin")["hash"], sha_hex(after));
  EXPECT_EQ(versions("Docs/big.bin").size(), 2u);
  EXPECT_EQ(sha_hex(read_text(b_docs / "big.bin")), sha_hex(after));
}

}  // namespace
}  // namespace sync
