"""The page in a real browser, with the program, the library and the servers behind it."""
import os
import sys
import unittest

from webdriver import Chromium

SITE = "http://amy:amy@127.0.0.1:8090/files/"
PICTURES = os.environ.get("PICTURES", "/tmp")


def noise(path, size):
    with open(path, "wb") as file:
        file.write(os.urandom(size))
    return path


def contents(path):
    with open(path, "rb") as file:
        return file.read()


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Chromium()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open(self, connection, path="/"):
        self.browser.go("about:blank")
        self.browser.go(f"{SITE}#c={connection}&p={path}")
        self.browser.wait("return document.body.dataset.view === 'connected' &&"
                          " !document.querySelector('#files').hasAttribute('aria-busy')")

    def names(self):
        return self.browser.run(
            "return [...document.querySelectorAll('#grid .rows .name > :last-child')]"
            ".map((one) => one.textContent)")

    def test_a_file_goes_up_and_comes_down_again(self):
        b = self.browser
        source = noise("/tmp/report ü.bin", 3_000_000)
        self.open("box://amy@example.com")
        b.type("#choose-files-input", source)
        b.wait("return document.querySelector('.transfer[data-state=done]')")
        b.wait("return document.querySelector('#grid .rows .name')?.textContent === 'report ü.bin'")
        self.assertEqual(contents("/srv/box/report ü.bin"), contents(source))
        b.screenshot(f"{PICTURES}/upload.png")
        b.click("#grid .rows [role=row]")
        b.click("#download")
        self.assertEqual(contents(b.downloaded("report ü.bin")), contents(source))


if __name__ == "__main__":
    unittest.main(verbosity=2)
