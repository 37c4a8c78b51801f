#!/bin/bash
# The automatic counting with the real nft in namespaces: a LAN host with one IPv4 and three IPv6
# addresses and a second LAN behind the router, a server on the WAN side, the router's own filter
# dropping one port, and never-zeroed reference counters per address in a table of their own,
# after the router's filter. Readings run every second during paced transfers in both
# directions and across a day boundary (the swap) under traffic; each address's stored bytes
# must equal its reference, and all rows with "other" the LAN-WAN bytes forwarded.
. "$(dirname "$0")/lib.sh" "$@"
SUPPORT=$SRC/tests/e2e/support
. "$SUPPORT/routed_network.sh"
skip_unless_namespaces nft

if ! net_up nft || ! net_ipv6_up; then
  fail "the routed network could not be made"
  finish
  exit
fi
LAN_IF=l$$n$NET_SERIAL
R_LAN=r$$n$NET_SERIAL
R_WAN=t$$n$NET_SERIAL
R_LAN2=u$$n$NET_SERIAL
LAN2=vtlanb$$n$NET_SERIAL
LAN2_HOST=2001:db8:3::10
V6_HOSTS="2001:db8:1::10 2001:db8:1::11 2001:db8:1::12"
HOSTS="$LAN_HOST $V6_HOSTS"
DB=$WORK/usage.db

# The second LAN, IPv6 only, on a router interface of its own.
ip netns add "$LAN2" && on_exit "ip netns del $LAN2 2>/dev/null"
ip -n "$LAN2" link set lo up
ip link add "v$$n$NET_SERIAL" netns "$LAN2" type veth peer name "$R_LAN2" netns "$RTR"
ip -n "$LAN2" addr add $LAN2_HOST/64 dev "v$$n$NET_SERIAL" nodad
ip -n "$RTR" addr add 2001:db8:3::1/64 dev "$R_LAN2" nodad
ip -n "$LAN2" link set "v$$n$NET_SERIAL" up
ip -n "$RTR" link set "$R_LAN2" up
ip -n "$LAN2" -6 route add default via 2001:db8:3::1
for address in 2001:db8:1::11 2001:db8:1::12; do
  ip -n "$LAN" addr add $address/64 dev "$LAN_IF" nodad
done
# The WAN side is found by the router's default routes.
ip -n "$RTR" route add default via 203.0.113.10
ip -n "$RTR" -6 route add default via 2001:db8:2::10
# Lookups of the router's namespace stay inside it: an empty hosts file, no name server.
mkdir -p "/etc/netns/$RTR" && on_exit "rm -rf /etc/netns/$RTR"
echo "127.0.0.1 localhost" >"/etc/netns/$RTR/hosts"
echo "nameserver 127.0.0.1" >"/etc/netns/$RTR/resolv.conf"
LAN_MAC=$(ip -n "$LAN" -j link show "$LAN_IF" | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["address"])')

rnft() { ip netns exec "$RTR" env PATH="$E2E_SYSTEM_PATH" nft "$@"; }
# The router's own filter, which drops what goes to port 9999.
rnft add table inet rtrfilter
rnft "add chain inet rtrfilter filtered { type filter hook forward priority filter; policy accept; }"
rnft add rule inet rtrfilter filtered udp dport 9999 counter drop

# reference_up: a fresh reference table, after the router's filter, one rule per address and
# direction, and the LAN-WAN totals.
reference_up() {
  rnft delete table inet refcount 2>/dev/null
  rnft add table inet refcount
  rnft "add chain inet refcount counted { type filter hook forward priority filter + 20; policy accept; }"
  local h family
  for h in $HOSTS; do
    family=ip
    [[ $h == *:* ]] && family=ip6
    rnft add rule inet refcount counted iifname "$R_LAN" oifname "$R_WAN" $family saddr $h counter comment "\"up $h\""
    rnft add rule inet refcount counted iifname "$R_WAN" oifname "$R_LAN" $family daddr $h counter comment "\"down $h\""
  done
  rnft add rule inet refcount counted iifname "{ $R_LAN, $R_LAN2 }" oifname "$R_WAN" counter comment '"up all"'
  rnft add rule inet refcount counted iifname "$R_WAN" oifname "{ $R_LAN, $R_LAN2 }" counter comment '"down all"'
}
# ref WHAT: the bytes of the reference rule "up ADDRESS", "down ADDRESS", "up all" or "down all".
ref() {
  rnft -j list chain inet refcount counted | python3 -c '
import json, sys
for entry in json.load(sys.stdin)["nftables"]:
    rule = entry.get("rule")
    if rule and rule.get("comment") == sys.argv[1]:
        print(next(e["counter"]["bytes"] for e in rule["expr"] if "counter" in e))' "$1"
}
# "IN OUT" stored for host $1 (routed_network.sh's stored), and the sums of every row.
stored_all() {
  sqlite3 "$DB" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER) FROM bandwidthusage;"
}

