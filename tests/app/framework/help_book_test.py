"""The help book against the program's sources: every topic number a help
table, a dialog's context help or a help constant names has its page in the
book, and every page of the book is in its project file, its contents and
(for the project file's own entries) on disk. A table entry added without a
page fails here."""

import html.parser
import os
import re
import sys
import unittest

APP = os.environ.get("ORV_APP_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "..", "app")
BOOK = os.path.join(APP, "res", "help")

# A table's block: `HelpEntry kHelp[] = { ... };` or `AttachContextHelp(x, { ... });`.
TABLE = re.compile(r"(?:HelpEntry\s+\w+\[\]\s*=\s*\{|AttachContextHelp\(\s*\w+\s*,\s*\{)(.*?)\}\s*\)?\s*;", re.S)
ENTRY = re.compile(r"\{\s*[\w:]+\s*,\s*(\d+)\s*\}")
CONSTANT = re.compile(r"constexpr\s+(?:unsigned|int)\s+kHelp\w+\s*=\s*(\d+)\s*;")


def named_topics():
    """{topic: [where]} over app/'s sources."""
    topics = {}
    empty = []
    for root, _, files in os.walk(APP):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            where = os.path.relpath(path, APP)
            for block in TABLE.finditer(text):
                numbers = ENTRY.findall(block.group(1))
                if not numbers:
                    empty.append(where)
                for n in numbers:
                    topics.setdefault(int(n), []).append(where)
            for n in CONSTANT.findall(text):
                topics.setdefault(int(n), []).append(where)
    return topics, empty


class Sitemap(html.parser.HTMLParser):
    """The Local pages of a contents or index file."""

    def __init__(self):
        super().__init__()
        self.locals = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "param" and a.get("name", "").lower() == "local":
            self.locals.append(a.get("value", ""))


def sitemap(name):
    p = Sitemap()
    with open(os.path.join(BOOK, name), encoding="utf-8") as f:
        p.feed(f.read())
    return p.locals


def project():
    """(options, files) of orvpro.hhp."""
    options, files, section = {}, [], None
    with open(os.path.join(BOOK, "orvpro.hhp"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            if line.startswith("["):
                section = line
            elif section == "[OPTIONS]" and "=" in line:
                k, v = line.split("=", 1)
                options[k] = v
            elif section == "[FILES]":
                files.append(line)
    return options, files


def title(page):
    with open(os.path.join(BOOK, page), encoding="utf-8") as f:
        m = re.search(r"<title>(.*?)</title>", f.read(), re.S | re.I)
    return m.group(1).strip() if m else ""


class HelpBook(unittest.TestCase):
    def setUp(self):
        self.options, self.files = project()
        self.contents = sitemap(self.options["Contents file"])
        self.index = sitemap(self.options["Index file"])
        self.pages = sorted(n for n in os.listdir(BOOK) if n.endswith(".html"))

    def test_the_sources_name_topics_the_parser_can_read(self):
        topics, empty = named_topics()
        # A table whose entries the pattern no longer reads would pass
        # every page check below without checking anything.
        self.assertEqual(empty, [], "help tables without readable entries")
        for known in (1000, 1300, 3080, 3120, 1236, 1250):
            self.assertIn(known, topics)

    def test_every_named_topic_has_its_page_in_the_book(self):
        topics, _ = named_topics()
        for n, where in sorted(topics.items()):
            page = f"topic{n}.html"
            with self.subTest(topic=n, named_in=where):
                self.assertIn(page, self.pages, "no page")
                self.assertIn(page, self.files, "not in the project file")
                self.assertIn(page, self.contents, "not in the contents")
                self.assertNotEqual(title(page), "", "page without a title")

    def test_every_page_is_in_the_project_and_the_contents(self):
        for page in self.pages:
            with self.subTest(page=page):
                self.assertIn(page, self.files)
                self.assertIn(page, self.contents)

    def test_everything_the_book_points_at_exists(self):
        named = [self.options["Contents file"], self.options["Index file"], self.options["Default topic"]]
        for page in named + self.files + self.contents + self.index:
            with self.subTest(page=page):
                self.assertTrue(os.path.isfile(os.path.join(BOOK, page)), "missing")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
