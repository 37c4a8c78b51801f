#!/usr/bin/env bash
# DNS import of the log forms that routers and Linux systems write, compressed and damaged logs,
# and names that no import should pass on. tests/fixtures/dns/forms holds the same five queries
# written in each form (the short-iso and logread ones from those tools' documented formats):
# every form must give the same rows, in local time, here Berlin's summer time (+02:00).
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/dns_suite.sh"

export TZ=Europe/Berlin
FORMS=$SRC/tests/fixtures/dns/forms
TAB=$'\t'
AT() { frozen_clock "$@"; }
NOW='2026-06-01 12:00:00'

import() { # NAME DB LOG... (a comma-separated list of logs)
  local name=$1 db=$2
  shift 2
  run "$name" AT "$NOW" "$BIN" flags=commandtype=8 "flags=database=$db" "flags=dnslogfile=$1" "${@:2}"
}

cat >forms.expected <<'EOF'
2026-04-26 09:30:00|10.100.51.198.in-addr.arpa|198.51.100.10|2026-04-26 00:00:00
2026-04-25 10:16:01|cdn.portal.example|198.51.100.10|2026-04-25 00:00:00
2026-04-25 10:15:32|portal.example|198.51.100.10|2026-04-25 00:00:00
2026-04-26 00:00:01|mail.example|198.51.100.11|2026-04-26 00:00:00
2026-04-25 23:59:59|mail.example|2001:db8:aaaa:bbbb:cccc:dddd:eeee:11|2026-04-25 00:00:00
EOF

# --- Every form to the same rows ----------------------------------------------------------------

