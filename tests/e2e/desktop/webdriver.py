"""A minimal W3C WebDriver client for WebKitWebDriver (standard library only)."""
import json
import subprocess
import time
import urllib.request


class WebDriver:
    def __init__(self, port, program, env):
        self.base = f"http://127.0.0.1:{port}"
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while True:
            try:
                self._req("GET", "/status")
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": []}}}}
        self.session = self._req("POST", "/session", caps)["sessionId"]

    def _req(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"webdriver {path}: {e.read().decode(errors='replace')}") from None

    def cmd(self, method, path, body=None, timeout=60):
        return self._req(method, f"/session/{self.session}{path}", body, timeout)

    def run_async(self, script, *args, timeout=30):
        """Runs `script` as an async function body; its `return` value comes back."""
        wrapped = ("const done = arguments[arguments.length - 1];"
                   f"(async (...a) => {{ {script} }})(...Array.from(arguments).slice(0, -1))"
                   ".then(v => done({ok: v}), e => done({err: String(e)}));")
        self.cmd("POST", "/timeouts", {"script": int(timeout * 1000)})
        r = self.cmd("POST", "/execute/async", {"script": wrapped, "args": list(args)}, timeout + 10)
        return r

    def close(self):
        try:
            self._req("DELETE", f"/session/{self.session}", timeout=10)
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
