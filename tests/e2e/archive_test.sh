#!/usr/bin/env bash
# Command types 0 and 1 over the bundled archive of saved listings (examples/archive): three
# hosts, listings every six hours from 27 February to 5 March 2026 (none on the 4th), the router
# restarted at noon on 2 March. The clock is pinned with faketime, so the dates are known. Small
# archives of their own, and a live reading of a saved listing, show resets and several rules
# per host.
source "$(dirname "$0")/lib.sh"

ARCHIVE="$SRC/examples/archive/"
RULE=$(printf '=%.0s' $(seq 101))
TAB=$'\t'
S12='            '
S8='        '
UPDATED='2026-03-10 12:00'  # the last update that reports show, to the minute

# at TIME CMD...: runs CMD in UTC with the clock frozen at TIME.
at() {
  local moment=$1
  shift
  TZ=UTC frozen_clock "$moment" "$@"
}

# report0 NAME START END ARGS...: a type-0 report over the bundled archive, positional form.
report0() {
  local name=$1 start=$2 end=$3
  shift 3
  run "$name" at '2026-03-10 12:00:00' "$BIN" 0 "$start" "$end" "$ARCHIVE" traffic_in_ traffic_out_ "$@"
}

# normalised NAME: the output with the version line, the seconds of the last update and the
# elapsed time replaced by fixed words.
normalised() {
  sed -E '1s/^vellumtap v1\.3\.3 \[.*\]$/VERSION/; s/(last update: [0-9-]+ [0-9]{2}:[0-9]{2}:)[0-9]{2}/\1SS/;
          s/^(Elapsed time to generate stats: )[0-9]+\.[0-9]{2}$/\1SECONDS/' "$1.out" >"$1.norm"
}

# console FILTER_START FILTER_END FROM TO TOTALS HOST_LINES...: the expected normalised report;
# each line is "address in out total", the totals line "in out total".
console() {
  local fstart=$1 fend=$2 from=$3 to=$4 totals=$5 line
  shift 5
  printf 'VERSION\nUsing filter date-range [%s] - [%s]\n%s\n' "$fstart" "$fend" "$RULE"
  printf 'Bandwidth usage v1.3.3 from: %s to %s - last update: %s:SS\n' "$from" "$to" "$UPDATED"
  for line in "$@"; do
    set -- $line
    printf 'Totals for host [%s]\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' "$1" "$2" "$3" "$4"
  done
  set -- $totals
  printf '%s\nTotals for all hosts in filter\tIncoming [%s MB]\tOutgoing [%s MB]\tTotal [%s MB]\n' \
    "$RULE" "$1" "$2" "$3"
  printf '\nElapsed time to generate stats: SECONDS\n'
}

# --- Two days, console and HTML -------------------------------------------------------------
# 1 March: the newest listing before it (28 February 23:00) gives the counters subtracted.

report0 two_days 20260301 20260302
expect_status two_days 0
normalised two_days
console 20260301 20260302 20260301 20260302 "245.00 27.00 272.00" \
  "198.51.100.10 195.00 19.00 214.00" "198.51.100.11 43.00 7.00 50.00" \
  "198.51.100.12 7.00 1.00 8.00" >two_days.expected
expect_same "two days: console report" two_days.expected two_days.norm
expect_same "two days: nothing on stderr" /dev/null two_days.err

run html at '2026-03-10 12:00:00' "$BIN" flags=commandtype=1 flags=startdate=20260301 \
  flags=enddate=20260302 "flags=logfilepath=$ARCHIVE" flags=logfile-incomingprefix=traffic_in_ \
  flags=logfile-outgoingprefix=traffic_out_
