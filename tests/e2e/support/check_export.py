#!/usr/bin/env python3
"""Reads an export back with Python's own csv and json modules and compares it with the console
report of the same command line.

  check_export.py bandwidth CONSOLE CSV JSON START END [--perday]
  check_export.py device CONSOLE CSV JSON START END [--perday]
  check_export.py dns CONSOLE CSV JSON START END

CONSOLE is the type-3 (or type-9) report; START and END are the range as the JSON must give it.
device: the report by device (flags=by=device), whose console label of a line is its mac and its
name joined by " - " (either alone when the other is empty), a randomised mac followed by
" (randomised)" there but bare in the exports.
Exits 1 with one line per fault.
"""
import csv
import io
import json
import re
import sys

MB = 1048576
FIGURES = r"\tIncoming \[(.*?) MB\]\tOutgoing \[(.*?) MB\]\tTotal \[(.*?) MB\]$"
FAULTS = []


def fault(text):
    FAULTS.append(text)


def expect(what, got, want):
    if got != want:
        fault(f"{what}: got {got!r}, wanted {want!r}")


def console(path, pattern):
    with open(path, encoding="utf-8") as f:
        return [m.groups() for line in f.read().split("\n") if (m := re.match(pattern, line))]


def read_csv(path):
    # RFC 4180: CRLF line ends, quoted fields; newline="" lets the csv module see them as written.
    with open(path, encoding="utf-8", newline="") as f:
        raw = f.read()
    records = list(csv.reader(io.StringIO(raw, newline="")))
    # Written again by Python with RFC 4180's CRLF and quotes only where needed, the text must
    # come out the same: no stray quotes, no bare LF line ends.
    again = io.StringIO()
    csv.writer(again, lineterminator="\r\n").writerows(records)
    if again.getvalue() != raw:
        fault("the CSV is not written as RFC 4180 writes it (CRLF, minimal quoting)")
    if not records:
        fault("the CSV has no header row")
        return []
    header, *body = records
    return [dict(zip(header, record)) for record in body]


def mb(value):
    return f"{value / MB:.2f}"


def check_amounts(what, record, figures):
    """record: bytes as JSON numbers or CSV texts; figures: the console's in, out, total MB."""
    numbers = []
    for key in ("in_bytes", "out_bytes", "total_bytes"):
        value = record[key]
        if isinstance(value, str):
            if not re.fullmatch(r"-?\d+", value):
                fault(f"{what}: {key} [{value}] is not a whole number")
                return
            value = int(value)
        elif not isinstance(value, int) or isinstance(value, bool):
            fault(f"{what}: {key} {value!r} is not a JSON integer")
            return
        numbers.append(value)
    expect(f"{what}: total_bytes", numbers[2], numbers[0] + numbers[1])
    expect(f"{what}: MB as the console shows them", [mb(n) for n in numbers], list(figures))


def line_of(record, by_device):
    """The console's label of an exported row."""
    if not by_device:
        return record.get("host")
    mac = record.get("mac")
    if mac and int(mac[:2], 16) & 2:
        mac += " (randomised)"
    return " - ".join(part for part in (mac, record.get("name")) if part)


def check_bandwidth(console_path, rows_csv, document, start, end, perday, by_device=False):
    noun = "device" if by_device else "host"
    if perday:
        want = console(console_path, rf"^Day \[(.*?)\]\t{noun.title()} \[(.*)\]" + FIGURES)
    else:
        want = [("", *g) for g in console(console_path, rf"^Totals for {noun} \[(.*)\]" + FIGURES)]
    expect("range", document.get("range"), {"start": start, "end": end})
    rows = document.get("rows", [])
    expect("row count (CSV)", len(rows_csv), len(want))
    expect("row count (JSON)", len(rows), len(want))
    for i, (day, host, *figures) in enumerate(want):
        for form, record in (("CSV", rows_csv[i] if i < len(rows_csv) else None),
                             ("JSON", rows[i] if i < len(rows) else None)):
            if record is None:
                continue
            what = f"{form} row {i + 1}"
            expect(f"{what}: {noun}", line_of(record, by_device), host)
            if by_device:
                expect(f"{what}: keys", [k for k in record if k not in ("date", "in_mb", "out_mb",
                                                                       "total_mb")],
                       ["mac", "name", "in_bytes", "out_bytes", "total_bytes"])
            if perday:
                expect(f"{what}: date", record.get("date"), day)
            check_amounts(what, record, figures)
            if form == "CSV":
                expect(f"{what}: MB columns", [record["in_mb"], record["out_mb"], record["total_mb"]],
                       list(figures))
    totals = document.get("totals", {})
    [everything] = console(console_path, r"^Totals for all hosts in filter" + FIGURES)
    check_amounts("JSON totals", totals, everything)
    if perday:
        days = console(console_path, r"^Totals for day \[(.*?)\]" + FIGURES)
        expect("JSON day totals", [d.get("date") for d in totals.get("days", [])],
               [d[0] for d in days])
        for record, (day, *figures) in zip(totals.get("days", []), days):
            check_amounts(f"JSON day total {day}", record, figures)
        hosts = console(console_path, rf"^Totals for {noun} \[(.*)\]" + FIGURES)
        key = noun + "s"
        expect(f"JSON {noun} totals", [line_of(h, by_device) for h in totals.get(key, [])],
               [h[0] for h in hosts])
        for record, (host, *figures) in zip(totals.get(key, []), hosts):
            check_amounts(f"JSON {noun} total {host}", record, figures)


def check_dns(console_path, rows_csv, document, start, end):
    want = console(console_path, r"^Host \[(.*)\]\tWebsite \[(.*)\]\tTimestamp \[(.*?)\]$")
    want = [(h, w, t.replace(" ", "T")) for h, w, t in want]
    expect("range", document.get("range"), {"start": start, "end": end})
    expect("CSV rows", [(r["host"], r["website"], r["timestamp"]) for r in rows_csv], want)
    rows = document.get("rows", [])
    expect("JSON rows", [(r.get("host"), r.get("website"), r.get("timestamp")) for r in rows], want)
    expect("JSON totals", document.get("totals"), {"rows": len(want)})


def main():
    kind, console_path, csv_path, json_path, start, end = sys.argv[1:7]
    perday = "--perday" in sys.argv[7:]
    rows_csv = read_csv(csv_path)
    with open(json_path, encoding="utf-8") as f:
        document = json.load(f)
    if not isinstance(document, dict):
        fault("the JSON export is not one object")
        document = {}
    if kind in ("bandwidth", "device"):
        check_bandwidth(console_path, rows_csv, document, start, end, perday, kind == "device")
    else:
        check_dns(console_path, rows_csv, document, start, end)
    for text in FAULTS:
        print(text)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
