// 8 threads × 10 000 GET on one session against
// `redis-benchmark -t get -n 80000 -c 8` on the same server, as a ratio.
// Reads the server from REDIS_TEST_HOST, REDIS_TEST_PORT, REDIS_TEST_PASSWORD.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "redisdb/session.h"

namespace {

// Measures GET throughput through redis_command and sets it beside redis-benchmark's own figure.
// main opens one session in a single RedisState, stores one key, then lets the threads share that
// state while an atomic counter collects failed calls. reference_rate runs only after the threads
// are joined, so the two loads do not compete for the server. The exit status is 2 without a host
// or port, 1 when connecting, storing or a GET fails, and 0 otherwise, whatever the ratio.
constexpr int kThreads = 8;
constexpr int kPerThread = 10000;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Requests per second that redis-benchmark reports for GET, or 0.
// The test server's throw-away password goes on the tool's command line, as it takes no other.
double reference_rate(const std::string& host, const std::string& port,
                      const std::string& password) {
  std::string auth = password.empty() ? "" : " -a " + password;
  // -n is the total over all clients, so 8 × 10 000 = 80 000 equals what our threads send
  // together.
  std::string command = "redis-benchmark -h " + host + " -p " + port + auth + " -t get -n " +
                        std::to_string(kThreads * kPerThread) + " -c " + std::to_string(kThreads) +
                        " -q 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return 0;
  char line[512];
  double rate = 0;
  while (std::fgets(line, sizeof line, out)) {
    std::string text = line;
    // The tool redraws its progress with carriage returns, so only the text after the last one
    // holds the result; if no line matches, the rate stays 0 and main prints no ratio.
    size_t cr = text.rfind('\r');
    if (cr != std::string::npos) text = text.substr(cr + 1);
    if (text.rfind("GET: ", 0) == 0) rate = std::atof(text.c_str() + 5);
  }
  pclose(out);
  return rate;
}

}  // namespace

int main() {
  std::string host = env("REDIS_TEST_HOST"), port = env("REDIS_TEST_PORT");
  std::string password = env("REDIS_TEST_PASSWORD");
  if (host.empty() || port.empty()) {
    std::fprintf(stderr, "REDIS_TEST_HOST and REDIS_TEST_PORT are not set\n");
    return 2;
  }

  redisdb::RedisState st;
  auto opened = redisdb::redis_connect(st, "bench", host, static_cast<uint16_t>(std::stoi(port)),
                                       std::nullopt,
                                       password.empty() ? std::nullopt : std::optional(password),
                                       std::nullopt, std::nullopt, std::nullopt);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  // Without -r, redis-benchmark sends this key name literally, so both sides read the same stored
  // value.
  if (!redisdb::redis_command(st, "bench", {"SET", "key:__rand_int__", "xxx"})) return 1;

  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        if (!redisdb::redis_command(st, "bench", {"GET", "key:__rand_int__"})) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Failed calls count as requests here: 80 000 in 0.8 s gives 100 000/s even with failures.
  double ours = kThreads * kPerThread / seconds;
  double theirs = reference_rate(host, port, password);

  std::printf(
      "omnidesk redis_command GET: %.0f requests/s (%d threads, one connection, %d failures)\n",
      ours, kThreads, failures.load());
  std::printf("redis-benchmark -t get -n %d -c %d: %.0f requests/s\n", kThreads * kPerThread,
              kThreads, theirs);
  if (theirs > 0) std::printf("ratio (ours / redis-benchmark): %.2f\n", ours / theirs);
  return failures.load() == 0 ? 0 : 1;
}