expect_status html 0
sed -E 's/(last update: [0-9-]+ [0-9]{2}:[0-9]{2}:)[0-9]{2}/\1SS/' html.out >html.norm
{
  for piece in "<html>" "<link rel='stylesheet' type='text/css' href='tomato.css'>" \
    "<link rel='stylesheet' type='text/css' href='red.css'>" "<body>" \
    "<b>Bandwidth usage v1.3.3 from: 20260301 to 20260302 - last update: 2026-03-10 12:00:SS</b>" \
    '<table class="bwmg" cellspacing="1">' "<tbody>" '<tr class="header">' \
    '<td class="rtitle">Host</td>' '<td class="dl">Download</td>' '<td class="ul">Upload</td>' \
    '<td class="total">Total</td>' "</tr>"; do
    printf '%s%s' "$S12" "$piece"
  done
  row() {
    printf '%s<tr class="%s">%s<td class="rtitle">%s</td>%s<td class="dl">%s MB</td>' "$1" "$2" "$1" "$3" "$1" "$4"
    printf '%s<td class="ul">%s MB</td>%s<td class="total">%s MB</td>%s</tr>' "$1" "$5" "$1" "$6" "$1"
  }
  row "$S12" even 198.51.100.10 195.00 19.00 214.00
  row "$S12" odd 198.51.100.11 43.00 7.00 50.00
  row "$S12" even 198.51.100.12 7.00 1.00 8.00
  row "$S8" header Total 245.00 27.00 272.00
  printf '%s</tbody>%s</table>%s</body>%s</html>%s' "$S8" "$S8" "$S8" "$S8" "$S8"
} >html.expected
expect_same "two days: HTML report" html.expected html.norm

# --- A range with a listing before it, and a counter reset inside a day ----------------------
# 2-3 March starts from the counters of 1 March 18:00; the router restarted on 2 March at noon,
# so the readings after it count whole.

report0 before 20260302 20260303
normalised before
console 20260302 20260303 20260302 20260303 "216.50 26.00 242.50" \
  "198.51.100.10 170.00 17.00 187.00" "198.51.100.11 35.50 6.00 41.50" \
  "198.51.100.12 11.00 3.00 14.00" >before.expected
expect_same "listing before the range: initial counters subtracted" before.expected before.norm

report0 reset 20260302 20260302
normalised reset
console 20260302 20260302 20260302 20260302 "120.50 13.00 133.50" \
  "198.51.100.10 95.00 9.00 104.00" "198.51.100.11 18.50 3.00 21.50" \
  "198.51.100.12 7.00 1.00 8.00" >reset.expected
expect_same "counter reset inside the day" reset.expected reset.norm

# --- The order in which the files were made does not matter ---------------------------------

mkdir shuffled
ls "$ARCHIVE" | shuf --random-source=<(yes) | while read -r f; do cp "$ARCHIVE$f" shuffled/; done
run shuffled at '2026-03-10 12:00:00' "$BIN" 0 20260301 20260302 shuffled/ traffic_in_ traffic_out_
normalised shuffled
expect_same "shuffled creation order: same report" two_days.expected shuffled.norm
mkdir reversed
ls -r "$ARCHIVE" | while read -r f; do cp "$ARCHIVE$f" reversed/; done
run reversed at '2026-03-10 12:00:00' "$BIN" 0 20260302 20260303 reversed/ traffic_in_ traffic_out_
normalised reversed
expect_same "reversed creation order: same report" before.expected reversed.norm

# --- No listing on the end day: the later ones (5 March) stay out ----------------------------

report0 no_end 20260303 20260304
normalised no_end
console 20260303 20260304 20260303 20260303 "96.00 13.00 109.00" \
  "198.51.100.10 75.00 8.00 83.00" "198.51.100.11 17.00 3.00 20.00" \
  "198.51.100.12 4.00 2.00 6.00" >no_end.expected
expect_same "no listing on the end day: later listings left out" no_end.expected no_end.norm

# --- Date keywords under a pinned clock ------------------------------------------------------

run keywords at '2026-03-04 12:00:00' "$BIN" 0 today-2 today-1 "$ARCHIVE" traffic_in_ traffic_out_
normalised keywords
UPDATED='2026-03-04 12:00' console 20260302 20260303 20260302 20260303 "216.50 26.00 242.50" \
  "198.51.100.10 170.00 17.00 187.00" "198.51.100.11 35.50 6.00 41.50" \
  "198.51.100.12 11.00 3.00 14.00" >keywords.expected
expect_same "today-2 to today-1" keywords.expected keywords.norm
run monthly at '2026-03-04 12:00:00' "$BIN" 0 bw_startday=2 today "$ARCHIVE" traffic_in_ traffic_out_
expect_grep "bw_startday=2 and today: range" "Using filter date-range [20260302] - [20260304]" monthly.out
expect_grep "bw_startday=2 and today: dates read" "from: 20260302 to 20260303 - last update: 2026-03-04" monthly.out
expect_grep "bw_startday=2 and today: totals" "Totals for all hosts in filter${TAB}Incoming [216.50 MB]" monthly.out

