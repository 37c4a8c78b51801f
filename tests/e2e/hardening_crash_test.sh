#!/usr/bin/env bash
# Crash consistency: an import of saved listings, a DNS import and a summarise, each killed with
# SIGKILL at random moments and then run again. After every kill the file passes
# integrity_check and holds either a consistent earlier state or the finished one; after the
# rerun it holds exactly what one uninterrupted run writes: no row lost, none doubled.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/hardening/common.sh"

KILLS=${HARDENING_KILLS:-8}

# kill_at DELAY CMD...: starts CMD, kills it with SIGKILL after DELAY seconds (if still running).
kill_at() {
  local delay=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# --- Import of saved listings (command type 0 with flags=import=) ----------------------------
# 40 hosts, 30 days, 4 listings a day per direction: 240 files, 1,200 daily rows in one import.
mkdir archive
awk -v dir=archive 'BEGIN {
  header = "Chain vellumtap-traffic-all (1 references)\n    pkts      bytes target     prot opt in     out     source               destination"
  for (d = 1; d <= 30; d++) for (h = 0; h < 24; h += 6) {
    stamp = sprintf("200905%02d%02d0000", d, h)
    fin = dir "/traffic_in_" stamp; fout = dir "/traffic_out_" stamp
    print header > fin; print header > fout
    for (i = 1; i <= 40; i++) {
      n = (d - 1) * 4 + h / 6 + 1
      printf "      10 %10d            all  --  *      *       0.0.0.0/0            198.51.100.%d\n", n * i * 4096, i > fin
      printf "      10 %10d            all  --  *      *       198.51.100.%-8d 0.0.0.0/0\n", n * i * 1024, i > fout
    }
    close(fin); close(fout)
  }
}'
IMPORT=(0 flags=startdate=20090501 flags=enddate=20090530 flags=logfilepath=./archive/
  flags=logfile-incomingprefix=traffic_in_ flags=logfile-outgoingprefix=traffic_out_)
dump_usage() { q "$1" 'SELECT log_datetime, host, in_mb, out_mb FROM bandwidthusage ORDER BY 1, 2, 3, 4;'; }

newdb import-ref.db
run import_ref "$BIN" "${IMPORT[@]}" flags=import=import-ref.db
expect_status import_ref 0
dump_usage import-ref.db >import-ref.rows
expect_eq "import: uninterrupted run writes 1200 rows" 1200 "$(wc -l <import-ref.rows)"
newdb import-time.db
import_seconds=$(elapsed "$BIN" "${IMPORT[@]}" flags=import=import-time.db)

consistent=0
rerun_same=0
killed_empty=0
for ((k = 0; k < KILLS; k++)); do
  newdb import.db
  kill_at "$(random_delay "$(awk -v s="$import_seconds" 'BEGIN { print s * 1.2 }')")" \
    "$BIN" "${IMPORT[@]}" flags=import=import.db
  state=$(sqlite3 import.db 'PRAGMA integrity_check;' 2>&1)
  dump_usage import.db >import.rows
  if [ "$state" = ok ] && { [ ! -s import.rows ] || cmp -s import.rows import-ref.rows; }; then
    consistent=$((consistent + 1))
    [ -s import.rows ] || killed_empty=$((killed_empty + 1))
  else
    echo "    import kill $k: integrity [$state], $(wc -l <import.rows) rows"
  fi
  "$BIN" "${IMPORT[@]}" flags=import=import.db >/dev/null 2>&1
  dump_usage import.db >import.rows
  cmp -s import.rows import-ref.rows && rerun_same=$((rerun_same + 1))
done
expect_eq "import killed: integrity ok, no rows or all rows, each time" "$KILLS" "$consistent"
expect_eq "import killed and run again: the rows of one uninterrupted run" "$KILLS" "$rerun_same"
echo "    import: $KILLS kills within ${import_seconds}s x 1.2, $killed_empty before the commit"

# --- DNS import (command type 8) ---------------------------------------------------------
# 40,000 query lines over 10 days: 30 hosts asking for 200 names, committed in batches.
awk 'BEGIN {
  for (n = 0; n < 40000; n++) {
    day = 1 + int(n / 4000); s = n % 4000
    printf "May %2d %02d:%02d:%02d router dnsmasq[1203]: query[A] site%d.example from 198.51.100.%d\n",
      day, int(s / 180), int(s / 3) % 60, s % 60, (n * 7) % 200, 1 + (n * 13) % 30
    if (n % 5 == 0) printf "May %2d %02d:%02d:%02d router dnsmasq[1203]: reply site%d.example is 203.0.113.5\n",
      day, int(s / 180), int(s / 3) % 60, s % 60, (n * 7) % 200
  }
}' >queries.log
DNS=(8 flags=dnslogfile=queries.log)
dump_dns() { q "$1" 'SELECT website, host, datestamp, timestamp FROM dnsusage ORDER BY 1, 2, 3;'; }

newdb dns-ref.db
run dns_ref "$BIN" "${DNS[@]}" flags=database=dns-ref.db
expect_status dns_ref 0
dump_dns dns-ref.db >dns-ref.rows
expected_keys=$(awk '/query\[/ { k[$7 "|" $9 "|" $2] = 1 } END { print length(k) }' queries.log)
expect_eq "dns: uninterrupted run records every (website, host, day) once" "$expected_keys" \
  "$(wc -l <dns-ref.rows)"
