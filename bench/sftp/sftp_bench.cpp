// SFTP transfer speed on loopback against OpenSSH's own `sftp` client: a file
// of 256 MiB (or the size given in MiB) downloaded and uploaded by both, each
// best of three, printed as the ratio reference time / our time (1.0 = as fast).
// Needs the servers of scripts/test-services (SSH_TEST_* in the environment).
//
//   build/bench/sftp/sftp_bench [MiB]

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "sftp/file_ops.h"
#include "support/recording_app.h"

namespace fs = std::filesystem;

namespace {

// Times four transfers of one random file: our download, the reference download, our upload and
// the reference upload. The server's folder is also reachable as a local path, so main writes the
// source there directly, copies it to a local work folder and uses the same paths over SFTP. Our
// transfers share one session opened before any timing, while each reference run starts a new
// client. Both folders carry the process id and are removed at the end.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Keeps the smallest time, as the run least disturbed by other load: 2.1, 1.9 and 2.0 s give 1.9.
// A failed transfer ends the process with status 1, so its time never enters a ratio.
double best_of_three(const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!run()) {
      std::fprintf(stderr, "transfer failed\n");
      std::exit(1);
    }
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// The command reaches sftp as a batch on standard input, and the quoted 'EOF' keeps the shell from
// expanding it. In batch mode a failed get or put makes sftp exit non-zero, which becomes false
// here. The measured time includes connecting and logging in.
bool reference(const std::string& command) {
  std::string line =
      "sftp -q -F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -i " +
      env("SSH_TEST_KEY") + " -P " + env("SSH_TEST_PORT") + " -b - " + env("SSH_TEST_USER") + "@" +
      env("SSH_TEST_HOST") + " >/dev/null <<'EOF'\n" + command + "\nEOF";
  return std::system(line.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (env("SSH_TEST_HOST").empty()) {
    std::fprintf(stderr, "SSH_TEST_HOST not set: start scripts/test-services and source its env\n");
    return 2;
  }
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  fs::path work = fs::temp_directory_path() / ("od-sftp-bench-" + std::to_string(getpid()));
  fs::path remote = fs::path(env("SSH_TEST_FILES")) / ("bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  fs::create_directories(remote);
  // Uploads are written by the server as this user, who therefore needs to own the folder; an
  // unknown name leaves the owner as it is.
  if (passwd* pw = getpwnam(env("SSH_TEST_USER").c_str()))
    chown(remote.c_str(), pw->pw_uid, pw->pw_gid);
  {
    // The fixed seed gives the same bytes in each run. The block scope closes the stream, flushing
    // the file before it is copied below.
    std::mt19937_64 rng(1);
    std::ofstream out(remote / "source.bin", std::ios::binary);
    // 2^17 values of 8 bytes make 2^20 bytes, the 1 MiB written per step.
    std::vector<uint64_t> block(1 << 17);
    for (size_t i = 0; i < mib; ++i) {
      for (auto& v : block) v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
  }
  fs::copy_file(remote / "source.bin", work / "source.bin");

  testing_support::RecordingApp app(work);
  sftp::SftpState st;
  auto connected = sftp::sftp_connect(app, st, "b", env("SSH_TEST_HOST"),
                                      static_cast<uint16_t>(std::stoi(env("SSH_TEST_PORT"))),
                                      env("SSH_TEST_USER"), env("SSH_TEST_PASSWORD"), std::nullopt);
  if (!connected) {
    std::fprintf(stderr, "%s\n", connected.error().c_str());
    return 1;
  }
  std::string src = (remote / "source.bin").string(), local = (work / "source.bin").string();
  double ours_down = best_of_three(
      [&] { return sftp::sftp_download(st, "b", src, (work / "down.bin").string()).ok(); });
  double ref_down =
      best_of_three([&] { return reference("get " + src + " " + (work / "ref.bin").string()); });
  double ours_up = best_of_three(
      [&] { return sftp::sftp_upload(st, "b", local, (remote / "up.bin").string()).ok(); });
  double ref_up = best_of_three(
      [&] { return reference("put " + local + " " + (remote / "ref.bin").string()); });
  // Reference time over ours, so above 1 means we are faster: 2.0 s against 1.6 s gives 1.25.
  std::printf("download %zu MiB: ours %.2f s, sftp %.2f s, ratio %.2f\n", mib, ours_down, ref_down,
              ref_down / ours_down);
  std::printf("upload   %zu MiB: ours %.2f s, sftp %.2f s, ratio %.2f\n", mib, ours_up, ref_up,
              ref_up / ours_up);
  sftp::sftp_close(st, "b");
  fs::remove_all(work);
  fs::remove_all(remote);
}
