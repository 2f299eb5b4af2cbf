#!/usr/bin/env bash
# The desktop end-to-end suite: the real program under Xvfb and its own
# session bus, driven through WebKitWebDriver. Bounded to a few minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
export OMNIDESK_PROGRAM="$build/src/host/omnidesk-fixture"
[ -x "$OMNIDESK_PROGRAM" ] || { echo "desktop: $OMNIDESK_PROGRAM is not built" >&2; exit 1; }
cd "$top/tests/e2e/desktop"
"$top/scripts/limited" 480 xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- /usr/bin/python3 -m unittest -v test_desktop test_services test_trust 2> >(grep -v -E "WARNING|dbus-daemon|pw.conf|SpiRegistry|portal|^$" >&2)