newdb dns-time.db
dns_seconds=$(elapsed "$BIN" "${DNS[@]}" flags=database=dns-time.db)

consistent=0
rerun_same=0
partial=0
for ((k = 0; k < KILLS; k++)); do
  newdb dns.db
  kill_at "$(random_delay "$dns_seconds")" "$BIN" "${DNS[@]}" flags=database=dns.db
  state=$(sqlite3 dns.db 'PRAGMA integrity_check;' 2>&1)
  # What a killed import leaves: rows of keys the full import has, each timestamp no later than
  # the full import's, and no key twice.
  strays=$(q dns.db "ATTACH 'dns-ref.db' AS ref;
    SELECT COUNT(*) FROM dnsusage d LEFT JOIN ref.dnsusage r
      ON r.website = d.website AND r.host = d.host AND r.datestamp = d.datestamp
    WHERE r.website IS NULL OR d.timestamp > r.timestamp;")
  doubled=$(q dns.db 'SELECT COUNT(*) FROM (SELECT 1 FROM dnsusage
    GROUP BY website, host, datestamp HAVING COUNT(*) > 1);')
  rows=$(q dns.db 'SELECT COUNT(*) FROM dnsusage;')
  if [ "$state" = ok ] && [ "$strays" = 0 ] && [ "$doubled" = 0 ]; then
    consistent=$((consistent + 1))
    [ "$rows" -gt 0 ] && [ "$rows" -lt "$expected_keys" ] && partial=$((partial + 1))
  else
    echo "    dns kill $k: integrity [$state], $strays stray rows, $doubled doubled keys"
  fi
  "$BIN" "${DNS[@]}" flags=database=dns.db >/dev/null 2>&1
  dump_dns dns.db >dns.rows
  cmp -s dns.rows dns-ref.rows && rerun_same=$((rerun_same + 1))
done
expect_eq "dns import killed: integrity ok, only rows of the full import, each time" "$KILLS" \
  "$consistent"
expect_eq "dns import killed and run again: the rows of one uninterrupted run" "$KILLS" "$rerun_same"
echo "    dns import: $KILLS kills within ${dns_seconds}s, $partial left some batches committed"

# --- Summarise (command type 5) --------------------------------------------------------------
# 20,000 minute readings of 50 hosts in June 2009, plus rows outside the range.
newdb sum-orig.db
q sum-orig.db "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)
  INSERT INTO bandwidthusage SELECT datetime('2009-06-01', '+' || (i * 2) || ' minutes'),
  '198.51.100.' || (i % 50), 1024 * (1 + i % 7), 2048, '' FROM n;
  INSERT INTO bandwidthusage VALUES ('2009-05-31 23:59:59', '198.51.100.1', 5, 5, ''),
    ('2009-07-01 00:00:00', '198.51.100.1', 7, 7, '');"
SUMMARISE=(5 flags=startdate=20090601 flags=enddate=20090630)
day_sums() {
  q "$1" 'SELECT host, date(log_datetime), total(in_mb), total(out_mb) FROM bandwidthusage
    GROUP BY 1, 2 HAVING total(in_mb) + total(out_mb) > 0 ORDER BY 1, 2;'
}
cp sum-orig.db sum-ref.db
run sum_ref "$BIN" "${SUMMARISE[@]}" flags=database=sum-ref.db
expect_status sum_ref 0
expect_grep sum_ref "Total new rows added:   [1500]" sum_ref.out
dump_usage sum-ref.db >sum-ref.rows
day_sums sum-orig.db >sum-old.sums
day_sums sum-ref.db >sum-ref.sums
expect_same "summarise: per-host per-day sums kept" sum-old.sums sum-ref.sums
dump_usage sum-orig.db >sum-old.rows
cp sum-orig.db sum-time.db
sum_seconds=$(elapsed "$BIN" "${SUMMARISE[@]}" flags=database=sum-time.db)

consistent=0
rerun_same=0
saw_old=0
for ((k = 0; k < KILLS; k++)); do
  cp sum-orig.db sum.db
  rm -f sum.db-journal
  kill_at "$(random_delay "$(awk -v s="$sum_seconds" 'BEGIN { print s * 1.2 }')")" \
    "$BIN" "${SUMMARISE[@]}" flags=database=sum.db
  state=$(sqlite3 sum.db 'PRAGMA integrity_check;' 2>&1)
  dump_usage sum.db >sum.rows
  if [ "$state" = ok ] && { cmp -s sum.rows sum-old.rows || cmp -s sum.rows sum-ref.rows; }; then
    consistent=$((consistent + 1))
    cmp -s sum.rows sum-old.rows && saw_old=$((saw_old + 1))
  else
    echo "    summarise kill $k: integrity [$state], $(wc -l <sum.rows) rows"
  fi
  "$BIN" "${SUMMARISE[@]}" flags=database=sum.db >/dev/null 2>&1
  dump_usage sum.db >sum.rows
  cmp -s sum.rows sum-ref.rows && rerun_same=$((rerun_same + 1))
done
expect_eq "summarise killed: integrity ok, old rows or new ones, each time" "$KILLS" "$consistent"
expect_eq "summarise killed and run again: the rows of one uninterrupted run" "$KILLS" "$rerun_same"
echo "    summarise: $KILLS kills within ${sum_seconds}s x 1.2, $saw_old before the commit"

expect_clean "reference runs" import_ref.out import_ref.err dns_ref.out dns_ref.err \
  sum_ref.out sum_ref.err
finish
