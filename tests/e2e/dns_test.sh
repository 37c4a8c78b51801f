#!/usr/bin/env bash
# DNS usage end to end. A real dnsmasq answers dig from a hosts file of its own, inside a network
# namespace of this suite (no query leaves it); its query log is imported (type 8), reported
# (types 9 and 10) and purged by age under a fixed clock. A router syslog fixture covers the
# other log form with exact expected reports.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/dns_suite.sh"

export TZ=UTC
FIXTURE=$SRC/tests/fixtures/dns/router-syslog.log
RULE=$(printf '=%.0s' $(seq 101))
TAB=$'\t'

# The report lines the rows of a database should give, in the order of the sort fragment used.
report_lines() {
  sqlite3 "$1" "SELECT 'Host [' || host || ']' || char(9) || 'Website [' || website || ']' ||
    char(9) || 'Timestamp [' || timestamp || ']' FROM dnsusage WHERE host <> '' ${2:-}
    ORDER BY timestamp, host, website;"
}
note_total() { grep -o 'Total rows inserted = [0-9]*' "$1" | tail -1 | grep -o '[0-9]*$'; }

# --- Usage and fatal errors ---------------------------------------------------------------

run usage "$BIN" flags=commandtype=8
expect_status usage 1
expect_grep usage "vellumtap: command type 8 needs a database: flags=database=FILE" usage.err

mkdir folder.db
run folder "$BIN" flags=commandtype=8 flags=database=folder.db "flags=dnslogfile=$FIXTURE"
expect_status folder 1
expect_grep folder "vellumtap: database [folder.db] is a folder" folder.err

# A file without the tables gets them before the first query is recorded.
: >empty.db
run notable "$BIN" flags=commandtype=8 flags=database=empty.db "flags=dnslogfile=$FIXTURE"
expect_status notable 0
expect_no_grep notable "SQL error" notable.out
expect_eq "notable: rows recorded" 1 "$(sqlite3 empty.db 'SELECT COUNT(*) > 0 FROM dnsusage;')"

# A file that does not open is named and makes the status 1, after the others are imported; the
# positional forms name the database and the log.
newdb positional.db
run positional "$BIN" 8 positional.db "missing.log,$FIXTURE"
expect_status positional 1
expect_grep positional "Processing file [missing.log]" positional.out
expect_grep positional "Couldn't read the DNS log file [missing.log]: No such file or directory" positional.err
expect_no_grep positional "file opened [missing.log]" positional.out
expect_grep positional "file opened [$FIXTURE]" positional.out

# --- A real DNS server ----------------------------------------------------------------------

if ! dns_namespace vellumtap-dns-$$; then
  fail "cannot create network namespace $NS"
  finish
  exit
fi
nsx ip addr add 198.51.100.11/32 dev lo
cat >answers.hosts <<'EOF'
203.0.113.80 portal.example
203.0.113.81 cdn.portal.example
203.0.113.82 mail.example
203.0.113.83 ads.tracker.example
EOF
# Started directly (not through nsx) so that $! is dnsmasq itself.
ip netns exec "$NS" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
  --addn-hosts="$WORK/answers.hosts" --log-queries --log-facility="$WORK/dnsmasq.log" \
  --listen-address=127.0.0.1 --bind-interfaces --user=root --group=root --pid-file= \
  2>dnsmasq.err &
DNSMASQ=$!
on_exit "kill $DNSMASQ 2>/dev/null; wait $DNSMASQ 2>/dev/null"