vt() { ip netns exec "$RTR" env PATH="$E2E_SYSTEM_PATH" "$BIN" "$@"; }
# vt_at MOMENT ARGS...: vellumtap in the router with the clock at MOMENT.
vt_at() {
  local moment=$1
  shift
  frozen_clock "$moment" ip netns exec "$RTR" env PATH="$E2E_SYSTEM_PATH" "$BIN" "$@"
}
READ_FAILURES=0
# read_at MOMENT: one reading with the clock at MOMENT.
read_at() {
  vt_at "$1" flags=commandtype=2 flags=database="$DB" >>readings.out 2>>readings.err || READ_FAILURES=$((READ_FAILURES + 1))
}

FLOW_PIDS=()
# server_up: the servers on the WAN side and in the other LAN, once for the whole suite.
server_up() {
  [ -e flows-ready ] && [ -e flows-ready2 ] && return
  rm -f flows-ready
  ip netns exec "$SRV" timeout 120 python3 "$SUPPORT/paced_flows.py" serve 5300 flows-ready 203.0.113.10 2001:db8:2::10 &
  on_exit "kill $! 2>/dev/null"
  ip netns exec "$LAN2" timeout 120 python3 "$SUPPORT/paced_flows.py" serve 5300 flows-ready2 $LAN2_HOST &
  on_exit "kill $! 2>/dev/null"
  for _ in $(seq 100); do [ -e flows-ready ] && [ -e flows-ready2 ] && break; sleep 0.1; done
}
# flow_to SOURCE DESTINATION UPLOAD DOWNLOAD SECONDS, in the background (flows_wait waits).
flow_to() {
  ip netns exec "$LAN" timeout 60 python3 "$SUPPORT/paced_flows.py" send "$1" "$2" 5300 "$3" "$4" "$5" 2>>flows.err &
  FLOW_PIDS+=($!)
  on_exit "kill $! 2>/dev/null"
}
flows_wait() {
  local pid failed=0
  for pid in "${FLOW_PIDS[@]}"; do wait "$pid" || failed=1; done
  FLOW_PIDS=()
  return $failed
}
# start_flows SECONDS: both directions from every address of the LAN host, and to the other LAN.
start_flows() {
  flow_to $LAN_HOST 203.0.113.10 1500000 3000000 "$1"
  flow_to 2001:db8:1::10 2001:db8:2::10 2000000 700000 "$1"
  flow_to 2001:db8:1::11 2001:db8:2::10 400000 2500000 "$1"
  flow_to 2001:db8:1::12 2001:db8:2::10 900000 900000 "$1"
  # LAN to LAN: never counted.
  flow_to 2001:db8:1::10 $LAN2_HOST 800000 800000 "$1"
}
# Packets the router's filter drops: counted by no one.
dropped_packets() {
  ip netns exec "$LAN" python3 -c '
import socket
for family, source, target in ((socket.AF_INET, "198.51.100.10", "203.0.113.10"),
                               (socket.AF_INET6, "2001:db8:1::11", "2001:db8:2::10")):
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.bind((source, 0))
    for _ in range(40):
        s.sendto(b"x" * 1000, (target, 9999))'
}

