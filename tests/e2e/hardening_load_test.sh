#!/usr/bin/env bash
# Load: eight processes at once against one database file (live captures with stand-in get and
# clear commands, DNS imports, reports, a summarise, a purge with shrink), each in a loop. Every
# run ends with its normal status, none reports "database is locked", the file passes
# integrity_check, and the per-host per-day byte sums and the DNS (website, host, day) keys are
# what the inputs imply.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/hardening/common.sh"

ROUNDS=${HARDENING_ROUNDS:-6}
NOW='2026-03-10 12:00:00'
AT() { frozen_clock "$NOW" "$@"; }

newdb load.db
# Rows the summarise (February) and the purge (2024) work on, beside the live captures (today).
q load.db "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2799)
  INSERT INTO bandwidthusage SELECT datetime('2026-02-01', '+' || (i * 14) || ' minutes'),
  '203.0.113.' || (1 + i % 20), 1024 * (1 + i % 5), 512, '' FROM n;
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499)
  INSERT INTO bandwidthusage SELECT datetime('2024-01-01', '+' || i || ' hours'),
  '203.0.113.99', 1, 1, '' FROM n;"
q load.db "SELECT host, date(log_datetime), total(in_mb), total(out_mb) FROM bandwidthusage
  WHERE log_datetime >= '2026-02-01' GROUP BY 1, 2 ORDER BY 1, 2;" >february.sums

# Three capture lanes, each with its own listing: lane L has hosts 198.51.100.(L*10+1..L*10+8),
# host H receiving H*1000 bytes and sending H*100 per reading. Lane 2 stores daily rows.
for lane in 1 2 3; do
  args=()
  for ((h = lane * 10 + 1; h <= lane * 10 + 8; h++)); do args+=(198.51.100.$h $((h * 1000))); done
  listing in$lane.txt in "${args[@]}"
  args=()
  for ((h = lane * 10 + 1; h <= lane * 10 + 8; h++)); do args+=(198.51.100.$h $((h * 100))); done
  listing out$lane.txt out "${args[@]}"
  cat in$lane.txt <(tail -n +3 out$lane.txt) >listing$lane.txt
done

# Two DNS logs, overlapping in hosts and names, 6,000 queries each over two days.
for log in 1 2; do
  awk -v l="$log" 'BEGIN { for (n = 0; n < 6000; n++)
    printf "Mar %2d %02d:%02d:%02d gw dnsmasq[9]: query[A] s%d.example from 198.51.100.%d\n",
      9 + n % 2, int(n / 600), int(n / 10) % 60, n % 60, (n * l * 3) % 150, 1 + (n * 7 + l) % 40 }' \
    >dns$log.log
done

capture_lane() { # LANE
  local i extra=()
  [ "$1" = 2 ] && extra=(flags=importdailyonly)
  for ((i = 0; i < ROUNDS; i++)); do
    AT "$BIN" 2 flags=database=load.db "flags=iptables-get-stats-cmd=cat listing$1.txt" \
      flags=iptables-clear-stats-cmd=true "${extra[@]}" >>lane$1.out 2>&1
    echo "status $?" >>lane$1.status
  done
}
dns_lane() { # LOG
  local i
  for ((i = 0; i < 2; i++)); do
    AT "$BIN" 8 flags=database=load.db flags=dnslogfile=dns$1.log >>dnslane$1.out 2>&1
    echo "status $?" >>dnslane$1.status
  done
}
report_lane() {
  local i
  for ((i = 0; i < ROUNDS; i++)); do
    AT "$BIN" 3 flags=startdate=today flags=enddate=today flags=database=load.db >>report.out 2>&1
    echo "status $?" >>report.status
    AT "$BIN" 9 flags=startdate=today-1 flags=enddate=today flags=database=load.db >>report.out 2>&1
    echo "status $?" >>report.status
  done
}
summarise_lane() {
  local i
  for ((i = 0; i < 3; i++)); do
    AT "$BIN" 5 flags=startdate=20260201 flags=enddate=20260228 flags=database=load.db \
      >>summarise.out 2>&1
    echo "status $?" >>summarise.status
  done
}
purge_lane() {
  local i
  for ((i = 0; i < 3; i++)); do
    AT "$BIN" 7 flags=database=load.db flags=purgeoldrecords=365 >>purge.out 2>&1
    echo "status $?" >>purge.status
  done
}

