#!/usr/bin/env bash
# The page's tests: Vitest, then the browser end-to-end suite (chromium
# against the built page and a stand-in of its own, both on loopback).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top/web"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
status=0
timeout 180 npm test --silent || status=1
if [ -x /usr/bin/chromium ]; then
  timeout 180 node "$top/tests/e2e/web/browser.test.mjs" || status=1
else
  echo "web: browser suite skipped: /usr/bin/chromium is not installed (Debian package chromium)"
fi
exit $status
