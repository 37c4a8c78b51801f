#!/usr/bin/env bash
# Command-line extremes: values of 1,023, 1,024 and 100,000 characters, lists of 10,000 items,
# every flag empty, arguments that look like other flags, numbers beyond the int range. No run
# crashes; values over 1,023 characters, dates that are no calendar dates, missing inputs and
# unknown command types are refused with one line and status 1 before anything runs; everything
# else runs with its normal status.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/hardening/common.sh"

AT() { frozen_clock '2010-11-26 12:00:00' "$@"; }
newdb u.db
q u.db "INSERT INTO bandwidthusage VALUES ('2009-05-01 10:00:00','198.51.100.1',1048576,0,'');"
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }
s1023=$(repeat a 1023)
s1024=$(repeat a 1024)
s100k=$(repeat b 100000)
LONG="is longer than 1023 characters"

# --- Long values -----------------------------------------------------------------------------
run db1023 "$BIN" 3 20090501 20090502 "flags=database=$s1023"
expect_status db1023 1
expect_grep db1023 "vellumtap: database [$s1023] does not exist" db1023.err
for v in 1024 100k; do
  value=s$v
  run db$v "$BIN" 3 20090501 20090502 "flags=database=${!value}"
  expect_status db$v 1
  expect_grep db$v "vellumtap: the value of flags=database= $LONG" db$v.err
  run pos$v "$BIN" 3 20090501 20090502 "${!value}"
  expect_status pos$v 1
  expect_grep pos$v "vellumtap: argument 4 (read as flags=database=) $LONG" pos$v.err
  # Each flag where its command reads it; the live capture always with both stand-in commands.
  long_case() { # FLAG ARGS...
    local flag=$1
    shift
    run long "$BIN" "$@"
    expect_status "$flag of $v" 1
    expect_grep "$flag of $v" "vellumtap: the value of $flag $LONG" long.err
  }
  long_case flags=startdate= 3 "flags=startdate=${!value}" flags=database=u.db
  long_case flags=filterby= 3 flags=startdate=20090501 flags=enddate=20090502 \
    "flags=filterby=${!value}" flags=database=u.db
  long_case flags=iptables-get-stats-cmd= 2 flags=database=u.db "flags=iptables-get-stats-cmd=${!value}" \
    flags=iptables-clear-stats-cmd=true
  long_case flags=iptables-clear-stats-cmd= 2 flags=database=u.db flags=iptables-get-stats-cmd=true \
    "flags=iptables-clear-stats-cmd=${!value}"
  long_case flags=dnslogfile= 8 flags=database=u.db "flags=dnslogfile=${!value}"
done
expect_eq "no file made of a refused name" 0 "$(find . -maxdepth 1 -name 'aaaa*' | wc -l)"

