# Devices behind the router, as readings of the per-host counters find them: which device (a
# hardware address) each counted address belongs to and what the device is called. Three devices
# behind a router namespace, each with IPv4 and IPv6: the LAN host with its static entry in
# dnsmasq's configuration; a phone that takes a dynamic lease from the real dnsmasq, serving DHCP
# in the router namespace, with a real DHCP client (ISC's dhclient, which scripts/setup-deps
# installs, else busybox's udhcpc); and a laptop with fixed addresses and a locally administered
# (randomised) hardware address, which only the hosts file names, by its IPv6 address. The
# hardware addresses come from the static entry, the router's neighbour table (ip -j neigh) and
# the lease file that dnsmasq's configuration names. The router's /etc is its own
# (support/router_mounts.sh): names are looked up in its hosts file only. Without a DHCP client
# the phone is left out, with a line saying so.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces
if command -v dhclient >/dev/null; then
  DHCP_CLIENT=dhclient
elif command -v udhcpc >/dev/null; then
  DHCP_CLIENT=udhcpc
elif command -v busybox >/dev/null && busybox --list 2>/dev/null | grep -qx udhcpc; then
  DHCP_CLIENT="busybox udhcpc"
else
  DHCP_CLIENT=
  echo "skipping the dynamic lease cases: they need a DHCP client, ISC's dhclient or busybox's udhcpc (scripts/setup-deps installs isc-dhcp-client)"
fi

PHONE_MAC=00:00:5e:00:53:21
PHONE6=2001:db8:3::21
LAPTOP_MAC=02:00:00:00:53:31 # locally administered: a randomised address
LAPTOP4=198.51.100.200
LAPTOP6=2001:db8:4::31
DB=$WORK/devices.db
mkdir scratch etc

# device NS MAC ROUTER4 ROUTER6 OWN6 [OWN4]: a namespace with one device behind a router
# interface of its own, on subnets of its own (the router's addresses ROUTER4 and ROUTER6, the
# device's OWN6 and OWN4, each with its prefix length). Without OWN4 the device has no IPv4
# address until it takes a lease. Sets DEV (the device's interface).
device() {
  local ns=$1 mac=$2 routerSide=r$1
  DEV=d$1
  ip netns add "$ns" || return 1
  on_exit "ip netns del $ns 2>/dev/null"
  ip -n "$ns" link set lo up
  ip link add "$DEV" netns "$ns" address "$mac" type veth peer name "$routerSide" netns "$RTR" ||
    return 1
  ip -n "$RTR" addr add "$3" dev "$routerSide"
  ip -n "$RTR" addr add "$4" dev "$routerSide" nodad
  ip -n "$RTR" link set "$routerSide" up
  ip -n "$ns" link set "$DEV" up
  ip -n "$ns" addr add "$5" dev "$DEV" nodad
  ip -n "$ns" -6 route add default via "${4%/*}"
  if [ -n "${6:-}" ]; then
    ip -n "$ns" addr add "$6" dev "$DEV"
    ip -n "$ns" route add default via "${3%/*}"
  fi
}

if ! net_up nft || ! net_ipv6_up; then
  fail "cannot build the routed network"
  finish
  exit
fi
# The LAN host's interface has the hardware address of its static entry.
ip -n "$LAN" link set "l$$n$NET_SERIAL" address 02:00:00:00:00:01
PHONE=vtph$$
LAPTOP=vtlp$$
if [ -n "$DHCP_CLIENT" ] && ! device "$PHONE" $PHONE_MAC 198.51.100.129/26 2001:db8:3::1/64 $PHONE6/64; then
  fail "cannot add the phone"
fi
PHONE_DEV=${DEV:-}
if ! device "$LAPTOP" $LAPTOP_MAC 198.51.100.193/26 2001:db8:4::1/64 $LAPTOP6/64 $LAPTOP4/26; then
  fail "cannot add the laptop"
