"""Real-window checks of what the program keeps to itself: its data and cache
folders. Run like test_desktop (desktop.sh)."""
import os
import stat
import tempfile
import time
import unittest

from test_desktop import PROGRAM, free_port, wait_until
from webdriver import WebDriver

APP = "com.mirola.omnidesk"


class Trust(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="omnidesk-e2e-trust-")
        runtime = os.path.join(cls.tmp, "run")
        os.makedirs(runtime, mode=0o700)
        # A data folder left open by an earlier start, with a file in it.
        old = os.path.join(cls.tmp, "data", APP, "old")
        os.makedirs(old)
        for d in (os.path.join(cls.tmp, "data", APP), old):
            os.chmod(d, 0o755)
        with open(os.path.join(old, "left.json"), "w") as f:
            f.write("{}")
        os.chmod(os.path.join(old, "left.json"), 0o644)
        cls.env = dict(os.environ, HOME=cls.tmp, XDG_DATA_HOME=os.path.join(cls.tmp, "data"),
                       XDG_CACHE_HOME=os.path.join(cls.tmp, "cache"), XDG_RUNTIME_DIR=runtime,
                       OMNIDESK_AUTOMATION="1")
        cls.env.pop("WAYLAND_DISPLAY", None)
        cls.env.pop("XDG_ACTIVATION_TOKEN", None)
        cls.driver = WebDriver(free_port(), PROGRAM, cls.env)
        wait_until(lambda: cls.js("return !!window.__fixture").get("ok"), 15)

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()

    @classmethod
    def js(cls, script, *args, timeout=30):
        return cls.driver.run_async(script, *args, timeout=timeout)

    def test_folders_and_files_are_private(self):
        r = self.js("localStorage.setItem('wp_token_ABCD23', 'geheim');"
                    "await new Promise((ok, no) => { const q = indexedDB.open('trust', 1);"
                    "  q.onupgradeneeded = () => q.result.createObjectStore('s');"
                    "  q.onsuccess = () => { const t = q.result.transaction('s', 'readwrite');"
                    "    t.objectStore('s').put('x', 'k'); t.oncomplete = ok; t.onerror = no; }; q.onerror = no; });"
                    "return 1")
        self.assertEqual(r, {"ok": 1})
        time.sleep(1.5)
        seen = {"dirs": 0, "files": 0}
        for top in (os.path.join(self.tmp, "data", APP), os.path.join(self.tmp, "cache", APP)):
            self.assertTrue(os.path.isdir(top), top)
            for where, dirs, files in os.walk(top):
                for name in [where, *(os.path.join(where, d) for d in dirs)]:
                    self.assertEqual(stat.S_IMODE(os.lstat(name).st_mode), 0o700, name)
                    seen["dirs"] += 1
                for f in files:
                    path = os.path.join(where, f)
                    if not os.path.islink(path):
                        self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode) & 0o077, 0, path)
                        seen["files"] += 1
        self.assertGreater(seen["files"], 1, seen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