# Fragments of 1,023 characters each: the longest statement still runs.
filter="1=1"
while ((${#filter} + 8 <= 1023)); do filter+=" AND 1=1"; done
filter+=$(repeat ' ' $((1023 - ${#filter})))
sort="host"
while ((${#sort} + 5 <= 1023)); do sort+=",host"; done
sort+=$(repeat ' ' $((1023 - ${#sort})))
run fragments "$BIN" 3 flags=startdate=20090501 flags=enddate=20090502 flags=database=u.db \
  "flags=filterby=$filter" "flags=sortby=$sort"
expect_status fragments 0
expect_grep fragments "Totals for host [198.51.100.1]" fragments.out
expect_no_grep fragments "SQL error" fragments.out
run start1023 "$BIN" 3 "flags=startdate=20090501${s1023:8}" flags=enddate=20090502 flags=database=u.db
expect_status start1023 1
expect_grep start1023 "vellumtap: flags=startdate= needs a date of the form YYYYMMDD" start1023.err

# --- Lists ---------------------------------------------------------------------------------
printf 'Apr 25 10:15:30 r dnsmasq[1]: query[A] portal.example from 198.51.100.10\n' >q.log
run list10000 "$BIN" 8 flags=database=u.db flags=dnslogfile=q.log \
  "flags=dnsignorehosts=$(seq -s, 10000)"
expect_status list10000 1
expect_grep list10000 "vellumtap: the value of flags=dnsignorehosts= $LONG" list10000.err
expect_eq "list of 10,000 items: nothing recorded" 0 "$(q u.db 'SELECT COUNT(*) FROM dnsusage;')"
run files10000 "$BIN" 8 flags=database=u.db "flags=dnslogfile=$(seq -s, 10000)"
expect_status files10000 1
# The most items a value can hold: 1,024 empty ones, and 512 one-letter ones.
run empties "$BIN" 8 flags=database=u.db flags=dnslogfile=q.log \
  "flags=dnsignorehosts=$(repeat , 1023)" "flags=dnsignorewebsites=$(repeat , 1023)" \
  "flags=dnscombinewebsites=$(repeat , 1023)"
expect_status empties 0
expect_eq "1,024 empty items: the query recorded as written" "portal.example" \
  "$(q u.db 'SELECT website FROM dnsusage;')"
run letters "$BIN" 8 flags=database=u.db "flags=dnslogfile=$(seq -s, 509 | tr -d '0-9' | sed 's/,/x,/g')q.log"
# The 508 files that do not exist are each named, and make the status 1; q.log is still read.
expect_status letters 1
expect_grep letters "Processing file [q.log]" letters.out
expect_eq "letters: each missing file named" 508 "$(grep -c "^Couldn't read the DNS log file \[x\]" letters.err)"

# --- Every flag empty ---------------------------------------------------------------------------
# The firmware's store is our stand-in and holds no lease, so command type 6 runs no iptables.
mkdir bin store
cp "$SRC/tests/e2e/support/nvram" bin/nvram
chmod +x bin/nvram
EMPTY=(flags=startdate= flags=enddate= flags=database= flags=logfilepath=
  flags=logfile-incomingprefix= flags=logfile-outgoingprefix= flags=import= flags=test-logfile=
  flags=purgeoldrecords= flags=importdailyonly flags=iptables-get-stats-cmd=
  flags=iptables-clear-stats-cmd= flags=iptables-trafficrule-name= flags=sortby= flags=filterby=
  flags=dnslogfile= flags=dnsignorehosts= flags=dnsignorewebsites= flags=dnscombinewebsites=
  flags=morehostinfo flags=morehostinfo_append flags=hostname_only flags=metrics-file=)
# Every command type refuses such a line with one line and runs nothing: an empty value is
# never a database, listing, folder, prefix, chain or log file. Type 6 refuses with its own
# failure status; 12 is no command type.
for want in -1:1 0:1 1:1 2:1 3:1 4:1 5:1 6:102 7:1 8:1 9:1 10:1 11:1 12:1; do
  type=${want%%:*}
  run empty$type env PATH="$WORK/bin:$PATH" NVRAM_STORE="$WORK/store" \
    "$BIN" flags=commandtype="$type" "${EMPTY[@]}"
  expect_status "every flag empty, type $type" "${want#*:}"
  expect_eq "every flag empty, type $type: one refusal line" 1 "$(grep -c '^vellumtap: ' empty$type.err)"
  expect_eq "every flag empty, type $type: nothing printed" "" "$(cat empty$type.out)"
done

# --- Arguments that look like other flags ----------------------------------------------------
# A flag in a positional place is read as itself, never as the value of another flag.
run lookalike "$BIN" 3 20090501 20090502 flags=logfilepath=p
expect_status lookalike 1
expect_grep lookalike "vellumtap: command type 3 needs a database" lookalike.err
[ -e flags=logfilepath=p ] && fail "a database file named flags=logfilepath=p" ||
  pass "a flag in the database's place is no database name"
run dbflag "$BIN" flags=commandtype=3 flags=database=flags=startdate=20090501 flags=startdate=20090501 \
  flags=enddate=20090502
expect_status dbflag 1
expect_grep dbflag "vellumtap: database [flags=startdate=20090501] does not exist" dbflag.err
run startflag "$BIN" flags=commandtype=3 flags=startdate=--help flags=database=u.db
expect_status startflag 1
expect_grep startflag "not [--help]" startflag.err
run first_is_flag AT "$BIN" flags=database=u.db 20090501 20090502 flags=logfile-incomingprefix=in_ \
  flags=logfile-outgoingprefix=out_
expect_status first_is_flag 0
expect_grep "first argument a flag: command type 0" "Using filter date-range [20090501] - [20090502]" \
  first_is_flag.out

# --- Numbers beyond the int range --------------------------------------------------------------
for type in 99999999999 -99999999999 2147483648 -2147483649; do
  run bigtype "$BIN" flags=commandtype=$type 20090501 20090502 ./ in_ out_
  expect_status "command type $type: refused" 1
  expect_grep "command type $type: refused" "is no command type" bigtype.err
  expect_eq "command type $type: nothing printed" "" "$(cat bigtype.out)"
done
for days in 99999999999 2147483647 -99999999999 999999; do
  run purge AT "$BIN" 7 flags=database=u.db flags=purgeoldrecords=$days
  expect_status "purge of $days days" 0
  expect_no_grep "purge of $days days: nothing deleted" "calling deleteStatsFromSqlite" purge.out
done
expect_eq "rows kept by the purges" 1 "$(q u.db 'SELECT COUNT(*) FROM bandwidthusage;')"
for filter in today-99999999999 today--99999999999 bw_startday=99999999999 \
  bw_startday=-99999999999 today-2147483648; do
  run bigday AT "$BIN" 3 "flags=startdate=$filter" flags=enddate=today flags=database=u.db
  expect_status "$filter: refused" 1
  expect_grep "$filter: refused" "vellumtap: flags=startdate= " bigday.err
  expect_eq "$filter: nothing printed" "" "$(cat bigday.out)"
done

expect_clean "extremes" ./*.out ./*.err
finish
