#!/usr/bin/env bash
# The report flags end to end, on the bundled archive (27 February to 5 March 2026) imported into
# a database, with the clock pinned to 10 March 2026 12:00 UTC: flags=perday, flags=chart,
# flags=units=auto, the period keywords, and the shipped style sheet.
source "$(dirname "$0")/lib.sh"

export TZ=UTC
TAB=$'\t'
RULE=$(printf '=%.0s' $(seq 101))
DAYRULE=$(printf -- '-%.0s' $(seq 101))
at() { frozen_clock '2026-03-10 12:00:00' "$@"; }

at "$BIN" 0 20260227 20260305 "$SRC/examples/archive/" traffic_in_ traffic_out_ flags=import=usage.db >/dev/null
RANGE=(flags=startdate=20260301 flags=enddate=20260302 flags=database=usage.db)

# The lines of a report from its title line on, with the time of the last update and the elapsed
# time taken out.
body() {
  sed -n '/^Bandwidth usage/,$p' "$1" | sed -E 's/ - last update: .*$//; s/^(Elapsed time to generate stats: ).*/\1/'
}

# --- flags=perday, console ---------------------------------------------------------------------

run plain at "$BIN" 3 "${RANGE[@]}"
run days at "$BIN" 3 "${RANGE[@]}" flags=perday
expect_status days 0
day() { printf 'Day [%s]\tHost [%s]\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' "$@"; }
daytotal() { printf 'Totals for day [%s]\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' "$@"; }
{
  echo "Bandwidth usage v1.3.3 from: 20260301 to 20260302"
  day 2026-03-01 198.51.100.10 100.00 10.00 110.00
  day 2026-03-01 198.51.100.11 24.50 4.00 28.50
  day 2026-03-01 198.51.100.12 0.00 0.00 0.00
  daytotal 2026-03-01 124.50 14.00 138.50
  echo "$DAYRULE"
  day 2026-03-02 198.51.100.10 95.00 9.00 104.00
  day 2026-03-02 198.51.100.11 18.50 3.00 21.50
  day 2026-03-02 198.51.100.12 7.00 1.00 8.00
  daytotal 2026-03-02 120.50 13.00 133.50
  echo "$DAYRULE"
  body plain.out | tail -n +2
} >days.want
body days.out >days.got
expect_same "perday: a line per host and day, a total under each day, the totals under all" \
  days.want days.got

# Hosts within each day follow the report's sort order; the days stay in date order.
run sorted at "$BIN" 3 "${RANGE[@]}" flags=perday "flags=sortby=totalMB ASC"
expect_eq "perday: hosts in the sort order within each day" \
  "2026-03-01 198.51.100.12
2026-03-01 198.51.100.11
2026-03-01 198.51.100.10
2026-03-02 198.51.100.12
2026-03-02 198.51.100.11
2026-03-02 198.51.100.10" \
  "$(sed -n 's/^Day \[\(.*\)\]\tHost \[\(.*\)\]\tIncoming.*/\1 \2/p' sorted.out)"

# A range with times of day keeps its moments: 2 March before 01:45 holds no reading.
run moments at "$BIN" 3 "flags=startdate=20260301 00:00" "flags=enddate=20260301 23:59" \
  flags=database=usage.db flags=perday
expect_eq "perday: a date-and-time range" "2026-03-01" \
  "$(sed -n 's/^Totals for day \[\([^]]*\)\].*/\1/p' moments.out)"

# --- flags=perday, HTML ------------------------------------------------------------------------

run plainhtml at "$BIN" 4 "${RANGE[@]}"
run dayshtml at "$BIN" 4 "${RANGE[@]}" flags=perday
expect_status dayshtml 0
expect_eq "perday html: standard error holds no page" "" "$(grep -c '<' dayshtml.err | grep -v '^0$')"
S12='            '
expect_grep "perday html: a row names day and host" \
  "<tr class=\"odd\">$S12<td class=\"vt-date\">2026-03-02</td>$S12<td class=\"rtitle\">198.51.100.11</td>$S12<td class=\"dl\">18.50 MB</td>$S12<td class=\"ul\">3.00 MB</td>$S12<td class=\"total\">21.50 MB</td>" \
  dayshtml.out
expect_grep "perday html: a total row under the day" \
  "<tr class=\"header vt-daytotal\">$S12<td class=\"vt-date\">2026-03-01</td>$S12<td class=\"rtitle\">Total</td>$S12<td class=\"dl\">124.50 MB</td>" \
  dayshtml.out
# Under everything, the totals table exactly as without the flag.
tail_of() { sed 's/ - last update: [^<]*<\/b>/<\/b>/' "$1" | grep -o "$S12<table class=\"bwmg\" cellspacing.*"; }
expect_eq "perday html: the host totals table unchanged" "$(tail_of plainhtml.out)" \
  "$(tail_of dayshtml.out)"
expect_no_grep "perday html: no chart unless asked" "<svg" dayshtml.out

# --- flags=chart -------------------------------------------------------------------------------

run chart at "$BIN" 4 flags=startdate=20260227 flags=enddate=20260305 flags=database=usage.db \
  flags=perday flags=chart
expect_status chart 0
expect_eq "chart: one bar group per day" 7 "$(grep -o '<g class="vt-bar"' chart.out | wc -l)"
expect_eq "chart: above the table" "<svg" "$(grep -o '<svg\|<table' chart.out | head -1)"
expect_eq "chart: the legend names the hosts, largest first" \
  "198.51.100.10 198.51.100.11 198.51.100.12" \
  "$(grep -o '<g class="vt-legend".*' chart.out | grep -o '</title>[^<]*</text>' | sed 's/<[^>]*>//g' | xargs)"
