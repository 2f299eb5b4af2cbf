#!/usr/bin/python3
"""Start-to-first-paint time and resident memory after 10 s idle of the
program, against Debian's surf loading the same page over loopback; printed
as ratios. Run under xvfb-run and dbus-run-session:
  xvfb-run -a dbus-run-session -- python3 bench/host/first_paint.py [real|fixture ...]
real: build/src/host/omnidesk, which carries web/dist (build the page first);
fixture: build/src/host/omnidesk-fixture with the stand-in page of the tests.
Both by default. BUILD_DIR overrides build/, ROUNDS (default 3) the rounds.

First paint is the page's own paint timing: the time origin plus the start
of its first paint entry, less the moment the program was started. The
program is read through WebKitWebDriver attached to its inspector server
(the driver leaves again before the memory is taken); surf runs a user
script (~/.surf/script.js) that posts the same figures to the page server.
The stand-in platform answers the page's calls for both; the copy served to
surf names it as its API origin in place of the built-in one, so nothing
leaves loopback.

Memory is the RSS of the program and its web processes 10 s after the
first paint.

The first GTK/WebKit program in a fresh session pays for activating the
accessibility bus and registry and the desktop portal, and for empty caches;
each program therefore starts once unmeasured, then alternating starts are
measured and the medians compared. Figures: bench/host/README.md."""
import http.server
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
BUILD = os.environ.get("BUILD_DIR", os.path.join(TOP, "build"))
PAGES = {
    "real": ("omnidesk", os.path.join(TOP, "web/dist")),
    "fixture": ("omnidesk-fixture", os.path.join(TOP, "tests/fixtures/page")),
}
BUILT_IN_ORIGINS = (b"https://api.mirola.app", b"https://mirola.app")
IDLE = 10.0
PAINT_LIMIT = 60.0
SURF_SCRIPT = """(() => {
  if (window.top !== window) return;
  const report = () => {
    const paints = performance.getEntriesByType('paint');
    if (!paints.length) return setTimeout(report, 20);
    fetch('/__paint', { method: 'POST', body: JSON.stringify(
      { timeOrigin: performance.timeOrigin, paints: paints.map((p) => [p.name, p.startTime]) }) });
  };
  report();
})();
"""
READ_PAINT = "return { timeOrigin: performance.timeOrigin, " \
             "paints: performance.getEntriesByType('paint').map((p) => [p.name, p.startTime]) };"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def first_paint(report, started):
    """Seconds from `started` (epoch) to the first paint entry of `report`."""
    if not report or not report["paints"]:
        return None
    start = min(t for _, t in report["paints"])
    return (report["timeOrigin"] + start) / 1000 - started


class PageServer(http.server.ThreadingHTTPServer):
    """Serves a page folder, with the built-in origins replaced by `api`,
    and keeps the paint report surf's user script posts."""

    def __init__(self, folder, api):
        self.folder, self.api = folder, api.encode()
        self.report, self.reported = None, threading.Event()
        super().__init__(("127.0.0.1", 0), Handler)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        srv = self.server
        rel = self.path.split("?")[0].lstrip("/") or "index.html"
        path = os.path.realpath(os.path.join(srv.folder, rel))
        if not path.startswith(os.path.realpath(srv.folder) + os.sep) or not os.path.isfile(path):
            path = os.path.join(srv.folder, "index.html")  # the page's own routes
        with open(path, "rb") as f:
            body = f.read()
        if path.endswith((".js", ".html")):
            for origin in BUILT_IN_ORIGINS:
                body = body.replace(origin, srv.api)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/__paint":
            self.server.report = json.loads(body)
            self.server.reported.set()
        self.send_response(204)
        self.end_headers()

    @staticmethod
    def guess_type(path):
        types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
                 ".woff2": "font/woff2", ".woff": "font/woff", ".ico": "image/x-icon"}
        return types.get(os.path.splitext(path)[1], "application/octet-stream")

    def log_message(self, *a):
        pass


def tree_rss_kib(pid):
    """RSS of `pid` and all its descendants, in KiB."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,rss="], capture_output=True, text=True).stdout
    rows = [tuple(map(int, line.split())) for line in out.splitlines() if line.strip()]
    family = {pid}
    for _ in range(5):
        family |= {p for p, pp, _ in rows if pp in family}
    return sum(r for p, _, r in rows if p in family)


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Driver:
    """WebKitWebDriver attached to a program's inspector server."""

    def __init__(self, env, inspector):
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1", f"--target={inspector}"],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session = None

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read() or b"{}").get("value")

    def paint_report(self, deadline):
        """The page's paint report once it has a paint entry (None at the deadline)."""
        while time.time() < deadline:
            try:
                if not self.session:
                    self.session = self.call("POST", "/session", {"capabilities": {}})["sessionId"]
                report = self.call("POST", f"/session/{self.session}/execute/sync", {"script": READ_PAINT, "args": []})
                if report["paints"]:
                    return report
            except OSError:
                pass  # the driver or the program's inspector is not up yet
            time.sleep(0.05)
        return None


