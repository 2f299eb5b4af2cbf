// omnidesk-contract FILE
// Writes the command table's rows as the page's bridge checks calls against
// them (lib::contract_rows) to FILE, as one JSON array.

#include <cstdio>

#include "core/json.h"
#include "core/paths.h"
#include "lib/commands.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: omnidesk-contract FILE\n");
    return 2;
  }
  auto written =
      core::write_atomic(argv[1], core::dump(lib::contract_rows(lib::command_router())), 0644);
  if (!written) {
    std::fprintf(stderr, "omnidesk-contract: %s: %s\n", argv[1], written.error().c_str());
    return 1;
  }
  return 0;
}
