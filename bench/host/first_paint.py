#!/usr/bin/python3
"""Start-to-first-paint time and resident memory after 10 s idle of the
program, against Debian's surf loading the same page; printed as ratios.
Run under xvfb-run and dbus-run-session:
  xvfb-run -a dbus-run-session -- python3 bench/host/first_paint.py [build/src/host/omnidesk-fixture]
The page is the stand-in page (tests/fixtures/page), which reports its first
paint to a beacon on loopback; omnidesk-fixture serves it from its compressed
table, surf loads it over http. `omnidesk` carries web/dist, whose page sends
no beacon, so it cannot be measured here.

The first GTK/WebKit program in a fresh session pays for activating the
accessibility bus and registry and the desktop portal, and for empty caches;
each program therefore starts once unmeasured, then ROUNDS (default 3)
alternating starts are measured and the medians compared.

Measured 2026-12-15 on a shared 8-core machine while other builds ran (load
average about 50), so the absolute times are inflated; the ratios are the result:
  omnidesk: first paint 3.18 s, RSS after 10 s idle 369 MiB
  surf:     first paint 2.53 s, RSS after 10 s idle 357 MiB
  ratio (omnidesk / surf): first paint 1.26, memory 1.03
(a second run under more load: first paint 1.20, memory 1.03)."""
import http.server
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
PAGE = os.path.join(TOP, "tests/fixtures/page")
painted = threading.Event()


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=PAGE, **k)

    def do_POST(self):
        painted.set()
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *a):
        pass


def tree_rss_kib(pid):
    """RSS of `pid` and all its descendants, in KiB."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,rss="], capture_output=True, text=True).stdout
    rows = [tuple(map(int, line.split())) for line in out.splitlines() if line.strip()]
    family, total = {pid}, 0
    for _ in range(5):
        family |= {p for p, pp, _ in rows if pp in family}
    return sum(r for p, _, r in rows if p in family)


def measure(cmd, env, idle=10):
    painted.clear()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = painted.wait(60)
    first_paint = time.monotonic() - start
    time.sleep(idle)
    rss = tree_rss_kib(proc.pid)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
    if not ok:
        sys.exit(f"no first paint from {cmd[0]}")
    return first_paint, rss


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build/src/host/omnidesk-fixture"))
    rounds = int(os.environ.get("ROUNDS", "3"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"
    home = tempfile.mkdtemp(prefix="omnidesk-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               OMNIDESK_API_ORIGIN=origin, OMNIDESK_WEB_ORIGIN=origin, WEBKIT_DISABLE_DMABUF_RENDERER="1")
    if not shutil.which("surf"):
        sys.exit("surf is not installed (scripts/deps/host.apt); no ratio")
    commands = {"omnidesk": [program], "surf": ["surf", f"{origin}/index.html?paint={origin}/__paint"]}
    for cmd in commands.values():
        measure(cmd, env, idle=0)
    runs = {name: [] for name in commands}
    for _ in range(rounds):
        for name, cmd in commands.items():
            runs[name].append(measure(cmd, env))
    medians = {}
    for name, rows in runs.items():
        paint = statistics.median(r[0] for r in rows)
        rss = statistics.median(r[1] for r in rows)
        medians[name] = (paint, rss)
        print(f"{name + ':':9} first paint {paint:.3f} s, RSS after 10 s idle {rss / 1024:.0f} MiB "
              f"(median of {rounds}; paints {', '.join(f'{r[0]:.2f}' for r in rows)})")
    ours, ref = medians["omnidesk"], medians["surf"]
    print(f"ratio (omnidesk / surf): first paint {ours[0] / ref[0]:.2f}, memory {ours[1] / ref[1]:.2f}")


if __name__ == "__main__":
    main()