expect_no_grep "chart: no script" "<script" chart.out
expect_no_grep "chart: no other file" "xlink:href" chart.out

# --- flags=units=auto --------------------------------------------------------------------------

sqlite3 usage.db "INSERT INTO bandwidthusage VALUES ('2026-03-01 00:00:00','198.51.100.20',1536,3221225472,'');"
run units at "$BIN" 3 "${RANGE[@]}" flags=units=auto flags=perday
expect_grep "units: bytes" "Day [2026-03-01]${TAB}Host [198.51.100.12]${TAB}Incoming [0 B]" units.out
expect_grep "units: KB and GB" "Host [198.51.100.20]${TAB}Incoming [1.50 KB]${TAB}Outgoing [3.00 GB]${TAB}Total [3.00 GB]" units.out
expect_grep "units: MB stay MB" "Totals for host [198.51.100.10]${TAB}Incoming [195.00 MB]" units.out
expect_grep "units: the grand total" "Totals for all hosts in filter${TAB}Incoming [245.00 MB]${TAB}Outgoing [3.03 GB]" units.out
run unitshtml at "$BIN" 4 "${RANGE[@]}" flags=units=auto
expect_grep "units html" '<td class="dl">1.50 KB</td>' unitshtml.out
run units0 at "$BIN" 0 20260301 20260302 "$SRC/examples/archive/" traffic_in_ traffic_out_ flags=units=auto
expect_grep "units: saved listings too" "Totals for host [198.51.100.12]${TAB}Incoming [7.00 MB]" units0.out
sqlite3 usage.db "DELETE FROM bandwidthusage WHERE host = '198.51.100.20';"

# --- Period keywords (today is 10 March 2026) --------------------------------------------------

# range NAME START END: the range a type-3 report reads for the two bounds.
range_of() {
  run "$1" at "$BIN" 3 "flags=startdate=$2" "flags=enddate=$3" flags=database=usage.db
  sed -n 's/^Using filter date-range \[\(.*\)\] - \[\(.*\)\]$/\1 \2/p' "$1.out"
}
expect_eq "lastperiod=5" "20260205 20260304" "$(range_of p5 lastperiod=5 lastperiodend=5)"
expect_eq "lastperiod=31: January has a 31st, February none" "20260131 20260227" \
  "$(range_of p31 lastperiod=31 lastperiodend=31)"
expect_eq "lastperiod=10: the current period starts today" "20260210 20260309" \
  "$(range_of p10 lastperiod=10 lastperiodend=10)"
expect_eq "thismonth" "20260301 20260331" "$(range_of tm thismonth thismonth)"
expect_eq "lastmonth" "20260201 20260228" "$(range_of lm lastmonth lastmonth)"
expect_eq "thismonth to today" "20260301 20260310" "$(range_of tt thismonth today)"
# The archive's February days are the last month's traffic.
expect_grep "lastmonth: February's traffic" \
  "Totals for host [198.51.100.10]${TAB}Incoming [100.00 MB]${TAB}Outgoing [10.00 MB]" lm.out

# --- Refusals ----------------------------------------------------------------------------------

refused() {
  local name=$1 says=$2
  shift 2
  run "$name" at "$BIN" "$@"
  expect_status "$name" 1
  expect_grep "$name: says why" "$says" "$name.err"
  expect_eq "$name: prints nothing else" "" "$(cat "$name.out")"
}
refused keyword-case "not [ThisMonth]" 3 flags=startdate=ThisMonth flags=database=usage.db
refused keyword-day "lastperiod= takes a day of the month from 1 to 31" 3 \
  flags=startdate=lastperiod=32 flags=database=usage.db
refused chart-alone "flags=chart draws the days of an HTML report" 4 "${RANGE[@]}" flags=chart
refused perday-listings "flags=perday works with command types 3 and 4, not 0" 0 20260301 \
  20260302 "$SRC/examples/archive/" traffic_in_ traffic_out_ flags=perday
refused units-value "flags=units= takes auto" 3 "${RANGE[@]}" flags=units=GB

# --- The style sheet ---------------------------------------------------------------------------

css="$SRC/share/vellumtap/vellumtap.css"
sqlite3 usage.db "INSERT INTO dnsusage VALUES ('2026-03-02 10:00:00','portal.example','198.51.100.10','2026-03-02 00:00:00');"
run dnshtml at "$BIN" 10 flags=startdate=20260302 flags=enddate=20260302 flags=database=usage.db
classes=$(cat chart.out dnshtml.out | grep -o 'class="[^"]*"' | sed 's/class="//; s/"//' | tr ' ' '\n' | sort -u)
missing=""
for c in $classes; do
  grep -q "\.$c\b" "$css" || missing="$missing $c"
done
expect_eq "style sheet: styles every class the fragments use ($(echo $classes))" "" "$missing"
build_dir=$(dirname "$BIN")
if [ -f "$build_dir/cmake_install.cmake" ]; then
  cmake --install "$build_dir" --prefix "$WORK/prefix" >install.out 2>&1
  expect_same "style sheet: installed as share/vellumtap/vellumtap.css" "$css" \
    "$WORK/prefix/share/vellumtap/vellumtap.css"
fi

finish
