#!/usr/bin/python3
"""Start-to-first-paint time and resident memory after 10 s idle of the
program, against Debian's surf loading the same page; printed as ratios.
Run under xvfb-run and dbus-run-session:
  xvfb-run -a dbus-run-session -- bench/host/first_paint.py build/src/host/omnidesk
The page (tests/fixtures/page) reports its first paint to a beacon on loopback."""
import http.server
import os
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


def measure(cmd, env):
    painted.clear()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = painted.wait(30)
    first_paint = time.monotonic() - start
    time.sleep(10)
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
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build/src/host/omnidesk"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"
    home = tempfile.mkdtemp(prefix="omnidesk-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               OMNIDESK_API_ORIGIN=origin, OMNIDESK_WEB_ORIGIN=origin, WEBKIT_DISABLE_DMABUF_RENDERER="1")
    ours = measure([program], env)
    print(f"omnidesk: first paint {ours[0]:.3f} s, RSS after 10 s idle {ours[1] / 1024:.0f} MiB")
    if not shutil.which("surf"):
        print("surf is not installed (scripts/deps/host.apt); no ratio")
        return
    ref = measure(["surf", f"{origin}/index.html?paint={origin}/__paint"], env)
    print(f"surf:     first paint {ref[0]:.3f} s, RSS after 10 s idle {ref[1] / 1024:.0f} MiB")
    print(f"ratio (omnidesk / surf): first paint {ours[0] / ref[0]:.2f}, memory {ours[1] / ref[1]:.2f}")


if __name__ == "__main__":
    main()