fi

# The router's own /etc: dnsmasq's configuration (read by dnsmasq and by vellumtap, which finds
# the static host and the lease file in it), a hosts file that names the laptop's IPv6 address,
# and names looked up in files only.
cat >etc/dnsmasq.conf <<EOF
dhcp-leasefile=$WORK/dnsmasq.leases
dhcp-authoritative
dhcp-range=198.51.100.150,198.51.100.160,255.255.255.192,12h
dhcp-host=02:00:00:00:00:01,198.51.100.10,[2001:db8:1::10],lanhost,infinite
EOF
printf '127.0.0.1 localhost\n%s laptop6.lan laptop6\n' $LAPTOP6 >etc/hosts
printf 'passwd: files\ngroup: files\nshadow: files\nhosts: files\n' >etc/nsswitch.conf

# rtr CMD...: CMD in the router with its own /etc and the network's iptables backend.
rtr() {
  ip netns exec "$RTR" env SCRATCH="$WORK/scratch" ETC_FILES="$WORK/etc" PATH="$E2E_SYSTEM_PATH" \
    sh "$SUPPORT/router_mounts.sh" sh -c 'mount --bind "$0" /usr/sbin/iptables && exec "$@"' \
    "$IPT_PROGRAM" "$@"
}
# at MOMENT CMD...: CMD in the router with its clock frozen at MOMENT (Unix time).
at() {
  local moment=$1
  shift
  rtr faketime --exclude-monotonic -f "$(date -d "@$moment" '+%Y-%m-%d %H:%M:%S')" "$@"
}

if [ -n "$DHCP_CLIENT" ]; then
  ip netns exec "$RTR" dnsmasq --keep-in-foreground --conf-file="$WORK/etc/dnsmasq.conf" --port=0 \
    --no-resolv --no-hosts --interface="r$PHONE" --bind-interfaces --user=root --group=root \
    --pid-file= --log-dhcp --log-facility="$WORK/dnsmasq.log" 2>dnsmasq.err &
  DNSMASQ=$!
  on_exit "kill $DNSMASQ 2>/dev/null; wait $DNSMASQ 2>/dev/null"
fi

# The DHCP client's script takes the lease onto the interface and writes the address it got
# (dhclient runs it with an environment of its own: the file's name is written in).
{
  echo '#!/bin/sh'
  echo "LEASED=$WORK/leased"
  cat <<'EOF'
# udhcpc gives the event as $1 and the lease in $ip, $subnet and $router; dhclient gives $reason
# and $new_ip_address, $new_subnet_mask and $new_routers.
case "${1:-}${reason:-}" in
bound | renew | BOUND | RENEW | REBOOT)
  address=${ip:-$new_ip_address}
  gateway=${router:-$new_routers}
  ip addr replace "$address/${subnet:-$new_subnet_mask}" dev "$interface"
  ip route replace default via "${gateway%% *}"
  echo "$address" >"$LEASED"
  ;;
esac
exit 0
EOF
} >dhcp-script
chmod 755 dhcp-script
# dhclient stays in the background once it has a lease, its pid in this file; udhcpc -q ends.
DHCLIENT_PID=$WORK/dhclient.pid
stop_dhclient() {
  [ -s "$DHCLIENT_PID" ] || return 0
  local pid
  pid=$(cat "$DHCLIENT_PID")
  rm -f "$DHCLIENT_PID"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}
on_exit stop_dhclient
# lease NAME: the phone asks dnsmasq for a lease, giving NAME as its host name.
lease() {
  rm -f leased
  if [ "$DHCP_CLIENT" = dhclient ]; then
    printf 'send host-name "%s";\n' "$1" >dhclient.conf
    stop_dhclient
    ip netns exec "$PHONE" timeout 20 dhclient -1 -4 -sf "$WORK/dhcp-script" \
      -cf "$WORK/dhclient.conf" -lf "$WORK/dhclient.leases" -pf "$DHCLIENT_PID" "$PHONE_DEV" \
      >dhclient.out 2>&1
  else
    ip netns exec "$PHONE" timeout 20 $DHCP_CLIENT -i "$PHONE_DEV" -f -q -n \
      -t 10 -T 1 -s "$WORK/dhcp-script" -x "hostname:$1" >udhcpc.out 2>&1
  fi
  [ -s leased ]
}

