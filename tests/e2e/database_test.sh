#!/usr/bin/env bash
# The bandwidth database end to end: import of saved listings (types 0 and 1 with flags=import=),
# reports from the database (3 and 4), summarise (5), purge by age and shrink (7), on real SQLite
# files made from the shipped schema.
source "$(dirname "$0")/lib.sh"

export TZ=UTC
MB=1048576
TAB=$'\t'

q() { sqlite3 -separator '|' "$@"; }
# The report's host lines alone.
host_lines() { grep '^Totals for host \[' "$1" || true; }

# --- A small archive of saved listings: two hosts, a file before the range --------------------

mkdir archive
A=198.51.100.10
B=198.51.100.11
listing archive/traffic_in_20090510230000 in $A $((1 * MB)) $B 0
listing archive/traffic_in_20090511120000 in $A $((3 * MB)) $B $((MB / 2))
listing archive/traffic_in_20090511235900 in $A $((4 * MB)) $B $((MB / 2))
listing archive/traffic_in_20090512120000 in $A $((6 * MB)) $B $((2 * MB))
listing archive/traffic_out_20090511120000 out $A $((MB / 4)) $B $((5 * MB))
listing archive/traffic_out_20090512120000 out $A $((MB / 2)) $B $((7 * MB))
ARCHIVE=(flags=logfilepath=./archive/ flags=logfile-incomingprefix=traffic_in_
  flags=logfile-outgoingprefix=traffic_out_)

# --- Import of saved listings -------------------------------------------------------------

newdb usage.db
run import "$BIN" 0 flags=startdate=20090511 flags=enddate=20090512 "${ARCHIVE[@]}" \
  flags=import=usage.db
expect_status import 0
expect_grep import "*NOTE: Total rows inserted = 4" import.out
expect_eq "import: one midnight row per host and day" \
  "2009-05-11 00:00:00|2
2009-05-12 00:00:00|2" "$(q usage.db 'SELECT log_datetime, COUNT(*) FROM bandwidthusage GROUP BY 1;')"
expect_eq "import: amounts are whole bytes" 0 \
  "$(q usage.db 'SELECT COUNT(*) FROM bandwidthusage WHERE in_mb <> round(in_mb) OR out_mb <> round(out_mb);')"

# The database report over the same days shows what the listing report showed: the stored
# bytes are the megabytes times 1048576.
run report3 "$BIN" 3 flags=startdate=20090511 flags=enddate=20090512 flags=database=usage.db
expect_status report3 0
host_lines import.out | sort >import.hosts
host_lines report3.out | sort >report3.hosts
expect_eq "import: report has both hosts" 2 "$(wc -l <report3.hosts)"
expect_same "import: database report equals listing report" import.hosts report3.hosts

run reimport "$BIN" 1 flags=startdate=20090511 flags=enddate=20090512 "${ARCHIVE[@]}" \
  flags=import=usage.db
expect_status reimport 0
# The HTML command's progress lines go to standard error: standard output is the page alone.
expect_grep reimport "*NOTE: Total rows inserted = 0" reimport.err
expect_no_grep "reimport: page alone" "Total rows inserted" reimport.out
expect_eq "reimport: rows unchanged" 4 "$(q usage.db 'SELECT COUNT(*) FROM bandwidthusage;')"

# --- Reports over date and date-and-time ranges --------------------------------------------

newdb reads.db
q reads.db "INSERT INTO bandwidthusage VALUES
  ('2009-06-01 22:14:59','$A',$((1 * MB)),0,''),
  ('2009-06-01 22:15:00','$A',$((2 * MB)),0,''),
  ('2009-06-02 01:45:00','$A',$((4 * MB)),$MB,''),
  ('2009-06-02 01:46:00','$A',$((8 * MB)),0,''),
  ('2009-06-02 12:00:00','$B',$((16 * MB)),0,''),
  ('2009-06-03 00:00:00','$B',$((32 * MB)),0,'');"

run days "$BIN" 3 flags=startdate=20090601 flags=enddate=20090602 flags=database=reads.db
expect_grep days "Selecting SQL [SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) totalMB FROM bandwidthusage WHERE date(log_datetime) BETWEEN date('2009-06-01') AND date('2009-06-02') GROUP BY host ORDER BY log_datetime,host;]" days.out
printf 'Totals for host [%s]\tIncoming [15.00 MB]\tOutgoing [1.00 MB]\tTotal [16.00 MB]\nTotals for host [%s]\tIncoming [16.00 MB]\tOutgoing [0.00 MB]\tTotal [16.00 MB]\n' $A $B >days.want
host_lines days.out >days.hosts
expect_same "days: both ends included" days.want days.hosts

