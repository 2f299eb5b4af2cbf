// Stages a file through upload_open/upload_chunk (4 MiB pieces, as the page
// cuts them) and sends it with upload_send; bench/upload/upload.sh times it
// and reads its peak RSS. Prints the answer, then "staged S sent S" (seconds).
// With --idle it only starts the runtime and router.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "lib/router/router.h"
#include "support/recording_app.h"
#include "upload/upload.h"

int main(int argc, char** argv) {
  lib::Router router;
  upload::register_commands(router);
  core::Runtime::get();
  if (argc == 2 && std::string(argv[1]) == "--idle") return 0;
  if (argc != 3) {
    std::fprintf(stderr, "usage: upload_bench FILE URL | --idle\n");
    return 2;
  }
  testing_support::RecordingApp app(core::fs::temp_directory_path() / "omnidesk-upload-bench");
  if (!router.call({"upload_open", {{"id", "bench"}}}, app)) return 1;
  auto t0 = std::chrono::steady_clock::now();
  std::ifstream in(argv[1], std::ios::binary);
  std::string piece(4194304, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    lib::Invocation inv{"upload_chunk"};
    inv.body = piece.substr(0, static_cast<size_t>(in.gcount()));
    inv.headers = {{"x-upload-id", "bench"}};
    auto r = router.call(std::move(inv), app);
    if (!r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
  }
  auto t1 = std::chrono::steady_clock::now();
  auto r = router.call(
      {"upload_send", {{"args", {{"id", "bench"}, {"url", argv[2]}, {"fileName", "file.bin"}}}}},
      app);
  if (!r) {
    std::cerr << r.error() << "\n";
    return 1;
  }
  auto t2 = std::chrono::steady_clock::now();
  std::cout << core::dump(*r) << "\nstaged " << std::chrono::duration<double>(t1 - t0).count()
            << " sent " << std::chrono::duration<double>(t2 - t1).count() << "\n";
  return 0;
}
