"""Desktop end-to-end tests of the program, driven through WebKitWebDriver.
Run inside xvfb-run and dbus-run-session (scripts/test.d/desktop.sh)."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from gi.repository import Gio, GLib

from webdriver import WebDriver

PROGRAM = os.environ["OMNIDESK_PROGRAM"]
HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_until(fn, limit=10.0, step=0.05):
    deadline = time.time() + limit
    while time.time() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(step)
    return fn()


class Desktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="omnidesk-e2e-")
        cls.runtime = os.path.join(cls.tmp, "run")
        os.makedirs(cls.runtime, mode=0o700)
        cls.env = dict(os.environ, HOME=cls.tmp, XDG_DATA_HOME=os.path.join(cls.tmp, "data"),
                       XDG_CACHE_HOME=os.path.join(cls.tmp, "cache"), XDG_RUNTIME_DIR=cls.runtime,
                       OMNIDESK_AUTOMATION="1")
        cls.env.pop("WAYLAND_DISPLAY", None)
        cls.env.pop("XDG_ACTIVATION_TOKEN", None)
        cls.env["XDG_CONFIG_HOME"] = os.path.join(cls.tmp, ".config")
        cls.opened = cls.install_opener()
        cls.notes = os.path.join(cls.tmp, "notifications.jsonl")
        cls.daemon = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "notification_daemon.py"),
                                       cls.notes], stdout=subprocess.PIPE, text=True)
        assert cls.daemon.stdout.readline().strip() == "ready"
        cls.driver = WebDriver(free_port(), PROGRAM, cls.env)
        wait_until(lambda: cls.js("return !!window.__fixture").get("ok"), 15)

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.daemon.terminate()
        cls.daemon.wait(5)

    @classmethod
    def install_opener(cls):
        """The desktop's default handler of http(s) links: a script that appends each link it is
        given to a file, so that what the program hands to the opener can be read back."""
        opened = os.path.join(cls.tmp, "opened.txt")
        script = os.path.join(cls.tmp, "opener.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$1" >> "{opened}"\n')
        os.chmod(script, 0o755)
        apps = os.path.join(cls.tmp, "data", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "omnidesk-test-opener.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Opener\nExec={script} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(os.path.join(cls.tmp, ".config"))
        with open(os.path.join(cls.tmp, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=omnidesk-test-opener.desktop\n"
                    "x-scheme-handler/https=omnidesk-test-opener.desktop\n")
        return opened

    def opened_links(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().split()

    @classmethod
    def js(cls, script, *args, timeout=30):
        return cls.driver.run_async(script, *args, timeout=timeout)

    def invoke(self, cmd, args=None):
        return self.js("return await window.__OMNIDESK__.invoke(arguments[0], arguments[1])", cmd, args or {})

    def notifications(self):
        if not os.path.exists(self.notes):
            return []
        with open(self.notes) as f:
            return [json.loads(line) for line in f]

    def second_start(self, *args, env=None):
        return subprocess.run([PROGRAM, *args], env=env or self.env, timeout=20, capture_output=True)

    def test_1_window_and_page(self):
        self.assertEqual(self.driver.cmd("GET", "/title"), "Mirola Omnidesk")
        self.assertEqual(self.driver.cmd("GET", "/url"), "omnidesk://localhost/")
        rect = self.driver.cmd("GET", "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (1280, 800))
        state = self.invoke("test_window_state")["ok"]
        self.assertEqual(state["title"], "Mirola Omnidesk")
        self.driver.cmd("POST", "/window/rect", {"width": 100, "height": 100})
        small = self.invoke("test_window_state")["ok"]
        self.assertGreaterEqual(small["width"], 360)
        self.assertGreaterEqual(small["height"], 600)
        self.driver.cmd("POST", "/window/rect", {"width": 1280, "height": 800})
        self.assertEqual(self.js("return document.getElementById('app').textContent")["ok"], "Mirola Omnidesk")
        self.assertEqual(self.js("return window.__OMNIDESK__.config.version")["ok"], "0.1.2")

    def test_2_invoke(self):
        self.assertEqual(self.invoke("app_platform"), {"ok": "linux-x86_64"})
        self.assertEqual(self.invoke("nope"), {"err": "Command nope not found"})
        raw = self.js("const b = new Uint8Array(4 << 20).fill(7);"
                      "return await window.__OMNIDESK__.invoke('test_echo_body', b.buffer, {headers: {'x-upload-id': 'u1'}})")
        self.assertEqual(raw, {"ok": {"size": 4 << 20, "sum": 7 * (4 << 20), "uploadId": "u1"}})
        blob = self.js("return await window.__OMNIDESK__.invoke('test_echo_body', new Blob(['abc']))")
        self.assertEqual(blob, {"ok": {"size": 3, "sum": 294, "uploadId": ""}})

    def test_3_event_burst_in_order(self):
        r = self.js("const got = [];"
                    "const un = await window.__OMNIDESK__.listen('burst', e => got.push(e.payload));"
                    "await window.__OMNIDESK__.invoke('test_emit_burst', {event: 'burst', count: 3000});"
                    "for (let i = 0; i < 200 && got.length < 3000; i++) await new Promise(r => setTimeout(r, 25));"
                    "un(); return got;")
        self.assertEqual(r["ok"], list(range(3000)))

    def test_4_reply_after_reload_is_dropped(self):
        self.js("window.__OMNIDESK__.invoke('test_sleep', {ms: 800}); return 1")
        self.driver.cmd("POST", "/refresh", {})
        wait_until(lambda: self.js("return !!window.__fixture").get("ok"), 15)
        time.sleep(1.2)
        self.assertEqual(self.invoke("app_platform"), {"ok": "linux-x86_64"})

    def test_5_foreign_navigation_refused(self):
        self.js("location.href = 'file:///etc/passwd'; return 1")
        time.sleep(0.5)
        self.assertEqual(self.driver.cmd("GET", "/url"), "omnidesk://localhost/")

    def test_6_close_hides_with_one_notification(self):
        before = len(self.notifications())
        self.invoke("test_close_main")
        self.assertTrue(wait_until(lambda: not self.invoke("test_window_state")["ok"]["visible"], 5))
        self.assertTrue(wait_until(lambda: len(self.notifications()) == before + 1, 5))
        note = self.notifications()[-1]
        self.assertEqual(note["app"], "Mirola Omnidesk")
        self.assertEqual(note["title"], "Mirola arka planda çalışıyor")
        self.invoke("app_show")
        wait_until(lambda: self.invoke("test_window_state")["ok"]["visible"], 5)
        self.invoke("test_close_main")
        time.sleep(0.5)
        self.assertEqual(len(self.notifications()), before + 1)

    def test_6b_body_escaped_for_a_markup_daemon(self):
        body = "<b>Ayşe</b> & <a href='x'>ek</a>"
        for caps, shown in [("body\nbody-markup\n", "&lt;b&gt;Ayşe&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;ek&lt;/a&gt;"),
                            ("body\n", body)]:
            with self.subTest(caps=caps):
                with open(self.notes + ".caps", "w") as f:
                    f.write(caps)
                before = len(self.notifications())
                self.assertEqual(self.invoke("plugin:notification|notify", {"options": {"title": "t", "body": body}}),
                                 {"ok": None})
                self.assertTrue(wait_until(lambda: len(self.notifications()) == before + 1, 5))
                self.assertEqual(self.notifications()[-1]["body"], shown)
        os.remove(self.notes + ".caps")

    def test_7_second_start_hands_over_link(self):
        token_file = os.path.join(self.runtime, "mirola-activation-token")
        env = dict(self.env, XDG_ACTIVATION_TOKEN="tok-123")
        self.invoke("test_close_main")
        wait_until(lambda: not self.invoke("test_window_state")["ok"]["visible"], 5)
        done = self.second_start("mirola://share/abc", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        got = wait_until(lambda: [e for e in self.js("return window.__fixture.events")["ok"]
                                  if e["event"] == "deep-link://new-url"], 5)
        self.assertEqual(got[-1]["payload"], ["mirola://share/abc"])
        state = wait_until(lambda: (s := self.invoke("test_window_state")["ok"])["visible"] and s, 5)
        self.assertTrue(state["urgent"])
        self.assertTrue(wait_until(lambda: not os.path.exists(token_file), 5))
        self.assertEqual(self.invoke("plugin:deep-link|get_current")["ok"], ["mirola://share/abc"])

        hides = state["hides"]
        count = len(got)
        done = self.second_start("mirola://share/x", "mirola://share/y")
        self.assertEqual(done.returncode, 0)
        time.sleep(0.5)
        state = self.invoke("test_window_state")["ok"]
        self.assertTrue(state["visible"])
        self.assertEqual(state["hides"], hides + 1, "the X11 fallback hides the visible window first")
        events = [e for e in self.js("return window.__fixture.events")["ok"] if e["event"] == "deep-link://new-url"]
        self.assertEqual(len(events), count)

    def test_8_big_integers_stay_exact(self):
        r = self.js("const call = window.__OMNIDESK__.invoke;"
                    "const rid = await call('plugin:store|load', {path: 'big.json'});"
                    "const value = {id: 9007199254740993n, min: -9223372036854775808n, max: 18446744073709551615n, n: 7};"
                    "await call('plugin:store|set', {rid, key: 'k', value});"
                    "const v = await call('plugin:store|get', {rid, key: 'k'});"
                    "return [typeof v.id, String(v.id), String(v.min), String(v.max), typeof v.n];")
        self.assertEqual(r["ok"], ["bigint", "9007199254740993", "-9223372036854775808", "18446744073709551615", "number"])


    def test_8_preview_frames(self):
        """The page's own srcdoc and blob frames load; other frame documents do not; neither a frame's
        refresh nor a script's window reaches the desktop's opener."""
        r = self.js(
            "const frame = (id, set) => new Promise(res => {"
            "  const f = document.createElement('iframe'); f.id = id; set(f);"
            "  const t = setTimeout(() => res(f), 3000);"
            "  f.onload = () => { clearTimeout(t); res(f); };"
            "  document.body.appendChild(f); });"
            "const text = f => f.contentDocument ? f.contentDocument.body?.textContent ?? '' : null;"
            "const srcdoc = await frame('s', f => { f.setAttribute('sandbox', 'allow-same-origin');"
            "  f.srcdoc = '<p>önizleme</p>'; });"
            "const url = URL.createObjectURL(new Blob(['<p>belge</p>'], {type: 'text/html'}));"
            "const blob = await frame('b', f => { f.src = url; });"
            "const data = await frame('d', f => { f.src = 'data:text/html,<p>data</p>'; });"
            "await frame('r', f => { f.srcdoc = '<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1:9/auto\">'; });"
            "return {srcdoc: text(srcdoc), blob: text(blob), url, data: text(data)};")
        self.assertIn("ok", r, r)
        self.assertTrue(r["ok"]["url"].startswith("blob:omnidesk://localhost/"), r)
        self.assertEqual(r["ok"]["srcdoc"], "önizleme")
        self.assertEqual(r["ok"]["blob"], "belge")
        self.assertEqual(r["ok"]["data"], "", "a data: frame is refused")
        # Later than the second for which a gesture carries over into a timer.
        self.js("setTimeout(() => { window.open('http://127.0.0.1:9/script'); }, 1200); return 1")
        time.sleep(2.5)
        self.assertEqual(self.opened_links(), [])
        self.assertEqual(self.driver.cmd("GET", "/url"), "omnidesk://localhost/")
        self.js("for (const id of ['s', 'b', 'd', 'r']) document.getElementById(id).remove(); return 1")


class Process(unittest.TestCase):
    """Runs the program directly (no driver) to see its exit codes."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="omnidesk-e2e-proc-")
        self.env = dict(os.environ, HOME=self.tmp, XDG_DATA_HOME=os.path.join(self.tmp, "d"),
                        XDG_CACHE_HOME=os.path.join(self.tmp, "c"))

    def test_tray_quit_ends_with_zero(self):
        # A separate bus so that the driver's instance of the other tests is not the primary one.
        proc = subprocess.Popen(["dbus-run-session", "--", "/usr/bin/python3", os.path.join(HERE, "tray_quit.py"),
                                 PROGRAM], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, out + err)
        self.assertIn("exit 0", out)

    def test_no_display_ends_with_101(self):
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([PROGRAM], env=env, timeout=20, capture_output=True, text=True)
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertIn("cannot open the display", done.stderr)

    def test_broken_context_ends_with_101(self):
        env = dict(self.env, OMNIDESK_TEST_VERSION_TEXT="0.1.x")
        done = subprocess.run([PROGRAM], env=env, timeout=20, capture_output=True, text=True)
        self.assertEqual(done.returncode, 101)
        self.assertIn("the generated context panicked during creation", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