run times "$BIN" 3 "flags=startdate=20090601 22:15" "flags=enddate=20090602 01:45" \
  flags=database=reads.db
printf 'Totals for host [%s]\tIncoming [6.00 MB]\tOutgoing [1.00 MB]\tTotal [7.00 MB]\n' $A >times.want
host_lines times.out >times.hosts
expect_same "times: date and time, both ends included" times.want times.hosts

run filtered "$BIN" 3 flags=startdate=20090601 flags=enddate=20090603 flags=database=reads.db \
  "flags=filterby=host='$B'"
expect_eq "filterby: one host" "Totals for host [$B]" "$(host_lines filtered.out | cut -f1)"

run sorted "$BIN" 3 flags=startdate=20090601 flags=enddate=20090603 flags=database=reads.db \
  "flags=sortby=totalMB DESC"
expect_eq "sortby: largest first" "Totals for host [$B]
Totals for host [$A]" "$(host_lines sorted.out | cut -f1)"

run broken "$BIN" 3 flags=startdate=20090601 flags=enddate=20090603 flags=database=reads.db \
  "flags=filterby="
expect_status broken 1
expect_grep broken "SQL error: " broken.out
expect_eq "broken filter: no hosts" "" "$(host_lines broken.out)"

run html "$BIN" 4 flags=startdate=20090601 flags=enddate=20090602 flags=database=reads.db
expect_status html 0
expect_no_grep html "Selecting SQL" html.out
expect_grep html "<td class=\"rtitle\">$A</td>            <td class=\"dl\">15.00 MB</td>" html.out

# Past 101 hosts: the day's total and the total of all hosts are one figure, every host shown.
newdb many.db
q many.db "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105)
  INSERT INTO bandwidthusage SELECT '2009-06-01 10:00:00', '10.1.' || (i / 100) || '.' || (i % 100),
  $MB, 0, '' FROM n;"
for type in 3 4; do
  run "many$type" "$BIN" $type flags=startdate=20090601 flags=enddate=20090601 flags=database=many.db \
    flags=perday
  expect_status "many$type" 0
  expect_eq "105 hosts, type $type: nothing on standard error" "" "$(cat many$type.err)"
done
expect_grep many3 "Totals for day [2009-06-01]${TAB}Incoming [105.00 MB]" many3.out
expect_grep many3 "Totals for all hosts in filter${TAB}Incoming [105.00 MB]" many3.out
expect_eq "105 hosts: a totals line for each" 105 "$(host_lines many3.out | wc -l)"
expect_eq "105 hosts, HTML: the day's total and the total of all hosts" \
  "105.00 MB
105.00 MB" "$(grep -o '<td class="rtitle">Total</td> *<td class="dl">[^<]*' many4.out | sed 's/.*>//')"

mkdir folder.db
run folder "$BIN" 3 flags=startdate=20090601 flags=enddate=20090602 flags=database=folder.db
expect_status folder 1
expect_grep folder "vellumtap: database [folder.db] is a folder" folder.err

# --- Summarise -----------------------------------------------------------------------------

newdb month.db
for day in 03 17 30; do
  q month.db "INSERT INTO bandwidthusage VALUES ('2009-06-$day 08:00:00','$A',$MB,$MB,''),
    ('2009-06-$day 20:00:00','$A',$MB,0,''), ('2009-06-$day 21:00:00','$B',$MB,0,'');"
done
q month.db "INSERT INTO bandwidthusage VALUES ('2009-07-01 00:00:00','$A',1,1,'');"

run month "$BIN" 5 flags=startdate=20090601 flags=enddate=20090630 flags=database=month.db
expect_status month 0
expect_grep month "Total old rows deleted: [9]" month.out
expect_grep month "Total new rows added:   [60]" month.out
expect_eq "summarise: one row per host per day" "$A|30
$B|30" "$(q month.db "SELECT host, COUNT(DISTINCT date(log_datetime)) FROM bandwidthusage WHERE log_datetime LIKE '2009-06%' AND log_datetime LIKE '% 00:00:00' GROUP BY host;")"
expect_eq "summarise: zero rows" 27 \
  "$(q month.db "SELECT COUNT(*) FROM bandwidthusage WHERE host='$A' AND in_mb=0 AND out_mb=0;")"
expect_eq "summarise: amounts kept" "$((9 * MB)).0|$((3 * MB)).0" \
  "$(q month.db "SELECT sum(in_mb), sum(out_mb) FROM bandwidthusage WHERE log_datetime LIKE '2009-06%';")"
