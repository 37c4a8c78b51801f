#!/usr/bin/env bash
# The reports by device (flags=by=device) end to end, over a database filled by SQL with the clock
# pinned to 10 March 2026: a randomised phone with an IPv4 and three IPv6 addresses (its rows'
# own hardware address, and deviceaddresses for the others), a laptop whose rows carry its address in capitals,
# a device without a name, an address without a device, one seen without an Ethernet header, and
# the traffic without a device. Console, HTML, by day, the chart, CSV and JSON (each to the byte),
# sort and filter, a file from before the device tables, and the per-address reports of the same
# file, to the byte as they were before the reports by device.
source "$(dirname "$0")/lib.sh"

export TZ=UTC
RULE=$(printf '=%.0s' $(seq 101))
DAYRULE=$(printf -- '-%.0s' $(seq 101))
CHECK="$SRC/tests/e2e/support/check_export.py"
at() { frozen_clock '2026-03-10 12:00:00' "$@"; }
q() { sqlite3 -separator '|' "$@"; }

P=02:00:00:00:01:0a L=00:16:3e:00:00:0b T=00:16:3e:00:00:0c MB=1048576
newdb d.db
q d.db "INSERT INTO bandwidthusage VALUES
  ('2026-03-01 07:00:00','2001:db8::20',10*$MB,1*$MB,''),
  ('2026-03-01 08:00:00','198.51.100.20',10*$MB,1*$MB,'$P'),
  ('2026-03-01 08:00:00','2001:db8::20:a1',20*$MB,2*$MB,''),
  ('2026-03-02 08:00:00','2001:db8::20:b2',40*$MB,4*$MB,''),
  ('2026-03-01 09:00:00','198.51.100.21',5*$MB,$MB/2,'00:16:3E:00:00:0B'),
  ('2026-03-02 09:00:00','198.51.100.21',5*$MB,$MB/2,'$L'),
  ('2026-03-02 10:00:00','198.51.100.22',3*$MB,0,''),
  ('2026-03-01 11:00:00','2001:db8::99',7*$MB,$MB,''),
  ('2026-03-02 11:00:00','203.0.113.5',0,2*$MB,''),
  ('2026-03-01 12:00:00','other',60*$MB,6*$MB,''),
  ('2026-03-02 12:00:00','other',30*$MB,3*$MB,''),
  ('2026-03-03 12:00:00','198.51.100.20',1,1,'$P');
  INSERT INTO deviceaddresses VALUES ('198.51.100.20','ipv4','$P',0,0,0), ('2001:db8::20','ipv6','$P',0,0,0),
    ('2001:DB8::20:A1','ipv6','$P',0,0,0), ('2001:db8::20:b2','ipv6','$P',0,0,0),
    ('198.51.100.21','ipv4','$L',0,0,0), ('198.51.100.22','ipv4','$T',0,0,0),
    ('203.0.113.5','ipv4','',1,0,0);
  INSERT INTO devices VALUES ('$P','Anna''s phone',0,0), ('$L','<b>laptop</b>, \"work\" & co',0,0),
    ('$T','',0,0);"
RANGE=(flags=startdate=20260301 flags=enddate=20260302 flags=database=d.db)

# The lines of a report from its title line on, without the moment of the update and the time.
body() {
  sed -n '/^Bandwidth usage/,$p' "$1" | sed -E 's/ - last update: .*$//; s/^(Elapsed time to generate stats: ).*/\1/'
}
total() { printf 'Totals for device [%s]\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' "$@"; }
day() { printf 'Day [%s]\tDevice [%s]\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' "$@"; }
daytotal() { printf 'Totals for day [%s]\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' "$@"; }
PHONE="$P (randomised) - Anna's phone"
LAPTOP="$L - <b>laptop</b>, \"work\" & co"

# --- Console ---------------------------------------------------------------------------------

