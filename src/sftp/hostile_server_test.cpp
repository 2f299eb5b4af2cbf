// The client against a server that breaks the protocol: a small SFTP server
// run over an exec channel of the real OpenSSH server answers every read
// with one byte more than was asked.
#include <gtest/gtest.h>

#include "core/paths.h"
#include "sftp/file_ops.h"
#include "support/recording_app.h"
#include "support/ssh_env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::SshServer;

constexpr std::string_view kOverlongReads = R"(
import struct, sys
stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
def take(n):
    b = b""
    while len(b) < n:
        c = stdin.read(n - len(b))
        if not c:
            sys.exit(0)
        b += c
    return b
def answer(kind, body):
    stdout.write(struct.pack(">IB", len(body) + 1, kind) + body)
    stdout.flush()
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

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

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
    auto channel = ssh::open_session_channel(*conn);
    ASSERT_TRUE(channel) << channel.error();
    std::string command = "exec python3 -c \"exec(bytes.fromhex('" + hex(kOverlongReads) + "'))\"";
    ASSERT_EQ(ssh_channel_request_exec((*channel)->raw(), command.c_str()), SSH_OK);
    auto client = sftp::Client::start(std::move(*channel));
    ASSERT_TRUE(client) << client.error();
    st_.map["h"] = sftp::SftpConn{*client, *conn};
  }
  void TearDown() override {
    st_.map.clear();
    fs::remove_all(root_);
  }
  SshServer srv_;
  fs::path root_;
  std::unique_ptr<testing_support::RecordingApp> app_;
  sftp::SftpState st_;
};

TEST_F(HostileServer, AnswersLongerThanTheReadAreRefused) {
  auto client = *sftp::get_sftp(st_, "h");
  auto handle = client->open("f", sftp::FXF_READ);
  ASSERT_TRUE(handle) << handle.error();
  auto one = client->read(*handle, 0, 100);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "Unexpected packet");

  size_t delivered = 0;
  auto all = client->read_to(*handle, [&](std::string_view piece) {
    delivered += piece.size();
    return core::Status();
  });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "Unexpected packet");
  EXPECT_EQ(delivered, 0u);

  fs::path local = root_ / "kept";
  ASSERT_TRUE(core::write_atomic(local, "old"));
  EXPECT_EQ(sftp::sftp_download(st_, "h", "f", local.string()).error(),
            "Okuma hatası: Unexpected packet");
  EXPECT_EQ(*core::read_file(local), "old");
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

}  // namespace
