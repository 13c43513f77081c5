"""What the tests of the page share: a browser at the box's page, and what a person does there."""
import base64
import json
import os
import unittest
import urllib.request
from urllib.parse import urlencode

from webdriver import Chromium

SITE = "http://amy:amy@127.0.0.1:8090/files/"
REMOTE = "/srv/remote"
SERVER = "sftp://remo@127.0.0.1:2222"
DAV = "dav://remo@127.0.0.1:8080"
CLOUDS = {name: f"{name}://amy@example.com" for name in ("box", "dropbox", "google", "onedrive")}


def write(path, contents):
    with open(path, "wb") as file:
        file.write(contents)
    return path


def post(action, **body):
    """A change that does not come from the page that is open."""
    request = urllib.request.Request(
        f"http://127.0.0.1:8090/files/api/{action}", data=json.dumps(body).encode(),
        headers={"X-Zyrovfs-Request": "1", "Origin": "http://127.0.0.1:8090",
                 "Authorization": "Basic " + base64.b64encode(b"amy:amy").decode()})
    with urllib.request.urlopen(request) as answer:
        return json.load(answer)


def noise(path, size):
    return write(path, os.urandom(size))


def read(path):
    with open(path, "rb") as file:
        return file.read()


class PageTest(unittest.TestCase):
    """A browser of its own for each class; a test ends without a word in the console."""

    @classmethod
    def setUpClass(cls):
        cls.browser = Chromium()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def tearDown(self):
        # What the box refuses is in the console, too, and is not the page's.
        lines = [line["message"] for line in self.browser.log("browser")
                 if "Failed to load resource" not in line["message"]
                 and not line["message"].startswith("chrome:")]
        self.assertEqual(lines, [])

    def open(self, connection=None, path="/"):
        self.browser.go("about:blank")
        self.browser.go(SITE + ("#" + urlencode({"c": connection, "p": path}) if connection else ""))
        self.browser.wait("return !document.body.hasAttribute('aria-busy')")
        if connection:
            self.wait_for_folder()

    def wait_for_folder(self):
        self.browser.wait("return document.body.dataset.view === 'connected' &&"
                          " !document.querySelector('#files').hasAttribute('aria-busy')")

    def names(self):
        return self.browser.run(
            "return [...document.querySelectorAll('#grid .rows .name > :last-child')]"
            ".map((one) => one.textContent)")

    def wait_for_names(self, *names):
        self.browser.wait("return JSON.stringify([...document.querySelectorAll("
                          "'#grid .rows .name > :last-child')].map((one) => one.textContent)) ==="
                          " arguments[0]", json.dumps(names, ensure_ascii=False, separators=(",", ":")))

    def row(self, name):
        """The selector of an entry's row."""
        index = self.names().index(name)
        return f"#grid .rows > :nth-child({index + 1})"

    def choose(self, *names):
        for name in names:
            self.browser.click(f"{self.row(name)} input")

    def accept(self, text=None):
        """Answers the dialogue that is on top, and waits until it has gone."""
        b = self.browser
        if text is not None:
            b.wait("return document.querySelector('dialog input')")
            b.run("document.querySelector('dialog:last-of-type input').value = ''")
            b.type("dialog:last-of-type input", text)
        many = b.wait("return document.querySelectorAll('dialog').length")
        b.click("dialog:last-of-type .primary, dialog:last-of-type .danger")
        b.wait("return document.querySelectorAll('dialog').length < arguments[0]", many)

    def focused(self):
        return self.browser.run("return document.activeElement.id || document.activeElement.tagName")
