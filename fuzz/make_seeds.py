#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUT/<target>/, from the project's own
fixtures: sample listings, the router log, the static host lists, nft listings, lease files,
neighbour listings and command lines of the tests.
Usage: fuzz/make_seeds.py SOURCE_DIR OUT"""
import hashlib
import pathlib
import re
import shlex
import sys

src = pathlib.Path(sys.argv[1])
out = pathlib.Path(sys.argv[2])


def put(target, data):
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


# Listing parser: mode byte, optional name line (mode bit 0x80), listing.
for path in [src / "examples/listing.txt", *sorted((src / "examples/archive").iterdir()),
             *sorted((src / "tests/fixtures/listings").iterdir())]:
    text = path.read_bytes()
    put("listing_parser_fuzz", bytes([0x01]) + text)
    put("listing_parser_fuzz", bytes([0x80 | 0x08]) + path.name.encode() + b"\n" + text)

# Static hosts and nft listings: the string literals of their tests, each under every reader
# byte (0-2 the firmware, OpenWrt and dnsmasq forms, 3 a named file, 4 nft's JSON).
for test in ["static_hosts_test.cc", "static_dhcp_test.cc", "nft_counters_test.cc"]:
    text = (src / "tests/router" / test).read_text(errors="replace")
    text = re.sub(r'"\s*\n\s*"', "", text)  # adjacent literals are one string
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        if any(sign in literal for sign in ("<", "config", "dhcp-host", "nftables")):
            data = literal.encode().decode("unicode_escape").encode("latin-1")
            for reader in range(5):
                put("static_hosts_fuzz", bytes([reader]) + data)

# Lease files and neighbour listings: the lease texts of their tests (string literals) and the
# listings (raw literals), each under every reader byte (0 dnsmasq, 1 odhcpd, 2 ip -j neigh).
for test in ["dhcp_leases_test.cc", "neighbours_test.cc"]:
    text = (src / "tests/router" / test).read_text(errors="replace")
    # Adjacent raw literals are one string; taken out, the rest holds the ordinary ones.
    raws = ["".join(re.findall(r'R"\((.*?)\)"', group.group(0), re.S)).encode()
            for group in re.finditer(r'(?:R"\(.*?\)"\s*)+', text, re.S)]
    text = re.sub(r'"\s*\n\s*"', "", re.sub(r'R"\(.*?\)"', '""', text, flags=re.S))
    literals = [literal.encode().decode("unicode_escape").encode("latin-1")
                for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', text) if "\\n" in literal]
    for data in literals + raws:
        for reader in range(3):
            put("dhcp_leases_fuzz", bytes([reader]) + data)

# DNS lines: the router log with and without the three lists.
log = (src / "tests/fixtures/dns/router-syslog.log").read_bytes()
put("dns_line_fuzz", log)
put("dns_line_fuzz", log + b"\x00198.51.100.11\x00*.example,ads.portal.example\x00portal.example")
for line in log.splitlines():
    put("dns_line_fuzz", line + b"\x00\x00\x00portal.example,")
# The same queries in every log line form.
for path in sorted((src / "tests/fixtures/dns/forms").glob("*.log")):
    put("dns_line_fuzz", path.read_bytes() + b"\x00\x00\x00portal.example")
# Query lines at the longest length read and one past it, and one behind a pad of that length.
query = b" dnsmasq[1]: query[A] portal.example from 198.51.100.10"
for length in (1022, 1023):
    head = b"Apr 25 10:15:32 "
    put("dns_line_fuzz", head + b"h" * (length - len(head) - len(query)) + query + b"\nnext\n")
put("dns_line_fuzz", b"p" * 1022 + b"Apr 25 10:15:32 router" + query + b"\n")

# Date filters: mode byte, two raw date values, a day count, then the text.
raw = bytes([0x03]) + (20090425).to_bytes(8, "little") + (20090501).to_bytes(8, "little")
raw += (30).to_bytes(4, "little")
for text in ["", "today", "today-30", "today-0", "today+5", "xtoday-3", "x-today-3", "Today-3",
             "bw_startday=15", "BW_STARTDAY=26", "bw_startday=31", "20090425", "20090511 22:15",
             "20090425 19:45:10", "2009-04-25", "2009-04-25 19:45:07", "2009-02-30", "1970-01-01",
             "Apr 10:15:32", "2009-05-01\n2009-05-03\n2009-07-31\n2009-04-30",
             "traffic_in_20090425120000"]:
    put("date_filters_fuzz", raw + text.encode())
# Summary rows on the days of a range (2000-01-01 to 2000-02-02: raw value 0, mode 40) and around it.
raw = bytes([40]) + (0).to_bytes(8, "little") * 2 + (0).to_bytes(4, "little")
put("date_filters_fuzz", raw + b"2000-01-05\n2000-01-05\n2000-02-02\n1999-12-31\n2000-02-03\n2000-1-9")

# Command lines: the arguments after "$BIN" in the end-to-end suites, and the usage examples.
lines = []
for suite in sorted((src / "tests/e2e").glob("*_test.sh")):
    joined = suite.read_text(errors="replace").replace("\\\n", " ")
    lines += [line.split('"$BIN"', 1)[1] for line in joined.splitlines() if '"$BIN"' in line]
lines += [
    "flags=commandtype=8 flags=database=BANDWIDTH flags=purgeoldrecords=60 "
    "flags=dnslogfile=/var/log/messages,/var/log/messages.0 flags=dnsignorehosts=127.0.0.1 "
    "flags=dnsignorewebsites=*.example flags=dnscombinewebsites=portal.example",
    "flags=commandtype=9 flags=database=BANDWIDTH flags=morehostinfo_append flags=startdate=today "
    "flags=enddate=today flags=sortby=host,website \"flags=filterby=website LIKE '%portal%'\"",
    "flags=commandtype=3 \"flags=startdate=20090511 22:15\" \"flags=enddate=20090512 01:45\" "
    "flags=database=BANDWIDTH",
    "flags=commandtype=2 flags=database=BANDWIDTH flags=importdailyonly flags=purgeoldrecords=60 "
    "\"flags=iptables-get-stats-cmd=cat listing\" flags=iptables-clear-stats-cmd=true",
    "flags=commandtype=7 flags=database=BANDWIDTH flags=purgeoldrecords=60",
    "flags=commandtype=6 flags=iptables-trafficrule-name=chain",
    "flags=commandtype=5 bw_startday=1 today-1 BANDWIDTH",
    "flags=commandtype=-1 flags=test-logfile=listing.txt flags=hostname_only",
]
for line in lines:
    try:
        words = shlex.split(line)
    except ValueError:
        continue
    args = []
    for word in words:
        if word in (">", "<", "|", "&&", ";", "||") or word.startswith(("2>", ">", "<")):
            break
        args.append(word)
    put("command_line_fuzz", "\0".join(args).encode())