def idle_rss(proc, paint_at, idle):
    time.sleep(max(0.0, paint_at + idle - time.time()))
    return tree_rss_kib(proc.pid)


def measure_program(program, env, idle=IDLE):
    """(first paint, RSS `idle` s after it). The driver leaves before the memory is taken."""
    inspector = f"127.0.0.1:{free_port()}"
    run_env = dict(env, OMNIDESK_AUTOMATION="1", WEBKIT_INSPECTOR_SERVER=inspector)
    started = time.time()
    proc = subprocess.Popen([program], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(env, inspector)
    try:
        report = driver.paint_report(started + PAINT_LIMIT)
        stop(driver.proc)
        paint = first_paint(report, started)
        return paint, paint is not None and idle_rss(proc, started + paint, idle)
    finally:
        stop(driver.proc)
        stop(proc)


def measure_surf(server, origin, env, idle=IDLE):
    server.report = None
    server.reported.clear()
    started = time.time()
    proc = subprocess.Popen(["surf", f"{origin}/"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        server.reported.wait(PAINT_LIMIT)
        paint = first_paint(server.report, started)
        return paint, paint is not None and idle_rss(proc, started + paint, idle)
    finally:
        stop(proc)


def compare(name, env, api, rounds):
    binary, folder = PAGES[name]
    program = os.path.join(BUILD, "src/host", binary)
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit(f"{folder} has no built page (cd web && npm run build, then scripts/build)")
    server = PageServer(folder, api)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"
    env = dict(env, OMNIDESK_API_ORIGIN=api, OMNIDESK_WEB_ORIGIN=origin)
    runs = {binary: lambda s: measure_program(program, env, s), "surf": lambda s: measure_surf(server, origin, env, s)}
    for run in runs.values():
        run(0.0)
    results = {label: [] for label in runs}
    for _ in range(rounds):
        for label, run in runs.items():
            paint, rss = run(IDLE)
            if paint is None:
                sys.exit(f"{label}: the page reported no paint within {PAINT_LIMIT:.0f} s")
            results[label].append((paint, rss))
    server.shutdown()
    medians = {}
    print(f"# {name} page ({folder})")
    for label, rows in results.items():
        paint = statistics.median(r[0] for r in rows)
        rss = statistics.median(r[1] for r in rows)
        medians[label] = (paint, rss)
        print(f"{label + ':':18} first paint {paint:.3f} s, RSS after {IDLE:.0f} s idle {rss / 1024:.0f} MiB "
              f"(median of {rounds}; paints {', '.join(f'{r[0]:.2f}' for r in rows)})")
    (paint, rss), (ref_paint, ref_rss) = medians[binary], medians["surf"]
    verdict = lambda ratio, goal: f"{ratio:.2f} (goal at most {goal:.2f}: {'met' if ratio <= goal else 'missed'})"
    print(f"ratio ({binary} / surf): first paint {verdict(paint / ref_paint, 1.2)}, memory {verdict(rss / ref_rss, 1.3)}")


def main():
    names = sys.argv[1:] or list(PAGES)
    rounds = int(os.environ.get("ROUNDS", "3"))
    for tool in ("surf", "WebKitWebDriver"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed (scripts/deps); no ratio")
    home = tempfile.mkdtemp(prefix="omnidesk-bench-")
    os.makedirs(os.path.join(home, ".surf"))
    with open(os.path.join(home, ".surf/script.js"), "w") as f:
        f.write(SURF_SCRIPT)
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               XDG_RUNTIME_DIR=f"{home}/run", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    env.pop("WAYLAND_DISPLAY", None)
    api_port = free_port()
    api = f"http://127.0.0.1:{api_port}"
    standin = subprocess.Popen(["node", os.path.join(TOP, "tests/standin/server.js"), "--port", str(api_port)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 20
        while True:
            try:
                urllib.request.urlopen(f"{api}/__test/health", timeout=2).close()
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        for name in names:
            compare(name, env, api, rounds)
    finally:
        stop(standin)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
