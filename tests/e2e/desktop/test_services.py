"""Page services inside the real program: the dialogs, answered through the
real GTK dialogs the way a user would, and the self-update against the
stand-in platform, signed with a key pair made here with minisign."""
import base64
import json
import os
import shutil
import subprocess
import socket
import tempfile
import threading
import time
import unittest
import urllib.request

from test_desktop import PROGRAM, free_port, wait_until
from webdriver import WebDriver

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))


class Dialogs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="omnidesk-e2e-dlg-")
        cls.docs = os.path.join(cls.tmp, "docs")
        os.makedirs(os.path.join(cls.docs, "proj"))
        for name in ("a.txt", "B.TXT", "c.png"):
            open(os.path.join(cls.docs, name), "w").close()
        env = dict(os.environ, HOME=cls.tmp, XDG_DATA_HOME=f"{cls.tmp}/data", XDG_CACHE_HOME=f"{cls.tmp}/cache",
                   OMNIDESK_AUTOMATION="1")
        env.pop("GTK_USE_PORTAL", None)
        cls.driver = WebDriver(free_port(), PROGRAM, env)
        wait_until(lambda: cls.driver.run_async("return !!window.__fixture").get("ok"), 15)

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()

    def answer(self, op, args, response, paths=None):
        """Opens a dialog from the page, answers it on screen; (what it showed, the page's answer)."""
        r = self.driver.run_async(
            "const call = window.__OMNIDESK__.invoke(arguments[0], arguments[1]);"
            "const version = await window.__OMNIDESK__.invoke('plugin:app|version');"
            "const seen = await window.__OMNIDESK__.invoke('test_dialog_respond', arguments[2]);"
            "return {version, seen, answer: await call};",
            op, args, {"response": response, "paths": paths}, timeout=60)
        self.assertIn("ok", r, r)
        self.assertEqual(r["ok"]["version"], "0.1.2", "the page is answered while a dialog is open")
        return r["ok"]["seen"], r["ok"]["answer"]

    def test_choosers(self):
        d = self.docs
        text = [{"name": "Metin", "extensions": ["txt"]}]
        cases = [
            # operation, arguments, response, paths put into the chooser, what it shows, the page's answer
            ("open", {"title": "Dosya ekle", "multiple": True, "filters": text, "defaultPath": d}, "accept",
             [f"{d}/a.txt", f"{d}/B.TXT"], {"action": "open", "multiple": True, "filters": ["Metin"]},
             sorted([f"{d}/B.TXT", f"{d}/a.txt"])),
            ("open", {"title": "Arşiv seç"}, "accept", [f"{d}/c.png"], {"action": "open", "multiple": False},
             f"{d}/c.png"),
            ("open", {"title": "Arşiv seç"}, "cancel", [f"{d}/c.png"], {"action": "open"}, None),
            ("open", {"directory": True, "title": "Klasör ekle"}, "accept", [f"{d}/proj"],
             {"action": "select-folder"}, f"{d}/proj"),
            ("save", {"title": "Arşivi kaydet", "defaultPath": f"{d}/arsiv.zip",
                      "filters": [{"name": "ZIP", "extensions": ["zip"]}]}, "accept", None,
             {"action": "save", "filters": ["ZIP"]}, f"{d}/arsiv.zip"),
            # Untitled by the page, the chooser is titled by its act.
            ("save", {"defaultPath": "notlar.md"}, "accept", [f"{d}/proj/notlar.md"], {"action": "save", "title": "Kaydet"},
             f"{d}/proj/notlar.md"),
            ("save", {"title": "Dışa aktar", "defaultPath": "x.sql"}, "close", None, {"action": "save"}, None),
        ]
        for op, args, response, paths, shows, answer in cases:
            with self.subTest(op=op, args=args, response=response):
                seen, got = self.answer(f"plugin:dialog|{op}", args, response, paths)
                self.assertEqual(sorted(got) if isinstance(got, list) else got, answer)
                self.assertEqual(seen["dialog"], "chooser")
                self.assertEqual(seen["title"], args.get("title", shows.get("title")))
                self.assertTrue(seen["modal"] and seen["overMain"], seen)
                for key, value in shows.items():
                    self.assertEqual(seen[key], value, key)
        self.assertFalse(os.path.exists(f"{d}/arsiv.zip"), "choosing a path writes nothing")

    def test_messages(self):
        cases = [
            ({"message": "Kaydedildi"}, "ok", {"type": "info", "buttons": ["ok"], "title": "Mirola Omnidesk"}, None),
            ({"message": "Silinsin mi?", "title": "Sil", "kind": "warning", "buttons": "yes-no"}, "no",
             {"type": "warning", "buttons": ["yes", "no"], "title": "Sil"}, False),
            ({"message": "Silinsin mi?", "kind": "warning", "buttons": "yes-no"}, "yes", {}, True),
            ({"message": "Bağlantı koptu", "kind": "error", "buttons": "ok-cancel"}, "ok",
             {"type": "error", "buttons": ["ok", "cancel"]}, True),
            ({"message": "Bağlantı koptu", "buttons": "ok-cancel"}, "close", {}, False),
            ({"message": "Bilgi <b>kalın</b>"}, "close", {"text": "Bilgi <b>kalın</b>"}, None),
        ]
        for args, response, shows, answer in cases:
            with self.subTest(args=args, response=response):
                seen, got = self.answer("plugin:dialog|message", args, response)
                self.assertEqual(got, answer)
                self.assertEqual(seen["dialog"], "message")
                self.assertTrue(seen["modal"] and seen["overMain"], seen)
                self.assertEqual(seen["text"], args["message"])
                for key, value in shows.items():
                    self.assertEqual(seen[key], value, key)

    def test_bad_options_are_refused_without_a_dialog(self):
        for op, args in [("message", {"message": "x", "kind": "question"}), ("message", {"title": "no text"}),
                         ("message", {"message": "x", "buttons": "yes-no-cancel"}),
                         ("open", {"filters": [{"name": "x"}]}), ("save", {"defaultPath": 3})]:
            with self.subTest(op=op, args=args):
                r = self.driver.run_async("return await window.__OMNIDESK__.invoke(arguments[0], arguments[1])",
                                          f"plugin:dialog|{op}", args)
                self.assertIn("invalid args", r.get("err", ""), r)


