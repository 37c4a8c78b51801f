# A tiny routed network in namespaces, for the suites that run the real iptables: the LAN host
# 198.51.100.10, a forwarding router and the server 203.0.113.10. Source it after lib.sh, with
# BIN and SUPPORT set. Every namespace and process it makes is removed when the suite ends.
#
# The router runs one iptables backend, chosen by net_up: "nft" (iptables-nft) or "legacy"
# (iptables-legacy). Inside the router's mount namespace that backend's program is bound over
# /usr/sbin/iptables, so the plain name "iptables" (the default commands, a stand-in-free PATH
# like cron's) reaches it; the machine's own firewall and its /usr/sbin are never touched.

LAN_HOST=198.51.100.10
CHAIN=vellumtap-traffic-all
NET_SERIAL=0

# skip_unless_namespaces [nft]: ends the suite with one line unless it runs as root with ip and
# sqlite3, and the real nft when asked for.
skip_unless_namespaces() {
  local needs="root, ip and sqlite3"
  local missing=0
  { [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && command -v sqlite3 >/dev/null; } ||
    missing=1
  if [ "${1:-}" = nft ]; then
    needs="root, ip, sqlite3 and nft"
    [ -x /usr/sbin/nft ] || missing=1
  fi
  if ((missing)); then
    echo "skipping: the namespace cases need $needs"
    finish
    exit
  fi
}

# net_up BACKEND: a fresh LAN, router and server; non-zero when the network cannot be made.
net_up() {
  local backend=$1
  NET_SERIAL=$((NET_SERIAL + 1))
  LAN=vtlan$$n$NET_SERIAL
  RTR=vtrtr$$n$NET_SERIAL
  SRV=vtsrv$$n$NET_SERIAL
  case "$backend" in
    nft) IPT_PROGRAM=/usr/sbin/xtables-nft-multi ;;
    legacy) IPT_PROGRAM=/usr/sbin/xtables-legacy-multi ;;
    *) return 1 ;;
  esac
  [ -x "$IPT_PROGRAM" ] || return 1
  local ns
  for ns in $LAN $RTR $SRV; do
    ip netns add "$ns" || return 1
    on_exit "ip netns del $ns 2>/dev/null"
    ip -n "$ns" link set lo up
  done
  local l=l$$n$NET_SERIAL r=r$$n$NET_SERIAL s=s$$n$NET_SERIAL t=t$$n$NET_SERIAL
  ip link add "$l" netns "$LAN" type veth peer name "$r" netns "$RTR" || return 1
  ip link add "$s" netns "$SRV" type veth peer name "$t" netns "$RTR" || return 1
  ip -n "$LAN" addr add $LAN_HOST/24 dev "$l"
  ip -n "$RTR" addr add 198.51.100.1/24 dev "$r"
  ip -n "$RTR" addr add 203.0.113.1/24 dev "$t"
  ip -n "$SRV" addr add 203.0.113.10/24 dev "$s"
  ip -n "$LAN" link set "$l" up
  ip -n "$RTR" link set "$r" up
  ip -n "$RTR" link set "$t" up
  ip -n "$SRV" link set "$s" up
  ip -n "$LAN" route add default via 198.51.100.1
  ip -n "$SRV" route add default via 203.0.113.1
  ip netns exec "$RTR" sysctl -qw net.ipv4.ip_forward=1
  # Never-zeroed reference counters in another table, which vellumtap never touches.
  ipt -t mangle -A FORWARD -d $LAN_HOST && ipt -t mangle -A FORWARD -s $LAN_HOST
}

# router_env CMD...: CMD in the router's namespace with the backend in place and its own
# environment unchanged.
router_env() {
  ip netns exec "$RTR" env PATH="$E2E_SYSTEM_PATH" \
    sh -c 'mount --bind "$0" /usr/sbin/iptables && exec "$@"' "$IPT_PROGRAM" "$@"
}
# in_router CMD...: CMD in the router with the firmware's stand-ins first on PATH.
in_router() { router_env env PATH="$SUPPORT:$E2E_SYSTEM_PATH" NVRAM_STORE="$WORK/nvram" "$@"; }
ipt() { router_env iptables "$@"; }

rules() { ipt -S "$CHAIN" | grep -c '^-A'; }
forward_jumps() { ipt -S FORWARD | grep -c -- "-j $CHAIN\$"; }
counters() { ipt -L "$CHAIN" -vnx | awk 'NR > 2 { print $2 }' | tr '\n' ' '; }
# "IN OUT": the reference counters of the LAN host.
reference() {
  ipt -t mangle -L FORWARD -vnx | awk -v h=$LAN_HOST '
    NR > 2 && $NF == h { i = $2 } NR > 2 && $(NF-1) == h { o = $2 } END { print i + 0, o + 0 }'
}
# "IN OUT": what database $1 holds for the LAN host (or for host $2).
stored() {
  sqlite3 "$1" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER)
                FROM bandwidthusage WHERE host = '${2:-$LAN_HOST}';"
}

