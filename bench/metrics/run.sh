#!/usr/bin/env bash
# Command type 11 (metrics) against the type-3 console report of the same 101-host database,
# side by side with hyperfine, and the ratio of their medians (target: at most 1.5).
# Two databases: a year of daily rows (the minute reading with flags=importdailyonly), reported
# for this month, and a week of one row per host and minute, reported for today.
# Usage: bench/metrics/run.sh BINARY   (build a Release binary first)
set -euo pipefail
bin=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/vellumtap-bench-metrics.XXXXXX)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-30}

median() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }

compare() { # NAME DATABASE START END
  local name=$1 db=$2 json=$work/$1.json
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$json" \
    -n "type 3 report $3..$4" "$bin 3 flags=startdate=$3 flags=enddate=$4 flags=database=$db" \
    -n "type 11 to a file" "$bin 11 flags=database=$db flags=metrics-file=$work/usage.prom" \
    -n "type 11 to standard output" "$bin 11 flags=database=$db" >/dev/null
  local report file out
  report=$(median "$json" 0)
  file=$(median "$json" 1)
  out=$(median "$json" 2)
  python3 -c '
import sys
name, report, to_file, to_out = sys.argv[1], *map(float, sys.argv[2:])
print(f"{name}: median type 3 {report * 1000:.2f} ms, type 11 to a file {to_file * 1000:.2f} ms "
      f"({to_file / report:.2f}x), to standard output {to_out * 1000:.2f} ms ({to_out / report:.2f}x)")
' "$name" "$report" "$file" "$out"
}

"$here/make_router_db.sh" "$bin" "$work/daily.db" 365 daily
"$here/make_router_db.sh" "$bin" "$work/minutes.db" 7 minutes
compare "365 days of daily rows, this month" "$work/daily.db" bw_startday=1 today
compare "7 days of minute rows, today" "$work/minutes.db" today today
