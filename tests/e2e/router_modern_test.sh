# Routers of today: the real nft (Debian's nftables) chosen when iptables is missing, IPv6 hosts
# counted with nft and with ip6tables, static hosts from dnsmasq's configuration and from
# OpenWrt's /etc/config/dhcp, and the flow offloading warning. Every stored sum is compared to the
# byte with never-zeroed reference counters in the mangle tables, which vellumtap never touches.
# The router's /etc, nft and iptables are changed only inside its own mount namespace
# (support/router_mounts.sh).
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces nft

mkdir scratch etc-dnsmasq etc-openwrt etc-openwrt/config
cp "$SRC/tests/fixtures/router/dnsmasq.conf" etc-dnsmasq/dnsmasq.conf
cp "$SRC/tests/fixtures/router/openwrt-dhcp" etc-openwrt/config/dhcp
PORT=5300
next_port() { PORT=$((PORT + 1)); }

# router CMD...: CMD in the router with its own /etc files ($ETC, a folder) and no nvram: the
# static hosts come from files. HIDE_IPTABLES and FLOWTABLE_NFT pass on to router_mounts.sh.
router() {
  ip netns exec "$RTR" env SCRATCH="$WORK/scratch" ETC_FILES="$ETC" PATH=/usr/bin:/bin \
    HIDE_IPTABLES="${HIDE_IPTABLES:-}" FLOWTABLE_NFT="${FLOWTABLE_NFT:-}" \
    sh "$SUPPORT/router_mounts.sh" "$@"
}
nft_rules() { ip netns exec "$RTR" /usr/sbin/nft list chain inet vellumtap forward | grep -c 'counter name'; }
nft_counters() { ip netns exec "$RTR" /usr/sbin/nft list counters table inet vellumtap | grep -c '^	counter '; }
nft_bytes() {
  ip netns exec "$RTR" /usr/sbin/nft list counter inet vellumtap "$1" | awk '/packets/ { print $4 }'
}

# exact NAME DB: both families of the LAN host stored to the byte, less the reference counters'
# values when the counting began (BASE4, BASE6).
exact() {
  local got want
  set -- $(reference) $(reference6)
  want="$(($1 - ${BASE4% *})) $(($2 - ${BASE4#* }))"
  got=$(stored "$DB")
  if [ "$got" = "$want" ] && [ "$1" -gt 0 ]; then pass "$NAME, IPv4: stored $got = reference"; else
    fail "$NAME, IPv4: stored [$got], reference [$want]"; fi
  want="$(($3 - ${BASE6% *})) $(($4 - ${BASE6#* }))"
  got=$(stored "$DB" $LAN6)
  if [ "$got" = "$want" ] && [ "$3" -gt 0 ]; then pass "$NAME, IPv6: stored $got = reference"; else
    fail "$NAME, IPv6: stored [$got], reference [$want]"; fi
}
traffic() {
  next_port
  transfer $PORT "$1" "$2" || fail "$NAME: IPv4 transfer"
  next_port
  transfer6 $PORT "$3" "$4" || fail "$NAME: IPv6 transfer"
}

if ! net_up nft || ! net_ipv6_up; then
  fail "cannot build the routed network"
  finish
  exit
fi
BASE4="0 0"
BASE6="0 0"

# --- nft, chosen because iptables is missing; hosts from /etc/dnsmasq.conf ---
ETC=$WORK/etc-dnsmasq
HIDE_IPTABLES=1
NAME="nft"
DB=$WORK/nft.db
run nft_setup1 router "$BIN" flags=commandtype=6
expect_status "nft set-up: three addresses" 3
expect_grep "hosts from dnsmasq's file" "Reading static hosts from [/etc/dnsmasq.conf and /etc/dnsmasq.d]" nft_setup1.out
expect_grep "IPv6 host found" "Found host [2001:db8:1::10]" nft_setup1.out
expect_no_grep "a host part alone is no host" "::30" nft_setup1.out
expect_eq "nft set-up: one rule per host and direction" 6 "$(nft_rules)"
expect_eq "nft set-up: one counter per host and direction" 6 "$(nft_counters)"
expect_no_grep "no offloading, no warning" "offload" nft_setup1.err
run nft_setup2 router "$BIN" flags=commandtype=6
expect_status "nft set-up run again" 3
expect_no_grep "nft set-up run again adds nothing" "Adding" nft_setup2.out
expect_eq "nft set-up run again: still six rules" 6 "$(nft_rules)"

