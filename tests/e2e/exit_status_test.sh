#!/usr/bin/env bash
# Failures that must not end as success, over every command type: a standard output that cannot
# be written, a report whose query fails, a purge whose delete fails; and the summarise, whose
# status says whether it worked rather than how many rows it wrote.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/hardening/common.sh"

AT() { frozen_clock '2010-11-26 12:00:00' "$@"; }
# The stand-in nvram on the PATH is a firmware without static hosts (the metrics read them).
mkdir nvram
export NVRAM_STORE="$WORK/nvram"
seed() { # DB: rows of two hosts in May 2009, and one DNS row
  newdb "$1"
  q "$1" "INSERT INTO bandwidthusage VALUES ('2009-05-01 10:00:00','198.51.100.1',1048576,2,''),
    ('2009-05-01 11:00:00','198.51.100.1',3,4,''), ('2009-05-02 10:00:00','198.51.100.2',5,6,'');
    INSERT INTO dnsusage VALUES ('2009-04-25 10:00:00','a.example','198.51.100.1',
    '2009-04-25 00:00:00'), ('2009-04-25 11:00:00','b.example','198.51.100.2',
    '2009-04-25 00:00:00');"
}
seed u.db
listing live.txt in 198.51.100.10 1000
mkdir listings
listing listings/in_20090501120000 in 198.51.100.10 1000
listing listings/out_20090501120000 out 198.51.100.10 100
printf 'Apr 25 10:15:30 r dnsmasq[1]: query[A] portal.example from 198.51.100.10\n' >q.log
printf 'dhcp-host=02:00:00:00:00:01,printer\n' >no-hosts.conf # no address: no rule to make
READING=(2 flags=database=reading.db "flags=iptables-get-stats-cmd=cat live.txt"
  "flags=iptables-clear-stats-cmd=true")
DAYS=(flags=startdate=20090501 flags=enddate=20090502 flags=database=u.db)
DNSDAY=(flags=startdate=20090425 flags=enddate=20090425 flags=database=u.db)

# --- A standard output that cannot be written ---------------------------------------------------
# Each command first runs to a file (it works), then to /dev/full: one line on standard error
# says why, and the status is the command's failure status.
FULL="vellumtap: cannot write to standard output: No space left on device"
while IFS='|' read -r name want line args; do
  eval "set -- $args"
  cp u.db work.db
  rm -f reading.db dns.db
  AT "$BIN" "$@" >"full_$name.ok" 2>/dev/null
  ok=$?
  cp u.db work.db
  rm -f reading.db dns.db
  AT "$BIN" "$@" >/dev/full 2>"full_$name.err"
  STATUS=$?
  if [ "$ok" -eq "${want%%:*}" ] && [ -s "full_$name.ok" ]; then pass "$name: works to a file"; else
    fail "$name: status $ok to a file"; fi
  expect_status "$name to /dev/full" "${want##*:}"
  expect_eq "$name to /dev/full: one line on standard error" "$line" \
    "$(grep -v '^vellumtap v1' "full_$name.err" | grep -v '^Selecting SQL\|^Using filter')"
