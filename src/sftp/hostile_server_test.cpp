// The client against servers that break the protocol: small SFTP servers run
// over an exec channel of the real OpenSSH server answer every read with one
// byte more than was asked, list a folder without end, or stall or bloat the
// handshake.
#include <gtest/gtest.h>

#include "core/paths.h"
#include "sftp/file_ops.h"
#include "sftp/session.h"
#include "support/peak_memory.h"
#include "support/recording_app.h"
#include "support/ssh_env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::SshServer;

// What every server script begins with: reading requests, writing answers.
constexpr std::string_view kPrelude = R"(
import struct, sys, time
stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
def take(n):
    b = b""
    while len(b) < n:
        c = stdin.read(n - len(b))
        if not c:
            sys.exit(0)
        b += c
    return b
def request():
    return take(struct.unpack(">I", take(4))[0])
def answer(kind, body):
    stdout.write(struct.pack(">IB", len(body) + 1, kind) + body)
    stdout.flush()
def names(rid, items):
    body = b"".join(struct.pack(">I", len(n)) + n + struct.pack(">II", 0, 0) for n in items)
    answer(104, rid + struct.pack(">I", len(items)) + body)
)";

// A server that gives each READ one byte more than it asked for. In a READ the id takes bytes 1 to
// 4, the handle's length 5 to 8, then come the handle and an 8-byte offset, so the wanted length
// sits at 17 + handle. With the one-byte handle "h" that is byte 18, and a read of 100 is answered
// with 101 bytes. Requests other than INIT, OPEN and READ get a STATUS of OK.
constexpr std::string_view kOverlongReads = R"(
while True:
    p = take(struct.unpack(">I", take(4))[0])
    if p[0] == 1:
        answer(2, struct.pack(">I", 3))
        continue
    rid = p[1:5]
    if p[0] == 3:
        answer(102, rid + struct.pack(">I", 1) + b"h")
    elif p[0] == 5:
        handle = struct.unpack(">I", p[5:9])[0]
        asked = struct.unpack(">I", p[17 + handle:21 + handle])[0]
        answer(103, rid + struct.pack(">I", asked + 1) + b"x" * (asked + 1))
    else:
        answer(101, rid + struct.pack(">III", 0, 0, 0))
)";

// A folder whose reading never ends: every READDIR brings 1000 new names.
constexpr std::string_view kEndlessFolder = R"(
request()
answer(2, struct.pack(">I", 3))
batch = 0
while True:
    p = request()
    rid = p[1:5]
    if p[0] == 11:
        answer(102, rid + struct.pack(">I", 1) + b"h")
    elif p[0] == 12:
        batch += 1
        names(rid, [b"f%d-%d" % (batch, i) for i in range(1000)])
    elif p[0] == 16:
        names(rid, [b"/home/u"])
    else:
        answer(101, rid + struct.pack(">III", 0, 0, 0))
)";

// A VERSION that claims almost 4 GiB and streams filler behind it.
constexpr std::string_view kHugeVersion = R"(
request()
stdout.write(struct.pack(">IB", 0xFFFFFFF0, 2))
while True:
    stdout.write(b"\0" * 65536)
    stdout.flush()
)";

// A VERSION sent one byte at a time, each well within a single read's wait.
constexpr std::string_view kTrickledVersion = R"(
request()
for b in struct.pack(">IBI", 5, 2, 3):
    stdout.write(bytes([b]))
    stdout.flush()
    time.sleep(0.4)
)";

// Two lowercase digits per byte, so a script passes through the shell's double quotes and Python's
// single quotes with nothing to escape. The loop variable is unsigned because a negative char
// would be formatted with a minus sign.
std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

// Runs a script as the SFTP server on a channel of a real login. `start` files the resulting
// client straight into st_, so the tests can call the same functions as the program without going
// through sftp_connect, which would ask for the real subsystem.
class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SSH(srv_);
    root_ = testing_support::fresh_test_root("od-sftp-hostile");
    fs::create_directories(root_);
    app_ = std::make_unique<testing_support::RecordingApp>(root_);
    auto conn =
        ssh::connect_handle(*app_, srv_.host, srv_.port, srv_.user, srv_.password, std::nullopt);
    ASSERT_TRUE(conn) << conn.error();
    conn_ = *conn;
  }
  // A channel on which `script` runs as the server, after the prelude.
  std::unique_ptr<ssh::Channel> serving(std::string_view script) {
    auto channel = ssh::open_session_channel(conn_);
    EXPECT_TRUE(channel) << channel.error();
    // The failed EXPECT above doesn't leave the function, and ASSERT can't be used in one that
    // returns a value, so this return keeps a missing channel from being dereferenced.
    if (!channel) return nullptr;
    std::string code = std::string(kPrelude) + std::string(script);
    std::string command = "exec python3 -c \"exec(bytes.fromhex('" + hex(code) + "'))\"";
    // The exec request takes the place of the "sftp" subsystem request that open_client makes;
    // from here on the channel's bytes come from the script.
    EXPECT_EQ(ssh_channel_request_exec((*channel)->raw(), command.c_str()), SSH_OK);
    return std::move(*channel);
  }
  // Files a client of `script` under the session id "h".
  void start(std::string_view script) {
    auto client = sftp::Client::start(serving(script));
    ASSERT_TRUE(client) << client.error();
    // Only the client and the connection are filled in; host, port, user name and folder keep
    // their defaults, which the file operations don't read.
    st_.map["h"] = sftp::SftpConn{*client, conn_};
  }
  void TearDown() override {
    st_.map.clear();
    fs::remove_all(root_);
  }
  SshServer srv_;
  ssh::Handle conn_;
  fs::path root_;
  std::unique_ptr<testing_support::RecordingApp> app_;
  sftp::SftpState st_;
};

