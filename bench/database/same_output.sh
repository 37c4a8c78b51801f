#!/usr/bin/env bash
# Runs every database report (types 3 and 4: console, HTML, by day, the chart, both units, sort,
# filter, moments, failed statements), the exports, the summarise, the purges and shrink and the
# DNS reports with two builds, on copies of one generated database (50 hosts x 60 days, four rows
# a day, some IPv6 hosts and hardware addresses, an amount with a fraction; a second copy adds
# rows without a host), and compares standard output, standard error, the status and the rows
# left in the file, byte for byte. Needs faketime and setpriv.
# Usage: bench/database/same_output.sh BEFORE-BINARY AFTER-BINARY [WORK-DIR]
set -u
before=$(readlink -f "$1") after=$(readlink -f "$2")
schema=$(readlink -f "$(dirname "$0")/../../schema/vellumtap.sql")
w=${3:-/tmp/vellumtap-same-output}
rm -rf "$w"; mkdir -p "$w"; cd "$w"
# 50 hosts x 60 days, four readings a day, some IPv6 hosts, macs on some rows, amounts with
# awkward sizes (some reals with fractions), a hostless row and a NULL-host row in a side file.
sqlite3 base.db <"$schema"
sqlite3 base.db "
WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM d WHERE i < 59),
 h(j) AS (SELECT 1 UNION ALL SELECT j+1 FROM h WHERE j < 50),
 t(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM t WHERE k < 3)
INSERT INTO bandwidthusage
 SELECT strftime('%Y-%m-%d %H:%M:%S', '2009-04-01', '+' || i || ' days', '+' || (k*6+1) || ' hours', '+' || j || ' minutes'),
   CASE WHEN j % 7 = 0 THEN '2001:db8::' || j ELSE '198.51.100.' || j END,
   ((i*131 + j*977 + k*31337) % 99991) * 1013 + (CASE WHEN j = 3 THEN 0.5 ELSE 0 END),
   ((i*71 + j*313 + k*7919) % 77777) * 517,
   CASE WHEN j % 5 = 0 AND k = 1 THEN printf('02:00:00:00:00:%02x', j) ELSE '' END
 FROM d, h, t WHERE NOT (j = 11 AND i % 3 = 0);"
sqlite3 base.db "
WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM d WHERE i < 59),
 h(j) AS (SELECT 1 UNION ALL SELECT j+1 FROM h WHERE j < 5)
INSERT INTO dnsusage SELECT strftime('%Y-%m-%d %H:%M:%S', '2009-04-01', '+' || i || ' days', '+' || j || ' hours'),
  'site' || (i % 7) || '.example', '198.51.100.' || j, strftime('%Y-%m-%d 00:00:00', '2009-04-01', '+' || i || ' days') FROM d, h;"