PHONE4=
if [ -z "$DHCP_CLIENT" ]; then
  :
elif lease phone; then
  pass "the phone took a lease from dnsmasq ($DHCP_CLIENT)"
  PHONE4=$(cat leased)
  expect_grep "the lease file holds the phone's name" "$PHONE_MAC $PHONE4 phone" dnsmasq.leases
else
  fail "no lease for the phone"
  sed 's/^/    /' dnsmasq.log dnsmasq.err udhcpc.out dhclient.out 2>/dev/null | tail -20
fi

# send NS ADDRESS UPLOAD DOWNLOAD: a transfer between a device and the server.
PORT=5400
send() {
  local ns=$1 server=$2
  PORT=$((PORT + 1))
  rm -f server-ready
  ip netns exec "$SRV" timeout 30 python3 "$SUPPORT/tcp_transfer.py" server "$server" $PORT server-ready &
  local pid=$!
  on_exit "kill $pid 2>/dev/null"
  for _ in $(seq 100); do [ -e server-ready ] && break; sleep 0.1; done
  ip netns exec "$ns" timeout 30 python3 "$SUPPORT/tcp_transfer.py" client "$server" $PORT "$3" "$4" ||
    fail "transfer from $ns to $server"
  wait $pid
}
traffic() {
  send "$LAN" 203.0.113.10 20000 40000
  send "$LAN" 2001:db8:2::10 30000 50000
  if [ -n "$PHONE4" ]; then
    send "$PHONE" 203.0.113.10 60000 70000
    send "$PHONE" 2001:db8:2::10 80000 90000
  fi
  send "$LAPTOP" 203.0.113.10 11000 12000
  send "$LAPTOP" 2001:db8:2::10 13000 14000
}

# The static host's rules come from type 6; the others are counted by rules of the user's own in
# the same chains.
run setup rtr "$BIN" flags=commandtype=6
expect_status "set-up from dnsmasq's configuration" 2
for address in $PHONE4 $LAPTOP4; do
  ipt -A $CHAIN -d "$address" && ipt -A $CHAIN -s "$address"
done
for address in ${PHONE4:+$PHONE6} $LAPTOP6; do
  router_env ip6tables -A $CHAIN -d "$address" && router_env ip6tables -A $CHAIN -s "$address"
done

T1=1799215200 # 2027-01-06 06:00:00 UTC
traffic
run reading1 at $T1 "$BIN" flags=commandtype=2 flags=database="$DB"
expect_status "first reading" 0
expect_no_grep "the first reading reads every source" "vellumtap: cannot" reading1.err

addresses() {
  sqlite3 -separator ' ' "$DB" "SELECT address, family, mac, no_ethernet, first_seen, last_seen
                                FROM deviceaddresses ORDER BY mac, family;"
}
devices() { sqlite3 -separator ' ' "$DB" "SELECT mac, name, first_seen, last_seen FROM devices ORDER BY mac;"; }
macs_of_rows() {
  sqlite3 -separator ' ' "$DB" "SELECT DISTINCT host, mac FROM bandwidthusage
                                WHERE log_datetime = (SELECT MAX(log_datetime) FROM bandwidthusage)
                                ORDER BY mac, host;"
}
# The phone's lines are compared on their own: without a lease it has none.
phone_lines() { "$@" | grep -F "$PHONE_MAC" | paste -sd '|'; }
other_lines() { "$@" | grep -vF "$PHONE_MAC"; }
if [ -n "$PHONE4" ]; then
  expect_eq "the phone's addresses with its device" \
    "$PHONE4 ipv4 $PHONE_MAC 0 $T1 $T1|$PHONE6 ipv6 $PHONE_MAC 0 $T1 $T1" "$(phone_lines addresses)"
  expect_eq "the phone named by its lease" "$PHONE_MAC phone $T1 $T1" "$(phone_lines devices)"
  expect_eq "the phone's rows carry its device" "$PHONE4 $PHONE_MAC|$PHONE6 $PHONE_MAC" \
    "$(phone_lines macs_of_rows)"