done <<'EOF'
version|0:1|vellumtap: cannot write to standard output: No space left on device|--version
help|255:1|vellumtap: cannot write to standard output: No space left on device|--help
testlog|0:1|vellumtap: cannot write to standard output: No space left on device|-1 flags=test-logfile=live.txt
listings|0:1|vellumtap: cannot write to standard output: No space left on device|0 20090501 20090501 listings/ in_ out_
listings_html|0:1|vellumtap: cannot write to standard output: No space left on device|1 20090501 20090501 listings/ in_ out_
listings_import|0:1|vellumtap: cannot write to standard output: No space left on device|0 20090501 20090501 listings/ in_ out_ flags=import=work.db
reading|0:1|vellumtap: cannot write to standard output: No space left on device|"${READING[@]}"
reading_metrics|0:1|vellumtap: cannot write to standard output: No space left on device|"${READING[@]}" flags=metrics-file=m.prom
report|0:1|vellumtap: cannot write to standard output: No space left on device|3 "${DAYS[@]}"
report_html|0:1|vellumtap: cannot write to standard output: No space left on device|4 "${DAYS[@]}"
report_days|0:1|vellumtap: cannot write to standard output: No space left on device|3 "${DAYS[@]}" flags=perday
report_chart|0:1|vellumtap: cannot write to standard output: No space left on device|4 "${DAYS[@]}" flags=perday flags=chart
report_csv|0:1|vellumtap: cannot write to standard output: No space left on device|3 "${DAYS[@]}" flags=format=csv
report_json|0:1|vellumtap: cannot write to standard output: No space left on device|4 "${DAYS[@]}" flags=format=json flags=perday
summarise|0:1|vellumtap: cannot write to standard output: No space left on device|5 20090501 20090502 work.db
setup|0:102|vellumtap: cannot write to standard output: No space left on device|6 flags=static-hosts=no-hosts.conf
shrink|0:1|vellumtap: cannot write to standard output: No space left on device|7 work.db flags=purgeoldrecords=1
dns_import|0:1|vellumtap: cannot write to standard output: No space left on device|8 flags=database=dns.db flags=dnslogfile=q.log
dns_report|0:1|vellumtap: cannot write to standard output: No space left on device|9 "${DNSDAY[@]}"
dns_html|0:1|vellumtap: cannot write to standard output: No space left on device|10 "${DNSDAY[@]}"
dns_csv|0:1|vellumtap: cannot write to standard output: No space left on device|9 "${DNSDAY[@]}" flags=format=csv
dns_json|0:1|vellumtap: cannot write to standard output: No space left on device|10 "${DNSDAY[@]}" flags=format=json
metrics|0:1|Metrics not written: cannot write to standard output: No space left on device|11 u.db
EOF
# What the commands store does not depend on their output.
cp u.db work.db
"$BIN" "${READING[@]}" >/dev/full 2>/dev/null
expect_eq "reading to /dev/full: stored" "198.51.100.10|1000.0" \
  "$(q reading.db 'SELECT host, in_mb FROM bandwidthusage;')"
"$BIN" 8 flags=database=dns.db flags=dnslogfile=q.log >/dev/full 2>/dev/null
expect_eq "DNS import to /dev/full: stored" "portal.example" "$(q dns.db 'SELECT website FROM dnsusage;')"

# --- A report whose query fails -----------------------------------------------------------------
# The error line is the last thing the run prints: no totals, page, CSV or JSON after it. A
# filter that names no column fails before the first row; one that overflows on the second host
# fails while the rows are read.
BAD="flags=filterby=no_such_column = 1"
LATE="flags=filterby=abs(CASE WHEN host = '198.51.100.2' THEN -9223372036854775807 - 1 ELSE 1 END) > 0"
while IFS='|' read -r name stream error args; do
  eval "set -- $args"
  run "query_$name" AT "$BIN" "$@"
  expect_status "query_$name" 1
  expect_eq "query_$name: the error line comes last" "SQL error: $error" "$(tail -n 1 "query_$name.$stream")"
  if [ "$stream" = err ]; then
    expect_eq "query_$name: standard output holds nothing" 0 "$(wc -c <"query_$name.out")"
  fi
  expect_no_grep "query_$name: no totals" "Totals for all hosts" "query_$name.$stream"
done <<'EOF'
report|out|no such column: no_such_column|3 "${DAYS[@]}" "$BAD"
report_late|out|integer overflow|3 "${DAYS[@]}" "$LATE"
report_html|err|no such column: no_such_column|4 "${DAYS[@]}" "$BAD"
report_days|out|no such column: no_such_column|3 "${DAYS[@]}" flags=perday "$BAD"
report_chart|err|no such column: no_such_column|4 "${DAYS[@]}" flags=perday flags=chart "$BAD"
report_csv|err|no such column: no_such_column|3 "${DAYS[@]}" flags=format=csv "$BAD"
report_json|err|integer overflow|4 "${DAYS[@]}" flags=format=json flags=perday "$LATE"
dns_report|out|no such column: no_such_column|9 "${DNSDAY[@]}" "$BAD"
dns_report_late|out|integer overflow|9 "${DNSDAY[@]}" "$LATE" flags=sortby=rowid
dns_html|err|no such column: no_such_column|10 "${DNSDAY[@]}" "$BAD"
dns_csv|err|no such column: no_such_column|9 "${DNSDAY[@]}" flags=format=csv "$BAD"
dns_json|err|integer overflow|10 "${DNSDAY[@]}" flags=format=json "$LATE"
EOF
# The DNS report streams its rows (in stored order here, so nothing is sorted first): those read
# before the failing one stay printed, the report's title before them.
expect_grep "query_dns_report_late: the row before the failure" "Host [198.51.100.1]" query_dns_report_late.out
expect_eq "query_dns_report_late: one title, no closing rule" 1 \
  "$(grep -c '^=====' query_dns_report_late.out)"

