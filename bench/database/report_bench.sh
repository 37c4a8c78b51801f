#!/usr/bin/env bash
# Type-3 console report over 1 and over 30 days of 50 hosts x 90 days of minute readings, against
# the sqlite3 shell running the same statement on the same file, side by side with hyperfine.
# Usage: bench/database/report_bench.sh BINARY [DATABASE]
# The database is generated on first use (several minutes) and kept for later runs.
set -euo pipefail
bin=$(readlink -f "$1")
db=${2:-/tmp/vellumtap-bench-minutes.db}
here=$(dirname "$0")
[ -s "$db" ] || "$here/make_minute_db.sh" "$db" 50 90 2009-01-01

statement() { # START END as YYYY-MM-DD, the statement the report runs
  echo "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM bandwidthusage WHERE date(log_datetime) BETWEEN date('$1') AND date('$2') GROUP BY host ORDER BY log_datetime,host;"
}
for range in "20090301 20090301 2009-03-01 2009-03-01" "20090201 20090302 2009-02-01 2009-03-02"; do
  set -- $range
  hyperfine --warmup 2 --runs "${RUNS:-15}" --export-markdown "/tmp/vellumtap-report-$1-$2.md" \
    -n "vellumtap 3 $1..$2" "$bin 3 flags=startdate=$1 flags=enddate=$2 flags=database=$db" \
    -n "sqlite3 shell $1..$2" "sqlite3 $db \"$(statement "$3" "$4")\""
done