# --- A reset just before the range ----------------------------------------------------------
# 198.51.100.10 read 95 MB in the last listing before 2 March, the router restarted, and the
# first listing of the 2nd reads 20 MB, then 145 by noon: 145 MB belong to the day (subtracting
# the 95 gave 50). Outgoing went 10, 12, 15 MB without a reset: 5 MB.

mkdir resets
listing resets/traffic_in_20260301230000 in 198.51.100.10 99614720
listing resets/traffic_in_20260302000000 in 198.51.100.10 20971520
listing resets/traffic_in_20260302120000 in 198.51.100.10 152043520
listing resets/traffic_out_20260301230000 out 198.51.100.10 10485760
listing resets/traffic_out_20260302000000 out 198.51.100.10 12582912
listing resets/traffic_out_20260302120000 out 198.51.100.10 15728640
run resets at '2026-03-10 12:00:00' "$BIN" 0 20260302 20260302 resets/ traffic_in_ traffic_out_
expect_status resets 0
normalised resets
console 20260302 20260302 20260302 20260302 "145.00 5.00 150.00" \
  "198.51.100.10 145.00 5.00 150.00" >resets.expected
expect_same "reset before the range: the day counts whole" resets.expected resets.norm

# --- Days without a listing ------------------------------------------------------------------
# No listing was saved on 4 March. 198.51.100.10's counter read 120 MB in the last listing of the
# 3rd and 150 MB, then 170 MB on the 5th: the 5th carried 50 MB. The first listing of the 5th was
# compared with the empty 4th and counted all 170 MB; alone, the 5th lost the listing before it
# (two days back) and counted 170 MB too.

report0 gap 20260303 20260305
expect_same "no listing on 4 March: nothing on stderr" /dev/null gap.err
normalised gap
console 20260303 20260305 20260303 20260305 "168.00 21.00 189.00" \
  "198.51.100.10 125.00 13.00 138.00" "198.51.100.11 37.00 5.00 42.00" \
  "198.51.100.12 6.00 3.00 9.00" >gap.expected
expect_same "no listing on 4 March: the 5th counts what it gained since the 3rd" gap.expected gap.norm

report0 seeded 20260305 20260305
expect_same "listing two days before the range: nothing on stderr" /dev/null seeded.err
normalised seeded
console 20260305 20260305 20260305 20260305 "72.00 8.00 80.00" \
  "198.51.100.10 50.00 5.00 55.00" "198.51.100.11 20.00 2.00 22.00" \
  "198.51.100.12 2.00 1.00 3.00" >seeded.expected
expect_same "listing two days before the range: its counters subtracted" seeded.expected seeded.norm

newdb gap.db
run gap_import at '2026-03-10 12:00:00' "$BIN" 0 20260227 20260305 "$ARCHIVE" traffic_in_ traffic_out_ \
  flags=import=gap.db
expect_status gap_import 0
expect_eq "no listing on 4 March: stored for 198.51.100.10 on the 5th" "52428800.0|5242880.0" \
  "$(sqlite3 gap.db "SELECT in_mb, out_mb FROM bandwidthusage WHERE host = '198.51.100.10'
     AND log_datetime = '2026-03-05 00:00:00'")"

# --- Several rules of one host -----------------------------------------------------------------
# A rule per protocol or port: the counters of a host's rules in one direction are one reading.
# In: 10 + 5 MB before the range, 12 + 6 at midnight, 14 + 7 by noon: 6 MB. Out: 2 + 1, 3 + 1,
# 3 + 2: 2 MB. Read one rule after the other, the lower second rule passed for a reset (28 MB in).

mkdir rules
listing rules/traffic_in_20260301230000 in 198.51.100.10 10485760 198.51.100.10 5242880
listing rules/traffic_in_20260302000000 in 198.51.100.10 12582912 198.51.100.10 6291456
listing rules/traffic_in_20260302120000 in 198.51.100.10 14680064 198.51.100.10 7340032
listing rules/traffic_out_20260301230000 out 198.51.100.10 2097152 198.51.100.10 1048576
listing rules/traffic_out_20260302000000 out 198.51.100.10 3145728 198.51.100.10 1048576
listing rules/traffic_out_20260302120000 out 198.51.100.10 3145728 198.51.100.10 2097152
run rules at '2026-03-10 12:00:00' "$BIN" 0 20260302 20260302 rules/ traffic_in_ traffic_out_
expect_status rules 0
normalised rules
console 20260302 20260302 20260302 20260302 "6.00 2.00 8.00" \
  "198.51.100.10 6.00 2.00 8.00" >rules.expected