fi
other_lines addresses >first-reading-addresses.got
expect_text first-reading-addresses "198.51.100.10 ipv4 02:00:00:00:00:01 0 $T1 $T1
2001:db8:1::10 ipv6 02:00:00:00:00:01 0 $T1 $T1
$LAPTOP4 ipv4 $LAPTOP_MAC 0 $T1 $T1
$LAPTOP6 ipv6 $LAPTOP_MAC 0 $T1 $T1
" first-reading-addresses.got
other_lines devices >first-reading-devices.got
expect_text first-reading-devices "02:00:00:00:00:01 lanhost $T1 $T1
$LAPTOP_MAC laptop6.lan $T1 $T1
" first-reading-devices.got
other_lines macs_of_rows >first-reading-rows.got
expect_text first-reading-rows "198.51.100.10 02:00:00:00:00:01
2001:db8:1::10 02:00:00:00:00:01
$LAPTOP4 $LAPTOP_MAC
$LAPTOP6 $LAPTOP_MAC
" first-reading-rows.got

# The phone renews its lease under another name; the router forgets its neighbours, so the
# phone's IPv4 address is known only from the lease and its IPv6 address only from the first
# reading. The laptop stays idle: it is not seen.
if [ -z "$PHONE4" ]; then
  finish
  exit
fi
T2=$((T1 + 300))
lease tablet || fail "no renewed lease"
expect_grep "the lease file holds the new name" "$PHONE_MAC $PHONE4 tablet" dnsmasq.leases
send "$PHONE" 203.0.113.10 1000 2000
send "$PHONE" 2001:db8:2::10 3000 4000
ip -n "$RTR" neigh flush dev "r$PHONE"
expect_eq "the router has forgotten the phone" "" "$(ip -n "$RTR" neigh show dev "r$PHONE" | grep lladdr)"
run reading2 at $T2 "$BIN" flags=commandtype=2 flags=database="$DB"
expect_status "second reading" 0
devices >second-reading-devices.got
expect_text second-reading-devices "$PHONE_MAC tablet $T1 $T2
02:00:00:00:00:01 lanhost $T1 $T1
$LAPTOP_MAC laptop6.lan $T1 $T1
" second-reading-devices.got
expect_eq "the phone's addresses seen again, with the device they had" \
  "$PHONE4 ipv4 $PHONE_MAC 0 $T1 $T2|$PHONE6 ipv6 $PHONE_MAC 0 $T1 $T2" "$(phone_lines addresses)"
expect_eq "the second reading's rows still carry the devices" \
  "$PHONE4 $PHONE_MAC|$PHONE6 $PHONE_MAC" "$(phone_lines macs_of_rows)"
# Every row of both readings, the idle devices' rows of the second included, with its device.
sqlite3 -separator ' ' "$DB" "SELECT host, mac, COUNT(*) FROM bandwidthusage GROUP BY host, mac
                               ORDER BY host;" >every-row.got
expect_text every-row-with-its-device "198.51.100.10 02:00:00:00:00:01 2
$PHONE4 $PHONE_MAC 2
$LAPTOP4 $LAPTOP_MAC 2
2001:db8:1::10 02:00:00:00:00:01 2
$PHONE6 $PHONE_MAC 2
$LAPTOP6 $LAPTOP_MAC 2
" every-row.got

finish
