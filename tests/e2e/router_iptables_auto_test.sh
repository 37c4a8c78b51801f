# Automatic counting on iptables: type 6 with flags=counting=auto sets up the catch-all of each
# LAN prefix in the real iptables and ip6tables (both backends), and the readings add the rules of
# the addresses the router's neighbour table and its dnsmasq leases show. Against never-zeroed reference counters in the
# mangle tables: the sum of every stored row, "other" included, equals the LAN-WAN bytes the router
# forwarded, and each address's rows equal its reference counters from the reading that added its
# rules on, IPv4 and IPv6, with the rules added while traffic flows. The set-up run again changes
# nothing, and the rules of addresses unseen for a week go with their last bytes stored.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces

A4=$LAN_HOST
A6=$LAN6
B4=198.51.100.11
B6=2001:db8:1::11
C4=198.51.100.50
C6=2001:db8:1::50
PORT=5400
next_port() { PORT=$((PORT + 1)); }

# The router's dnsmasq keeps its leases in the suite's folder: C holds a lease of each family
# and never sends anything. /etc is the router's own overlay (support/router_mounts.sh).
mkdir scratch etc
echo "dhcp-leasefile=$WORK/leases" >etc/dnsmasq.conf
{
  echo "$(($(date +%s) + 86400)) 02:00:00:00:00:50 $C4 leased 01:02:00:00:00:00:50"
  echo "duid 00:01:00:01:2c:00:00:00:02:00:00:00:00:01"
  echo "$(($(date +%s) + 86400)) 12345 $C6 leased 00:03:00:01:02:00:00:00:00:50"
} >leases