# --- A purge whose delete fails -----------------------------------------------------------------
# A trigger refuses every delete; the commands' own work still happens, the rows stay, and the
# run ends with status 1.
refusing_db() { # DB
  seed "$1"
  q "$1" "CREATE TRIGGER keep_usage BEFORE DELETE ON bandwidthusage BEGIN
    SELECT RAISE(ABORT, 'rows are kept'); END;
    CREATE TRIGGER keep_dns BEFORE DELETE ON dnsusage BEGIN SELECT RAISE(ABORT, 'rows are kept'); END;"
}
while IFS='|' read -r name args; do
  eval "set -- $args"
  refusing_db kept.db
  run "purge_$name" "$BIN" "$@" flags=database=kept.db flags=purgeoldrecords=1
  expect_status "purge_$name" 1
  expect_grep "purge_$name" "DELETE SQL error: rows are kept" "purge_$name.out"
  expect_grep "purge_$name: nothing counted as deleted" "Total old rows deleted: [0]" "purge_$name.out"
  expect_eq "purge_$name: the rows stay" "3|2" \
    "$(q kept.db "SELECT COUNT(*) FROM bandwidthusage WHERE log_datetime < '2010'; SELECT COUNT(*) FROM dnsusage WHERE datestamp < '2010';" | paste -sd'|')"
done <<'EOF'
reading|"${READING[@]:0:1}" "${READING[@]:2}"
shrink|7
dns_import|8 flags=dnslogfile=q.log
EOF
refusing_db kept.db
"$BIN" "${READING[@]:0:1}" flags=database=kept.db "${READING[@]:2}" flags=purgeoldrecords=1 >/dev/null
expect_eq "purge_reading: the reading is stored" 1 \
  "$(q kept.db "SELECT COUNT(*) FROM bandwidthusage WHERE host = '198.51.100.10';")"
# A purge that works still ends with 0.
seed purged.db
run purge_works "$BIN" 7 flags=database=purged.db flags=purgeoldrecords=1
expect_status purge_works 0
expect_grep purge_works "Total old rows deleted: [3]" purge_works.out

# --- The summarise's status ---------------------------------------------------------------------
# 0 whatever the number of rows written (1, 2 and 256 once gave 1, 2 and 0); the count stays in
# the summary line. 256 rows: 8 hosts over 32 days.
while IFS='|' read -r name rows hosts start end; do
  newdb sum.db
  for ((h = 1; h <= hosts; h++)); do
    q sum.db "INSERT INTO bandwidthusage VALUES ('2009-05-01 10:00:00','198.51.100.$h',1,1,'');"
  done
  run "summarise_$name" "$BIN" 5 "$start" "$end" sum.db
  expect_status "summarise_$name" 0
  expect_grep "summarise_$name: the count" "Total new rows added:   [$rows]" "summarise_$name.out"
  expect_eq "summarise_$name: rows" "$rows" "$(q sum.db 'SELECT COUNT(*) FROM bandwidthusage;')"
done <<'EOF'
one_row|1|1|20090501|20090501
two_rows|2|2|20090501|20090501
256_rows|256|8|20090501|20090601
five_months|1216|8|20090101|20090601
EOF
q sum.db "INSERT INTO bandwidthusage VALUES ('2009-05-02 10:00:00', NULL, 1, 1, '');"
run summarise_refused "$BIN" 5 20090101 20090601 sum.db
expect_status summarise_refused 1
expect_grep summarise_refused "Summarise stopped, nothing was changed" summarise_refused.out

finish