run totals at "$BIN" 3 "${RANGE[@]}" flags=by=device
expect_status totals 0
{
  echo "Bandwidth usage v1.3.3 from: 20260301 to 20260302"
  total "$PHONE" 80.00 8.00 88.00
  total "$LAPTOP" 10.00 1.00 11.00
  total 2001:db8::99 7.00 1.00 8.00
  total "traffic without a device" 90.00 9.00 99.00
  total $T 3.00 0.00 3.00
  total 203.0.113.5 0.00 2.00 2.00
  echo "$RULE"
  printf 'Totals for all hosts in filter\tIncoming [190.00 MB]\tOutgoing [21.00 MB]\tTotal [211.00 MB]\n'
  echo
  echo "Elapsed time to generate stats: "
} >totals.want
body totals.out >totals.got
expect_same "by device: a line per device, addresses folded in, in the per-host report's order" \
  totals.want totals.got
# The statement echoed is the one that ran: pasted into sqlite3 it gives the same devices.
sed -n 's/^Selecting SQL \[\(.*\)\]$/\1/p' totals.out >echoed.sql
expect_eq "by device: one statement echoed" 1 "$(wc -l <echoed.sql)"
expect_eq "by device: the echoed statement gives the lines" \
  "$P|$L|||$T|" "$(q d.db <echoed.sql | cut -d'|' -f1 | paste -sd'|')"

run hosts at "$BIN" 3 "${RANGE[@]}"
expect_eq "by device: the grand total is the per-host report's" \
  "$(grep '^Totals for all hosts' hosts.out)" "$(grep '^Totals for all hosts' totals.out)"

run days at "$BIN" 3 "${RANGE[@]}" flags=by=device flags=perday
expect_status days 0
{
  echo "Bandwidth usage v1.3.3 from: 20260301 to 20260302"
  day 2026-03-01 "$PHONE" 40.00 4.00 44.00
  day 2026-03-01 "$LAPTOP" 5.00 0.50 5.50
  day 2026-03-01 2001:db8::99 7.00 1.00 8.00
  day 2026-03-01 "traffic without a device" 60.00 6.00 66.00
  daytotal 2026-03-01 112.00 11.50 123.50
  echo "$DAYRULE"
  day 2026-03-02 "$PHONE" 40.00 4.00 44.00
  day 2026-03-02 "$LAPTOP" 5.00 0.50 5.50
  day 2026-03-02 $T 3.00 0.00 3.00
  day 2026-03-02 203.0.113.5 0.00 2.00 2.00
  day 2026-03-02 "traffic without a device" 30.00 3.00 33.00
  daytotal 2026-03-02 78.00 9.50 87.50
  echo "$DAYRULE"
  body totals.out | tail -n +2
} >days.want
body days.out >days.got
expect_same "by device, by day: a line per device and day, the device totals under all" \
  days.want days.got

# The user's order applies to the devices, the user's filter to the stored rows.
run sorted at "$BIN" 3 "${RANGE[@]}" flags=by=device "flags=sortby=totalMB DESC" \
  "flags=filterby=host <> '2001:db8::20:b2'"
expect_eq "by device: the user's sort and filter" \
  "traffic without a device|$PHONE|$LAPTOP|2001:db8::99|$T|203.0.113.5" \
  "$(sed -n 's/^Totals for device \[\(.*\)\]\tIncoming.*/\1/p' sorted.out | paste -sd'|')"
expect_grep "by device: the filtered phone keeps its other rows" \
  "Totals for device [$PHONE]	Incoming [40.00 MB]" sorted.out

run units at "$BIN" 3 "${RANGE[@]}" flags=by=device flags=units=auto flags=enddate=20260303
expect_grep "by device: units=auto" "Totals for device [$PHONE]	Incoming [80.00 MB]	Outgoing [8.00 MB]" units.out

# --- HTML and the chart ----------------------------------------------------------------------
# The pages to the byte (the files under WANT, read through once by hand), then what they must
# show, each on its own, so that a change of the page says which of them it broke.