for log in "$FORMS"/*.log; do
  form=$(basename "$log" .log)
  newdb "$form.db"
  import "$form" "$form.db" "$log"
  expect_status "$form" 0
  expect_grep "$form" "*NOTE: Total rows inserted = 5" "$form.out"
  rows "$form.db" >"$form.rows"
  expect_same "$form: the same rows as every form" forms.expected "$form.rows"
done

# Standard output on /dev/null: the echo lines are not even formatted, and the rows are the same.
newdb quiet.db
AT "$NOW" "$BIN" flags=commandtype=8 flags=database=quiet.db "flags=dnslogfile=$FORMS/syslog.log" \
  >/dev/null 2>quiet.err
rows quiet.db >quiet.rows
expect_same "an import whose output is discarded stores the same rows" forms.expected quiet.rows

# The long IPv6 client is reported whole, and can be ignored by its whole address.
run ipv6 AT "$NOW" "$BIN" flags=commandtype=9 flags=database=syslog.db flags=startdate=20260425 \
  flags=enddate=20260425
expect_grep ipv6 "Host [2001:db8:aaaa:bbbb:cccc:dddd:eeee:11]${TAB}Website [mail.example]" ipv6.out
newdb ignored.db
import ignored ignored.db "$FORMS/syslog.log" flags=dnsignorehosts=2001:DB8:AAAA:BBBB:CCCC:DDDD:EEEE:11
[ "$(sqlite3 ignored.db "SELECT COUNT(*) FROM dnsusage WHERE host LIKE '2001:%';")" = 0 ] &&
  pass "a long IPv6 ignore item drops its queries" || fail "long IPv6 ignore item"

# --- Rotated and compressed, as logrotate leaves them -------------------------------------------

cp "$FORMS/syslog.log" messages
mv messages messages.1 && gzip -6 messages.1
newdb gz.db
import gz gz.db messages.1.gz
expect_status gz 0
rows gz.db >gz.rows
expect_same "a .gz log gives the rows of the plain one" forms.expected gz.rows

# A damaged .gz is named and makes the status 1; its lines before the damage and the other files
# of the list are imported.
awk '{ printf "Apr 25 10:%02d:%02d router dnsmasq[1]: query[A] site%d.example from 198.51.100.7\n",
  int(NR / 60) % 60, NR % 60, NR }' < <(seq 20000) | gzip -6 >whole.gz
head -c $(($(stat -c %s whole.gz) / 2)) whole.gz >cut.gz
newdb cut.db
import cut cut.db "cut.gz,$FORMS/logread.log"
expect_status cut 1
expect_grep cut "Couldn't read the DNS log file [cut.gz] past line " cut.err
expect_grep cut "unexpected end of file; the lines before it were imported" cut.err
kept=$(sqlite3 cut.db "SELECT COUNT(*) FROM dnsusage WHERE website LIKE 'site%';")
((kept > 1000 && kept < 20000)) && pass "lines before the cut imported ($kept)" ||
  fail "lines before the cut: $kept"
[ "$(sqlite3 cut.db "SELECT COUNT(*) FROM dnsusage WHERE website NOT LIKE 'site%';")" = 5 ] &&
  pass "the file after the damaged one imported" || fail "file after the damaged one"
# Bytes changed inside the compressed data, and a file named .gz that is not gzip data.
cp whole.gz flipped.gz
printf 'garbage-garbage-garbage' | dd of=flipped.gz bs=1 seek=$(($(stat -c %s whole.gz) / 3)) conv=notrunc 2>/dev/null
echo "Apr 25 10:00:00 router dnsmasq[1]: query[A] plain.example from 198.51.100.8" >plain.gz
newdb bad.db
import bad bad.db "missing.log,flipped.gz,plain.gz,$FORMS/short-iso.log"
expect_status bad 1
expect_grep bad "Couldn't read the DNS log file [missing.log]: No such file or directory" bad.err
expect_grep bad "Couldn't read the DNS log file [flipped.gz] past line " bad.err
expect_grep bad "Couldn't read the DNS log file [plain.gz]: not in gzip format" bad.err
[ "$(sqlite3 bad.db "SELECT COUNT(*) FROM dnsusage WHERE website NOT LIKE 'site%';")" = 5 ] &&
  pass "the readable file of the list imported" || fail "readable file after the bad ones"
mkdir folder.log
import folder bad.db folder.log
expect_status folder 1
expect_grep folder "Couldn't read the DNS log file [folder.log] past line 0: Is a directory" folder.err

# A file with lines but no query in a known form is named, and is no failure.
printf '%s\n' "2026-04-25 10:00:00 router dnsmasq[1]: query[A] a.example from 198.51.100.1" \
  "Apr 25 10:00:00 router kernel: eth0 up" >unknown.log
: >empty.log
import unknown bad.db unknown.log,empty.log
expect_status unknown 0
expect_text "no-query line names the file, once" \
  "No DNS query line in a known log form in [unknown.log] (2 lines read): see LOG LINE FORMS in the manual
" unknown.err

# --- The year of lines that carry none ----------------------------------------------------------

echo "Dec 31 23:58:00 router dnsmasq[1]: query[A] newyear.example from 198.51.100.1" >newyear.log
newdb newyear.db
run newyear AT '2027-01-01 00:10:00' "$BIN" flags=commandtype=8 flags=database=newyear.db \
  flags=dnslogfile=newyear.log
expect_status newyear 0
rows newyear.db >newyear.rows
expect_text "a December line read on 1 January is last year's" \
  $'2026-12-31 23:58:00|newyear.example|198.51.100.1|2026-12-31 00:00:00\n' newyear.rows

# --- Combine keys take whole labels -------------------------------------------------------------

printf 'Apr 25 10:00:0%d router dnsmasq[1]: query[A] %s from 198.51.100.1\n' \
  1 portal.example 2 cdn.portal.example 3 myportal.example 4 portal.example.net >labels.log
newdb labels.db
import labels labels.db labels.log flags=dnscombinewebsites=portal.example
sqlite3 labels.db "SELECT website, timestamp FROM dnsusage ORDER BY website;" >labels.rows
expect_text "combine keys on label boundaries" "myportal.example|2026-04-25 10:00:03
portal.example|2026-04-25 10:00:02
portal.example.net|2026-04-25 10:00:04
" labels.rows

# --- Names with bytes outside printable ASCII ---------------------------------------------------

printf 'Apr 25 10:00:00 router dnsmasq[1]: query[A] \033]0;owned\007.example from 198.51.100.1\n' >control.log
printf 'Apr 25 10:00:01 router dnsmasq[1]: query[A] ok.example from 198.51.100.1\n' >>control.log
newdb control.db
import control control.db control.log
[ "$(sqlite3 control.db "SELECT website FROM dnsusage;")" = ok.example ] &&
  pass "a name with control bytes is skipped" || fail "control bytes: $(rows control.db | cat -v)"
# One stored by an older version is shown escaped by both reports.
sqlite3 control.db "INSERT INTO dnsusage VALUES ('2026-04-25 11:00:00',
  char(27) || ']0;owned' || char(7) || '<i>.example', '198.51.100.2', '2026-04-25 00:00:00');"
REPORT=("$BIN" flags=database=control.db flags=startdate=20260425 flags=enddate=20260425)
run control9 AT "$NOW" "${REPORT[@]}" flags=commandtype=9
expect_grep control9 "Host [198.51.100.2]${TAB}Website [\\x1B]0;owned\\x07<i>.example]" control9.out
run control10 AT "$NOW" "${REPORT[@]}" flags=commandtype=10
expect_grep control10 '<td class="ul">\x1B]0;owned\x07&lt;i&gt;.example</td>' control10.out
for out in control9.out control10.out; do
  LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f-\xff]' "$out" && fail "$out: raw control bytes" ||
    pass "$out: no byte outside printable ASCII"
done

finish