ask() { nsx dig +short +time=2 +tries=1 -b "$1" @127.0.0.1 "$2" "$3" >/dev/null; }
# Waits until dnsmasq has logged N query lines (it logs before it answers, but the file is
# written by its own loop).
wait_queries() {
  local i
  for i in $(seq 50); do
    [ "$(grep -c 'query\[' dnsmasq.log 2>/dev/null)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
ready=no
for i in $(seq 50); do
  if nsx dig +short +time=1 +tries=1 @127.0.0.1 portal.example 2>/dev/null | grep -q 203.0.113.80; then
    ready=yes
    break
  fi
  sleep 0.1
done
if [ "$ready" = yes ]; then pass "dnsmasq answers from its hosts file"; else fail "dnsmasq not ready"; fi
HOSTILE="<script>alert('x')</script>.example"
ask 198.51.100.10 A portal.example
ask 198.51.100.10 AAAA portal.example
ask 198.51.100.10 A cdn.portal.example
ask 198.51.100.11 A mail.example
ask 198.51.100.11 A ads.tracker.example
ask 198.51.100.11 A "$HOSTILE"
probes=$(grep -c 'query\[.*from 127.0.0.1' dnsmasq.log)
wait_queries $((probes + 6)) || fail "dnsmasq did not log the queries"
expect_grep "dnsmasq log" "query[A] $HOSTILE from 198.51.100.11" dnsmasq.log

newdb live.db
IMPORT=("$BIN" flags=commandtype=8 flags=database=live.db flags=dnslogfile=dnsmasq.log)
run import1 "${IMPORT[@]}"
expect_status import1 0
expect_grep import1 "calling mainInsertDnsQueries..." import1.out
expect_grep import1 "file opened [dnsmasq.log]" import1.out
sqlite3 live.db "SELECT host, website FROM dnsusage ORDER BY host, website;" >pairs.out
printf '%s\n' "127.0.0.1|portal.example" "198.51.100.10|cdn.portal.example" \
  "198.51.100.10|portal.example" "198.51.100.11|$HOSTILE" "198.51.100.11|ads.tracker.example" \
  "198.51.100.11|mail.example" >pairs.expected
expect_same "one row per website, host and day" pairs.expected pairs.out
[ "$(note_total import1.out)" -ge 6 ] && pass "import1: total counts the rows" ||
  fail "import1: total $(note_total import1.out)"

rows live.db >live.before
run import2 "${IMPORT[@]}"
expect_status import2 0
expect_grep import2 "*NOTE: Total rows inserted = 0" import2.out
rows live.db >live.after
expect_same "a re-import changes nothing" live.before live.after

# A later query of the same day moves the row's timestamp forward, and only that.
before=$(sqlite3 live.db "SELECT timestamp FROM dnsusage WHERE host = '198.51.100.10' AND website = 'portal.example';")
sleep 1.1
ask 198.51.100.10 A portal.example
wait_queries $((probes + 7)) || fail "dnsmasq did not log the later query"
run import3 "${IMPORT[@]}"
expect_grep import3 "*NOTE: Total rows inserted = 1" import3.out
after=$(sqlite3 live.db "SELECT timestamp FROM dnsusage WHERE host = '198.51.100.10' AND website = 'portal.example';")
[[ "$after" > "$before" ]] && pass "a later query moves the timestamp forward" ||
  fail "timestamp $before -> $after"
[ "$(sqlite3 live.db 'SELECT COUNT(*) FROM dnsusage;')" = 6 ] && pass "still six rows" ||
  fail "rows changed in number"
kill "$DNSMASQ" && wait "$DNSMASQ" 2>/dev/null

# --- Reports of the live log ----------------------------------------------------------------

TODAY=$(date +%Y%m%d)
REPORT=("$BIN" flags=database=live.db flags=startdate=today flags=enddate=today
  "flags=sortby=timestamp, host, website")
run console "${REPORT[@]}" flags=commandtype=9
expect_status console 0
expect_grep console "Using filter date-range [$TODAY] - [$TODAY]" console.out
expect_grep console "Selecting SQL [SELECT host,website,timestamp FROM dnsusage WHERE date(datestamp) BETWEEN date('${TODAY:0:4}-${TODAY:4:2}-${TODAY:6:2}') AND date('${TODAY:0:4}-${TODAY:4:2}-${TODAY:6:2}') ORDER BY timestamp, host, website;]" console.out
expect_grep console "Dns usage v1.3.3 from: $TODAY to $TODAY - last update: " console.out
grep '^Host \[' console.out >console.rows
report_lines live.db >console.rows.expected
expect_same "console rows" console.rows.expected console.rows
[ "$(tail -n 3 console.out | head -n 1)" = "$RULE" ] && pass "console closing rule" ||
  fail "console closing rule"
expect_grep console "Elapsed time to generate stats: " console.out

run filtered "${REPORT[@]}" flags=commandtype=9 "flags=filterby=host = '198.51.100.11'"
grep '^Host \[' filtered.out >filtered.rows
report_lines live.db "AND host = '198.51.100.11'" >filtered.rows.expected
expect_same "filter fragment" filtered.rows.expected filtered.rows

run html "${REPORT[@]}" flags=commandtype=10
expect_status html 0
[ "$(wc -l <html.out)" = 0 ] && pass "html: no line end anywhere" || fail "html: line ends"
[ "$(head -c 14 html.out)" = "        <html>" ] && pass "html: starts with the page" ||
  fail "html: starts with $(head -c 30 html.out)"
expect_grep html "<b>Dns usage v1.3.3 from: $TODAY to $TODAY - last update: " html.out
expect_grep html "<td class=\"ul\">&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.example</td>" html.out
expect_no_grep html "<script>" html.out
grep -o '<tr class="[a-z]*">' html.out | tr -d '\n' >html.classes
expect_text "html: odd and even rows, the first odd" \
  '<tr class="header"><tr class="odd"><tr class="even"><tr class="odd"><tr class="even"><tr class="odd"><tr class="even">' \
  html.classes
[[ "$(cat html.out)" == *"</tr>        </tbody>        </table>        </body>        </html>        " ]] &&
  pass "html: closing text" || fail "html: closing text"

# --- Ignore and combine lists -----------------------------------------------------------------

newdb lists.db
run lists "$BIN" flags=commandtype=8 flags=database=lists.db flags=dnslogfile=dnsmasq.log \
  flags=dnsignorehosts=127.0.0.1 "flags=dnsignorewebsites=*.TRACKER.example" \
  flags=dnscombinewebsites=portal.example
expect_status lists 0
sqlite3 lists.db "SELECT host, website FROM dnsusage ORDER BY host, website;" >lists.pairs
printf '%s\n' "198.51.100.10|portal.example" "198.51.100.11|$HOSTILE" \
  "198.51.100.11|mail.example" >lists.pairs.expected
expect_same "ignore hosts and website patterns, combine a site" lists.pairs.expected lists.pairs
expect_grep lists "Looking for [portal.example] in [cdn.portal.example] result [portal.example]" lists.out

newdb order.db
run order "$BIN" flags=commandtype=8 flags=database=order.db flags=dnslogfile=dnsmasq.log \
  flags=dnscombinewebsites=example,portal.example
sqlite3 order.db "SELECT DISTINCT website FROM dnsusage;" >order.websites
expect_text "combine keys in list order" $'example\n' order.websites

# --- The router's syslog form, a fixed clock, exact reports and the purge by age -------------------

AT() { frozen_clock "$@"; }
newdb router.db
run router AT '2009-06-01 12:00:00' "$BIN" flags=commandtype=8 flags=database=router.db \
  "flags=dnslogfile=$FIXTURE"
expect_status router 0
expect_grep router "*NOTE: Total rows inserted = 11" router.out

run router9 AT '2009-06-01 12:00:00' "$BIN" flags=commandtype=9 flags=database=router.db \
  flags=startdate=20090425 flags=enddate=20090426
expect_status router9 0
tail -n +2 router9.out >router9.body
expect_text "router log: console report" "Using filter date-range [20090425] - [20090426]
Selecting SQL [SELECT host,website,timestamp FROM dnsusage WHERE date(datestamp) BETWEEN date('2009-04-25') AND date('2009-04-26') ORDER BY timestamp;]
$RULE
Dns usage v1.3.3 from: 20090425 to 20090426 - last update: 2009-06-01 12:00:00
Host [198.51.100.10]${TAB}Website [portal.example]${TAB}Timestamp [2009-04-25 10:15:32]
Host [198.51.100.10]${TAB}Website [cdn.portal.example]${TAB}Timestamp [2009-04-25 10:16:01]
Host [198.51.100.11]${TAB}Website [mail.example]${TAB}Timestamp [2009-04-25 10:17:45]
Host [198.51.100.11]${TAB}Website [tracker.ads.example]${TAB}Timestamp [2009-04-25 10:18:00]
Host [198.51.100.1]${TAB}Website [portal.example]${TAB}Timestamp [2009-04-25 10:18:02]
Host [198.51.100.11]${TAB}Website [portal.example]${TAB}Timestamp [2009-04-25 23:59:59]
Host [198.51.100.11]${TAB}Website [portal.example]${TAB}Timestamp [2009-04-26 00:00:01]
Host [198.51.100.10]${TAB}Website [10.100.51.198.in-addr.arpa]${TAB}Timestamp [2009-04-26 00:06:00]
Host [2001:db8:0:0:0:0:0:1]${TAB}Website [portal.example]${TAB}Timestamp [2009-04-26 08:00:01]
Host [198.51.100.12]${TAB}Website [late.example]${TAB}Timestamp [2009-04-26 09:30:00]
$RULE

Elapsed time to generate stats: 0.00
" router9.body

run router10 AT '2009-06-01 12:00:00' "$BIN" flags=commandtype=10 flags=database=router.db \
  "flags=startdate=20090425 23:00" flags=enddate=20090426 flags=sortby=host
expect_text "router log: HTML report over a time range" "        <html>        <link rel='stylesheet' type='text/css' href='tomato.css'>        <link rel='stylesheet' type='text/css' href='red.css'>        <body>        <b>Dns usage v1.3.3 from: 20090425 to 20090426 - last update: 2009-06-01 12:00:00</b>        <table class=\"bwmg\" cellspacing=\"1\">        <tbody>        <tr class=\"header\">        <td class=\"rtitle\">Host</td>        <td class=\"ul\">Website</td>        <td class=\"total\">Timestamp</td>        </tr>            <tr class=\"odd\">            <td class=\"rtitle\">198.51.100.11</td>            <td class=\"ul\">portal.example</td>            <td class=\"total\">2009-04-25 23:59:59</td>            </tr>        </tbody>        </table>        </body>        </html>        " router10.out

# Three days kept: everything up to and including 2009-04-25 goes; the import's status stands.
run purge AT '2009-04-28 12:00:00' "$BIN" flags=commandtype=8 flags=database=router.db \
  "flags=dnslogfile=$FIXTURE" flags=purgeoldrecords=3
expect_status purge 0
expect_grep purge "calling deleteDnsStatsFromSqlite to PURGE old records with date range [19700101] - [20090425]" purge.out
expect_grep purge "Delete SQL [DELETE FROM dnsusage WHERE date(datestamp) BETWEEN date('1970-01-01') AND date('2009-04-25');]" purge.out
expect_grep purge "Records Deleted [6] check to shrink database = [1]..." purge.out
expect_grep purge "Total old rows deleted: [6]" purge.out
sqlite3 router.db "SELECT DISTINCT datestamp FROM dnsusage;" >purge.days
expect_text "purge keeps the later days" $'2009-04-26 00:00:00\n' purge.days

# --- Two imports writing one file at once -----------------------------------------------------

gen_log() { # PREFIX: 20,000 queries, 500 websites x 50 hosts of the prefix
  awk -v p="$1" 'BEGIN { for (i = 0; i < 20000; i++)
    printf "Apr 25 10:%02d:%02d r daemon.info dnsmasq[1]: query[A] site%d.example from %s.%d\n",
      int(i / 60) % 60, i % 60, i % 500, p, i % 50 + 1 }'
}
gen_log 198.51.100 >a.log
gen_log 203.0.113 >b.log
newdb shared.db
"$BIN" flags=commandtype=8 flags=database=shared.db flags=dnslogfile=a.log >a.out 2>&1 &
first=$!
"$BIN" flags=commandtype=8 flags=database=shared.db flags=dnslogfile=b.log >b.out 2>&1 &
second=$!
wait $first && pass "concurrent import 1 succeeded" || fail "concurrent import 1 failed"
wait $second && pass "concurrent import 2 succeeded" || fail "concurrent import 2 failed"
[ "$(sqlite3 shared.db 'SELECT COUNT(*) FROM dnsusage;')" = 1000 ] && pass "both imports recorded" ||
  fail "rows after concurrent imports: $(sqlite3 shared.db 'SELECT COUNT(*) FROM dnsusage;')"
expect_no_grep "no lock error" "locked" a.out
expect_no_grep "no lock error" "locked" b.out

finish
