#!/usr/bin/env python3
"""Parses an exported log page with Python's HTML parser and prints what a browser would see as
JSON: whether every element the export opens is closed in order, the start tags met, and the text
of each table row's cells. Used by the export tests."""
import json
import sys
from html.parser import HTMLParser

VOID = {"br", "meta"}


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.balanced = True
        self.tags = {}
        self.rows = []
        self.cell = None
        self.title = ""
        self.in_title = False
        self.text = []

    def handle_starttag(self, tag, attrs):
        self.tags[tag] = self.tags.get(tag, 0) + 1
        if tag == "title":
            self.in_title = True
        if tag == "tr":
            self.rows.append([])
        if tag == "td":
            self.cell = ""
        if tag not in VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
        if not self.stack or self.stack[-1] != tag:
            self.balanced = False
            if tag in self.stack:
                while self.stack and self.stack.pop() != tag:
                    pass
        else:
            self.stack.pop()

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.cell is not None:
            self.cell += data
        else:
            self.text.append(data.strip())


raw = open(sys.argv[1], "rb").read()
page = Page()
page.feed(raw.decode("utf-8"))  # fails on anything that is not UTF-8
page.close()
print(json.dumps({
    "balanced": page.balanced and not page.stack,
    "open": page.stack,
    "tags": page.tags,
    "title": page.title,
    "rows": page.rows,
    "text": [t for t in page.text if t],
    "endsWithHtml": raw.rstrip().endswith(b"</html>"),
}))