# expect_exact LABEL: every address's stored bytes equal its reference, the sum of all rows
# (other included) the LAN-WAN totals; with "overflow", an address may be missing from a full set
# in a direction, and other then holds its bytes.
expect_exact() {
  local label=$1 overflow=${2:-} h in out rin rout other_in=0 other_out=0 want_in=0 want_out=0 ok=1
  for h in $HOSTS; do
    read -r in out <<<"$(stored "$DB" "$h")"
    rin=$(ref "down $h")
    rout=$(ref "up $h")
    if [ -n "$overflow" ] && ((in == 0)); then want_in=$((want_in + rin)); elif ((in != rin)); then ok=0; echo "    $h in $in, reference $rin"; fi
    if [ -n "$overflow" ] && ((out == 0)); then want_out=$((want_out + rout)); elif ((out != rout)); then ok=0; echo "    $h out $out, reference $rout"; fi
    ((rin > 0 && rout > 0)) || { ok=0; echo "    $h: no reference traffic"; }
  done
  ((ok)) && pass "$label: each address's stored bytes equal its reference" || fail "$label: an address's stored bytes differ from its reference"
  read -r other_in other_out <<<"$(stored "$DB" other)"
  if [ -n "$overflow" ]; then
    expect_eq "$label: other holds the bytes of what the full sets left out" "$want_in $want_out" "$other_in $other_out"
  fi
  expect_eq "$label: all rows with other equal the LAN-WAN bytes forwarded" "$(ref "down all") $(ref "up all")" "$(stored_all)"
  expect_eq "$label: every reading stored" 0 "$READ_FAILURES"
}

# --- The set-up: the interfaces it chose, and again nothing changes.
reference_up
run setup1 vt_at "2027-01-03 10:00:00" flags=commandtype=6
expect_status "set-up of the automatic counting" 0
expect_grep "set-up names the interfaces it chose" \
  "Automatic counting between LAN interfaces [$R_LAN, $R_LAN2] and WAN interfaces [$R_WAN]" setup1.out
expect_grep "set-up names what it added" \
  "Adding to table inet vellumtap: the automatic counting, generation a from 20270103, sets of 4096 elements" setup1.out
rnft list ruleset >ruleset1
run setup2 vt_at "2027-01-03 10:05:00" flags=commandtype=6
expect_status "set-up run again" 0
rnft list ruleset >ruleset2
expect_same "set-up run again changes nothing" ruleset1 ruleset2
expect_no_grep "set-up run again adds nothing" "Adding" setup2.out
run setup3 vt_at "2027-01-03 10:10:00" flags=commandtype=6 flags=counting=auto "flags=lan-interfaces=$R_LAN,$R_LAN2" "flags=wan-interfaces=$R_WAN"
rnft list ruleset >ruleset3
expect_same "the same interfaces given by hand change nothing" ruleset1 ruleset3

# Where nft's trial of the sets fails (here: without the privileges to ask the kernel), type 6
# without flags=counting= sets up the static counters instead and says why.
run unprivileged ip netns exec "$RTR" env PATH="$E2E_SYSTEM_PATH" setpriv --reuid=nobody \
  --regid=nogroup --clear-groups "$BIN" flags=commandtype=6
expect_grep "no trial, no automatic counting" "Counting the static hosts: no automatic counting here (" unprivileged.out
rnft list ruleset >ruleset4
expect_same "the failed trial changed nothing" ruleset1 ruleset4

# --- Transfers across a day boundary, read every second; the swap under traffic.
server_up
start_flows 7
dropped_packets
for second in 51 52 53; do
  read_at "2027-01-03 23:59:$second"
  sleep 1
done
for second in 01 02 03 04 05 06 07 08 09; do
  read_at "2027-01-04 00:00:$second"
  sleep 1
done
flows_wait
expect_eq "transfers ended with every byte delivered" 0 $?
read_at "2027-01-04 00:00:30"
read_at "2027-01-04 00:00:31"
expect_exact "day boundary"
expect_eq "one swap" 1 "$(grep -c 'Swapping the automatic counting to generation b from 20270104' readings.out)"
# Listings per reading, printed at the end of each reading that swapped.
swap_listings() {
  awk '/^calling mainInsertLatestStats/ { n = 0; swapped = 0 }
       /^Executing get stats command \[nft -j list table inet vellumtap\]$/ { n++ }
       /^Swapping the automatic counting/ { swapped = 1 }
       /^Elapsed time to generate stats/ && swapped { print n }' readings.out
}
expect_eq "the swap comes before the reading's one listing" 1 "$(swap_listings)"
expect_grep "count jumps to generation b" 'comment "vellumtap generation b from 20270104"' <(rnft list chain inet vellumtap count)
expect_eq "the frozen generation's sets made anew, empty" 0 "$(rnft -j list set inet vellumtap up6_a | grep -c '"elem"')"
expect_eq "the frozen generation's last counters gone" 0 "$(sqlite3 "$DB" "SELECT COUNT(*) FROM lastcounters WHERE source = 'nftset:a';")"
expect_eq "LAN to LAN not counted" "0 0" "$(stored "$DB" $LAN2_HOST)"
dropped=$(rnft -j list chain inet rtrfilter filtered | grep -o '"bytes": [0-9]*' | grep -o '[0-9]*$')
((dropped > 0)) && pass "the router's filter dropped packets" || fail "the router's filter dropped nothing"
expect_eq "every address's rows carry the hardware address the packet path learnt" "$LAN_MAC" \
  "$(sqlite3 "$DB" "SELECT DISTINCT mac FROM bandwidthusage WHERE host <> 'other';")"