expect_same "two rules per host and direction: summed in every listing" rules.expected rules.norm

# The same through a live reading whose get command prints a saved listing: 1,000,000 and
# 500,000 are 1,500,000 in either order (one after the other they stored 1,500,000 and
# 1,000,000), and the next reading stores what the sum gained.
for order in "1000000 500000" "500000 1000000"; do
  set -- $order
  name=live_$1
  listing "$name.txt" in 198.51.100.10 "$1" 198.51.100.10 "$2"
  run "$name" "$BIN" 2 flags=database="$name.db" "flags=iptables-get-stats-cmd=cat $name.txt"
  expect_status "$name" 0
  expect_eq "live reading, rules $1 then $2: stored" "1500000.0" \
    "$(sqlite3 "$name.db" 'SELECT in_mb FROM bandwidthusage')"
  expect_eq "live reading, rules $1 then $2: last counter" "1500000" \
    "$(sqlite3 "$name.db" 'SELECT in_bytes FROM lastcounters')"
done
listing live_next.txt in 198.51.100.10 1200000 198.51.100.10 600000
run live_next "$BIN" 2 flags=database=live_1000000.db "flags=iptables-get-stats-cmd=cat live_next.txt"
expect_status live_next 0
expect_eq "live reading, next: the sum's gain stored" "1500000.0 300000.0" \
  "$(sqlite3 live_1000000.db 'SELECT in_mb FROM bandwidthusage ORDER BY rowid' | paste -sd' ')"
expect_eq "live reading, next: last counter" "1800000" \
  "$(sqlite3 live_1000000.db 'SELECT in_bytes FROM lastcounters')"

# --- Copies beside the listings --------------------------------------------------------------
# Only the prefix and 14 digits name a listing. Without the copies the day is 145 - 95 = 50 MB
# in; a .bak of the listing before the range and a renamed later listing change nothing.

mkdir copies
cp resets/traffic_out_* copies/
listing copies/traffic_in_20260301230000 in 198.51.100.10 99614720
listing copies/traffic_in_20260302000000 in 198.51.100.10 104857600
listing copies/traffic_in_20260302120000 in 198.51.100.10 152043520
listing copies/traffic_in_20260301230000.bak in 198.51.100.10 10485760
listing copies/traffic_in_copy-20260302180000 in 198.51.100.10 167772160
listing copies/traffic_out_20260302000000~ out 198.51.100.10 52428800
run copies at '2026-03-10 12:00:00' "$BIN" 0 20260302 20260302 copies/ traffic_in_ traffic_out_
expect_status copies 0
normalised copies
console 20260302 20260302 20260302 20260302 "50.00 5.00 55.00" \
  "198.51.100.10 50.00 5.00 55.00" >copies.expected
expect_same "copies beside the listings are not read" copies.expected copies.norm
expect_same "copies beside the listings: nothing on stderr" /dev/null copies.err

# --- Refused and missing input ---------------------------------------------------------------

# Mistakes are refused before anything is read, with one line that names the mistake.
run no_prefix at '2026-03-10 12:00:00' "$BIN" 0 20260301 20260302 "$ARCHIVE"
expect_status no_prefix 1
expect_grep "no prefixes: refused" "vellumtap: both listing prefixes are needed" no_prefix.err
expect_same "no prefixes: no report" /dev/null no_prefix.out

run no_dir at '2026-03-10 12:00:00' "$BIN" 0 20260301 20260302 ./missing/ traffic_in_ traffic_out_
expect_status no_dir 1
expect_grep "missing directory: named" "vellumtap: cannot open the listings folder [./missing/]" no_dir.err
expect_same "missing directory: no report" /dev/null no_dir.out

run unknown_type at '2026-03-10 12:00:00' "$BIN" 42 20260301 20260302 "$ARCHIVE" traffic_in_ traffic_out_
expect_status unknown_type 1
expect_grep "unknown command type: refused" "vellumtap: [42] is no command type" unknown_type.err
expect_same "unknown command type: no report" /dev/null unknown_type.out