// An overlong answer has to be refused at each level: by a single read, by read_to, which must not
// pass on even the first 100%-sized part of it, and by a download, which must leave its target
// alone.
TEST_F(HostileServer, AnswersLongerThanTheReadAreRefused) {
  start(kOverlongReads);
  auto client = *sftp::get_sftp(st_, "h");
  auto handle = client->open("f", sftp::FXF_READ);
  ASSERT_TRUE(handle) << handle.error();
  auto one = client->read(*handle, 0, 100);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "Unexpected packet");

  // The very first answer is already too long, so the sink must never be called and the count
  // stays at 0.
  size_t delivered = 0;
  auto all = client->read_to(*handle, [&](std::string_view piece) {
    delivered += piece.size();
    return core::Status();
  });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "Unexpected packet");
  EXPECT_EQ(delivered, 0u);

  // The target exists beforehand with known content. As the download never reaches its commit,
  // "old" must survive, and the temporary file named with ".part-" must be gone from the folder
  // too.
  fs::path local = root_ / "kept";
  ASSERT_TRUE(core::write_atomic(local, "old"));
  EXPECT_EQ(sftp::sftp_download(st_, "h", "f", local.string()).error(),
            "Okuma hatası: Unexpected packet");
  EXPECT_EQ(*core::read_file(local), "old");
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

// The limit is passed only by going above it: 1000 batches of 1000 names make exactly 1000000
// entries and are still accepted, and the 1001st batch brings the refusal. The names are at most 9
// bytes long ("f1001-999"), about 9 MB together, so it is the entry count and not the 64 MiB of
// names that ends the listing.
TEST_F(HostileServer, AFolderWithoutEndIsRefusedPastTheListingLimit) {
  start(kEndlessFolder);
  // The peak is reset so that the difference taken below reflects this listing and not an earlier
  // test's use.
  testing_support::reset_peak_memory();
  size_t before = testing_support::peak_memory_mib();
  auto listed = sftp::sftp_list(st_, "h", "d");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(),
            "Listelenemedi: klasör çok büyük (en fazla 1000000 girdi ve 64 MiB ad)");
  if (testing_support::kResidentBoundsHold) {
    EXPECT_LT(testing_support::peak_memory_mib() - before, 256u);
  }
  // The refusal ends the listing, not the session: the same client must still match a later answer
  // to its request.
  auto home = sftp::sftp_realpath(st_, "h", ".");
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(*home, "/home/u");
}

// The two cases reach different limits. The first claims 0xFFFFFFF0 bytes, far above the 1 MiB of
// kMaxPacket, and must fail for its size. The second sends a valid 9-byte VERSION with 0.4 s after
// each byte, so the last would come after about 3.2 s. With a limit of 1 s only about three bytes
// arrive, which shows that the limit covers the whole handshake and isn't renewed by each byte.
TEST_F(HostileServer, TheHandshakeIsBoundedInSizeAndTime) {
  struct Case {
    const char* name;
    std::string_view script;
    std::chrono::milliseconds limit;
    const char* error;
  } cases[] = {
      {"a VERSION longer than any packet", kHugeVersion, sftp::Client::kHandshakeLimit,
       "I/O: packet too long"},
      {"a VERSION that keeps every read within its wait", kTrickledVersion,
       std::chrono::milliseconds(1000), "Timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::reset_peak_memory();
    size_t before = testing_support::peak_memory_mib();
    auto client = sftp::Client::start(serving(c.script), c.limit);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), c.error);
    // A client that set aside the claimed length, or went on gathering the filler, would go past
    // this bound.
    if (testing_support::kResidentBoundsHold) {
      EXPECT_LT(testing_support::peak_memory_mib() - before, 64u);
    }
  }
}

}  // namespace