WANT="$SRC/tests/fixtures/reports/by_device"
run html at "$BIN" 4 "${RANGE[@]}" flags=by=device
expect_status html 0
expect_same "html: the page by device, to the byte" "$WANT/totals.html" html.out
S12='            '
expect_grep "html: the totals table names devices" "<td class=\"rtitle\">Device</td>" html.out
expect_grep "html: a device's name escaped" \
  "<tr class=\"odd\">$S12<td class=\"rtitle\">$L - &lt;b&gt;laptop&lt;/b&gt;, &quot;work&quot; &amp; co</td>$S12<td class=\"dl\">10.00 MB</td>" \
  html.out
expect_grep "html: randomised and named" "<td class=\"rtitle\">$P (randomised) - Anna&#39;s phone</td>" html.out
expect_no_grep "html: no markup from the data" "<b>laptop" html.out

run chart at "$BIN" 4 "${RANGE[@]}" flags=by=device flags=perday flags=chart
expect_status chart 0
expect_same "chart: the page by device and day, to the byte" "$WANT/perday_chart.html" chart.out
expect_eq "chart: one bar group per day" 2 "$(grep -o '<g class="vt-bar"' chart.out | wc -l)"
expect_grep "chart: stacked by device" 'aria-label="Traffic per day, stacked by device"' chart.out
# One colour per device, whichever of its addresses a day's rows name.
expect_eq "chart: the phone's slices share its colour, largest device first" 2 \
  "$(grep -o "fill=\"#f28e2b\"><title>$P (randomised) - Anna&#39;s phone: " chart.out | wc -l)"
expect_eq "chart: the legend, largest first" \
  "traffic without a device|$PHONE|$LAPTOP|2001:db8::99|$T|203.0.113.5" \
  "$(grep -o '<g class="vt-legend".*' chart.out | grep -o '<title>[^<]*</title>' |
    sed 's/<[^>]*>//g; s/&#39;/'"'"'/g; s/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' | paste -sd'|')"
expect_grep "chart: a named device's legend shows its name" "</title>Anna&#39;s phone</text>" chart.out
expect_grep "html by day: a row names day and device" \
  "<td class=\"vt-date\">2026-03-02</td>$S12<td class=\"rtitle\">203.0.113.5</td>" chart.out

# --- CSV and JSON ----------------------------------------------------------------------------