cp base.db odd.db
sqlite3 odd.db "INSERT INTO bandwidthusage VALUES ('2009-04-10 10:00:00', NULL, 5, 5, ''), ('2009-04-11 10:00:00', '', 7, 7, '');"
n=0; fails=0
runboth() { # NAME DB ARGS...
  local name=$1 db=$2; shift 2
  for which in before after; do
    local bin; [ $which = before ] && bin=$before || bin=$after
    cp "$db" "$name.$which.db"; chmod 644 "$name.$which.db"
    (cd "$w" && ${PREFIX:-} faketime --exclude-monotonic -f '2010-01-05 12:00:00' "$bin" "$@" flags=database="$name.$which.db" \
      >"$name.$which.out" 2>"$name.$which.err"; echo $? >"$name.$which.rc")
    # the database after the run, for the summarise
    sqlite3 "$name.$which.db" "SELECT * FROM bandwidthusage ORDER BY rowid;" >"$name.$which.rows"
    sqlite3 "$name.$which.db" "SELECT * FROM lifetimetotals ORDER BY 1,2;" | cut -d'|' -f1-3 >>"$name.$which.rows" 2>/dev/null
  done
  n=$((n+1))
  local ok=1
  for part in out err rc rows; do
    sed "s/$name\.before\.db/DB/g" "$name.before.$part" >"$name.b.$part"
    sed "s/$name\.after\.db/DB/g" "$name.after.$part" >"$name.a.$part"
    cmp -s "$name.b.$part" "$name.a.$part" || { ok=0; echo "DIFF $name $part"; diff "$name.b.$part" "$name.a.$part" | head -5; }
  done
  [ $ok = 1 ] && echo "same $name ($(wc -c <"$name.after.out") bytes out, $(wc -c <"$name.after.err") err, rc $(cat "$name.after.rc"))" || fails=$((fails+1))
}
R=(flags=startdate=20090401 flags=enddate=20090530)
for db in base odd; do
  runboth "$db-console" $db.db 3 "${R[@]}"
  runboth "$db-html" $db.db 4 "${R[@]}"
  runboth "$db-console-auto" $db.db 3 "${R[@]}" flags=units=auto
  runboth "$db-console-sorted" $db.db 3 "${R[@]}" "flags=sortby=totalMB DESC"
  runboth "$db-console-filter" $db.db 3 "${R[@]}" "flags=filterby=host LIKE '198.%'"
  runboth "$db-console-moments" $db.db 3 "flags=startdate=20090402 10:00" "flags=enddate=20090420 08:30"
  runboth "$db-perday" $db.db 3 "${R[@]}" flags=perday
  runboth "$db-perday-html" $db.db 4 "${R[@]}" flags=perday
  runboth "$db-chart" $db.db 4 "${R[@]}" flags=perday flags=chart
  runboth "$db-chart-auto" $db.db 4 "${R[@]}" flags=perday flags=chart flags=units=auto
  runboth "$db-csv" $db.db 3 "${R[@]}" flags=format=csv
  runboth "$db-json" $db.db 3 "${R[@]}" flags=format=json
  runboth "$db-csv-perday" $db.db 4 "${R[@]}" flags=format=csv flags=perday
  runboth "$db-json-perday" $db.db 3 "${R[@]}" flags=format=json flags=perday
  runboth "$db-badfilter" $db.db 3 "${R[@]}" "flags=filterby=nosuch = 1"
  runboth "$db-badsort-perday" $db.db 3 "${R[@]}" flags=perday "flags=sortby=nosuch"
  runboth "$db-summarise" $db.db 5 flags=startdate=20090401 flags=enddate=20090630
  runboth "$db-summarise-part" $db.db 5 flags=startdate=20090410 flags=enddate=20090415
  runboth "$db-summarise-outside" $db.db 5 flags=startdate=20080101 flags=enddate=20080301
  runboth "$db-purge-shrink" $db.db 7 flags=purgeoldrecords=270
  runboth "$db-dns-console" $db.db 9 "${R[@]}"
  runboth "$db-dns-html" $db.db 10 "${R[@]}"
  runboth "$db-dns-csv" $db.db 9 "${R[@]}" flags=format=csv
  runboth "$db-dns-json" $db.db 10 "${R[@]}" flags=format=json
  : >empty.log
  runboth "$db-dns-import-purge" $db.db 8 flags=dnslogfile=$w/empty.log flags=purgeoldrecords=270
done
runboth "missing-file" base.db 3 "${R[@]}" flags=database=/nonexistent/x.db
runboth "summarise-missing" base.db 5 "${R[@]}" flags=database=/nonexistent/x.db
runboth "dns-missing" base.db 9 "${R[@]}" flags=database=/nonexistent/x.db
runboth "shrink" base.db 7
runboth "shrink-missing" base.db 7 flags=database=/nonexistent/x.db
chmod 755 "$w"
PREFIX="setpriv --reuid=nobody --regid=nogroup --clear-groups" runboth "ro-summarise" base.db 5 flags=startdate=20090401 flags=enddate=20090410
PREFIX="setpriv --reuid=nobody --regid=nogroup --clear-groups" runboth "ro-shrink-purge" base.db 7 flags=purgeoldrecords=270
PREFIX="setpriv --reuid=nobody --regid=nogroup --clear-groups" runboth "ro-report" base.db 3 "${R[@]}"
PREFIX="setpriv --reuid=nobody --regid=nogroup --clear-groups" runboth "ro-dnsimport-purge" base.db 8 flags=dnslogfile=$w/empty.log flags=purgeoldrecords=270
echo "$n cases, $fails differing"