expect_eq "the device is stored" 1 "$(sqlite3 "$DB" "SELECT COUNT(*) FROM devices WHERE mac = '$LAN_MAC';")"
expect_eq "both days hold rows" 2 "$(sqlite3 "$DB" "SELECT COUNT(DISTINCT substr(log_datetime, 1, 10)) FROM bandwidthusage;")"
run setup4 vt_at "2027-01-04 01:00:00" flags=commandtype=6
expect_no_grep "set-up after the swap adds nothing" "Adding" setup4.out

# --- A full set: sets of 2 elements for one IPv4 and three IPv6 addresses.
rnft delete table inet vellumtap
reference_up
rm -f "$DB"
READ_FAILURES=0
run setup_small vt_at "2027-01-05 10:00:00" flags=commandtype=6 flags=set-size=2
expect_status "set-up with sets of 2 elements" 0
server_up
start_flows 4
for second in 01 02 03 04 05; do
  read_at "2027-01-05 10:01:$second"
  sleep 1
done
flows_wait
expect_eq "transfers to the full sets ended with every byte delivered" 0 $?
read_at "2027-01-05 10:02:00"
expect_exact "full sets" overflow
read -r other_in other_out <<<"$(stored "$DB" other)"
((other_in > 0 && other_out > 0)) && pass "the full sets overflowed into other" || fail "nothing overflowed: other holds [$other_in $other_out]"

# --- A new size: at once for the generation that counts nothing, at the swap for the live one.
set_size() { rnft -j list set inet vellumtap "$1" | grep -o '"size": [0-9]*' | grep -o '[0-9]*$'; }
run resize vt_at "2027-01-05 11:00:00" flags=commandtype=6 flags=set-size=8
expect_status "set-up with a new size" 0
expect_grep "the live generation keeps its size until the swap" \
  "The sets of generation a keep their size of 2 elements until the daily swap renews them" resize.out
expect_eq "the frozen generation takes the new size at once" "2 8" "$(set_size mac6_a) $(set_size mac6_b)"
read_at "2027-01-06 00:01:00"
expect_eq "after the swap both generations have the new size" "8 8" "$(set_size mac6_a) $(set_size mac6_b)"
expect_exact "after the resizing swap" overflow

# --- A row of the new day stored before its first reading (here by hand): the reading cannot tell
# that it is the first, finds the generation of the day before in its listing, swaps after it and
# lists again, and counts as exactly.
rnft delete table inet vellumtap
reference_up
rm -f "$DB"
READ_FAILURES=0
run setup_late vt_at "2027-01-06 10:00:00" flags=commandtype=6
expect_status "set-up for the late swap" 0
sqlite3 "$DB" <"$SRC/schema/vellumtap.sql"
sqlite3 "$DB" "INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) VALUES ('2027-01-07 00:00:00','198.51.100.99',0,0,'');"
: >readings.out
start_flows 3
read_at "2027-01-06 23:59:59"
sleep 1
read_at "2027-01-07 00:00:01"
flows_wait
expect_eq "transfers across the late swap ended with every byte delivered" 0 $?
read_at "2027-01-07 00:00:10"
expect_eq "the late swap done once" 1 "$(grep -c 'Swapping the automatic counting to generation b from 20270107' readings.out)"
expect_eq "the late swap lists before it and after it" 2 "$(swap_listings)"
expect_exact "across the late swap"

finish