# transfer PORT UPLOAD DOWNLOAD: moves UPLOAD bytes from the LAN host to the server and DOWNLOAD
# bytes back.
transfer() {
  local port=$1 upload=$2 download=$3
  rm -f server-ready
  ip netns exec "$SRV" timeout 30 python3 "$SUPPORT/tcp_transfer.py" server 203.0.113.10 "$port" server-ready &
  local server=$!
  on_exit "kill $server 2>/dev/null"
  for _ in $(seq 100); do [ -e server-ready ] && break; sleep 0.1; done
  ip netns exec "$LAN" timeout 30 python3 "$SUPPORT/tcp_transfer.py" client 203.0.113.10 "$port" "$upload" "$download"
  local client=$?
  wait "$server"
  local served=$?
  ((client == 0 && served == 0))
}

# steady_start PORT BYTES SECONDS: starts BYTES each way at a steady pace over SECONDS, in the
# background; steady_wait waits for it and fails when a byte went missing.
steady_start() {
  rm -f server-ready
  ip netns exec "$SRV" timeout 90 python3 "$SUPPORT/steady_transfer.py" server 203.0.113.10 "$1" server-ready &
  STEADY_SERVER=$!
  on_exit "kill $STEADY_SERVER 2>/dev/null"
  for _ in $(seq 100); do [ -e server-ready ] && break; sleep 0.1; done
  ip netns exec "$LAN" timeout 90 python3 "$SUPPORT/steady_transfer.py" client 203.0.113.10 "$1" "$2" "$3" &
  STEADY_CLIENT=$!
  on_exit "kill $STEADY_CLIENT 2>/dev/null"
}
steady_running() { kill -0 "$STEADY_CLIENT" 2>/dev/null; }
steady_wait() {
  wait "$STEADY_CLIENT"
  local client=$?
  wait "$STEADY_SERVER"
  local served=$?
  ((client == 0 && served == 0))
}

# rapid_readings DATABASE MIN-READINGS READING-CMD...: readings as fast as they run while a
# steady transfer of 1.5 MB each way takes 4 seconds, at least MIN-READINGS of them, then one
# after it ended. Sets READINGS and FAILED_READINGS.
rapid_readings() {
  local db=$1 least=$2
  shift 2
  READINGS=0
  FAILED_READINGS=0
  steady_start 5100 1500000 4
  while steady_running || ((READINGS < least)); do
    in_router "$@" >/dev/null 2>>rapid.err || FAILED_READINGS=$((FAILED_READINGS + 1))
    READINGS=$((READINGS + 1))
  done
  steady_wait || FAILED_READINGS=$((FAILED_READINGS + 1000))
  in_router "$@" >/dev/null 2>>rapid.err || FAILED_READINGS=$((FAILED_READINGS + 1))
}

# net_ipv6_up: IPv6 on the network net_up made, in the documentation range: the LAN host
# 2001:db8:1::10 and the server 2001:db8:2::10, with reference counters of the LAN host in
# ip6tables' mangle table.
LAN6=2001:db8:1::10
net_ipv6_up() {
  local l=l$$n$NET_SERIAL r=r$$n$NET_SERIAL s=s$$n$NET_SERIAL t=t$$n$NET_SERIAL
  ip -n "$LAN" addr add $LAN6/64 dev "$l" nodad || return 1
  ip -n "$RTR" addr add 2001:db8:1::1/64 dev "$r" nodad
  ip -n "$RTR" addr add 2001:db8:2::1/64 dev "$t" nodad
  ip -n "$SRV" addr add 2001:db8:2::10/64 dev "$s" nodad
  ip -n "$LAN" -6 route add default via 2001:db8:1::1
  ip -n "$SRV" -6 route add default via 2001:db8:2::1
  ip netns exec "$RTR" sysctl -qw net.ipv6.conf.all.forwarding=1
  router_env ip6tables -t mangle -A FORWARD -d $LAN6 && router_env ip6tables -t mangle -A FORWARD -s $LAN6
}
# "IN OUT": the IPv6 reference counters of the LAN host.
reference6() {
  router_env ip6tables -t mangle -L FORWARD -vnx | awk -v h=$LAN6 '
    function is(a) { return a == h || a == h "/128" }
    NR > 2 && is($NF) { i = $2 } NR > 2 && is($(NF-1)) { o = $2 } END { print i + 0, o + 0 }'
}
# transfer6 PORT UPLOAD DOWNLOAD: transfer over IPv6.
transfer6() {
  local port=$1 upload=$2 download=$3
  rm -f server-ready
  ip netns exec "$SRV" timeout 30 python3 "$SUPPORT/tcp_transfer.py" server 2001:db8:2::10 "$port" server-ready &
  local server=$!
  on_exit "kill $server 2>/dev/null"
  for _ in $(seq 100); do [ -e server-ready ] && break; sleep 0.1; done
  ip netns exec "$LAN" timeout 30 python3 "$SUPPORT/tcp_transfer.py" client 2001:db8:2::10 "$port" "$upload" "$download"
  local client=$?
  wait "$server"
  local served=$?
  ((client == 0 && served == 0))
}
