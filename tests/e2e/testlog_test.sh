#!/usr/bin/env bash
# Command type -1: one listing file read as both directions, printed as the console report.
# The clock is pinned with faketime so that the dates in the report are known.
source "$(dirname "$0")/lib.sh"

VERSION_LINE='^vellumtap v1\.3\.3 \[(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\]$'
RULE=$(printf '=%.0s' $(seq 101))
TAB=$'\t'

cat >listing.txt <<'LISTING'
Chain vellumtap-traffic-all (1 references)
    pkts      bytes target     prot opt in     out     source               destination
      15  2097152            all  --  *      *       0.0.0.0/0            198.51.100.10
      13  1048576            all  --  *      *       198.51.100.10        0.0.0.0/0
      40  5242880            all  --  *      *       0.0.0.0/0            198.51.100.20
      22   524288            all  --  *      *       198.51.100.20        0.0.0.0/0
LISTING

# at ZONE TIME CMD...: runs CMD with the clock frozen at TIME in ZONE.
at() {
  local zone=$1 moment=$2
  shift 2
  TZ=$zone frozen_clock "$moment" "$@"
}

# normalised NAME: the output with the parts that vary from run to run replaced by fixed words.
normalised() {
  if head -1 "$1.out" | grep -Eq "$VERSION_LINE"; then pass "$1: version line"; else fail "$1: version line"; fi
  sed -E '1s/.*/VERSION/; s/(last update: [0-9-]+ [0-9]{2}:[0-9]{2}:)[0-9]{2}$/\1SS/;
          s/^(Elapsed time to generate stats: )[0-9]+\.[0-9]{2}$/\1SECONDS/' "$1.out" >"$1.norm"
}

# report DAY STAMP_MINUTE HOST_LINES...: the expected normalised report.
report() {
  local day=$1 minute=$2
  shift 2
  printf 'VERSION\n'
  printf 'Using filter date-range [%s] - [%s]\n' "$day" "$day"
  printf '%s\n' "$RULE"
  printf 'Bandwidth usage v1.3.3 from: %s to %s - last update: %s:SS\n' "$day" "$day" "$minute"
  local line
  for line in "$@"; do printf '%s\n' "$line"; done
  printf '%s\n' "$RULE"
}

HOST10="Totals for host [198.51.100.10]${TAB}Incoming [2.00 MB]${TAB}Outgoing [1.00 MB]${TAB}Total [3.00 MB]"
HOST20="Totals for host [198.51.100.20]${TAB}Incoming [5.00 MB]${TAB}Outgoing [0.50 MB]${TAB}Total [5.50 MB]"

{
  report 20101126 "2010-11-26 12:00" "$HOST10" "$HOST20"
  printf 'Totals for all hosts in filter\tIncoming [7.00 MB]\tOutgoing [1.50 MB]\tTotal [8.50 MB]\n'
  printf '\nElapsed time to generate stats: SECONDS\n'
} >two_hosts.expected

run by_flag at UTC '2010-11-26 12:00:00' "$BIN" flags=commandtype=-1 flags=test-logfile=listing.txt
expect_status by_flag 0
normalised by_flag
expect_same "by_flag: report" two_hosts.expected by_flag.norm

# By position: the first argument is the command type, the second the listing.
run by_position at UTC '2010-11-26 12:00:00' "$BIN" -1 listing.txt
expect_status by_position 0
normalised by_position
expect_same "by_position: report" two_hosts.expected by_position.norm

# Late evening in New York is already the next day in UTC: the local day is the report's day.
run local_day at America/New_York '2010-11-26 23:30:00' "$BIN" flags=commandtype=-1 flags=test-logfile=listing.txt
expect_status local_day 0
normalised local_day
{
  report 20101126 "2010-11-26 23:30" "$HOST10" "$HOST20"
  printf 'Totals for all hosts in filter\tIncoming [7.00 MB]\tOutgoing [1.50 MB]\tTotal [8.50 MB]\n'
  printf '\nElapsed time to generate stats: SECONDS\n'
} >local_day.expected
expect_same "local_day: report" local_day.expected local_day.norm

# Rules with a target, options after the destination or a comment, as iptables -L CHAIN -vnx
# prints them: each counter still lands on its own host (the same report as above).
cat >targets.txt <<'LISTING'
Chain vellumtap-traffic-all (1 references)
    pkts      bytes target     prot opt in     out     source               destination         
      15  2097152            0    --  *      *       0.0.0.0/0            198.51.100.10       
      13  1048576 RETURN     0    --  *      *       198.51.100.10        0.0.0.0/0            /* lan */
      40  5242880 ACCEPT     6    --  eth0.2 *       0.0.0.0/0            198.51.100.20        tcp dpt:80 /* web in */
      22   524288           !17   --  *      br-lan.100  198.51.100.20        0.0.0.0/0           
LISTING
run targets at UTC '2010-11-26 12:00:00' "$BIN" -1 targets.txt
expect_status targets 0
normalised targets
expect_same "targets: report" two_hosts.expected targets.norm
expect_same "targets: nothing on stderr" /dev/null targets.err

# ip6tables of older releases leaves the opt column blank. A line that is not a rule row is
# passed over with one line, once per direction read.
cat >six.txt <<'LISTING'
Chain vellumtap-traffic-all (1 references)
    pkts      bytes target     prot opt in     out     source               destination         
      15  2097152            all      *      *       ::/0                 2001:db8::10        
      13  1048576 RETURN     all      *      *       2001:db8::10         ::/0                 /* lan */
Chain other (0 references)
LISTING
run six at UTC '2010-11-26 12:00:00' "$BIN" -1 six.txt
expect_status six 0
expect_grep "six: IPv6 host" "Totals for host [2001:db8::10]${TAB}Incoming [2.00 MB]${TAB}Outgoing [1.00 MB]" six.out
expect_no_grep "six: no any-address host" "Totals for host [::/0]" six.out
printf 'vellumtap: %s line 5 is not a rule row, passed over: [Chain other (0 references)]\n' \
  20101126120000 20101126120000 >six.err.expected
expect_same "six: one line per reading for the passed-over line" six.err.expected six.err

# A missing listing is refused with its name, and no report is printed.
run missing at UTC '2010-11-26 12:00:00' "$BIN" flags=commandtype=-1 flags=test-logfile=no-such-listing.txt
expect_status missing 1
expect_grep "missing: named" "vellumtap: cannot read the listing [no-such-listing.txt]" missing.err
expect_same "missing: no report" /dev/null missing.out

# The display switches reach the report; 127.0.0.1 is named by this machine's hosts file.
sed 's/198\.51\.100\.10/127.0.0.1/' listing.txt >loopback.txt
run named at UTC '2010-11-26 12:00:00' "$BIN" flags=commandtype=-1 flags=test-logfile=loopback.txt flags=morehostinfo
expect_status named 0
expect_grep "named: address and name" "Totals for host [127.0.0.1 - localhost]${TAB}Incoming [2.00 MB]" named.out
run plain at UTC '2010-11-26 12:00:00' "$BIN" flags=commandtype=-1 flags=test-logfile=loopback.txt
expect_grep "plain: address alone" "Totals for host [127.0.0.1]${TAB}" plain.out

# The bundled sample runs as the demo shows it.
if [ -f "$SRC/examples/listing.txt" ]; then
  run sample "$BIN" flags=commandtype=-1 "flags=test-logfile=$SRC/examples/listing.txt"
  expect_status sample 0
  expect_grep "sample: totals line" "Totals for all hosts in filter${TAB}Incoming [" sample.out
fi

finish
