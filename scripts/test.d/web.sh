#!/usr/bin/env bash
# The page's tests: Vitest, the browser end-to-end suite (chromium against the
# built page and a stand-in of its own, both on loopback) and, once the
# desktop program is built, the desktop end-to-end checks of the page.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top/web"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
# Budgets and waits scale with how busy and how small this machine is.
export OMNIDESK_TEST_SLOWNESS=${OMNIDESK_TEST_SLOWNESS:-$("$top/scripts/slowness")}
slow=$OMNIDESK_TEST_SLOWNESS
echo "web: budgets scaled by $slow (scripts/slowness)"
status=0
limited=$top/scripts/limited
# Vitest: at most three minutes on a quiet eight-core machine.
"$limited" 180 npm test --silent || status=1
if [ -x /usr/bin/chromium ]; then
  # One build of the page (at most 300 s), then each area's cases (at most
  # 240 s each on a quiet eight-core machine), and a minute for starting and stopping.
  areas=$(find "$top/tests/e2e/web" -maxdepth 1 -name '*.cases.mjs' | wc -l)
  "$limited" $((360 + 240 * areas)) node "$top/tests/e2e/web/browser.test.mjs" || status=1
else
  echo "web: browser suite skipped: /usr/bin/chromium is not installed (Debian package chromium)"
fi
program=${OMNIDESK_BIN:-${BUILD_DIR:-$top/build}/src/host/omnidesk}
if [ -x "$program" ] && command -v WebKitWebDriver >/dev/null; then
  # A window for each area (at most 240 s each on a quiet eight-core machine),
  # on a screen that holds the window at 1920x1080 for the screenshots,
  # and half a minute to start and close it.
  areas=$(find "$top/tests/e2e/desktop" -maxdepth 1 -name '*.cases.mjs' | wc -l)
  "$limited" $((60 + 270 * areas)) xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node "$top/tests/e2e/desktop/checks.test.mjs" "$program" || status=1
  # A file picked in the host's own chooser, driven by X input as a user would (no WebDriver).
  "$limited" 300 xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node "$top/tests/e2e/desktop/chooser.mjs" "$program" || status=1
else
  echo "web: desktop checks skipped: no desktop program at $program (or no WebKitWebDriver) yet"
fi
exit $status
