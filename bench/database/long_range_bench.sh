#!/usr/bin/env bash
# Database reports over long ranges against the sqlite3 shell running the same statements on the
# same file (same indexes), side by side with hyperfine, medians; then each program's peak RSS
# (/usr/bin/time -v) for the report over the year of 15-minute rows.
# Files: a year and five years of daily rows (one midnight row per host and day, as a summarise
# leaves them) and a year of 15-minute rows, all of 50 hosts. They are generated on first use into
# DIR (default /tmp/vellumtap-bench-long) and kept for later runs.
# Usage: bench/database/long_range_bench.sh BINARY [OTHER-BINARY ...]
#   RUNS=N (default 10), DIR=..., REPORTS="plain perday" (default both)
set -euo pipefail
here=$(dirname "$0")
dir=${DIR:-/tmp/vellumtap-bench-long}
runs=${RUNS:-10}
bins=()
for b in "$@"; do bins+=("$(readlink -f "$b")"); done
[ ${#bins[@]} -gt 0 ] || { sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
mkdir -p "$dir"

# name, days, minutes between rows, report range
files=("daily-1y 365 1440 20090101 20091231" "daily-5y 1826 1440 20090101 20131231"
  "15min-1y 365 15 20090101 20091231")
for spec in "${files[@]}"; do
  set -- $spec
  [ -s "$dir/$1.db" ] || "$here/make_minute_db.sh" "$dir/$1.db" 50 "$2" 2009-01-01 "$3"
done

# The statements a report runs, as its echo lines give them (the floor runs exactly those).
statements() { # BINARY DB START END [FLAGS...]
  local bin=$1 db=$2 start=$3 end=$4
  shift 4
  "$bin" 3 flags=startdate="$start" flags=enddate="$end" flags=database="$db" "$@" |
    sed -n 's/^Selecting SQL \[\(.*\)\]$/\1/p'
}

median() { # JSON INDEX
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}

summary=$dir/summary.txt
: >"$summary"
for spec in "${files[@]}"; do
  set -- $spec
  name=$1 db=$dir/$1.db start=$4 end=$5
  for report in ${REPORTS:-plain perday}; do
    flags=()
    [ "$report" = perday ] && flags=(flags=perday)
    shell="sqlite3 $db"
    while IFS= read -r statement; do
      shell+=" \"$statement\""
    done < <(statements "${bins[0]}" "$db" "$start" "$end" "${flags[@]}")
    printf '%s\n' "$shell" >"$dir/$name-$report.floor"
    commands=(-n "sqlite3 shell" "$shell")
    for bin in "${bins[@]}"; do
      commands+=(-n "$bin" "$bin 3 flags=startdate=$start flags=enddate=$end flags=database=$db ${flags[*]}")
    done
    json=$dir/$name-$report.json
    echo "== $name, type 3 $report, $start..$end"
    hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" "${commands[@]}" 2>/dev/null |
      grep -E 'Time|±' || true
    floor=$(median "$json" 0)
    for i in "${!bins[@]}"; do
      m=$(median "$json" $((i + 1)))
      printf '%-10s %-7s %s: median %.4f s, shell %.4f s, ratio %.3f\n' "$name" "$report" \
        "${bins[$i]}" "$m" "$floor" "$(python3 -c "print($m / $floor)")" | tee -a "$summary"
    done
  done
done

# Peak RSS of the year of 15-minute rows, the plain report and the report by day.
for bin in "${bins[@]}"; do
  for report in plain perday; do
    flags=()
    [ "$report" = perday ] && flags=(flags=perday)
    rss=$(/usr/bin/time -v "$bin" 3 flags=startdate=20090101 flags=enddate=20091231 \
      flags=database="$dir/15min-1y.db" "${flags[@]}" 2>&1 >/dev/null |
      sed -n 's/^\tMaximum resident set size (kbytes): //p')
    printf 'peak RSS   %-7s %s: %s KB\n' "$report" "$bin" "$rss" | tee -a "$summary"
  done
done
rss=$(/usr/bin/time -v sqlite3 "$dir/15min-1y.db" "$(statements "${bins[0]}" "$dir/15min-1y.db" \
  20090101 20091231)" 2>&1 >/dev/null | sed -n 's/^\tMaximum resident set size (kbytes): //p')
printf 'peak RSS   plain   sqlite3 shell: %s KB\n' "$rss" | tee -a "$summary"
echo "summary in $summary"