start=$SECONDS
pids=()
for lane in 1 2 3; do capture_lane $lane & pids+=($!); done
for log in 1 2; do dns_lane $log & pids+=($!); done
report_lane & pids+=($!)
summarise_lane & pids+=($!)
purge_lane & pids+=($!)
on_exit "kill ${pids[*]} 2>/dev/null"
wait "${pids[@]}"
echo "    8 lanes: $((3 * ROUNDS)) captures, 4 DNS imports, $((2 * ROUNDS)) reports, 3 summarises," \
  "3 purges in $((SECONDS - start))s"

statuses() { sort "$@" | uniq -c | awk '{ printf "%s%s x%s", sep, $3, $1; sep = ", " }'; }
expect_eq "captures: every run status 0" "0 x$((3 * ROUNDS))" "$(statuses lane?.status)"
expect_eq "DNS imports: every run status 0" "0 x4" "$(statuses dnslane?.status)"
expect_eq "reports: every run status 0" "0 x$((2 * ROUNDS))" "$(statuses report.status)"
# Each summarise writes 20 hosts x 28 days.
expect_eq "summarise: every run status 0" "0 x3" "$(statuses summarise.status)"
expect_eq "summarise: every run wrote 560 rows" 3 \
  "$(grep -c 'Total new rows added:   \[560\]' summarise.out)"
expect_eq "purge: every run status 0" "0 x3" "$(statuses purge.status)"
expect_clean "load" ./*.out
if grep -l "SQL error" ./*.out >/dev/null; then
  fail "load: SQL error in $(grep -l 'SQL error' ./*.out | tr '\n' ' ')"
  grep -h "SQL error" ./*.out | sort | uniq -c | head -5
else
  pass "load: no SQL error"
fi
expect_integrity load load.db

# Today's bytes per host: each reading stores the listing's counters once.
for lane in 1 2 3; do
  for ((h = lane * 10 + 1; h <= lane * 10 + 8; h++)); do
    echo "198.51.100.$h|2026-03-10|$((h * 1000 * ROUNDS)).0|$((h * 100 * ROUNDS)).0"
  done
done | sort >today.want
q load.db "SELECT host, date(log_datetime), total(in_mb), total(out_mb) FROM bandwidthusage
  WHERE date(log_datetime) = '2026-03-10' GROUP BY 1, 2 ORDER BY 1, 2;" >today.got
expect_same "captures: per-host bytes of the day are every reading's counters" today.want today.got
expect_eq "daily lane: one row per host" 8 \
  "$(q load.db "SELECT COUNT(*) FROM bandwidthusage WHERE host BETWEEN '198.51.100.21' AND '198.51.100.28';")"

q load.db "SELECT host, date(log_datetime), total(in_mb), total(out_mb) FROM bandwidthusage
  WHERE log_datetime >= '2026-02-01' AND log_datetime < '2026-03-01' AND (in_mb > 0 OR out_mb > 0)
  GROUP BY 1, 2 ORDER BY 1, 2;" >february.got
expect_same "summarise: per-host per-day sums of February kept" february.sums february.got
expect_eq "summarise: one row per host and day" 560 \
  "$(q load.db "SELECT COUNT(*) FROM bandwidthusage WHERE log_datetime >= '2026-02-01' AND log_datetime < '2026-03-01';")"
expect_eq "purge: the rows of 2024 are gone" 0 \
  "$(q load.db "SELECT COUNT(*) FROM bandwidthusage WHERE log_datetime < '2025-01-01';")"

awk '/query\[/ { print $7 "|" $9 "|2026-03-" sprintf("%02d", $2) " 00:00:00" }' dns1.log dns2.log |
  sort -u >keys.want
q load.db "SELECT website, host, datestamp FROM dnsusage ORDER BY 1, 2, 3;" | sort >keys.got
expect_same "DNS: the (website, host, day) keys of both logs, each once" keys.want keys.got
finish