class Updater(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="omnidesk-e2e-upd-")
        port = free_port()
        cls.standin_url = f"http://127.0.0.1:{port}"
        cls.standin = subprocess.Popen(["node", os.path.join(TOP, "tests/standin/server.js"), "--port", str(port)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: cls.get("/__test/health") is not None, 15)
        for key in ("k", "other"):
            subprocess.run(["minisign", "-G", "-W", "-p", f"{cls.tmp}/{key}.pub", "-s", f"{cls.tmp}/{key}.key"],
                           check=True, capture_output=True, stdin=subprocess.DEVNULL)
        cls.marker = os.path.join(cls.tmp, "restarted")
        cls.package = f"#!/bin/sh\necho new > '{cls.marker}'\n".encode()
        with open(f"{cls.tmp}/pkg", "wb") as f:
            f.write(cls.package)
        cls.signature = cls.sign("k")
        cls.other_signature = cls.sign("other")
        cls.unversioned = cls.sign("k", None)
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
    def sign(cls, key, version="0.2.0", package=None, kind="file:omnidesk\tplatform:linux-x86_64"):
        """A signature of `package` (else the package file) whose trusted comment names `version`
        the way our release signing writes it."""
        path = f"{cls.tmp}/pkg"
        if package is not None:
            path = f"{cls.tmp}/pkg-{version}"
            with open(path, "wb") as f:
                f.write(package)
        comment = f"timestamp:1765756800\t{kind}" + (f"\tversion:{version}" if version else "")
        subprocess.run(["minisign", "-S", "-s", f"{cls.tmp}/{key}.key", "-m", path, "-x", f"{path}.{key}.minisig",
                        "-t", comment], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return open(f"{path}.{key}.minisig", "rb").read()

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

    def publish(self, package, signature=None, url=None):
        self.post("/__test/update-package", {"package": base64.b64encode(package).decode()})
        self.post("/__test/updates", {"latest": {
            "version": "0.2.0", "notes": "new", "pub_date": "2026-12-15T00:00:00Z",
            "platforms": {"linux-x86_64": {"url": url or self.standin_url + "/updates/package",
                                           "signature": base64.b64encode(signature or self.signature).decode()}}}})

    def invoke(self, cmd, args=None):
        return self.driver.run_async("return await window.__OMNIDESK__.invoke(arguments[0], arguments[1])",
                                     cmd, args or {}, timeout=60)

    def with_progress(self, op):
        """Runs an updater operation from the page: its answer, and the progress events up to Finished."""
        r = self.driver.run_async(
            "const seen = [];"
            "await window.__OMNIDESK__.listen('updater://progress', e => seen.push(e.payload));"
            "const answer = await window.__OMNIDESK__.invoke(arguments[0]).then(ok => ({ok}), err => ({err}));"
            "for (let i = 0; i < 100 && seen[seen.length - 1]?.event !== 'Finished'; i++)"
            "  await new Promise(r => setTimeout(r, 20));"
            "return {answer, seen};", op, timeout=60)
        return r["ok"]["answer"], r["ok"]["seen"]

    def test_1_bad_packages_are_refused(self):
        flipped = bytearray(self.package)
        flipped[12] ^= 1
        lines = self.signature.split(b"\n")
        raw = bytearray(base64.b64decode(lines[1]))
        raw[2] ^= 0xff  # the key id follows the two algorithm bytes
        wrong_id = b"\n".join([lines[0], base64.b64encode(bytes(raw)), *lines[2:]])
        old = b"#!/bin/sh\necho old\n"
        hop = self.standin_url + "/__host/redirect?to=https://evil.org/pkg"
        cases = [("one flipped byte", bytes(flipped), None, None, "Güncelleme imzası geçersiz"),
                 ("signed by another key", self.package, self.other_signature, None, "key id"),
                 ("a wrong key id", self.package, wrong_id, None, "key id"),
                 ("an old release listed as 0.2.0", old, self.sign("k", "0.1.0", old), None,
                  "Güncelleme imzası 0.1.0 sürümü için, 0.2.0 için değil"),
                 ("a newer release listed as 0.2.0", old, self.sign("k", "0.3.0", old), None,
                  "Güncelleme imzası 0.3.0 sürümü için, 0.2.0 için değil"),
                 ("a signature that names no version", self.package, self.unversioned, None,
                  "Güncelleme imzası bir sürüm belirtmiyor"),
                 ("a signed file of another kind", old,
                  self.sign("k", "0.2.0", old, "file:notes.txt\tplatform:linux-x86_64"), None,
                  "Güncelleme imzası linux-x86_64 paketi için değil (dosya notes.txt, platform linux-x86_64)"),
                 ("a redirect off the allowed hosts", self.package, None, hop,
                  "url not allowed on the configured scope: https://evil.org/pkg")]
        for name, package, signature, url, error in cases:
            with self.subTest(name):
                self.publish(package, signature, url)
                self.assertEqual(self.invoke("plugin:updater|check")["ok"]["version"], "0.2.0")
                r = self.invoke("plugin:updater|download_and_install")
                self.assertIn(error, r.get("err", ""))
                self.assertEqual(open(self.exe, "rb").read(), open(PROGRAM, "rb").read())

    def test_1b_unreadable_content_length_is_unknown(self):
        """A package server whose Content-Length is too large for any number: the download goes on
        with an unknown length."""
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(30)

        def answer():
            conn, _ = server.accept()
            with conn:
                conn.recv(65536)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n"
                             b"Connection: close\r\n\r\n" + self.package)
            server.close()

        threading.Thread(target=answer, daemon=True).start()
        self.publish(self.package, url=f"http://127.0.0.1:{server.getsockname()[1]}/pkg")
        self.assertEqual(self.invoke("plugin:updater|check")["ok"]["version"], "0.2.0")
        answer, seen = self.with_progress("plugin:updater|download")
        self.assertEqual(answer, {"ok": None})
        self.assertEqual(seen[0], {"rid": seen[-1]["rid"], "event": "Started", "data": {"contentLength": None}})
        self.assertEqual(seen[-1]["event"], "Finished")

    def test_2_update_installs_and_restarts_into_it(self):
        self.publish(self.package)
        self.assertEqual(self.invoke("plugin:updater|check")["ok"]["version"], "0.2.0")
        _, progress = self.with_progress("plugin:updater|download_and_install")
        seen = [p["event"] for p in progress]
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