expect_eq "summarise: rows outside untouched" 1 \
  "$(q month.db "SELECT COUNT(*) FROM bandwidthusage WHERE log_datetime='2009-07-01 00:00:00';")"

# Any number of days and hosts: 100 days of 2 hosts, then one day of 150 hosts.
sums=$(q month.db 'SELECT host, total(in_mb), total(out_mb) FROM bandwidthusage GROUP BY host;')
run long "$BIN" 5 flags=startdate=20090601 flags=enddate=20090908 flags=database=month.db
expect_status long 0
expect_grep long "Total new rows added:   [200]" long.out
expect_eq "summarise of 100 days: amounts kept" "$sums" \
  "$(q month.db 'SELECT host, total(in_mb), total(out_mb) FROM bandwidthusage GROUP BY host;')"
expect_eq "summarise of 100 days: a midnight row per host and day" "$A|100
$B|100" "$(q month.db "SELECT host, COUNT(DISTINCT date(log_datetime)) FROM bandwidthusage WHERE time(log_datetime) = '00:00:00' GROUP BY host;")"

newdb hosts.db
q hosts.db "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)
  INSERT INTO bandwidthusage SELECT '2009-06-01 ' || printf('%02d', i % 24) || ':00:00',
  '10.1.' || (i % 150 / 100) || '.' || (i % 150 % 100), i, 2 * i, '' FROM n;"
sums=$(q hosts.db 'SELECT host, total(in_mb), total(out_mb) FROM bandwidthusage GROUP BY host;')
run hosts "$BIN" 5 flags=startdate=20090601 flags=enddate=20090601 flags=database=hosts.db
expect_status hosts 0
expect_grep hosts "Total new rows added:   [150]" hosts.out
expect_eq "summarise of 150 hosts: amounts kept" "$sums" \
  "$(q hosts.db 'SELECT host, total(in_mb), total(out_mb) FROM bandwidthusage GROUP BY host;')"

# What no summary row can hold is refused before anything changes.
q hosts.db "INSERT INTO bandwidthusage VALUES ('2009-06-01 10:00:00', NULL, 1, 1, '');"
before=$(q hosts.db 'SELECT COUNT(*), total(in_mb) FROM bandwidthusage;')
run nohost "$BIN" 5 flags=startdate=20090601 flags=enddate=20090601 flags=database=hosts.db
expect_status nohost 1
expect_grep nohost "Summarise stopped, nothing was changed: a row of the range has no host" nohost.out
expect_no_grep nohost "Delete SQL" nohost.out
expect_eq "summarise of a row without host: nothing deleted" "$before" \
  "$(q hosts.db 'SELECT COUNT(*), total(in_mb) FROM bandwidthusage;')"

# Killed at random moments, a summarise leaves the old rows or the new ones, never neither.
newdb big.db
q big.db "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999)
  INSERT INTO bandwidthusage SELECT datetime('2009-06-01', '+' || (i % 43200) || ' minutes'),
  '198.51.100.' || (i % 60), 1024, 2048, '' FROM n;"
cp big.db big.orig
old_state="30000|$((30000 * 1024)).0"
new_state="1800|$((30000 * 1024)).0"
killed_ok=0
saw_old=0
for delay in 0.02 0.05 0.1 0.2 0.3 0.5; do
  cp big.orig big.db
  rm -f big.db-journal
  "$BIN" 5 flags=startdate=20090601 flags=enddate=20090630 flags=database=big.db >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  state=$(q big.db 'SELECT COUNT(*), total(in_mb) FROM bandwidthusage;')
  if [ "$state" = "$old_state" ] || [ "$state" = "$new_state" ]; then
    killed_ok=$((killed_ok + 1))
    [ "$state" = "$old_state" ] && saw_old=$((saw_old + 1))
  else
    echo "    killed after ${delay}s: $state"
  fi
done
expect_eq "summarise killed: old or new rows each time" 6 "$killed_ok"
echo "    killed before the commit $saw_old times of 6"

# --- Purge by age and shrink ---------------------------------------------------------------

newdb aged.db
q aged.db "INSERT INTO bandwidthusage VALUES ('1999-01-01 00:00:00','$A',1,1,''),
  ('2010-09-27 23:59:59','$A',1,1,''), ('2010-09-28 00:00:00','$A',1,1,'');"