ip6t() { router_env ip6tables "$@"; }
tables() { if [ "$1" = 6 ]; then shift; ip6t "$@"; else shift; ipt "$@"; fi; }
# "IN OUT" of the mangle rules that count for ADDRESS (FAMILY 4 or 6), and of the whole LAN
# prefix to and from the WAN prefix.
ref() {
  tables "$1" -t mangle -L FORWARD -vnx | awk -v h="$2" '
    function is(a) { return a == h || a == h "/128" || a == h "/32" }
    NR > 2 && is($NF) && $(NF-1) ~ /^(0\.0\.0\.0|::)\/0$/ { i = $2 }
    NR > 2 && is($(NF-1)) && $NF ~ /^(0\.0\.0\.0|::)\/0$/ { o = $2 }
    END { print i + 0, o + 0 }'
}
total_ref() {
  local a b
  a=$(ipt -t mangle -L FORWARD -vnx | awk '
    NR > 2 && $(NF-1) == "203.0.113.0/24" && $NF == "198.51.100.0/24" { i = $2 }
    NR > 2 && $(NF-1) == "198.51.100.0/24" && $NF == "203.0.113.0/24" { o = $2 }
    END { print i + 0, o + 0 }')
  b=$(ip6t -t mangle -L FORWARD -vnx | awk '
    NR > 2 && $(NF-1) == "2001:db8:2::/64" && $NF == "2001:db8:1::/64" { i = $2 }
    NR > 2 && $(NF-1) == "2001:db8:1::/64" && $NF == "2001:db8:2::/64" { o = $2 }
    END { print i + 0, o + 0 }')
  set -- $a $b
  echo "$(($1 + $3)) $(($2 + $4))"
}
stored_all() {
  sqlite3 "$DB" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER)
                 FROM bandwidthusage;"
}
# minus "A B" "C D": "A-C B-D".
minus() {
  set -- $1 $2
  local a=$1 b=$2
  set -- $3 $4
  echo "$((a - $1)) $((b - $2))"
}
# with_etc CMD...: CMD in the router with its /etc overlay.
with_etc() {
  router_env env SCRATCH="$WORK/scratch" ETC_FILES="$WORK/etc" sh "$SUPPORT/router_mounts.sh" "$@"
}
reading() { with_etc "$BIN" flags=commandtype=2 flags=database="$DB" "$@"; }
# A reading eight days from now.
later() {
  with_etc faketime --exclude-monotonic -f "$(date -d '+8 days' '+%Y-%m-%d %H:%M:%S')" \
    "$BIN" flags=commandtype=2 flags=database="$DB"
}
setup() {
  in_router "$BIN" flags=commandtype=6 flags=counting=auto flags=firewall=iptables \
    flags=wan-interfaces="$T" "$@"
}
address_rules() { tables "$1" -S vellumtap-traffic-auto | grep -c -- '--comment "vellumtap auto from'; }
# send FAMILY SOURCE UPLOAD DOWNLOAD: one transfer between SOURCE and the server.
send() {
  local server=203.0.113.10
  [ "$1" = 6 ] && server=2001:db8:2::10
  next_port
  rm -f server-ready
  ip netns exec "$SRV" timeout 30 python3 "$SUPPORT/tcp_transfer.py" server $server $PORT server-ready &
  local pid=$!
  on_exit "kill $pid 2>/dev/null"
  for _ in $(seq 100); do [ -e server-ready ] && break; sleep 0.1; done
  ip netns exec "$LAN" timeout 30 python3 "$SUPPORT/tcp_transfer.py" client $server $PORT "$3" "$4" "$2" ||
    fail "$BACKEND: transfer from $2"
  wait "$pid"
}
# steady SERVER SOURCE BYTES SECONDS: a paced transfer both ways from SOURCE, in the background
# (its process in STEADY4 or STEADY6).
steady() {
  next_port
  local ready=ready$PORT
  ip netns exec "$SRV" timeout 60 python3 "$SUPPORT/steady_transfer.py" server "$1" $PORT $ready &
  on_exit "kill $! 2>/dev/null"
  for _ in $(seq 100); do [ -e $ready ] && break; sleep 0.1; done
  ip netns exec "$LAN" timeout 60 python3 "$SUPPORT/steady_transfer.py" client "$1" $PORT "$3" "$4" "$2" &
  on_exit "kill $! 2>/dev/null"
  if [[ $1 == *:* ]]; then STEADY6=$!; else STEADY4=$!; fi
}
# exact NAME: every stored row together equals what the router forwarded between LAN and WAN.
exact_total() {
  local want got
  want=$(total_ref)
  got=$(stored_all)
  if [ "$got" = "$want" ] && [ "${want% *}" -gt 0 ]; then
    pass "$BACKEND, $1: all rows with other = forwarded LAN-WAN bytes ($got)"
  else
    fail "$BACKEND, $1: all rows [$got], forwarded [$want]"
  fi
}

for BACKEND in nft legacy; do
  if ! net_up $BACKEND || ! net_ipv6_up; then
    echo "skipping: no $BACKEND iptables or no namespaces here"
    continue
  fi
  DB=$WORK/$BACKEND.db
  L=l$$n$NET_SERIAL
  R=r$$n$NET_SERIAL
  ip -n "$LAN" addr add $B4/24 dev "$L"
  ip -n "$LAN" addr add $B6/64 dev "$L" nodad
  for p in "-s 198.51.100.0/24 -d 203.0.113.0/24" "-s 203.0.113.0/24 -d 198.51.100.0/24"; do
    ipt -t mangle -A FORWARD $p
  done
  for p in "-s 2001:db8:1::/64 -d 2001:db8:2::/64" "-s 2001:db8:2::/64 -d 2001:db8:1::/64"; do
    ip6t -t mangle -A FORWARD $p
  done
  for a in $B4; do ipt -t mangle -A FORWARD -d $a && ipt -t mangle -A FORWARD -s $a; done
  for a in $B6; do ip6t -t mangle -A FORWARD -d $a && ip6t -t mangle -A FORWARD -s $a; done
  # The router's WAN interface, named (this router has no default route to choose it by).
  T=t$$n$NET_SERIAL

  # A name that is no interface name is refused before anything is run or made.
  run badname setup "flags=lan-interfaces=$R;reboot"
  expect_status "$BACKEND, set-up with a bad interface name" 102
  expect_grep "$BACKEND, the bad name is said" "not [$R;reboot]" badname.err
  expect_eq "$BACKEND, and no chain made" 1 "$(ipt -S vellumtap-traffic-auto >/dev/null 2>&1; echo $?)"

  # The prefixes come from the LAN interface's own addresses.
  run setup setup flags=lan-interfaces="$R"
  expect_status "$BACKEND, set-up" 0
  expect_grep "$BACKEND, set-up names the prefixes" \
    "Automatic counting with iptables of LAN prefixes [198.51.100.0/24, 2001:db8:1::/64]" setup.out
  expect_eq "$BACKEND, a jump pair each from FORWARD, through the WAN only" \
    "-A FORWARD -i $T -j vellumtap-traffic-auto -A FORWARD -o $T -j vellumtap-traffic-auto 2" \
    "$(ipt -S FORWARD | grep -- '-j vellumtap-traffic-auto$' | sort | tr '\n' ' ')$(ip6t -S FORWARD |
      grep -c -- "-[io] $T -j vellumtap-traffic-auto$")"
  {
    ipt -S vellumtap-traffic-auto
    ip6t -S vellumtap-traffic-auto
  } >chains.before
  expect_eq "$BACKEND, a catch-all pair per family" 4 "$(grep -c 'vellumtap other' chains.before)"

  # Before the router has seen an address, its traffic is "other".
  send 4 $A4 300000 500000
  send 6 $A6 200000 400000
  run first reading
  expect_status "$BACKEND, first reading" 0
  expect_grep "$BACKEND, the first reading adds the rules of a neighbour" \
    "Adding new bandwidth capture rule for host [$A6]" first.out
  expect_grep "$BACKEND, and of a DHCPv6 lease" "Adding new bandwidth capture rule for host [$C6]" first.out
  expect_eq "$BACKEND, rules for the neighbour and the leased address" "2 2" \
    "$(($(address_rules 4) / 2)) $(($(address_rules 6) / 2))"
  expect_no_grep "$BACKEND, no rule for a WAN neighbour" "203.0.113.10]" first.out
  expect_eq "$BACKEND, the traffic before it is other" \
    "$(total_ref)" "$(sqlite3 "$DB" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER) FROM bandwidthusage WHERE host = 'other';")"
  START_A4="$(ref 4 $A4) $(stored "$DB" $A4)"
  START_A6="$(ref 6 $A6) $(stored "$DB" $A6)"

  # A's rules take its bytes from now on. B is new: its traffic is other until a reading adds
  # its rules, which happens here while B sends and receives at a steady pace over both
  # families, with readings one after another.
  send 4 $A4 123457 654321
  send 6 $A6 111111 222223
  steady 203.0.113.10 $B4 1500000 3
  steady 2001:db8:2::10 $B6 1000000 3
  readings_during=0
  while kill -0 $STEADY4 2>/dev/null || kill -0 $STEADY6 2>/dev/null; do
    reading >/dev/null 2>>readings.err
    readings_during=$((readings_during + 1))
  done
  wait $STEADY4 || fail "$BACKEND: steady transfer from $B4"
  wait $STEADY6 || fail "$BACKEND: steady transfer from $B6"
  grep -q "$B4" <(ipt -S vellumtap-traffic-auto) && grep -q "$B6" <(ip6t -S vellumtap-traffic-auto) &&
    ((readings_during > 2)) && pass "$BACKEND, B's rules came while it sent ($readings_during readings)" ||
    fail "$BACKEND, B's rules came while it sent ($readings_during readings)"
  reading >/dev/null 2>>readings.err
  exact_total "rules added under traffic"
  START_B4="$(ref 4 $B4) $(stored "$DB" $B4)"
  START_B6="$(ref 6 $B6) $(stored "$DB" $B6)"
  send 6 $B6 70000 90000
  send 4 $B4 40000 50000
  send 6 $B6 60000 70000
  send 4 $A4 10000 20000

  # A chain that an earlier set-up jumped to for every forwarded packet, with counters in it: the
  # set-up moves it to the WAN jumps, and the counts go on from where they were.
  for program in ipt ip6t; do
    $program -D FORWARD -o "$T" -j vellumtap-traffic-auto
    $program -D FORWARD -i "$T" -j vellumtap-traffic-auto
    $program -I FORWARD 1 -j vellumtap-traffic-auto
  done
  send 4 $B4 30000 20000
  run migrated setup flags=lan-interfaces="$R"
  expect_status "$BACKEND, set-up over a jump of every packet" 0
  expect_grep "$BACKEND, which it moves to the WAN" \
    "Counting only the traffic through the WAN interfaces [$T]" migrated.out
  send 6 $B6 25000 35000

  # The set-up again: nothing changes, and no counter of the chain is touched.
  { ipt -S; ip6t -S; } >rules.before-again
  run again setup flags=lan-interfaces="$R"
  expect_status "$BACKEND, set-up again" 0
  expect_no_grep "$BACKEND, set-up again adds nothing" "Adding" again.out
  {
    ipt -S vellumtap-traffic-auto
    ip6t -S vellumtap-traffic-auto
  } | grep 'vellumtap other' >catchall.after
  grep 'vellumtap other' chains.before >catchall.before
  expect_same "$BACKEND, the catch-all rules are as they were" catchall.before catchall.after
  { ipt -S; ip6t -S; } >rules.after-again
  expect_same "$BACKEND, the set-up again leaves every rule as it was" rules.before-again rules.after-again
  expect_eq "$BACKEND, a jump pair each, through the WAN only" "2 2" \
    "$(ipt -S FORWARD | grep -c -- "-[io] $T -j vellumtap-traffic-auto$") $(ip6t -S FORWARD |
      grep -c -- "-[io] $T -j vellumtap-traffic-auto$")"
  below() { tables "$1" -S vellumtap-traffic-auto | awk '/^-A/ && /vellumtap other/ { o = 1; next }
    /^-A/ && o { bad = 1 } END { print bad ? "an address rule below the catch-all" : "below" }'; }
  expect_eq "$BACKEND, the catch-all stays below every address rule" "below below" "$(below 4) $(below 6)"

  run last reading
  expect_status "$BACKEND, last reading" 0
  expect_no_grep "$BACKEND, no reading failed" "vellumtap:" readings.err
  exact_total "after the rules came"
  # From the first reading after its rules came (a quiet one), each address's rows grow by what
  # its reference counters grew: REF-IN REF-OUT STORED-IN STORED-OUT then.
  for pair in "4 $A4 $START_A4" "6 $A6 $START_A6" "4 $B4 $START_B4" "6 $B6 $START_B6"; do
    set -- $pair
    want=$(minus "$(ref "$1" "$2")" "$3 $4")
    got=$(minus "$(stored "$DB" "$2")" "$5 $6")
    if [ "$got" = "$want" ] && [ "${want% *}" -gt 0 ]; then
      pass "$BACKEND, $2 stored = its reference since its first reading with rules ($got)"
    else
      fail "$BACKEND, $2 stored [$got] since its first reading with rules, reference [$want]"
    fi
  done
  expect_eq "$BACKEND, per-address rows carry lastcounters of their own source" "iptables:auto" \
    "$(sqlite3 "$DB" "SELECT source FROM lastcounters WHERE host = '$A4';")"

  # A week later the idle addresses' rules go, their last bytes stored first; the traffic after
  # is other again until the next reading adds them anew.
  run week later
  expect_status "$BACKEND, reading a week later" 0
  expect_eq "$BACKEND, the unseen addresses' rules went" "0 0" "$(address_rules 4) $(address_rules 6)"
  expect_eq "$BACKEND, and their last counters" "0" \
    "$(sqlite3 "$DB" "SELECT COUNT(*) FROM lastcounters WHERE source LIKE '%:auto';")"
  exact_total "a week later"
  send 4 $A4 8000 9000
  run week2 later
  expect_eq "$BACKEND, the next reading adds them again" "3 3" \
    "$(($(address_rules 4) / 2)) $(($(address_rules 6) / 2))"
  send 4 $A4 3000 4000
  run week3 later
  exact_total "after the rules came back"

  # Traffic between two LAN devices passes the router's FORWARD (a second LAN link here, as a
  # bridge with bridge-nf-call-iptables would) but crosses no WAN interface: no one's traffic,
  # whether the peer has rules of its own yet or not.
  L2=vtl2$$n$NET_SERIAL
  U=u$$n$NET_SERIAL
  V=v$$n$NET_SERIAL
  ip netns add "$L2" && on_exit "ip netns del $L2 2>/dev/null"
  ip -n "$L2" link set lo up
  ip link add "$U" netns "$L2" type veth peer name "$V" netns "$RTR"
  ip -n "$L2" addr add 198.51.100.200/32 dev "$U"
  ip -n "$L2" addr add 2001:db8:1::200/128 dev "$U" nodad
  ip -n "$RTR" addr add 2001:db8:1::1/128 dev "$V" nodad
  ip -n "$L2" link set "$U" up
  ip -n "$RTR" link set "$V" up
  ip -n "$L2" route add 198.51.100.1 dev "$U"
  ip -n "$L2" route add default via 198.51.100.1
  ip -n "$L2" -6 route add 2001:db8:1::1 dev "$U"
  ip -n "$L2" -6 route add default via 2001:db8:1::1
  ip -n "$RTR" route add 198.51.100.200/32 dev "$V"
  ip -n "$RTR" -6 route add 2001:db8:1::200/128 dev "$V"
  ip -n "$LAN" route add 198.51.100.200/32 via 198.51.100.1
  ip -n "$LAN" -6 route add 2001:db8:1::200/128 via 2001:db8:1::1
  # lan_send PEER SOURCE UPLOAD DOWNLOAD: a transfer from the LAN host to the second LAN link.
  lan_send() {
    next_port
    rm -f server-ready
    ip netns exec "$L2" timeout 30 python3 "$SUPPORT/tcp_transfer.py" server "$1" $PORT server-ready &
    local pid=$!
    on_exit "kill $pid 2>/dev/null"
    for _ in $(seq 100); do [ -e server-ready ] && break; sleep 0.1; done
    ip netns exec "$LAN" timeout 30 python3 "$SUPPORT/tcp_transfer.py" client "$1" $PORT "$3" "$4" "$2" ||
      fail "$BACKEND: LAN-to-LAN transfer to $1"
    wait "$pid"
  }
  before_lan=$(stored_all)
  lan_send 198.51.100.200 $A4 200000 300000
  lan_send 2001:db8:1::200 $A6 100000 150000
  run lan1 later
  lan_send 198.51.100.200 $A4 120000 80000
  lan_send 2001:db8:1::200 $A6 90000 60000
  run lan2 later
  expect_grep "$BACKEND, the LAN peer has rules of its own by now" \
    "Adding new bandwidth capture rule for host [2001:db8:1::200]" lan1.out
  expect_eq "$BACKEND, LAN-to-LAN traffic stored nothing" "$before_lan" "$(stored_all)"
  exact_total "after LAN-to-LAN traffic"
done
finish
