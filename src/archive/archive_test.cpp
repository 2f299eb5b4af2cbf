/*
 * Builds small zip, tar, tar.gz and 7z archives with libarchive, runs arc::list, arc::extract and
 * arc::create on them, and compares counts, error texts and the files left on disk. RAR archives
 * and a zip with zstd and xz entries come from committed fixtures. The fixture tests work below
 * one root folder named after the process id, emptied before and removed after each test. Several
 * refusal tests also inspect the place where an escaping entry would have landed, so an error
 * alone does not pass them.
 */
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "archive/formats.h"

namespace {

namespace fs = std::filesystem;

// The tables below fill this by position, so the field order matters: {"inner", "", AE_IFLNK,
// 0777, "sub"} is a symlink to "sub", and a hard link needs an empty `link` before its target.
struct Entry {
  std::string name;
  std::string data;
  unsigned type = AE_IFREG;
  unsigned perm = 0644;
  std::string link;      // symlink target
  std::string hardlink;  // hard link target
  time_t mtime = 0;
};

// Writes a small archive with libarchive's writer; `setup` picks format and options.
void write_archive(const fs::path& path, const std::vector<Entry>& entries,
                   const std::function<void(struct archive*)>& setup) {
  // The format and filters have to be chosen before the archive is opened, so `setup` runs first.
  // A failed ASSERT returns from this helper only, and the calling test goes on with the failure
  // recorded.
  struct archive* a = archive_write_new();
  setup(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_filetype(en, e.type);
    archive_entry_set_perm(en, e.perm);
    // The size must be known before the header is written: tar stores it there, ahead of the data.
    archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
    archive_entry_set_mtime(en, e.mtime, 0);
    if (!e.link.empty()) archive_entry_set_symlink(en, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(en, e.hardlink.c_str());
    // libarchive's codes fall as they get worse, so this accepts OK and warnings and rejects
    // FAILED and FATAL.
    ASSERT_GE(archive_write_header(a, en), ARCHIVE_WARN) << archive_error_string(a);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  // Closing writes what belongs at the end, such as the zip central directory, so the file is
  // readable only after this.
  archive_write_close(a);
  archive_write_free(a);
}

void as_zip(struct archive* a) {
  archive_write_set_format_zip(a);
}
void as_tar(struct archive* a) {
  archive_write_set_format_pax_restricted(a);
}
void as_tgz(struct archive* a) {
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
}

// A file committed under tests/fixtures/archive (each is written by a script beside it).
std::string fixture(const std::string& name) {
  return (fs::path(ARCHIVE_FIXTURES) / name).string();
}

// Binary mode keeps the bytes exact. A file that cannot be opened reads as "", so a comparison
// with non-empty text also proves that the file exists.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct ArchiveTest : ::testing::Test {
  // The process id keeps test processes that run side by side apart. `out` is built from `root`,
  // so `root` must be declared first; SetUp leaves `out` uncreated.
  fs::path root = fs::temp_directory_path() / ("archive-" + std::to_string(::getpid()));
  fs::path out = root / "out";
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  std::string p(const std::string& name) { return (root / name).string(); }
  // EXPECT is used because ASSERT needs a void function; a failed list is recorded and gives an
  // empty vector.
  std::vector<std::string> names(const std::string& path) {
    std::vector<std::string> n;
    auto rows = arc::list(path);
    EXPECT_TRUE(rows) << rows.error();
    if (rows)
      for (const auto& r : *rows) n.push_back(r["name"]);
    return n;
  }
};

// Folders come before their content, and the order is relied on: rows 2 and 3 of a listing are
// checked as d/e/ and d/e/b.txt. The 0700 on d/e/ differs from the usual 0755 so that a default
// mode would be noticed.
const std::vector<Entry> kTree = {{"d/", "", AE_IFDIR, 0755},
                                  {"d/a.txt", "aa"},
                                  {"d/e/", "", AE_IFDIR, 0700},
                                  {"d/e/b.txt", "bbb"},
                                  {"c.txt", "c"}};

// Case is ignored and .tgz counts as tar.gz. Only a dot inside the last component makes an
// extension, so ".hidden" and "d.x/file" both give "".
TEST(ArchiveFormat, NameDecidesTheFormat) {
  struct Case {
    const char* name;
    const char* format;
  } cases[] = {{"x.ZIP", "zip"},   {"x.TGZ", "tar.gz"}, {"x.Tar.Gz", "tar.gz"},
               {"a/b.tar", "tar"}, {"x.bz2", "bz2"},    {"noext", ""},
               {".hidden", ""},    {"x.7z", "7z"},      {"d.x/file", ""}};
  for (const auto& c : cases) EXPECT_EQ(arc::fmt_of(c.name), c.format) << c.name;
}

TEST_F(ArchiveTest, OwnTexts) {
  // None of the files named here exist, so these texts show that an unusable format is reported
  // from the name before any attempt to open the file.
  EXPECT_EQ(arc::list(p("none.7z")).error(), "7z için önizleme yok — doğrudan çıkarın.");
  EXPECT_EQ(arc::list(p("x.bz2")).error(), "Desteklenmeyen format: bz2");
  EXPECT_EQ(arc::extract(p("noext"), (out / "deep").string()).error(), "Desteklenmeyen format: ");
  // The destination, parents included, is expected even though the format was refused and nothing
  // was extracted.
  EXPECT_TRUE(fs::is_directory(out / "deep"));
  // create matches the format text exactly: "tgz" and "ZIP" are refused here although fmt_of
  // accepts both in file names. It returns before opening its output, hence no o.zip.
  for (const char* f : {"tgz", "ZIP", "tar"}) {
    EXPECT_EQ(arc::create(f, p("o.zip"), {}).error(),
              std::string("Oluşturma için desteklenmeyen format: ") + f);
  }
  EXPECT_FALSE(fs::exists(root / "o.zip"));
  EXPECT_EQ(arc::list(p("missing.zip")).error(), "Dosya ya da klasör yok (os error 2)");
}

TEST_F(ArchiveTest, ListAndExtractCountsByFormat) {
  write_archive(root / "t.zip", kTree, as_zip);
  write_archive(root / "t.tar", kTree, as_tar);
  write_archive(root / "t.tgz", kTree, as_tgz);
  write_archive(root / "t.7z", kTree, [](struct archive* a) { archive_write_set_format_7zip(a); });
  // Only the zip extraction counts its entries, folders included, which gives 5 for kTree. For
  // tar, tar.gz and 7z a successful result is 0, so 0 must not be read as "nothing extracted"; the
  // file checks below prove the content arrived.
  struct Case {
    const char* file;
    uint32_t count;
  } cases[] = {{"t.zip", 5}, {"t.tar", 0}, {"t.tgz", 0}, {"t.7z", 0}};
  for (const auto& c : cases) {
    fs::path dest = out / c.file;
    auto n = arc::extract(p(c.file), dest.string());
    ASSERT_TRUE(n) << c.file << ": " << n.error();
    EXPECT_EQ(*n, c.count) << c.file;
    EXPECT_EQ(read_text(dest / "d/e/b.txt"), "bbb") << c.file;
    EXPECT_EQ(read_text(dest / "c.txt"), "c") << c.file;
    EXPECT_EQ(fs::status(dest / "d/e").permissions() & fs::perms::all, fs::perms::owner_all)
        << c.file;
  }
  auto rows = arc::list(p("t.zip"));
  ASSERT_TRUE(rows);
  EXPECT_EQ(core::dump((*rows)[2]), R"({"name":"d/e/","size":0,"isDir":true})");
  EXPECT_EQ(core::dump((*rows)[3]), R"({"name":"d/e/b.txt","size":3,"isDir":false})");
  EXPECT_EQ(names(p("t.tgz")),
            (std::vector<std::string>{"d/", "d/a.txt", "d/e/", "d/e/b.txt", "c.txt"}));
}

// A zip entry that would leave the destination stops the extraction with an error, while entries
// written before it, such as ok.txt, stay.
TEST_F(ArchiveTest, ZipRefusesNamesAndLinksThatLeave) {
  write_archive(root / "up.zip", {{"ok.txt", "1"}, {"../evil.txt", "x"}}, as_zip);
  auto r = arc::extract(p("up.zip"), out.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "../evil.txt: entry path leaves the destination folder");
  EXPECT_TRUE(fs::exists(out / "ok.txt"));
  EXPECT_FALSE(fs::exists(root / "evil.txt"));

  // The absolute name points below the test's own root, so an escape would be seen here and
  // removed by TearDown.
  write_archive(root / "abs.zip", {{(root / "abs.txt").string(), "x"}}, as_zip);
  EXPECT_FALSE(arc::extract(p("abs.zip"), out.string()));
  EXPECT_FALSE(fs::exists(root / "abs.txt"));

  // "inner" is a harmless relative link and must be created even though its target is absent.
  // "esc" leads out of the destination, so writing esc/x.txt through it would put a file into
  // `outside`.
  fs::create_directories(root / "outside");
  write_archive(root / "link.zip",
                {{"inner", "", AE_IFLNK, 0777, "sub"},
                 {"esc", "", AE_IFLNK, 0777, (root / "outside").string()},
                 {"esc/x.txt", "x"}},
                as_zip);
  auto l = arc::extract(p("link.zip"), (root / "lz").string());
  ASSERT_FALSE(l);
  EXPECT_TRUE(fs::is_symlink(root / "lz" / "inner"));
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

// Listing fails as well as extraction, and both name the entry, since zipcrypt hides the data and
// not the name. The zip format is set before the options because they are addressed to it.
TEST_F(ArchiveTest, EncryptedZipFailsAtTheEntry) {
  write_archive(root / "enc.zip", {{"secret.txt", "s"}}, [](struct archive* a) {
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:encryption=zipcrypt");
    archive_write_set_passphrase(a, "pw");
  });
  EXPECT_EQ(arc::list(p("enc.zip")).error(), "secret.txt: entry is encrypted and needs a password");
  EXPECT_EQ(arc::extract(p("enc.zip"), out.string()).error(),
            "secret.txt: entry is encrypted and needs a password");
}

// Unlike zip, tar passes over a "../" name without failing and places an absolute one below the
// destination. The extraction still ends in an error because of the link, after the earlier
// entries were written.
TEST_F(ArchiveTest, TarSkipsDotDotPlacesAbsoluteNamesInsideAndDropsSpecialBits) {
  fs::create_directories(root / "outside");
  write_archive(root / "t.tar",
                {{"../up.txt", "u"},
                 {"/abs.txt", "a"},
                 {"run.sh", "#!", AE_IFREG, 06755, "", "", 1234567890},
                 {"hard", "", AE_IFREG, 0644, "", "run.sh"},
                 {"esc", "", AE_IFLNK, 0777, (root / "outside").string()},
                 {"esc/x.txt", "x"}},
                as_tar);
  auto r = arc::extract(p("t.tar"), out.string());
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(root / "up.txt"));
  EXPECT_EQ(read_text(out / "abs.txt"), "a");
  struct stat st {};
  ASSERT_EQ(::stat((out / "run.sh").c_str(), &st), 0);
  // The mask 07777 keeps setuid and setgid in the comparison: 06755 in the archive must come out
  // as 0755, without the 06000 part.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_mtime, 1234567890);
  // Two links mean that "hard" shares run.sh's inode and is not a copy.
  EXPECT_EQ(fs::hard_link_count(out / "run.sh"), 2u);
  EXPECT_TRUE(fs::is_empty(root / "outside"));

  write_archive(root / "h.tar", {{"h", "", AE_IFREG, 0644, "", "../../etc/passwd"}}, as_tar);
  EXPECT_EQ(arc::extract(p("h.tar"), (root / "h").string()).error(),
            "h: hard link leaves the destination folder");
}

// An entry may replace a folder that an earlier entry made, so what was once known about a path
// cannot be reused. Here "c" starts as a folder and becomes a link to `outside`; c/x.txt must then
// fail. The link a/in.txt to ../b resolves to out/b, stays inside and is allowed.
TEST_F(ArchiveTest, AFolderReplacedByALinkIsCheckedAgain) {
  fs::create_directories(root / "outside");
  fs::permissions(root / "outside", fs::perms::owner_all);
  write_archive(root / "swap.tar",
                {{"a/", "", AE_IFDIR, 0755},
                 {"a/in.txt", "i"},
                 {"a/in.txt", "", AE_IFLNK, 0777, "../b"},
                 {"b/", "", AE_IFDIR, 0755},
                 {"b/ok.txt", "k"},
                 {"c/", "", AE_IFDIR, 0777},
                 {"c", "", AE_IFLNK, 0777, (root / "outside").string()},
                 {"c/x.txt", "x"}},
                as_tar);
  auto r = arc::extract(p("swap.tar"), out.string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_symlink(out / "a/in.txt"));
  EXPECT_EQ(read_text(out / "b/ok.txt"), "k");
  EXPECT_TRUE(fs::is_symlink(out / "c"));
  EXPECT_TRUE(fs::is_empty(root / "outside"));
  // The archive gave "c/" mode 0777. Applying it late, after "c" became a link, would change
  // `outside` through the link, so its 0700 must be intact.
  EXPECT_EQ(fs::status(root / "outside").permissions(), fs::perms::owner_all);
}

TEST_F(ArchiveTest, ModesAreUmaskedAndTheDestinationKeepsItsOwn) {
  // The mask 027 removes group write and all access for others: 0777 becomes 0750 and 0666 becomes
  // 0640.
  const mode_t old_mask = ::umask(027);
  fs::create_directories(out);
  const std::vector<Entry> open_modes = {{"./", "", AE_IFDIR, 0777},
                                         {"d/", "", AE_IFDIR, 0777},
                                         {"d/f.txt", "f", AE_IFREG, 0666},
                                         {"run.sh", "#!", AE_IFREG, 0777},
                                         {"plain.txt", "p", AE_IFREG, 0}};
  // The tar also gets a bare "/", which names the destination itself there. The zip goes without
  // it, as zip refuses absolute names.
  std::vector<Entry> with_root = open_modes;
  with_root.push_back({"/", "", AE_IFDIR, 0777});
  struct Case {
    const char* file;
    std::vector<Entry> entries;
    void (*setup)(struct archive*);
  } cases[] = {{"m.tar", with_root, as_tar}, {"m.zip", open_modes, as_zip}};
  for (const auto& c : cases) {
    fs::path dest = out / c.file;
    fs::create_directories(dest);
    fs::permissions(dest, fs::perms::owner_all);
    write_archive(root / c.file, c.entries, c.setup);
    auto n = arc::extract(p(c.file), dest.string());
    ASSERT_TRUE(n) << c.file << ": " << n.error();
    auto mode = [](const fs::path& f) {
      struct stat st {};
      ::stat(f.c_str(), &st);
      return st.st_mode & 07777;
    };
    // "./" asks for 0777 on the destination, but the folder belongs to the user and keeps the 0700
    // it had.
    EXPECT_EQ(mode(dest), 0700u) << c.file;
    EXPECT_EQ(mode(dest / "d"), 0750u) << c.file;
    EXPECT_EQ(mode(dest / "d/f.txt"), 0640u) << c.file;
    EXPECT_EQ(mode(dest / "run.sh"), 0750u) << c.file;
    // A stored mode of 0 does not produce an unreadable file: the result is as for 0666, so 0640
    // under this mask.
    EXPECT_EQ(mode(dest / "plain.txt"), 0640u) << c.file;
  }
  ::umask(old_mask);
}

// In 7z both escaping names are passed over without an error. The last check rules out the tar
// behaviour too, where the leading "/" is dropped and the rest is placed inside the destination.
TEST_F(ArchiveTest, SevenZipSkipsNamesThatLeave) {
  write_archive(root / "up.7z",
                {{"../up.txt", "u"}, {(root / "abs.txt").string(), "a"}, {"ok", "k"}},
                [](struct archive* a) { archive_write_set_format_7zip(a); });
  auto n = arc::extract(p("up.7z"), out.string());
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(read_text(out / "ok"), "k");
  EXPECT_FALSE(fs::exists(root / "up.txt"));
  EXPECT_FALSE(fs::exists(root / "abs.txt"));
  EXPECT_FALSE(fs::exists(out / root.relative_path() / "abs.txt"));
}

TEST_F(ArchiveTest, CreateThenListRoundTrips) {
  fs::create_directories(root / "src/c");
  std::ofstream(root / "src/f") << "ff";
  std::ofstream(root / "src/c/d") << "dd";
  // The link leads back to the folder that holds it. Packer::add follows links, finds the same
  // device and inode among its open folders and returns before writing a header, so c/loop/ never
  // appears and c/d appears once.
  fs::create_directory_symlink(root / "src/c", root / "src/c/loop");
  ASSERT_TRUE(arc::create("zip", p("o.zip"), {p("src/f"), p("src/c")}));
  auto zip_names = names(p("o.zip"));
  // At least "f", "c/" and "c/d" are due; the check also guards the two index accesses below.
  ASSERT_GE(zip_names.size(), 3u);
  EXPECT_EQ(zip_names[0], "f");
  EXPECT_EQ(zip_names[1], "c/");
  EXPECT_EQ(std::count(zip_names.begin(), zip_names.end(), "c/d"), 1);
  EXPECT_EQ(std::count(zip_names.begin(), zip_names.end(), "c/loop/"), 0);

  // With a trailing "/" the last path component is empty, so tar_name takes the parent's name and
  // the entry is still "c/".
  ASSERT_TRUE(arc::create("tar.gz", p("o.tar.gz"), {p("src/c") + "/", p("src/f")}));
  auto tar_names = names(p("o.tar.gz"));
  EXPECT_EQ(tar_names.front(), "c/");
  EXPECT_EQ(tar_names.back(), "f");
  ASSERT_TRUE(arc::extract(p("o.tar.gz"), out.string()));
  EXPECT_EQ(read_text(out / "c/d"), "dd");

  // The output lies inside an item being packed. create refuses that before opening the output, so
  // not even an empty self.zip remains.
  auto self = arc::create("zip", p("src/c/self.zip"), {p("src")});
  ASSERT_FALSE(self);
  EXPECT_FALSE(fs::exists(root / "src/c/self.zip"));
}

// The listing shows all nine headers, but only four files are extracted: folders are not counted,
// and ../up.txt and /abs.txt are passed over. "d/e" exists because a file needs it, while "empty"
// is never made. A name byte that is not valid UTF-8 becomes U+FFFD in the listing and on disk
// alike.
TEST_F(ArchiveTest, RarListsEveryHeaderAndExtractsOnlyFilesThatStayInside) {
  auto rows = arc::list(fixture("stored.rar"));
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> listed;
  for (const auto& r : *rows)
    listed.push_back(r["name"].get<std::string>() + (r["isDir"].get<bool>() ? " dir " : " ") +
                     std::to_string(r["size"].get<uint64_t>()));
  EXPECT_EQ(listed, (std::vector<std::string>{"d dir 0", "d/a.txt 2", "d/e dir 0", "d/e/b.txt 3",
                                              "c.txt 1", "empty dir 0", "../up.txt 1", "/abs.txt 1",
                                              "caf\uFFFD.txt 12"}));

  auto n = arc::extract(fixture("stored.rar"), out.string());
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(read_text(out / "d/e/b.txt"), "bbb");
  EXPECT_EQ(read_text(out / "caf\uFFFD.txt"), "latin-1 name");
  EXPECT_FALSE(fs::exists(out / "empty"));
  EXPECT_FALSE(fs::exists(root / "up.txt"));
  EXPECT_FALSE(fs::exists(out / "abs.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));

  fs::create_directories(root / "outside");
  auto l = arc::extract(fixture("link.rar"), (root / "lr").string());
  ASSERT_FALSE(l);
  EXPECT_TRUE(fs::is_symlink(root / "lr" / "inner"));
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST_F(ArchiveTest, ZipEntriesStoredWithZstandardAndXz) {
  auto n = arc::extract(fixture("methods.zip"), out.string());
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
  std::string z, x;
  for (int i = 0; i < 100; ++i) z += "zstd entry\n", x += "xz entry\n";
  EXPECT_EQ(read_text(out / "z.txt"), z);
  EXPECT_EQ(read_text(out / "x.txt"), x);
}

// 100,000 bytes that deflate cannot shrink much, so a flipped byte lands in entry data.
std::string noisy_text() {
  std::string s(100000, 'a');
  uint32_t x = 12345;
  for (auto& c : s) {
    // The fixed seed gives the same text on every run, and unsigned overflow wraps by definition.
    // The letter comes from the upper bits because the low bits of such a generator repeat after
    // short periods.
    x = x * 1103515245 + 12345;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

// XOR with 0x55 changes a byte whatever its value, and the length stays the same, so only the
// content shows the damage.
void flip_bytes_at(const fs::path& file, size_t at) {
  std::string bytes = read_text(file);
  ASSERT_LT(at + 1, bytes.size());
  bytes[at] ^= 0x55;
  bytes[at + 1] ^= 0x55;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Files in `dir` other than the ones named, to catch temporary files left behind.
std::vector<std::string> others(const fs::path& dir, const std::set<std::string>& known) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir))
    if (!known.count(e.path().filename().string())) left.push_back(e.path().filename().string());
  return left;
}

// Each archive breaks part of the way through keep.txt, when good data has already been read. The
// user's file of that name must survive, and no partial file may remain beside it.
TEST_F(ArchiveTest, ADamagedEntryFailsByNameAndLeavesTheExistingFile) {
  const std::string data = noisy_text();
  write_archive(root / "stored.zip", {{"keep.txt", data}}, [](struct archive* a) {
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
  });
  write_archive(root / "deflated.zip", {{"keep.txt", data}}, as_zip);
  write_archive(root / "cut.tar", {{"keep.txt", data}}, as_tar);
  // With compression off the text lies in the zip unchanged, so find gives its start and the
  // damage lands in its middle.
  flip_bytes_at(root / "stored.zip", read_text(root / "stored.zip").find(data) + 50000);
  // Random letters need about 4.7 bits each, so the deflated entry takes at least some 58,000
  // bytes and offset 20000 is well inside it.
  flip_bytes_at(root / "deflated.zip", 20000);
  // This leaves 31,536 bytes, far fewer than the 100,000 the entry declares, so the archive ends
  // inside its data.
  fs::resize_file(root / "cut.tar", 512 * 3 + 30000);
  for (const char* file : {"stored.zip", "deflated.zip", "cut.tar"}) {
    fs::path dest = out / file;
    fs::create_directories(dest);
    std::ofstream(dest / "keep.txt") << "the user's own text";
    auto n = arc::extract(p(file), dest.string());
    ASSERT_FALSE(n) << file;
    EXPECT_TRUE(n.error().starts_with("keep.txt: ")) << file << ": " << n.error();
    EXPECT_EQ(read_text(dest / "keep.txt"), "the user's own text") << file;
    EXPECT_EQ(others(dest, {"keep.txt"}), std::vector<std::string>{}) << file;
  }
}

// The regular file "d" meets an existing folder, which must stay and makes the extraction fail.
// keep.txt came earlier and is already replaced.
TEST_F(ArchiveTest, AGoodEntryReplacesTheExistingFileAndNotAFolder) {
  write_archive(root / "t.tar", {{"keep.txt", "new"}, {"d", "x"}}, as_tar);
  fs::create_directories(out / "d");
  std::ofstream(out / "keep.txt") << "old";
  auto n = arc::extract(p("t.tar"), out.string());
  EXPECT_FALSE(n);
  EXPECT_EQ(read_text(out / "keep.txt"), "new");
  EXPECT_TRUE(fs::is_directory(out / "d"));
  EXPECT_EQ(others(out, {"keep.txt", "d"}), std::vector<std::string>{});
}

TEST_F(ArchiveTest, SparseEntriesExtractAtTheirFullSize) {
  if (std::system("command -v tar >/dev/null") != 0) GTEST_SKIP() << "tar missing";
  const off_t size = 1 << 20;
  // "x" has one byte of data before its hole; "holes" has no data at all, so its length can only
  // come from the size in the entry.
  struct Sparse {
    const char* name;
    std::string data;  // written at offset 0; the rest of the file is a hole
  } entries[] = {{"x", "X"}, {"holes", ""}};
  fs::create_directories(root / "in");
  for (const auto& s : entries) {
    std::ofstream(root / "in" / s.name, std::ios::binary) << s.data;
    fs::resize_file(root / "in" / s.name, size);
  }
  ASSERT_EQ(std::system(fmt::format("tar -cSf {} -C {} x holes", p("s.tar"), p("in")).c_str()), 0);

  auto n = arc::extract(p("s.tar"), out.string());
  ASSERT_TRUE(n) << n.error();
  for (const auto& s : entries) {
    struct stat st {};
    ASSERT_EQ(::stat((out / s.name).c_str(), &st), 0) << s.name;
    EXPECT_EQ(st.st_size, size) << s.name;
    // st_blocks counts units of 512 bytes, so a file written out in full would reach 1,048,576
    // here; less means the hole was kept.
    EXPECT_LT(st.st_blocks * 512, size) << s.name << " should keep its holes";
    std::string bytes = read_text(out / s.name);
    EXPECT_EQ(bytes.substr(0, s.data.size()), s.data) << s.name;
    EXPECT_EQ(bytes.find_first_not_of('\0', s.data.size()), std::string::npos) << s.name;
  }
}

// Creating a file or folder sets its parent's time to now. The old times on d and d/e survive only
// if they are set after everything inside has been written.
TEST_F(ArchiveTest, TarRestoresFolderTimesAfterTheirContent) {
  write_archive(root / "t.tar",
                {{"d/", "", AE_IFDIR, 0755, "", "", 1000000},
                 {"d/e/", "", AE_IFDIR, 0755, "", "", 2000000},
                 {"d/e/b.txt", "b", AE_IFREG, 0644, "", "", 3000000},
                 {"d/a.txt", "a", AE_IFREG, 0644, "", "", 4000000}},
                as_tar);
  ASSERT_TRUE(arc::extract(p("t.tar"), out.string()));
  struct Case {
    const char* path;
    time_t mtime;
  } cases[] = {{"d", 1000000}, {"d/e", 2000000}, {"d/e/b.txt", 3000000}, {"d/a.txt", 4000000}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat((out / c.path).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mtim.tv_sec, c.mtime) << c.path;
  }
}

TEST_F(ArchiveTest, CreatedEntryNamesNeverStartWithASlash) {
  fs::create_directories(root / "src/c");
  std::ofstream(root / "src/c/d") << "dd";
  // Each spelling must reduce to "c". For "src/./c/" zip_name drops the last "/", cuts off the
  // parent "src/." and then strips the "/" left in front of "c".
  struct Case {
    const char* format;
    std::string item;
  } cases[] = {{"zip", p("src/c") + "/"},
               {"zip", p("src/c") + "//"},
               {"zip", p("src") + "/./c/"},
               {"tar.gz", p("src/c") + "/"}};
  for (const auto& c : cases) {
    std::string output = p(std::string("o.") + c.format);
    ASSERT_TRUE(arc::create(c.format, output, {c.item})) << c.item;
    EXPECT_EQ(names(output), (std::vector<std::string>{"c/", "c/d"})) << c.format << " " << c.item;
  }
}

}  // namespace
