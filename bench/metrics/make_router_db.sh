#!/usr/bin/env bash
# Generates the database of a busy router: 101 hosts with one row per host and day (the minute
# reading with flags=importdailyonly) for the DAYS days up to today, or, with "minutes", one row
# per host and minute, and 20 websites per host and day of DNS lookups for the last 60 days. The
# lifetime totals are then started the way a router starts them: by a reading.
# Usage: bench/metrics/make_router_db.sh BINARY FILE DAYS [daily|minutes]
set -euo pipefail
bin=$(readlink -f "$1")
file=$2 days=$3 shape=${4:-daily}
here=$(cd "$(dirname "$0")" && pwd)
schema="$here/../../schema/vellumtap.sql"
rm -f "$file" "$file-journal"
if [ "$shape" = minutes ]; then
  per_day=1440 unit=minutes
else
  per_day=1 unit=days
fi
# Rows first, indexes after: building an index once is much faster than keeping it up to date.
sqlite3 "$file" >/dev/null <<SQL
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL, mac TEXT);
CREATE TABLE dnsusage (timestamp TEXT, website TEXT, host TEXT, datestamp TEXT);
WITH RECURSIVE
  slot(s) AS (SELECT 0 UNION ALL SELECT s + 1 FROM slot WHERE s < $days * $per_day - 1),
  host(h) AS (SELECT 1 UNION ALL SELECT h + 1 FROM host WHERE h < 101)
INSERT INTO bandwidthusage
  SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', 'start of day', '-' || ($days - 1) || ' days',
                  '+' || s || ' $unit'),
         '198.51.100.' || h, (s * 7 + h * 13) % 100000, (s * 3 + h * 17) % 50000, ''
  FROM slot, host;
WITH RECURSIVE
  day(d) AS (SELECT 0 UNION ALL SELECT d + 1 FROM day WHERE d < 59),
  host(h) AS (SELECT 1 UNION ALL SELECT h + 1 FROM host WHERE h < 101),
  site(w) AS (SELECT 1 UNION ALL SELECT w + 1 FROM site WHERE w < 20)
INSERT INTO dnsusage
  SELECT date('now', 'localtime', '-' || d || ' days') || ' 12:00:00', 'site' || w || '.example',
         '198.51.100.' || h, date('now', 'localtime', '-' || d || ' days') || ' 00:00:00'
  FROM day, host, site;
SQL
sqlite3 "$file" <"$schema"
sqlite3 "$file" "DROP TABLE lifetimetotals;"
# One reading of all 101 hosts: it makes the totals table and starts it from the rows' sums.
listing=$(mktemp)
{
  echo "Chain vellumtap-traffic-all (1 references)"
  echo "    pkts      bytes target     prot opt in     out     source               destination"
  for h in $(seq 1 101); do
    printf '      10 %10s            all  --  *      *       0.0.0.0/0            198.51.100.%s\n' $((h * 1000)) "$h"
    printf '      10 %10s            all  --  *      *       %-20s 0.0.0.0/0\n' $((h * 100)) "198.51.100.$h"
  done
} >"$listing"
"$bin" 2 flags=database="$file" "flags=iptables-get-stats-cmd=cat $listing" \
  flags=iptables-clear-stats-cmd=true flags=importdailyonly >/dev/null
rm -f "$listing"
echo "$file: $(sqlite3 "$file" 'SELECT COUNT(*) FROM bandwidthusage;') traffic rows," \
  "$(sqlite3 "$file" 'SELECT COUNT(*) FROM dnsusage;') DNS rows," \
  "$(sqlite3 "$file" 'SELECT COUNT(DISTINCT host) FROM lifetimetotals;') hosts with totals," \
  "$(du -h "$file" | cut -f1)"