traffic 300000 700000 200000 500000
run nft_reading1 router "$BIN" flags=commandtype=2 flags=database="$DB"
expect_status "nft reading" 0
expect_grep "nft's counters read" "Executing get stats command [nft -j list counters table inet vellumtap]" nft_reading1.out
exact
traffic 100000 50000 70000 90000
run nft_reading2 router "$BIN" flags=commandtype=2 flags=database="$DB"
NAME="nft, second reading by difference"
exact
expect_eq "both addresses of the device stored with its hardware address" "02:00:00:00:00:01" \
  "$(sqlite3 "$DB" "SELECT DISTINCT mac FROM bandwidthusage WHERE host IN ('198.51.100.10', '$LAN6');")"
expect_eq "the device stored once, named by its static entry" "02:00:00:00:00:01|lanhost" \
  "$(sqlite3 "$DB" "SELECT mac, name FROM devices;")"
expect_eq "both addresses stored as the device's" "198.51.100.10|02:00:00:00:00:01 $LAN6|02:00:00:00:00:01" \
  "$(sqlite3 "$DB" "SELECT address, mac FROM deviceaddresses ORDER BY family;" | paste -sd ' ')"

# The chain emptied by hand: the set-up puts the rules back on the counters, which kept counting.
NAME="nft chain flushed, set-up"
kept=$(nft_bytes "in.${LAN6//:/-}")
ip netns exec "$RTR" /usr/sbin/nft flush chain inet vellumtap forward
run nft_setup3 router "$BIN" flags=commandtype=6
expect_status "nft set-up after a flush" 3
expect_grep "nft set-up after a flush adds the rules" "Adding new bandwidth capture rule for host [2001:db8:1::10]" nft_setup3.out
expect_eq "nft set-up after a flush: six rules" 6 "$(nft_rules)"
expect_eq "nft set-up after a flush: six counters" 6 "$(nft_counters)"
if [ -n "$kept" ] && [ "$kept" -gt 0 ] && [ "$(nft_bytes "in.${LAN6//:/-}")" = "$kept" ]; then
  pass "the counters kept their counts ($kept bytes)"; else fail "counter before [$kept], after [$(nft_bytes "in.${LAN6//:/-}")]"; fi
traffic 40000 80000 60000 30000
run nft_reading3 router "$BIN" flags=commandtype=2 flags=database="$DB"
exact

# A failed nft command is named, and the set-up ends with its failure status.
chmod 755 "$WORK"
run nft_nobody router setpriv --reuid=nobody --regid=nogroup --clear-groups "$BIN" \
  flags=commandtype=6 flags=firewall=nft
expect_status "nft set-up without privileges" 102
expect_grep "failed nft command named" "vellumtap: set-up command [nft -j list table inet vellumtap] failed with exit status 1" nft_nobody.err

# Offloading: a flowtable in nft's listings brings one warning line from either command type.
FLOWTABLE_NFT=$SUPPORT/nft_flowtable
for type in 2 6; do
  run offload$type router "$BIN" flags=commandtype=$type flags=database="$DB"
  expect_status "type $type with offloading still runs" $((type == 2 ? 0 : 3))
  expect_eq "flowtable: one offload warning from type $type" 1 "$(grep -c offload offload$type.err)"
done
FLOWTABLE_NFT=

# --- ip6tables and iptables, chosen by the flag; hosts from a dnsmasq file named by the flag ---
HIDE_IPTABLES=
NAME="ip6tables"
DB=$WORK/ip6tables.db
BASE4=$(reference)
BASE6=$(reference6)
run ipt_setup router "$BIN" flags=commandtype=6 flags=firewall=iptables \
  flags=static-hosts="$WORK/etc-dnsmasq/dnsmasq.conf"
expect_status "iptables set-up: three addresses" 3
expect_eq "ip6tables chain: one rule per direction" 2 \
  "$(router /usr/sbin/ip6tables -S vellumtap-traffic-all | grep -c '^-A')"
traffic 250000 150000 350000 450000
run ipt_reading router "$BIN" flags=commandtype=2 flags=database="$DB" flags=firewall=iptables
expect_status "iptables reading" 0
expect_grep "IPv6 chain listed" "Executing get stats command [ip6tables -L vellumtap-traffic-all -vnx]" ipt_reading.out
exact

# --- OpenWrt's /etc/config/dhcp, found without a flag ---
ETC=$WORK/etc-openwrt
DB=$WORK/openwrt.db
run openwrt_setup router "$BIN" flags=commandtype=6 flags=firewall=iptables
expect_status "set-up from OpenWrt's file: two hosts" 2
expect_grep "hosts from OpenWrt's file" "Reading static hosts from [/etc/config/dhcp]" openwrt_setup.out
run openwrt_reading router "$BIN" flags=commandtype=2 flags=database="$DB"
expect_status "reading with OpenWrt's file" 0
expect_eq "hardware address from OpenWrt's file" "02:00:00:00:00:0a" \
  "$(sqlite3 "$DB" "SELECT DISTINCT mac FROM bandwidthusage WHERE host = '198.51.100.10';")"

finish
