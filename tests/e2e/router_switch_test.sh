# One database read through two firewalls that are both set up in one router: the real iptables
# (nf_tables backend, with ip6tables) and the real nft, each with its own counters from its own
# starting point. Readings switch between them back and forth; each host's stored bytes are
# compared to the byte with never-zeroed reference counters in the mangle tables, less the
# traffic of each reading that switched (which stores nothing and takes the new counters as its
# starting point). A file whose last counters came from before they had a source is read on.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces nft
if ! net_up nft || ! net_ipv6_up; then
  fail "cannot build the routed network"
  finish
  exit
fi

printf '%s\n' "dhcp-host=02:00:00:00:00:01,$LAN_HOST,[$LAN6],lanhost" >hosts.conf
DB=$WORK/usage.db
PORT=5400
MISSED="0 0 0 0" # IPv4 in, out, IPv6 in, out: the traffic of the readings that switched
LAST="0 0 0 0"   # the reference counters at the last reading

# reading FIREWALL NAME: one reading through FIREWALL; the reference counters are read right
# after it (no traffic flows between the two).
reading() {
  run "$2" in_router "$BIN" flags=commandtype=2 flags=database="$DB" flags=firewall="$1" \
    flags=static-hosts="$WORK/hosts.conf"
  expect_status "$2" 0
  NOW="$(reference) $(reference6)"
}
# switched: the reading just made stored nothing: its traffic joins MISSED.
switched() {
  local -a now=($NOW) last=($LAST) missed=($MISSED)
  local i
  for i in 0 1 2 3; do missed[i]=$((missed[i] + now[i] - last[i])); done
  MISSED="${missed[*]}"
}
# exact NAME: both families of the LAN host stored to the byte, reference less MISSED.
exact() {
  local -a now=($NOW) missed=($MISSED)
  local want got
  want="$((now[0] - missed[0])) $((now[1] - missed[1]))"
  got=$(stored "$DB")
  if [ "$got" = "$want" ] && [ "${now[0]}" -gt 0 ]; then pass "$1, IPv4: stored $got = reference less switches"; else
    fail "$1, IPv4: stored [$got], reference less switches [$want]"; fi
  want="$((now[2] - missed[2])) $((now[3] - missed[3]))"
  got=$(stored "$DB" $LAN6)
  if [ "$got" = "$want" ] && [ "${now[2]}" -gt 0 ]; then pass "$1, IPv6: stored $got = reference less switches"; else
    fail "$1, IPv6: stored [$got], reference less switches [$want]"; fi
  LAST=$NOW
}
traffic() {
  PORT=$((PORT + 1))
  transfer $PORT "$1" "$2" || fail "IPv4 transfer"
  PORT=$((PORT + 1))
  transfer6 $PORT "$1" "$2" || fail "IPv6 transfer"
}
# says_switch NAME FROM TO: the reading's standard error names the switch of each family.
says_switch() {
  local from4=$2 from6=$2 to4=$3 to6=$3
  [ "$2" = iptables ] && from6=ip6tables
  [ "$3" = iptables ] && to6=ip6tables
  expect_grep "$1: IPv4 switch said" "vellumtap: 1 host [$LAN_HOST] last read through $from4, now through $to4:" "$1.err"
  expect_grep "$1: IPv6 switch said" "vellumtap: 1 host [$LAN6] last read through $from6, now through $to6:" "$1.err"
}

# iptables counts alone at first, so that its counters run far ahead of nft's.
run setup_iptables in_router "$BIN" flags=commandtype=6 flags=firewall=iptables \
  flags=static-hosts="$WORK/hosts.conf"
expect_status "iptables set-up: two addresses" 2
traffic 400000 900000
reading iptables iptables1
expect_no_grep "a first reading is no switch" "last read through" iptables1.err
exact "first reading, iptables"

# A file as an earlier vellumtap left it: last counters keyed by the host alone, no version.
sqlite3 "$DB" "PRAGMA user_version = 0;
  CREATE TABLE old AS SELECT host, in_bytes, out_bytes FROM lastcounters;
  DROP TABLE lastcounters;
  CREATE TABLE lastcounters (host TEXT PRIMARY KEY COLLATE NOCASE, in_bytes INTEGER NOT NULL,
    out_bytes INTEGER NOT NULL) WITHOUT ROWID;
  INSERT INTO lastcounters SELECT * FROM old; DROP TABLE old;"
traffic 30000 60000
reading iptables upgraded
expect_eq "the file's tables changed once, to version 1" 1 "$(sqlite3 "$DB" 'PRAGMA user_version;')"
expect_eq "its last counters carry their source" "iptables ip6tables" \
  "$(sqlite3 "$DB" "SELECT source FROM lastcounters WHERE host IN ('$LAN_HOST', '$LAN6') ORDER BY source DESC;" | tr '\n' ' ' | sed 's/ $//')"
exact "a file from before the sources, read on"

run setup_nft in_router "$BIN" flags=commandtype=6 flags=counting=static flags=firewall=nft \
  flags=static-hosts="$WORK/hosts.conf"
expect_status "nft set-up beside iptables: two addresses" 2

# Back and forth: each switch stores nothing and says so; the readings after it count exactly.
from=iptables
for to in nft iptables nft; do
  traffic 50000 120000
  reading $to "switch_$to$PORT"
  says_switch "switch_$to$PORT" $from $to
  switched
  exact "switched from $from to $to"
  traffic 70000 20000
  reading $to "after_$to$PORT"
  expect_no_grep "the reading after a switch is none" "last read through" "after_$to$PORT.err"
  exact "read again through $to"
  from=$to
done
set -- $NOW
echo "     (forwarded to and from the LAN host, IPv4 and IPv6: $* bytes; stored: $(stored "$DB") $(stored "$DB" $LAN6); not stored, the traffic of the readings that switched: $MISSED)"
expect_eq "one row of last counters per address" 2 \
  "$(sqlite3 "$DB" "SELECT COUNT(*) FROM lastcounters WHERE host IN ('$LAN_HOST', '$LAN6');")"

finish
