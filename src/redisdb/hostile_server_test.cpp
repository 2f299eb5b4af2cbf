// Redis sessions against servers that break the rules: small Python servers
// on loopback that stay silent, scan without end or answer without measure,
// and the real loopback server with replies nested deeper than hiredis reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "redisdb/browse.h"
#include "redisdb/read_only.h"
#include "redisdb/session.h"
#include "redisdb/test_servers.h"
#include "support/peak_memory.h"

namespace redisdb {
namespace {

using namespace redisdb::testing;
using testing_support::peak_memory_mib;
using testing_support::reset_peak_memory;

// One server for every behaviour; the first argument names it. It prints its
// port, then serves each connection on a thread of its own.
constexpr const char* kServer = R"(
import socket, sys, threading
mode = sys.argv[1]
OLD_FLAGS = {"get": ["readonly", "fast"], "eval": ["noscript", "movablekeys"],
             "ping": ["stale", "fast"], "publish": ["pubsub", "loading", "stale", "fast"],
             "set": ["write", "denyoom"]}
def commands(conn):
    f = conn.makefile("rb")
    while True:
        head = f.readline()
        if not head:
            return
        args = []
        for _ in range(int(head[1:])):
            n = int(f.readline()[1:])
            args.append(f.read(n + 2)[:-2].decode())
        yield args
def serve(conn):
    try:
        for args in commands(conn):
            name = args[0].upper()
            if mode == "silent":
                continue
            if name in ("AUTH", "SELECT"):
                conn.sendall(b"+OK\r\n")
            elif name == "PING":
                conn.sendall(b"+PONG\r\n")
            elif name == "SCAN" and mode == "scan-repeat":
                conn.sendall(b"*2\r\n$1\r\n7\r\n*0\r\n")
            elif name == "SCAN":
                c = str(int(args[1]) + 1).encode()
                conn.sendall(b"*2\r\n$%d\r\n%s\r\n*0\r\n" % (len(c), c))
            elif name == "GET" and mode == "ill-formed":
                conn.sendall(b"%2\r\n*1\r\n+k\xff\r\n:1\r\n+s\xfe\r\n:2\r\n")
            elif name == "GET":
                item = b"$1000\r\n" + b"x" * 1000 + b"\r\n"
                conn.sendall(b"*20000\r\n")
                for _ in range(200):
                    conn.sendall(item * 100)
            elif name == "LRANGE":
                conn.sendall(b"*5000000\r\n" + b":1\r\n" * 100000)
            elif name == "COMMAND" and mode == "no-categories":
                # COMMAND INFO as servers before 6.0 answer it: no categories.
                flags = OLD_FLAGS.get(args[2].lower())
                if flags is None:
                    conn.sendall(b"*1\r\n*-1\r\n")
                    continue
                out = b"*1\r\n*6\r\n$%d\r\n%s\r\n:2\r\n*%d\r\n" % (
                    len(args[2]), args[2].encode(), len(flags))
                for flag in flags:
                    out += b"+%s\r\n" % flag.encode()
                conn.sendall(out + b":1\r\n:1\r\n:1\r\n")
    except OSError:
        pass
    conn.close()
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)";

// A hostile server of `mode`, ended with the test.
class Hostile {
 public:
  // Starts the Python server as a child whose standard output is a pipe, and waits for the port it
  // prints. If starting fails at any step, port() stays 0, which tests can check.
  explicit Hostile(const char* mode) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The server's print() now writes into the pipe.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", "-c", kServer, mode, static_cast<char*>(nullptr));
      // Reached only when python3 could not be started. _exit ends the child without running the
      // exit handlers or flushing the buffers it copied from the test process.
      _exit(127);
    }
    // The parent must give up its write end: otherwise a child that dies before printing would
    // never bring the end of the pipe, and the read below would hang.
    close(out[1]);
    // The script prints only after listen(), so once the line is here a connection is accepted.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // An empty line, left by a child that ended early, gives 0.
    port_ = static_cast<uint16_t>(std::atoi(line.c_str()));
  }
  ~Hostile() {
    // Without this guard kill() would get -1 after a failed start and signal every process the
    // user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Collects the killed child, so none is left as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// Runs a command in session "s" and returns the dumped Json, so a text reply appears with its
// quotes, as in "\"PONG\"".
std::string answer(RedisState& st, std::vector<std::string> args) {
  auto r = redis_command(st, "s", args);
  return r ? r->dump() : "error: " + r.error();
}

TEST(RedisHostile, ASilentServerFailsTheLoginWithin10s) {
  Hostile server("silent");
  ASSERT_NE(server.port(), 0);
  // Each case makes a different command the first to wait for a reply: a password leads to AUTH, a
  // database number to SELECT. The server reads both and never answers, so a case takes the full
  // 10 seconds.
  struct Case {
    const char* name;
    std::optional<std::string> password;
    std::optional<int64_t> db;
  } cases[] = {{"AUTH", "secret", std::nullopt}, {"SELECT", std::nullopt, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RedisState st;
    auto r = redis_connect(st, "s", "127.0.0.1", server.port(), std::nullopt, c.password, c.db,
                           std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Bağlantı hatası: Sunucu 10 saniye içinde yanıt vermedi");
    // A failed login must leave no session behind under its id.
    EXPECT_EQ(get_conn(st, "s").error(), "Redis oturumu bulunamadı");
  }
}

TEST(RedisHostile, AScanWithoutEndFailsAndTheSessionGoesOn) {
  // "scan-repeat" answers cursor 7 every time, so the second answer already repeats.
  // "scan-endless" counts 1, 2, 3 and so on, never repeating and never reaching the 0 that ends a
  // scan, so only the limit on rounds can stop it.
  struct Case {
    const char* mode;
    const char* error;
  } cases[] = {
      {"scan-repeat", "Anahtarlar listelenemedi: SCAN imleci tekrarlandı"},
      {"scan-endless", "Anahtarlar listelenemedi: SCAN 20000 turda bitmedi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Hostile server(c.mode);
    RedisState st;
    ASSERT_TRUE(redis_connect(st, "s", "127.0.0.1", server.port(), std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt));
    auto keys = redis_keys(st, "s", "*");
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), c.error);
    // The failed listing must not cost the session its use.
    EXPECT_EQ(answer(st, {"PING"}), "\"PONG\"");
  }
}

TEST(RedisHostile, RepliesOverTheLimitsFailAloneWithinBoundedMemory) {
  Hostile server("huge");
  RedisState st;
  ASSERT_TRUE(redis_connect(st, "s", "127.0.0.1", server.port(), std::nullopt, "pw", 2,
                            std::nullopt, std::nullopt));
  // GET answers 20000 items of 1000 bytes, 20,000,000 in all against a limit of 16,777,216. LRANGE
  // announces 5,000,000 items but sends only 100,000, fewer than the limit of 1,000,000, so it has
  // to be refused on the announced count; waiting for the rest would not end.
  struct Case {
    std::vector<std::string> command;
    const char* error;
  } cases[] = {
      {{"GET", "k"}, "error: Redis yanıtı çok büyük (en fazla 16 MiB)"},
      {{"LRANGE", "k", "0", "-1"}, "error: Redis yanıtı çok büyük (en fazla 1000000 öğe)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0]);
    // Resetting first makes the difference below belong to this case alone and not to an earlier
    // peak.
    reset_peak_memory();
    size_t before = peak_memory_mib();
    EXPECT_EQ(answer(st, c.command), c.error);
    if (testing_support::kResidentBoundsHold) {
      // The reply is dropped while it is being read; the growth allowed is 64 MiB.
      EXPECT_LT(peak_memory_mib() - before, 64u);
    }
    // Nothing left over from the oversized reply may be taken for the answer to PING.
    EXPECT_EQ(answer(st, {"PING"}), "\"PONG\"");
  }
}

// Text that is not UTF-8 anywhere in a reply, map keys of every kind included,
// comes out with replacement characters instead of failing the command.
TEST(RedisHostile, IllFormedTextInMapKeysIsReplaced) {
  Hostile server("ill-formed");
  RedisState st;
  ASSERT_TRUE(redis_connect(st, "s", "127.0.0.1", server.port(), std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt));
  // The server sends a map whose first key is an array holding "k" and 0xFF, and whose second is
  // "s" and 0xFE. A Json key must be text, so the array key appears as its own dumped form, and
  // both bad bytes become U+FFFD.
  EXPECT_EQ(answer(st, {"GET", "k"}), "{\"[\\\"k\xef\xbf\xbd\\\"]\":1,\"s\xef\xbf\xbd\":2}");
  EXPECT_EQ(answer(st, {"PING"}), "\"PONG\"");
}

TEST(RedisHostile, CancelEndsAWaitingCommandAndTheSessionReconnects) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "s", 4);
  std::string waited;
  // A timeout of 0 lets BLPOP wait without limit, and nothing pushes to this key, so only the
  // cancellation can end it.
  std::thread blocked([&] { waited = answer(st, {"BLPOP", "od-hostile-never", "0"}); });
  // The cancellation is sent once BLPOP is known to the server as blocking.
  RedisState probe;
  // The check needs a connection of its own, since the one of "s" is taken up by the waiting
  // command.
  open_single(probe, "p");
  // Polls for up to 500 times 10 ms, about 5 seconds, and goes on even if BLPOP was not seen.
  for (int i = 0; i < 500; ++i) {
    auto clients = redis_command(probe, "p", {"CLIENT", "LIST"});
    if (clients && clients->dump().find("cmd=blpop") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(redis_cancel(st, "s"));
  // Joining first makes it safe to read the text the other thread wrote.
  blocked.join();
  EXPECT_EQ(waited, "error: İptal edildi");
  EXPECT_EQ(answer(st, {"PING"}), "\"PONG\"");
  // The new connection must select database 4 again, or later commands would silently work on
  // database 0.
  EXPECT_NE(answer(st, {"CLIENT", "INFO"}).find("db=4"), std::string::npos);
  EXPECT_EQ(redis_cancel(st, "none").error(), "Redis oturumu bulunamadı");
}

// A server whose COMMAND INFO names no categories (before 6.0): only a
// command it marks readonly counts as a read; a script, whose flags say
// nothing of what it does, is refused.
TEST(RedisHostile, WithoutCategoriesOnlyReadonlyCommandsAreReads) {
  Hostile server("no-categories");
  ASSERT_NE(server.port(), 0);
  RedisState st;
  ASSERT_TRUE(redis_connect(st, "s", "127.0.0.1", server.port(), std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt));
  auto conn = get_conn(st, "s");
  ASSERT_TRUE(conn) << conn.error();
  // GET is flagged readonly and passes. PING and PUBLISH carry flags without readonly, SET is a
  // write, EVAL could do anything, and for NOSUCH the server returns a null entry; these are all
  // refused.
  struct Case {
    Command command;
    bool read;
  } cases[] = {{{"GET", "k"}, true},       {{"EVAL", "return redis.call('DEL', 'k')", "0"}, false},
               {{"PING"}, false},          {{"PUBLISH", "c", "m"}, false},
               {{"SET", "k", "v"}, false}, {{"NOSUCH"}, false}};
  for (const auto& c : cases) {
    auto r = check_read_only(*conn, c.command);
    // Success is compared as an empty text, so a wrong verdict prints the message instead of just
    // a boolean.
    EXPECT_EQ(r ? "" : r.error(), c.read ? "" : kNotRead) << c.command[0];
  }
}

TEST(RedisHostile, RepliesNestedDeeperThan7AndCommandDocsAreRead) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "s");
  // Nine nested Lua tables come back as nine nested arrays, two levels past the depth named in the
  // test.
  EXPECT_EQ(answer(st, {"EVAL", "return {{{{{{{{{1}}}}}}}}}", "0"}), "[[[[[[[[[1]]]]]]]]]");
  // COMMAND DOCS is a real reply that nests deeply, with entries for the server's whole command
  // set, hence the demand for more than 100 elements.
  auto docs = redis_command(st, "s", {"COMMAND", "DOCS"});
  ASSERT_TRUE(docs) << docs.error();
  EXPECT_TRUE(docs->is_array() && docs->size() > 100);
  EXPECT_EQ(answer(st, {"PING"}), "\"PONG\"");
}

}  // namespace
}  // namespace redisdb
