#!/usr/bin/env bash
# The stand-in platform's own tests (node --test): each file starts a stand-in
# of its own on a free loopback port; the hub tests use the page's hub client.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
for dir in "$top/tests/standin" "$top/web"; do
  [ -d "$dir/node_modules" ] || (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
done
cd "$top/tests/standin"
"$top/scripts/limited" 300 node --test
