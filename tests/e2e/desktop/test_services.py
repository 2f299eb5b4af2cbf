"""Page services inside the real program: the self-update against the
stand-in platform, signed with a key pair made here with minisign."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

from test_desktop import PROGRAM, free_port, wait_until
from webdriver import WebDriver

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))


class Updater(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="omnidesk-e2e-upd-")
        port = free_port()
        cls.standin_url = f"http://127.0.0.1:{port}"
        cls.standin = subprocess.Popen(["node", os.path.join(TOP, "tests/standin/server.js"), "--port", str(port)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: cls.get("/__test/health") is not None, 15)
        subprocess.run(["minisign", "-G", "-W", "-p", f"{cls.tmp}/k.pub", "-s", f"{cls.tmp}/k.key"], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL)
        cls.marker = os.path.join(cls.tmp, "restarted")
        cls.package = f"#!/bin/sh\necho new > '{cls.marker}'\n".encode()
        with open(f"{cls.tmp}/pkg", "wb") as f:
            f.write(cls.package)
        subprocess.run(["minisign", "-S", "-s", f"{cls.tmp}/k.key", "-m", f"{cls.tmp}/pkg"], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL)
        cls.signature = base64.b64encode(open(f"{cls.tmp}/pkg.minisig", "rb").read()).decode()
        os.makedirs(f"{cls.tmp}/bin")
        cls.exe = f"{cls.tmp}/bin/omnidesk"
        shutil.copy2(PROGRAM, cls.exe)
        env = dict(os.environ, HOME=cls.tmp, XDG_DATA_HOME=f"{cls.tmp}/data", XDG_CACHE_HOME=f"{cls.tmp}/cache",
                   OMNIDESK_AUTOMATION="1", OMNIDESK_API_ORIGIN=cls.standin_url,
                   OMNIDESK_WEB_ORIGIN=cls.standin_url,
                   OMNIDESK_TEST_UPDATE_PUBKEY=base64.b64encode(open(f"{cls.tmp}/k.pub", "rb").read()).decode())
        cls.driver = WebDriver(free_port(), cls.exe, env)
        wait_until(lambda: cls.driver.run_async("return !!window.__fixture").get("ok"), 15)

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.standin.terminate()
        cls.standin.wait(5)

    @classmethod
    def get(cls, path):
        try:
            with urllib.request.urlopen(cls.standin_url + path, timeout=5) as r:
                return r.read()
        except OSError:
            return None

    def post(self, path, value):
        req = urllib.request.Request(self.standin_url + path, data=json.dumps(value).encode(), method="POST",
                                     headers={"content-type": "application/json"})
        urllib.request.urlopen(req, timeout=5).read()

    def publish(self, package):
        self.post("/__test/update-package", {"package": base64.b64encode(package).decode()})
        self.post("/__test/updates", {"latest": {
            "version": "0.2.0", "notes": "new", "pub_date": "2026-12-15T00:00:00Z",
            "platforms": {"linux-x86_64": {"url": self.standin_url + "/updates/package",
                                           "signature": self.signature}}}})

    def invoke(self, cmd, args=None):
        return self.driver.run_async("return await window.__OMNIDESK__.invoke(arguments[0], arguments[1])",
                                     cmd, args or {}, timeout=60)

    def test_1_flipped_byte_is_refused(self):
        bad = bytearray(self.package)
        bad[12] ^= 1
        self.publish(bytes(bad))
        self.assertEqual(self.invoke("plugin:updater|check")["ok"]["version"], "0.2.0")
        r = self.invoke("plugin:updater|download_and_install")
        self.assertIn("signature", r.get("err", ""))
        self.assertEqual(open(self.exe, "rb").read(), open(PROGRAM, "rb").read())

    def test_2_update_installs_and_restarts_into_it(self):
        self.publish(self.package)
        self.assertEqual(self.invoke("plugin:updater|check")["ok"]["version"], "0.2.0")
        r = self.driver.run_async(
            "const seen = [];"
            "await window.__OMNIDESK__.listen('updater://progress', e => seen.push(e.payload.event));"
            "await window.__OMNIDESK__.invoke('plugin:updater|download_and_install');"
            "for (let i = 0; i < 100 && seen[seen.length - 1] !== 'Finished'; i++) await new Promise(r => setTimeout(r, 20));"
            "return seen;", timeout=60)
        seen = r["ok"]
        self.assertEqual(seen[0], "Started")
        self.assertIn("Progress", seen)
        self.assertEqual(seen[-1], "Finished")
        self.assertEqual(open(self.exe, "rb").read(), self.package)
        try:
            self.driver.run_async("window.__OMNIDESK__.invoke('plugin:process|restart'); return 1")
        except RuntimeError:
            pass  # the program may end before the driver's answer
        self.assertTrue(wait_until(lambda: os.path.exists(self.marker), 15))


if __name__ == "__main__":
    unittest.main(verbosity=2)
