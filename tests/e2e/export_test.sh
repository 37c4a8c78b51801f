#!/usr/bin/env bash
# flags=format=csv and flags=format=json with command types 3, 4, 9 and 10, on the bundled archive
# imported into a database, under a pinned clock: standard output holds the export alone, and
# Python's csv and json modules read back the console report's figures.
source "$(dirname "$0")/lib.sh"

export TZ=UTC
CHECK="$SRC/tests/e2e/support/check_export.py"
at() { frozen_clock '2026-03-10 12:00:00' "$@"; }

at "$BIN" 0 20260227 20260305 "$SRC/examples/archive/" traffic_in_ traffic_out_ flags=import=usage.db >/dev/null
# A host whose name needs quoting in CSV and escaping in JSON.
sqlite3 usage.db "INSERT INTO bandwidthusage VALUES ('2026-03-02 00:00:00','a,\"b\"',1536,0,'');"
sqlite3 usage.db "INSERT INTO dnsusage VALUES
  ('2026-03-02 10:15:00','portal.example','198.51.100.10','2026-03-02 00:00:00'),
  ('2026-03-02 11:00:00','say \"hi\", then','198.51.100.11','2026-03-02 00:00:00'),
  ('2026-03-03 09:00:00','<b>&amp;</b>','198.51.100.12','2026-03-03 00:00:00'),
  ('2026-03-04 09:00:00','two' || char(10) || 'lines.example','198.51.100.12','2026-03-04 00:00:00');"

# export NAME TYPE ARGS...: the run's standard output in NAME.out, its messages in NAME.err.
export_run() {
  local name=$1
  shift
  run "$name" at "$BIN" "$@"
  expect_status "$name" 0
}

# compare NAME KIND START END [--perday]: the CSV and JSON of NAME against NAME's console report.
compare() {
  local name=$1 kind=$2 start=$3 end=$4
  shift 4
  if python3 "$CHECK" "$kind" "$name.console" "$name.csv.out" "$name.json.out" "$start" "$end" "$@" \
    >"$name.check" 2>&1; then
    pass "$name: CSV and JSON read back as the console figures"
  else
    fail "$name: CSV and JSON read back as the console figures"
    head -20 "$name.check"
  fi
}

# --- Bandwidth, host totals and by day ---------------------------------------------------------

RANGE=(flags=startdate=20260301 flags=enddate=20260303 flags=database=usage.db)
at "$BIN" 3 "${RANGE[@]}" >totals.console 2>&1
export_run totals.csv 3 "${RANGE[@]}" flags=format=csv
export_run totals.json 3 "${RANGE[@]}" flags=format=json
compare totals bandwidth 2026-03-01 2026-03-03

at "$BIN" 3 "${RANGE[@]}" flags=perday "flags=sortby=totalMB DESC" >days.console 2>&1
export_run days.csv 4 "${RANGE[@]}" flags=perday "flags=sortby=totalMB DESC" flags=format=csv
export_run days.json 4 "${RANGE[@]}" flags=perday "flags=sortby=totalMB DESC" flags=format=json
compare days bandwidth 2026-03-01 2026-03-03 --perday
expect_eq "by day: CSV header" "date,host,in_bytes,out_bytes,total_bytes,in_mb,out_mb,total_mb" \
  "$(head -1 days.csv.out | tr -d '\r')"
expect_grep "by day: a host with a comma and quotes is one quoted field" \
  '2026-03-02,"a,""b""",1536,0,1536,0.00,0.00,0.00' days.csv.out

# Type 4 exports what type 3 does, and standard output holds nothing else: the version line, the
# range and the statements go to standard error.
export_run totals4.csv 4 "${RANGE[@]}" flags=format=csv
expect_same "type 4 exports as type 3" totals.csv.out totals4.csv.out
expect_grep "messages on standard error: version" "vellumtap v1.3.3" totals4.csv.err
expect_grep "messages on standard error: range" "Using filter date-range [20260301] - [20260303]" \
  totals4.csv.err
expect_grep "messages on standard error: statement" "Selecting SQL [SELECT host" totals4.csv.err
for f in totals.json.out days.json.out; do
  expect_no_grep "$f: nothing but the export" "vellumtap v" "$f"
done

# A date-and-time range keeps its time in ISO 8601.
export_run times.json 3 "flags=startdate=20260301 22:15" "flags=enddate=20260302 01:45:30" \
  flags=database=usage.db flags=format=json
expect_eq "date-and-time range in ISO 8601" '"2026-03-01T22:15" "2026-03-02T01:45:30"' \
  "$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["range"]; print(json.dumps(r["start"]), json.dumps(r["end"]))' times.json.out)"

# A query that fails leaves standard output empty and says why on standard error.
run broken at "$BIN" 3 "${RANGE[@]}" flags=format=json flags=filterby=
expect_status broken 1
expect_eq "failed query: no export" "" "$(cat broken.out)"
expect_grep "failed query: the error on standard error" "SQL error: " broken.err

# --- DNS -------------------------------------------------------------------------------------------

DNS=(flags=startdate=20260302 flags=enddate=20260303 flags=database=usage.db)
at "$BIN" 9 "${DNS[@]}" >dns.console 2>&1
export_run dns.csv 9 "${DNS[@]}" flags=format=csv
export_run dns.json 10 "${DNS[@]}" flags=format=json
compare dns dns 2026-03-02 2026-03-03
export_run dns10.csv 10 "${DNS[@]}" flags=format=csv
expect_same "type 10 exports as type 9" dns.csv.out dns10.csv.out
expect_grep "dns: quotes and comma make one quoted field" '"say ""hi"", then",' dns.csv.out

# A line break inside a value (a console line cannot show it) comes back whole from both.
export_run break.csv 9 flags=startdate=20260304 flags=enddate=20260304 flags=database=usage.db \
  flags=format=csv
export_run break.json 9 flags=startdate=20260304 flags=enddate=20260304 flags=database=usage.db \
  flags=format=json
if python3 - break.csv.out break.json.out >break.check 2>&1 <<'EOF'; then
import csv, io, json, sys
rows = list(csv.DictReader(io.StringIO(open(sys.argv[1], newline="").read(), newline="")))
doc = json.load(open(sys.argv[2]))
want = "two\nlines.example"
assert [r["website"] for r in rows] == [want], rows
assert [r["website"] for r in doc["rows"]] == [want], doc
EOF
  pass "a website with a line break comes back whole"
else
  fail "a website with a line break comes back whole"
  cat break.check
fi

finish
