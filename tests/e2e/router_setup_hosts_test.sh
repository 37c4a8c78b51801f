# The set-up of many static hosts against the real nft and the real iptables (both backends) in
# the router namespace of support/routed_network.sh: 150 leases, 100 IPv4 and 50 IPv6 addresses,
# each get their rules, the LAN host's two addresses last of all. Traffic of the LAN host is then
# counted by its rules to the byte of the never-zeroed reference counters, and a set-up run again
# adds nothing. Past 100 hosts the status is 101, the count only in the "Total" line.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces nft
if [ ! -x /usr/sbin/xtables-nft-multi ] || [ ! -x /usr/sbin/xtables-legacy-multi ]; then
  echo "skipping: the namespace cases need both iptables backends"
  finish
  exit
fi

# 99 IPv4 and 49 IPv6 leases of other hosts, then the LAN host's two addresses as two leases.
{
  for i in $(seq 101 199); do
    printf 'dhcp-host=02:00:00:00:01:%02x,198.51.100.%d,v4host%d\n' $((i - 100)) "$i" "$i"
  done
  for i in $(seq 1 49); do
    printf 'dhcp-host=02:00:00:00:02:%02x,[2001:db8:1::1:%x],v6host%d\n' "$i" "$i" "$i"
  done
  echo "dhcp-host=02:00:00:00:00:01,$LAN_HOST,lan"
  echo "dhcp-host=02:00:00:00:00:02,[$LAN6],lan6"
} >hosts.conf
expect_eq "the lease file holds 150 leases" 150 "$(grep -c '^dhcp-host=' hosts.conf)"
TOTAL="Total static hosts found in [$WORK/hosts.conf] [150]"

setup() { router_env "$BIN" flags=commandtype=6 flags=counting=static "flags=static-hosts=$WORK/hosts.conf" "$@"; }
nft_in() { ip netns exec "$RTR" /usr/sbin/nft "$@"; }
nft_bytes() { nft_in list counter inet vellumtap "$1" | awk '/packets/ { print $4 }'; }
# "IN OUT": the bytes that the set-up's rules counted for the LAN host, IPv4 or IPv6.
chain_bytes() {
  router_env "$1" -L "$CHAIN" -vnx | awk -v h="$2" '
    function is(a) { return a == h || a == h "/128" }
    NR > 2 && is($NF) { i = $2 } NR > 2 && is($(NF-1)) { o = $2 } END { print i + 0, o + 0 }'
}
nft_pair() { echo "$(nft_bytes "in.$1") $(nft_bytes "out.$1")"; }

# check FIREWALL: the set-up of all 150 on a fresh network, the LAN host's traffic, a re-run.
check() {
  local firewall=$1 name=$2
  run "setup_$name" setup "flags=firewall=$firewall"
  expect_status "$name: set-up of 150 hosts" 101
  expect_grep "$name: the total names all 150" "$TOTAL" "setup_$name.out"
  expect_eq "$name: a rule added for every host" 150 "$(grep -c '^Adding new bandwidth capture rule' "setup_$name.out")"
  expect_same "$name: nothing on standard error" /dev/null "setup_$name.err"
  if [ "$firewall" = nft ]; then
    expect_eq "$name: 300 counters" 300 "$(nft_in list counters table inet vellumtap | grep -c '^	counter ')"
    expect_eq "$name: 300 rules" 300 "$(nft_in list chain inet vellumtap forward | grep -c 'counter name')"
  else
    expect_eq "$name: 200 IPv4 rules" 200 "$(router_env iptables -S "$CHAIN" | grep -c '^-A')"
    expect_eq "$name: 100 IPv6 rules" 100 "$(router_env ip6tables -S "$CHAIN" | grep -c '^-A')"
  fi

  transfer 5201 300000 700000 || fail "$name: IPv4 transfer"
  transfer6 5202 200000 500000 || fail "$name: IPv6 transfer"
  local got4 got6
  if [ "$firewall" = nft ]; then
    got4=$(nft_pair "$LAN_HOST")
    got6=$(nft_pair "${LAN6//:/-}")
  else
    got4=$(chain_bytes iptables "$LAN_HOST")
    got6=$(chain_bytes ip6tables "$LAN6")
  fi
  local want4 want6
  want4=$(reference)
  want6=$(reference6)
  if [ "$got4" = "$want4" ] && [ "${want4% *}" -gt 700000 ]; then
    pass "$name: the 149th host counted, $got4 = reference"
  else fail "$name: the 149th host counted [$got4], reference [$want4]"; fi
  if [ "$got6" = "$want6" ] && [ "${want6% *}" -gt 500000 ]; then
    pass "$name: the 150th host counted, $got6 = reference"
  else fail "$name: the 150th host counted [$got6], reference [$want6]"; fi

  run "again_$name" setup "flags=firewall=$firewall"
  expect_status "$name: set-up run again" 101
  expect_grep "$name: run again, the total" "$TOTAL" "again_$name.out"
  expect_no_grep "$name: run again adds nothing" "Adding" "again_$name.out"
  expect_same "$name: run again, nothing on standard error" /dev/null "again_$name.err"
}

for backend in nft legacy; do
  if net_up "$backend" && net_ipv6_up; then
    check iptables "iptables-$backend"
  else
    fail "iptables-$backend: cannot build the routed network"
  fi
done
if net_up nft && net_ipv6_up; then
  check nft nft
else
  fail "nft: cannot build the routed network"
fi

finish
