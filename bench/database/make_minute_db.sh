#!/usr/bin/env bash
# Generates a bandwidth database of one reading row per host every STEP minutes (default 1).
# Usage: bench/database/make_minute_db.sh FILE HOSTS DAYS [FIRST-DAY [STEP]]
# 50 hosts x 90 days is 6,480,000 rows (about 1 GB with the shipped indexes); a STEP of 1440 gives
# one midnight row per host and day, as a summarise leaves them.
set -euo pipefail
file=$1 hosts=$2 days=$3 first=${4:-2009-01-01} step=${5:-1}
schema="$(dirname "$0")/../../schema/vellumtap.sql"
rm -f "$file" "$file-journal"
# Rows first, indexes after: building an index once is much faster than keeping it up to date.
sqlite3 "$file" >/dev/null <<SQL
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL, mac TEXT);
WITH RECURSIVE
  minute(m) AS (SELECT 0 UNION ALL SELECT m + $step FROM minute WHERE m < $days * 1440 - $step),
  host(h) AS (SELECT 1 UNION ALL SELECT h + 1 FROM host WHERE h < $hosts)
INSERT INTO bandwidthusage
  SELECT strftime('%Y-%m-%d %H:%M:%S', '$first', '+' || m || ' minutes'),
         '198.51.100.' || h, (m * 7 + h * 13) % 100000, (m * 3 + h * 17) % 50000, ''
  FROM minute, host;
SQL
sqlite3 "$file" <"$schema"
echo "$file: $(sqlite3 "$file" 'SELECT COUNT(*) FROM bandwidthusage;') rows, $(du -h "$file" | cut -f1)"