# compare NAME START END [--perday]: the CSV and JSON of NAME against NAME's console report.
compare() {
  local name=$1 start=$2 end=$3
  shift 3
  if python3 "$CHECK" device "$name.console" "$name.csv" "$name.json" "$start" "$end" "$@" \
    >"$name.check" 2>&1; then
    pass "$name: CSV and JSON read back as the console figures"
  else
    fail "$name: CSV and JSON read back as the console figures"
    head -20 "$name.check"
  fi
}
for form in "" --perday; do
  name=export${form#--}
  flags=(flags=by=device "flags=sortby=totalMB DESC")
  [ -n "$form" ] && flags+=(flags=perday)
  at "$BIN" 3 "${RANGE[@]}" "${flags[@]}" >"$name.console" 2>&1
  at "$BIN" 4 "${RANGE[@]}" "${flags[@]}" flags=format=csv >"$name.csv" 2>"$name.csv.err"
  at "$BIN" 3 "${RANGE[@]}" "${flags[@]}" flags=format=json >"$name.json" 2>"$name.json.err"
  compare "$name" 2026-03-01 2026-03-02 $form
done
expect_eq "CSV header" "mac,name,in_bytes,out_bytes,total_bytes,in_mb,out_mb,total_mb" \
  "$(head -1 export.csv | tr -d '\r')"
expect_eq "CSV header by day" "date,mac,name,in_bytes,out_bytes,total_bytes,in_mb,out_mb,total_mb" \
  "$(head -1 exportperday.csv | tr -d '\r')"
expect_grep "CSV: a name with a comma and quotes is quoted, its markup as stored" \
  "$L,\"<b>laptop</b>, \"\"work\"\" & co\",10485760,1048576,11534336,10.00,1.00,11.00" export.csv
expect_grep "CSV: the traffic without a device" ",traffic without a device,94371840," export.csv
expect_grep "CSV: an address without a device has its address for a name" ",2001:db8::99,7340032," export.csv
expect_eq "JSON: the totals by day name the devices, by the bare hardware address" "6 $P" \
  "$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))["totals"]; print(len(t["devices"]), t["devices"][1]["mac"])' exportperday.json)"
expect_grep "export: the statement on standard error" "Selecting SQL [SELECT mac,min(host) host" export.csv.err

# The exports in the report's own order, to the byte: CSV lines end in CR LF, the hardware
# address column is empty for an address without a device and for the traffic without one.
for form in totals perday; do
  flags=(flags=by=device)
  [ $form = perday ] && flags+=(flags=perday)
  at "$BIN" 4 "${RANGE[@]}" "${flags[@]}" flags=format=csv >"$form.csv" 2>/dev/null
  expect_same "CSV $form, to the byte" "$WANT/$form.csv" "$form.csv"
  at "$BIN" 3 "${RANGE[@]}" "${flags[@]}" flags=format=json >"$form.json" 2>/dev/null
  expect_same "JSON $form, to the byte" "$WANT/$form.json" "$form.json"
done

# --- The per-address reports, as before the devices -------------------------------------------
# The same file with its devices, addresses, hardware addresses and "other" rows, reported per
# address: each form to the byte as the build before the reports by device wrote it (the files
# under BEFORE), less the version line with its build date and the time taken.

BEFORE="$SRC/tests/fixtures/reports/by_address"
ALL=(flags=startdate=20260301 flags=enddate=20260303 flags=database=d.db)
unchanged() { # NAME TYPE FLAGS...
  local name=$1
  shift
  at "$BIN" "$1" "${ALL[@]}" "${@:2}" >"before.$name" 2>/dev/null
  sed -E '/^vellumtap v[0-9.]+ \[/d; s/^(Elapsed time to generate stats: ).*/\1/' "before.$name" >"before.$name.got"
  expect_same "per address, as before: $name" "$BEFORE/$name" "before.$name.got"
}
unchanged totals.txt 3
unchanged perday.txt 3 flags=perday
unchanged perday_sorted.txt 3 flags=perday flags=units=auto "flags=sortby=totalMB DESC"
unchanged filtered.txt 3 "flags=filterby=host <> 'other'"
unchanged totals.html 4
unchanged perday_chart.html 4 flags=perday flags=chart
unchanged totals.csv 4 flags=format=csv
unchanged perday.csv 4 flags=format=csv flags=perday
unchanged totals.json 3 flags=format=json
unchanged perday.json 3 flags=format=json flags=perday

# --- An older file, failures and refusals -----------------------------------------------------

cp d.db old.db
q old.db "DROP TABLE deviceaddresses; DROP TABLE devices;"
run old at "$BIN" 3 flags=startdate=20260301 flags=enddate=20260301 flags=database=old.db flags=by=device
expect_status old 0
expect_eq "file without the device tables: each row's own hardware address" \
  "2001:db8::20|$P (randomised)|2001:db8::20:a1|$L|2001:db8::99|traffic without a device" \
  "$(sed -n 's/^Totals for device \[\(.*\)\]\tIncoming.*/\1/p' old.out | paste -sd'|')"

run broken at "$BIN" 3 "${RANGE[@]}" flags=by=device flags=perday "flags=sortby=nosuch"
expect_status broken 1
expect_eq "failed statement: its error line is the last line" "SQL error: no such column: nosuch" \
  "$(tail -1 broken.out)"

refused() {
  local name=$1 says=$2
  shift 2
  run "$name" at "$BIN" "$@"
  expect_status "$name" 1
  expect_grep "$name: says why" "$says" "$name.err"
  expect_eq "$name: prints nothing else" "" "$(cat "$name.out")"
}
refused by-host "flags=by= takes device (the report is per host without it), not [host]" 3 \
  "${RANGE[@]}" flags=by=host
refused by-dns "flags=by=device works with command types 3 and 4, not 9" 9 "${RANGE[@]}" flags=by=device
refused by-listings "flags=by=device works with command types 3 and 4, not 0" 0 20260301 20260302 \
  "$SRC/examples/archive/" traffic_in_ traffic_out_ flags=by=device

finish