# A folder named without its closing slash reads the same listings.
run with_slash at '2026-03-10 12:00:00' "$BIN" 0 20260301 20260302 "${ARCHIVE%/}/" traffic_in_ traffic_out_
run no_slash at '2026-03-10 12:00:00' "$BIN" 0 20260301 20260302 "${ARCHIVE%/}" traffic_in_ traffic_out_
expect_status no_slash 0
grep Totals with_slash.out >with_slash.totals
grep Totals no_slash.out >no_slash.totals
expect_grep "with slash: hosts read" "Totals for host" with_slash.totals
expect_same "no slash: same totals" with_slash.totals no_slash.totals

# A time of day cannot be told apart from the date in a listing's name.
run time_of_day at '2026-03-10 12:00:00' "$BIN" 0 "20260301 22:15" 20260302 "$ARCHIVE" traffic_in_ traffic_out_
expect_status time_of_day 1
expect_grep "time of day: refused" "command type 0 counts whole days" time_of_day.err

# --- Any number of hosts ------------------------------------------------------------------------
# 150 hosts (past the 101st they were dropped without a word): each starts from its counter
# before the range and gains 1 + 2 MB in, 0.5 + 1 MB out.

mkdir many
MB=1048576
for stamp in 20260301230000:0 20260302000000:2 20260303000000:6; do
  in_args=() out_args=()
  for i in $(seq 1 150); do
    in_args+=("198.51.100.$i" $((i * MB + ${stamp#*:} * MB / 2)))
    out_args+=("198.51.100.$i" $((i * MB + ${stamp#*:} * MB / 4)))
  done
  listing "many/traffic_in_${stamp%:*}" in "${in_args[@]}"
  listing "many/traffic_out_${stamp%:*}" out "${out_args[@]}"
done
newdb many.db
run many at '2026-03-10 12:00:00' "$BIN" 0 20260302 20260303 many/ traffic_in_ traffic_out_ \
  flags=import=many.db
expect_status many 0
expect_same "150 hosts: nothing on stderr" /dev/null many.err
expect_eq "150 hosts: every host reported" 150 "$(grep -c '^Totals for host' many.out)"
expect_grep "150 hosts: the 150th" \
  "Totals for host [198.51.100.150]${TAB}Incoming [3.00 MB]${TAB}Outgoing [1.50 MB]${TAB}Total [4.50 MB]" many.out
expect_grep "150 hosts: totals" \
  "Totals for all hosts in filter${TAB}Incoming [450.00 MB]${TAB}Outgoing [225.00 MB]${TAB}Total [675.00 MB]" many.out
expect_grep "150 hosts: rows imported" "*NOTE: Total rows inserted = 300" many.out
expect_eq "150 hosts: stored" "150|300|$((450 * MB)).0|$((225 * MB)).0" \
  "$(sqlite3 many.db 'SELECT COUNT(DISTINCT host), COUNT(*), SUM(in_mb), SUM(out_mb) FROM bandwidthusage')"

# --- A range of any length ----------------------------------------------------------------------
# A listing on the first of every month of 2025 and on 31 December, each 10 MB in and 1 MB out on
# the one before. The year is covered whole (the days past the 91st were left out, with a line
# on standard error for every row), its report and its import alike.

mkdir year
n=0
for stamp in 20250101 20250201 20250301 20250401 20250501 20250601 20250701 20250801 20250901 \
  20251001 20251101 20251201 20251231; do
  n=$((n + 1))
  listing "year/traffic_in_${stamp}120000" in 198.51.100.10 $((n * 10 * MB))
  listing "year/traffic_out_${stamp}120000" out 198.51.100.10 $((n * MB))
done
newdb year.db
run year at '2026-03-10 12:00:00' "$BIN" 0 20250101 20251231 year/ traffic_in_ traffic_out_ \
  flags=import=year.db
expect_status year 0
expect_same "a year: nothing on stderr" /dev/null year.err
normalised year
grep -v '^\*NOTE\|^Processing host\|^Trying to' year.norm >year.report
console 20250101 20251231 20250101 20251231 "130.00 13.00 143.00" \
  "198.51.100.10 130.00 13.00 143.00" >year.expected
expect_same "a year: the report covers every day" year.expected year.report
expect_grep "a year: a row per day" "*NOTE: Total rows inserted = 365" year.out
expect_eq "a year: stored" "365|$((130 * MB)).0|$((13 * MB)).0" \
  "$(sqlite3 year.db 'SELECT COUNT(*), SUM(in_mb), SUM(out_mb) FROM bandwidthusage')"
expect_eq "a year: the last day" "2025-12-31 00:00:00|$((10 * MB)).0|$MB.0" \
  "$(sqlite3 year.db "SELECT log_datetime, in_mb, out_mb FROM bandwidthusage
     WHERE log_datetime = '2025-12-31 00:00:00'")"

# --- A host that the first listing of the range leaves out ------------------------------------
# 198.51.100.11 read 40 MB before the range, is missing from the first listing of the range and
# reads 45 MB on the 3rd: 5 MB belong to the range (it counted all 45 MB, as the counters before
# the range were taken off the first day only).

mkdir absent
listing absent/traffic_in_20260301230000 in 198.51.100.10 $((10 * MB)) 198.51.100.11 $((40 * MB))
listing absent/traffic_in_20260302000000 in 198.51.100.10 $((12 * MB))
listing absent/traffic_in_20260303000000 in 198.51.100.10 $((13 * MB)) 198.51.100.11 $((45 * MB))
listing absent/traffic_out_20260301230000 out 198.51.100.10 $MB
listing absent/traffic_out_20260302000000 out 198.51.100.10 $((2 * MB))
listing absent/traffic_out_20260303000000 out 198.51.100.10 $((3 * MB))
newdb absent.db
run absent at '2026-03-10 12:00:00' "$BIN" 0 20260302 20260303 absent/ traffic_in_ traffic_out_ \
  flags=import=absent.db
expect_status absent 0
normalised absent
grep -v '^\*NOTE\|^Processing host\|^Trying to' absent.norm >absent.report
console 20260302 20260303 20260302 20260303 "8.00 2.00 10.00" \
  "198.51.100.10 3.00 2.00 5.00" "198.51.100.11 5.00 0.00 5.00" >absent.expected
expect_same "left out of the first listing: its gain since before the range" absent.expected absent.report
expect_eq "left out of the first listing: stored" "2026-03-02 00:00:00|0.0 2026-03-03 00:00:00|$((5 * MB)).0" \
  "$(sqlite3 absent.db "SELECT log_datetime, in_mb FROM bandwidthusage WHERE host = '198.51.100.11'
     ORDER BY log_datetime" | paste -sd' ')"

# --- Outgoing listings that start before the incoming ones -------------------------------------
# The outgoing listings begin two days before the first incoming one: the report covers their
# days too (they were dropped with "Invalid iday_index value [-2]" on standard error, and the
# report began on the 3rd).

mkdir early
listing early/traffic_in_20260303000000 in 198.51.100.10 $((20 * MB))
listing early/traffic_in_20260304000000 in 198.51.100.10 $((25 * MB))
listing early/traffic_out_20260301000000 out 198.51.100.10 $((2 * MB))
listing early/traffic_out_20260304000000 out 198.51.100.10 $((5 * MB))
newdb early.db
run early at '2026-03-10 12:00:00' "$BIN" 0 20260301 20260304 early/ traffic_in_ traffic_out_ \
  flags=import=early.db
expect_status early 0
expect_same "earlier outgoing listings: nothing on stderr" /dev/null early.err
normalised early
grep -v '^\*NOTE\|^Processing host\|^Trying to' early.norm >early.report
console 20260301 20260304 20260301 20260304 "25.00 5.00 30.00" \
  "198.51.100.10 25.00 5.00 30.00" >early.expected
expect_same "earlier outgoing listings: the days they cover" early.expected early.report
expect_eq "earlier outgoing listings: stored" \
  "2026-03-01 00:00:00|0.0|$((2 * MB)).0 2026-03-02 00:00:00|0.0|0.0 2026-03-03 00:00:00|$((20 * MB)).0|0.0 2026-03-04 00:00:00|$((5 * MB)).0|$((3 * MB)).0" \
  "$(sqlite3 early.db "SELECT log_datetime, in_mb, out_mb FROM bandwidthusage ORDER BY log_datetime" | paste -sd' ')"

finish