run purge frozen_clock '2010-11-26 12:00:00' "$BIN" 7 flags=database=aged.db flags=purgeoldrecords=60
expect_status purge 0
expect_grep purge "calling deleteStatsFromSqlite to PURGE old records with date range [19700101] - [20100927]" purge.out
expect_grep purge "Total old rows deleted: [2]" purge.out
expect_eq "purge: shrinks twice" 2 "$(grep -c '^Closing after shrink database...$' purge.out)"
expect_eq "purge: later day kept" "2010-09-28 00:00:00" \
  "$(q aged.db 'SELECT log_datetime FROM bandwidthusage;')"

newdb shrink.db
q shrink.db "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999)
  INSERT INTO bandwidthusage SELECT '2009-01-01 10:00:00', '198.51.100.' || (i % 200), i, i, ''
  FROM n; DELETE FROM bandwidthusage WHERE rowid > 100;"
size_before=$(stat -c %s shrink.db)
run shrink "$BIN" 7 flags=database=shrink.db
expect_status shrink 0
size_after=$(stat -c %s shrink.db)
if ((size_after * 4 < size_before)); then pass "shrink: file shrank"; else
  fail "shrink: $size_before -> $size_after bytes"; fi

# A file the run may not write: refused before anything changes.
chmod 755 "$WORK"
newdb locked.db
chmod 644 locked.db
q locked.db "INSERT INTO bandwidthusage VALUES ('2009-06-03 08:00:00','$A',1,1,'');"
run readonly setpriv --reuid=nobody --regid=nogroup --clear-groups "$BIN" 5 \
  flags=startdate=20090601 flags=enddate=20090630 flags=database=locked.db
expect_status readonly 1
expect_grep readonly "Can't open database: attempt to write a readonly database" readonly.out
run readonly_report setpriv --reuid=nobody --regid=nogroup --clear-groups "$BIN" 3 \
  flags=startdate=20090601 flags=enddate=20090630 flags=database=locked.db
expect_status readonly_report 0
expect_grep readonly_report "Totals for host [$A]" readonly_report.out

# --- Two runs writing one file at once ------------------------------------------------------

newdb both.db
"$BIN" 0 flags=startdate=20090511 flags=enddate=20090511 "${ARCHIVE[@]}" flags=import=both.db \
  >both1.out 2>&1 &
p1=$!
"$BIN" 5 flags=startdate=20090601 flags=enddate=20090630 flags=database=both.db >both2.out 2>&1 &
p2=$!
"$BIN" 0 flags=startdate=20090512 flags=enddate=20090512 "${ARCHIVE[@]}" flags=import=both.db \
  >both3.out 2>&1 &
p3=$!
wait $p1
s1=$?
wait $p2
s2=$?
wait $p3
s3=$?
expect_eq "two writers: all succeed" "0 0 0" "$s1 $s2 $s3"
expect_eq "two writers: every row written" 4 "$(q both.db 'SELECT COUNT(*) FROM bandwidthusage;')"

# --- The bundled archive -------------------------------------------------------------------

# Three days with a listing before them: one row per host and day, midnight stamps, and a second
# import that inserts nothing.
BUNDLED=(flags=startdate=20260301 flags=enddate=20260303 "flags=logfilepath=$SRC/examples/archive/"
  flags=logfile-incomingprefix=traffic_in_ flags=logfile-outgoingprefix=traffic_out_)
newdb bundled.db
run bundled "$BIN" 0 "${BUNDLED[@]}" flags=import=bundled.db
expect_status bundled 0
hosts=$(host_lines bundled.out | wc -l)
if ((hosts > 0)); then pass "bundled: hosts found"; else fail "bundled: no hosts"; fi
expect_grep bundled "*NOTE: Total rows inserted = $((hosts * 3))" bundled.out
expect_eq "bundled: one row per host and day" "$((hosts * 3))" \
  "$(q bundled.db "SELECT COUNT(DISTINCT host || date(log_datetime)) FROM bandwidthusage;")"
expect_eq "bundled: midnight stamps" 0 \
  "$(q bundled.db "SELECT COUNT(*) FROM bandwidthusage WHERE log_datetime NOT LIKE '% 00:00:00';")"
run bundled3 "$BIN" 3 flags=startdate=20260301 flags=enddate=20260303 flags=database=bundled.db
host_lines bundled.out | sort >bundled.hosts
host_lines bundled3.out | sort >bundled3.hosts
expect_same "bundled: database report equals listing report" bundled.hosts bundled3.hosts
run bundled_again "$BIN" 1 "${BUNDLED[@]}" flags=import=bundled.db
expect_grep bundled_again "*NOTE: Total rows inserted = 0" bundled_again.err
expect_eq "bundled: second import changes nothing" "$((hosts * 3))" \
  "$(q bundled.db 'SELECT COUNT(*) FROM bandwidthusage;')"

finish
