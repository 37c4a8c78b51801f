#!/usr/bin/env python3
"""Checks a report page as a browser built it (the DOM that headless Chromium dumped) against
the console report of the same data.

  check_pages.py bandwidth DOM CONSOLE [--chart] [--device] [--probe] [--hostile TEXT]...
  check_pages.py dns DOM CONSOLE [--probe] [--hostile TEXT]...

bandwidth: CONSOLE is a type-3 report with flags=perday; the page must hold its rows, one table
row per console line and cell per bracketed figure, the day table first, then the host totals.
dns: CONSOLE is a type-9 report; the page must hold its rows.
--chart: the page has the chart, with one bar group per day of the console report.
--device: a report by device (flags=by=device): its lines name devices, not hosts.
--probe: the page ran the test's probe script, which left the computed style of every table cell
in <pre id="vt-probe">; figures must be right-aligned and the stripes must differ.
--hostile: a text from the data that must show as text, character for character, and whose
markup must not have become elements.
Exits 1 with one line per fault.
"""
import argparse
import json
import re
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}
# Every element a report page may hold: the fragment's own, the chart's, the example page's,
# and the probe the test adds.
ALLOWED = {"html", "head", "body", "meta", "title", "link", "h1", "p", "code", "b", "table",
           "tbody", "tr", "td", "svg", "g", "line", "rect", "text", "pre", "script"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def walk(self):
        yield self
        for child in self.children:
            if isinstance(child, Node):
                yield from child.walk()

    def classes(self):
        return set((self.attrs.get("class") or "").split())


class TreeBuilder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, attrs, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not None and node.tag != tag:
            node = node.parent
        if node is not None and node.parent is not None:
            self.current = node.parent

    def handle_data(self, data):
        self.current.children.append(data)


FAULTS = []


def fault(text):
    FAULTS.append(text)


def parse(path):
    builder = TreeBuilder()
    with open(path, encoding="utf-8") as f:
        builder.feed(f.read())
    return builder.root


def table_rows(table):
    return [[td.text() for td in tr.walk() if td.tag == "td"]
            for tr in table.walk() if tr.tag == "tr"]


def console_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


FIGURES = r"\tIncoming \[(.*?)\]\tOutgoing \[(.*?)\]\tTotal \[(.*?)\]$"


def expected_bandwidth(lines, noun):
    days, hosts = [], []
    for line in lines:
        if m := re.match(rf"^Day \[(.*?)\]\t{noun.title()} \[(.*)\]" + FIGURES, line):
            days.append(list(m.groups()))
        elif m := re.match(r"^Totals for day \[(.*?)\]" + FIGURES, line):
            days.append([m.group(1), "Total", *m.groups()[1:]])
        elif m := re.match(rf"^Totals for {noun} \[(.*)\]" + FIGURES, line):
            hosts.append(list(m.groups()))
        elif m := re.match(r"^Totals for all hosts in filter" + FIGURES, line):
            hosts.append(["Total", *m.groups()])
    return days, hosts


def check_bandwidth(root, lines, chart, noun):
    days, hosts = expected_bandwidth(lines, noun)
    if not hosts:
        fault(f"the console report holds no line per {noun}")
    tables = [n for n in root.walk() if n.tag == "table" and "bwmg" in n.classes()]
    if len(tables) != 2:
        fault(f"{len(tables)} report tables, wanted the day table and the totals table")
        return
    by_day, totals = tables
    if "vt-perday" not in by_day.classes():
        fault("the day table does not come first")
    want = [["Day", noun.title(), "Download", "Upload", "Total"]] + days
    if table_rows(by_day) != want:
        fault(f"day table rows differ:\n  got  {table_rows(by_day)}\n  want {want}")
    want = [[noun.title(), "Download", "Upload", "Total"]] + hosts
    if table_rows(totals) != want:
        fault(f"totals table rows differ:\n  got  {table_rows(totals)}\n  want {want}")
    svgs = [n for n in root.walk() if n.tag == "svg"]
    if not chart:
        if svgs:
            fault("a chart that was not asked for")
        return
    if len(svgs) != 1:
        fault(f"{len(svgs)} charts")
        return
    dates = []
    for row in days:
        if row[0] not in dates:
            dates.append(row[0])
    bars = [g for g in svgs[0].walk() if g.tag == "g" and "vt-bar" in g.classes()]
    if [g.attrs.get("data-day") for g in bars] != dates:
        fault(f"bar groups {[g.attrs.get('data-day') for g in bars]}, wanted one per day {dates}")
    for g in bars:
        day_hosts = {row[1] for row in days if row[0] == g.attrs.get("data-day") and
                     row[1] != "Total" and not re.match(r"^0(\.00)? [KMGT]?B$", row[4])}
        tips = {t.text().rsplit(": ", 1)[0] for r in g.walk() if r.tag == "rect"
                for t in r.walk() if t.tag == "title"}
        if tips != day_hosts:
            fault(f"bar {g.attrs.get('data-day')} stacks {sorted(tips)}, wanted {sorted(day_hosts)}")
    legend = [g for g in svgs[0].walk() if g.tag == "g" and "vt-legend" in g.classes()]
    labels = {t.text() for g in legend for t in g.walk() if t.tag == "title"}
    if not labels or not labels <= {row[0] for row in hosts}:
        fault(f"legend {sorted(labels)} does not name {noun}s of the report")
    title = [t.text() for t in svgs[0].children if isinstance(t, Node) and t.tag == "title"]
    if title != [f"Traffic per day, stacked by {noun}"]:
        fault(f"chart title {title}")


def check_dns(root, lines):
    want = [["Host", "Website", "Timestamp"]]
    for line in lines:
        if m := re.match(r"^Host \[(.*)\]\tWebsite \[(.*)\]\tTimestamp \[(.*?)\]$", line):
            want.append(list(m.groups()))
    tables = [n for n in root.walk() if n.tag == "table" and "bwmg" in n.classes()]
    if len(tables) != 1 or table_rows(tables[0]) != want:
        got = [table_rows(t) for t in tables]
        fault(f"DNS table rows differ:\n  got  {got}\n  want {want}")


def check_markup(root, hostile):
    probe_scripts = 0
    for node in root.walk():
        if node.tag == "#document":
            continue
        if node.tag not in ALLOWED:
            fault(f"unexpected element <{node.tag}>: data became markup")
        if node.tag == "script":
            probe_scripts += 1
            if node.attrs.get("id") != "vt-probe-script":
                fault("a script that the test did not add")
        for name in node.attrs:
            if name.startswith("on"):
                fault(f"<{node.tag}> has an event handler attribute {name}")
    if probe_scripts > 1:
        fault(f"{probe_scripts} scripts")
    bold = [n for n in root.walk() if n.tag == "b"]
    if len(bold) != 1:
        fault(f"{len(bold)} bold elements, wanted the title alone")
    cells = {td.text() for td in root.walk() if td.tag == "td"}
    for text in hostile:
        if text not in cells:
            fault(f"[{text}] is not the whole text of any cell")


def check_probe(root, kind):
    pre = [n for n in root.walk() if n.tag == "pre" and n.attrs.get("id") == "vt-probe"]
    if len(pre) != 1:
        fault("the probe left no result")
        return
    rows = json.loads(pre[0].text())
    for table in rows:
        stripes = {}
        for row in table["rows"]:
            classes = set(row["class"].split())
            for name in ("even", "odd"):
                if name in classes:
                    stripes.setdefault(name, set()).update(c["background"] for c in row["cells"])
            has_dl = any(c["class"] == "dl" for c in row["cells"])
            for cell in row["cells"]:
                figure = kind == "bandwidth" and cell["class"] in ("dl", "ul", "total") and has_dl
                align = cell["align"]
                if figure and align != "right":
                    fault(f"figure [{cell['text']}] is aligned {align}, not right")
                if not figure and align not in ("left", "start"):
                    fault(f"text [{cell['text']}] ({cell['class']}) is aligned {align}")
        if "even" in stripes and "odd" in stripes and stripes["even"] & stripes["odd"]:
            fault(f"even and odd rows share their background {stripes}")
        if len(table["rows"]) > 3 and not ("even" in stripes and "odd" in stripes):
            fault("a table without both stripes")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["bandwidth", "dns"])
    parser.add_argument("dom")
    parser.add_argument("console")
    parser.add_argument("--chart", action="store_true")
    parser.add_argument("--device", action="store_true")
    parser.add_argument("--probe", action="store_true")
    parser.add_argument("--hostile", action="append", default=[])
    args = parser.parse_args()
    root = parse(args.dom)
    lines = console_lines(args.console)
    if args.kind == "bandwidth":
        check_bandwidth(root, lines, args.chart, "device" if args.device else "host")
    else:
        check_dns(root, lines)
    check_markup(root, args.hostile)
    if args.probe:
        check_probe(root, args.kind)
    for text in FAULTS:
        print(text)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
