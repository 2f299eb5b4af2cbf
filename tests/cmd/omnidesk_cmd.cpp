// omnidesk-cmd [--data DIR] [--wait-ms N] NAME [JSON-ARGS]
// Runs one native command by name against a data folder, prints its answer
// (or its error text) and every event emitted until the answer, plus N more
// milliseconds when --wait-ms is given. Exit code 0 on an answer, 1 on an error.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "core/json.h"
#include "lib/commands.h"
#include "support/recording_app.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: omnidesk-cmd [--data DIR] [--wait-ms N] NAME [JSON-ARGS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  core::fs::path root;
  long wait_ms = 0;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--wait-ms" && i + 1 < argc) {
      wait_ms = std::strtol(argv[++i], nullptr, 10);
    } else {
      break;
    }
  }
  if (i >= argc) return usage();
  lib::Invocation inv;
  inv.name = argv[i++];
  if (i < argc) {
    auto parsed = core::parse_json(argv[i]);
    if (!parsed) {
      std::fprintf(stderr, "omnidesk-cmd: bad JSON arguments: %s\n", parsed.error().c_str());
      return 2;
    }
    inv.args = std::move(parsed).value();
  }

  testing_support::RecordingApp app(root);
  auto answer = lib::command_router().call(std::move(inv), app);
  if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  for (const auto& e : app.events()) std::cout << "event " << e.event << " " << core::dump(e.payload) << "\n";
  std::cout << (answer ? core::dump(answer.value()) : answer.error()) << std::endl;
  // A session the command opened (a terminal, an engine) may still be running
  // and emitting into `app`: end the process here rather than tear them down.
  std::_Exit(answer ? 0 : 1);
}
