#!/usr/bin/env python3
"""Writes a dnsmasq-style query log for the DNS import benchmark, and the queries it holds as
tab-separated (time, website, host, day) rows for the SQLite floor program.

--form chooses the time stamp of the lines: syslog (with a host field), dnsmasq (its own log
file: no host field), rfc3339 (rsyslog's default, with a fraction), short-iso (journalctl) or
logread (OpenWrt). The rows hold UTC times: the benchmark runs with TZ=UTC, and the forms with a
zone offset write +01:00 clock times, which the import must convert back.

About 40% of the lines are queries; the rest are the forwarded, reply and cached lines that
follow them. Many hosts, a skewed (Zipf-like) set of websites, the days that end yesterday: a
year-less stamp then always stands for a past day, and the import's year rule gives it the year
the rows hold, also when the days run across New Year.
"""
import argparse
import datetime
import random

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def east(when):
    return when + datetime.timedelta(hours=1)


STAMPS = {
    "syslog": lambda w: f"{MONTHS[w.month - 1]} {w.day:2d} {w:%H:%M:%S} router dnsmasq[812]: ",
    "dnsmasq": lambda w: f"{MONTHS[w.month - 1]} {w.day:2d} {w:%H:%M:%S} dnsmasq[812]: ",
    "rfc3339": lambda w: f"{east(w):%Y-%m-%dT%H:%M:%S}.{(w.minute * 7919 + w.second * 104729) % 1000000:06d}+01:00 router dnsmasq[812]: ",
    "short-iso": lambda w: f"{east(w):%Y-%m-%dT%H:%M:%S}+0100 router dnsmasq[812]: ",
    "logread": lambda w: f"{w:%a} {MONTHS[w.month - 1]} {w.day:2d} {w:%H:%M:%S %Y} daemon.info dnsmasq[812]: ",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("lines", type=int)
    parser.add_argument("log")
    parser.add_argument("queries")
    parser.add_argument("--hosts", type=int, default=150)
    parser.add_argument("--websites", type=int, default=4000)
    parser.add_argument("--days", type=int, default=7)
    parser.add_argument("--seed", type=int, default=20090425)
    parser.add_argument("--form", default="dnsmasq",
                        choices=["syslog", "dnsmasq", "rfc3339", "short-iso", "logread"])
    args = parser.parse_args()

    rng = random.Random(args.seed)
    hosts = [f"198.51.100.{i}" for i in range(1, 251)] + [f"203.0.113.{i}" for i in range(1, 251)]
    hosts = hosts[: args.hosts]
    websites = [f"{rng.choice(['www', 'cdn', 'api', 'img', 'mail'])}.site{i}.example"
                for i in range(args.websites)]
    weights = [1.0 / (k + 1) ** 1.1 for k in range(args.websites)]
    cumulative = []
    total = 0.0
    for w in weights:
        total += w
        cumulative.append(total)

    first_day = datetime.date.today() - datetime.timedelta(days=args.days + 1)
    start = datetime.datetime.combine(first_day, datetime.time())
    span = args.days * 86400
    step = span / args.lines
    written = 0
    with open(args.log, "w") as log, open(args.queries, "w") as queries:
        while written < args.lines:
            when = start + datetime.timedelta(seconds=int(written * step))
            stamp = STAMPS[args.form](when)
            site = rng.choices(websites, cum_weights=cumulative)[0]
            host = hosts[min(int(rng.paretovariate(1.2)) - 1, len(hosts) - 1)
                         if rng.random() < 0.5 else rng.randrange(len(hosts))]
            kind = "AAAA" if rng.random() < 0.3 else "A"
            log.write(f"{stamp}query[{kind}] {site} from {host}\n")
            queries.write(f"{when:%Y-%m-%d %H:%M:%S}\t{site}\t{host}\t{when:%Y-%m-%d} 00:00:00\n")
            address = f"203.0.113.{rng.randrange(1, 255)}"
            if rng.random() < 0.5:
                log.write(f"{stamp}cached {site} is {address}\n")
                written += 2
            else:
                log.write(f"{stamp}forwarded {site} to 203.0.113.53\n")
                log.write(f"{stamp}reply {site} is {address}\n")
                written += 3


if __name__ == "__main__":
    main()
