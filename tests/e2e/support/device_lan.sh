# A household LAN in namespaces, for the suites that count every device: a WAN namespace (the
# server 203.0.113.10 and 2001:db8:2::10), a router namespace forwarding between its WAN
# interface and a bridge, and LAN_COUNT device namespaces on that bridge. Source it after lib.sh,
# with BIN and SUPPORT set; every namespace and process it makes is removed when the suite ends,
# whatever happened.
#
# The router runs a real dnsmasq: DHCPv4, DHCPv6 and router advertisements with SLAAC on the
# bridge. Each device takes its IPv4 lease (and, where it asks, its DHCPv6 lease) with the real
# dhclient, forms SLAAC addresses and, with use_tempaddr=2, a temporary address that it prefers
# as the source of its own connections, as phones and laptops do. The first two devices have
# static leases (dhcp-host= lines), the others dynamic ones.
#
# The reference: a table of the router's own (`inet vtref`, and `bridge vtref` for the bytes
# delivered to each MAC), which vellumtap never touches and nothing zeroes. It counts only LAN to
# WAN and WAN to LAN, per address, per MAC and family, and in total, after every other forward
# chain (priority filter + 20), so it counts what the router passed.
#
# The files of the LAN (dnsmasq's configuration, its lease file, each device's dhclient leases,
# pid files and script) are under $WORK/lan.

LAN_COUNT=${LAN_COUNT:-6}
LAN_ROUTER4=198.51.100.1
LAN_ROUTER6=2001:db8:1::1
LAN_SERVER4=203.0.113.10
LAN_SERVER6=2001:db8:2::10
LAN_DIR=$WORK/lan
LAN_CONF=$LAN_DIR/dnsmasq.conf
LAN_LEASES=$LAN_DIR/dnsmasq.leases

# The devices, by index from 0: a name, a hardware address, a static IPv4 lease or "-" for a
# dynamic one, a static IPv6 lease or "-", and whether the device asks for a DHCPv6 lease
# (phones do not: SLAAC only). Hardware addresses of the documentation block 00:00:5e:00:53:xx,
# and for the phones randomised ones (the locally administered bit), as phones send today.
LAN_NAMES=(desktop printer laptop phone tablet television phone2 console)
LAN_MACS=(00:00:5e:00:53:10 00:00:5e:00:53:11 00:00:5e:00:53:12 02:5e:10:00:00:13
  00:00:5e:00:53:14 00:00:5e:00:53:15 06:5e:10:00:00:16 00:00:5e:00:53:17)
LAN_STATIC4=(198.51.100.10 198.51.100.11 - - - - - -)
LAN_STATIC6=(2001:db8:1::10 - - - - - - -)
LAN_DHCP6=(yes no yes no yes no no yes)

# lan_skip_unless_ready: ends the suite with one line unless everything the LAN needs is here.
lan_skip_unless_ready() {
  local program missing=()
  [ "$(id -u)" -eq 0 ] || missing+=(root)
  for program in ip nft dnsmasq dhclient python3 sqlite3 faketime; do
    command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] || missing+=("$program")
  done
  if ((${#missing[@]})); then
    echo "skipping: the device LAN needs ${missing[*]}"
    finish
    exit
  fi
}

# in_ns NS CMD...: CMD in namespace NS with the machine's own PATH (not the suites' stand-ins).
in_ns() { ip netns exec "$1" env PATH="$E2E_SYSTEM_PATH" "${@:2}"; }
lan_router() { in_ns "$LAN_RTR" "$@"; }
lan_device() { in_ns "${LAN_NS[$1]}" "${@:2}"; }
lan_nft() { lan_router /usr/sbin/nft "$@"; }

# lan_up: builds the network, starts dnsmasq and the devices' DHCP clients and waits until every
# device holds its leases, its SLAAC address and a preferred temporary address; then puts the
# reference counters in place. Non-zero, with a line saying why, when something did not come up.
lan_up() {
  local i
  if ((LAN_COUNT > ${#LAN_MACS[@]})); then
    echo "device_lan.sh knows ${#LAN_MACS[@]} devices, not $LAN_COUNT"
    return 1
  fi
  LAN_ID=$$
  LAN_RTR=vtdr$LAN_ID
  LAN_WAN=vtdw$LAN_ID
  LAN_BR=br$LAN_ID
  LAN_WANIF=w$LAN_ID
  LAN_NS=()
  LAN_IF=()
  mkdir -p "$LAN_DIR"
  local ns
  for ns in "$LAN_RTR" "$LAN_WAN"; do
    ip netns add "$ns" || return 1
    on_exit "ip netns del $ns 2>/dev/null"
    ip -n "$ns" link set lo up
  done
  # The WAN link; the router's default routes point at it, as on a real router.
  ip link add "$LAN_WANIF" netns "$LAN_RTR" type veth peer name "s$LAN_ID" netns "$LAN_WAN" || return 1
  ip -n "$LAN_RTR" addr add 203.0.113.1/24 dev "$LAN_WANIF"
  ip -n "$LAN_RTR" addr add 2001:db8:2::1/64 dev "$LAN_WANIF" nodad
  ip -n "$LAN_WAN" addr add $LAN_SERVER4/24 dev "s$LAN_ID"
  ip -n "$LAN_WAN" addr add $LAN_SERVER6/64 dev "s$LAN_ID" nodad
  ip -n "$LAN_RTR" link set "$LAN_WANIF" up
  ip -n "$LAN_WAN" link set "s$LAN_ID" up
  ip -n "$LAN_RTR" route add default via $LAN_SERVER4
  ip -n "$LAN_RTR" -6 route add default via $LAN_SERVER6
  ip -n "$LAN_WAN" -6 route add 2001:db8:1::/64 via 2001:db8:2::1
  # The bridge of the LAN, with the router's own addresses on it.
  ip -n "$LAN_RTR" link add "$LAN_BR" type bridge || return 1
  ip -n "$LAN_RTR" addr add $LAN_ROUTER4/24 dev "$LAN_BR"
  ip -n "$LAN_RTR" addr add $LAN_ROUTER6/64 dev "$LAN_BR" nodad
  ip -n "$LAN_RTR" link set "$LAN_BR" up
  lan_router sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  # IPv4 leaves behind the router's address, as from a home router; the forward hook still sees
  # the LAN addresses both ways.
  lan_nft -f - <<EOF || return 1
table ip vtnat {
  chain post { type nat hook postrouting priority srcnat; oifname "$LAN_WANIF" masquerade; }
}
EOF
  lan_dnsmasq_start || return 1
  for ((i = 0; i < LAN_COUNT; i++)); do lan_device_up "$i" || return 1; done
  lan_wait_addresses || return 1
  lan_reference_up
}

# The configuration that dnsmasq runs with; its dhcp-host= lines are the static hosts too.
lan_dnsmasq_conf() {
  local i
  echo "# The LAN's DHCP and router advertisements, no DNS."
  echo "port=0"
  echo "interface=$LAN_BR"
  echo "bind-interfaces"
  echo "dhcp-authoritative"
  echo "dhcp-range=198.51.100.100,198.51.100.199,255.255.255.0,12h"
  echo "dhcp-range=2001:db8:1::1000,2001:db8:1::1fff,slaac,64,12h"
  echo "enable-ra"
  echo "ra-param=$LAN_BR,10,1800"
  echo "dhcp-leasefile=$LAN_LEASES"
  for ((i = 0; i < LAN_COUNT; i++)); do
    local line=${LAN_MACS[i]}
    [ "${LAN_STATIC4[i]}" = - ] || line+=",${LAN_STATIC4[i]}"
    [ "${LAN_STATIC6[i]}" = - ] || line+=",[${LAN_STATIC6[i]}]"
    [ "$line" = "${LAN_MACS[i]}" ] || echo "dhcp-host=$line,${LAN_NAMES[i]},infinite"
  done
}

lan_dnsmasq_start() {
  lan_dnsmasq_conf >"$LAN_CONF"
  : >"$LAN_LEASES"
  # Started directly, so that $! is dnsmasq itself and it is ended by that id.
  ip netns exec "$LAN_RTR" dnsmasq --keep-in-foreground --conf-file="$LAN_CONF" --no-resolv \
    --no-hosts --user=root --group=root --pid-file="$LAN_DIR/dnsmasq.pid" \
    --log-facility="$LAN_DIR/dnsmasq.log" --log-dhcp 2>"$LAN_DIR/dnsmasq.err" &
  LAN_DNSMASQ=$!
  on_exit "kill $LAN_DNSMASQ 2>/dev/null; wait $LAN_DNSMASQ 2>/dev/null"
  local _
  for _ in $(seq 50); do
    grep -q 'DHCP, IP range' "$LAN_DIR/dnsmasq.log" 2>/dev/null && return 0
    kill -0 "$LAN_DNSMASQ" 2>/dev/null || break
    sleep 0.1
  done
  echo "dnsmasq did not start:"
  sed 's/^/    /' "$LAN_DIR/dnsmasq.err" "$LAN_DIR/dnsmasq.log" 2>/dev/null | head
  return 1
}

# The script dhclient runs: it only puts the leased address and route on the device's own
# interface (the system's script would rewrite the machine's resolv.conf).
lan_dhclient_script() {
  cat <<'EOF'
#!/bin/sh
case "$reason" in
  BOUND | RENEW | REBIND | REBOOT)
    if [ -n "$old_ip_address" ] && [ "$old_ip_address" != "$new_ip_address" ]; then
      ip -4 addr del "$old_ip_address" dev "$interface" 2>/dev/null
    fi
    ip -4 addr replace "$new_ip_address/$new_subnet_mask" dev "$interface"
    for router in $new_routers; do ip -4 route replace default via "$router" dev "$interface"; break; done
    ;;
  BOUND6 | RENEW6 | REBIND6 | REBOOT6)
    [ -n "$new_ip6_address" ] &&
      ip -6 addr replace "$new_ip6_address/${new_ip6_prefixlen:-128}" dev "$interface" nodad
    ;;
  EXPIRE | RELEASE | STOP) [ -n "$old_ip_address" ] && ip -4 addr del "$old_ip_address" dev "$interface" ;;
  EXPIRE6 | RELEASE6 | STOP6) [ -n "$old_ip6_address" ] && ip -6 addr del "$old_ip6_address" dev "$interface" ;;
esac
exit 0
EOF
}

# lan_dhclient I FAMILY: dhclient -4 or -6 for device I, with its own lease, pid and script. It
# stays in the foreground, in the suite's process group, and is ended by id from the moment it
# starts: a kill of the whole group (a test driver's time limit) ends it too, where a daemon
# would leave the group and outlive a suite that was killed before its trap could run.
lan_dhclient() {
  local i=$1 family=$2 dir=$LAN_DIR/dev$1
  ip netns exec "${LAN_NS[i]}" dhclient "-$family" -d -v -sf "$LAN_DIR/dhclient-script" \
    -lf "$dir/leases$family" -pf "$dir/pid$family" -df "$dir/duid" \
    -cf "$dir/dhclient.conf" "${LAN_IF[i]}" >"$dir/dhclient$family.out" 2>&1 &
  local pid=$!
  on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
  sleep 0.1
  kill -0 "$pid" 2>/dev/null
}

# lan_device_up I: device I's namespace, its link to the bridge, addresses and DHCP clients.
lan_device_up() {
  local i=$1 ns=vtd${LAN_ID}n$1 dev=e${LAN_ID}n$1 port=p${LAN_ID}n$1 dir=$LAN_DIR/dev$1
  LAN_NS[i]=$ns
  LAN_IF[i]=$dev
  mkdir -p "$dir"
  ip netns add "$ns" || return 1
  on_exit "ip netns del $ns 2>/dev/null"
  ip -n "$ns" link set lo up
  # Before the link exists, so that it takes them: temporary addresses preferred, no duplicate
  # address detection (the LAN is the test's own, and it would only delay the addresses).
  in_ns "$ns" sysctl -qw net.ipv6.conf.default.use_tempaddr=2 net.ipv6.conf.default.accept_dad=0 \
    net.ipv6.conf.all.use_tempaddr=2 net.ipv6.conf.all.accept_dad=0
  ip link add "$dev" netns "$ns" address "${LAN_MACS[i]}" type veth peer name "$port" \
    netns "$LAN_RTR" || return 1
  ip -n "$LAN_RTR" link set "$port" master "$LAN_BR"
  ip -n "$LAN_RTR" link set "$port" up
  ip -n "$ns" link set "$dev" up
  [ -e "$LAN_DIR/dhclient-script" ] || { lan_dhclient_script >"$LAN_DIR/dhclient-script" &&
    chmod 755 "$LAN_DIR/dhclient-script"; }
  printf 'send host-name = "%s";\n' "${LAN_NAMES[i]}" >"$dir/dhclient.conf"
  lan_dhclient "$i" 4 || return 1
  if [ "${LAN_DHCP6[i]}" = yes ]; then lan_dhclient "$i" 6 || return 1; fi
}

# lan_addresses I [FAMILY]: device I's global addresses now, one a line (FAMILY 4 or 6).
lan_addresses() {
  local family=${2:-}
  if [ -z "$family" ]; then lan_addresses "$1" 4 && lan_addresses "$1" 6 && return; fi
  lan_device "$1" ip "-$family" -o addr show dev "${LAN_IF[$1]}" scope global |
    awk '{ sub("/.*", "", $4); print $4 }'
}
# lan_temporary I: device I's preferred temporary IPv6 address, empty when it has none.
lan_temporary() {
  lan_device "$1" ip -6 -o addr show dev "${LAN_IF[$1]}" temporary |
    awk '!/deprecated/ { sub("/.*", "", $4); print $4; exit }'
}
# lan_source6 I: the source address device I's kernel chooses for the server.
lan_source6() { lan_device "$1" ip -6 route get $LAN_SERVER6 | awk '{ for (f = 1; f < NF; f++) if ($f == "src") print $(f + 1) }'; }
lan_source4() { lan_device "$1" ip -4 route get $LAN_SERVER4 | awk '{ for (f = 1; f < NF; f++) if ($f == "src") print $(f + 1) }'; }
# lan_stable6 I: device I's SLAAC address made from its hardware address (not temporary).
lan_stable6() {
  lan_device "$1" ip -6 -o addr show dev "${LAN_IF[$1]}" scope global mngtmpaddr |
    awk '{ sub("/.*", "", $4); print $4; exit }'
}
# lan_dhcp6 I: device I's DHCPv6 address, empty when it asked for none.
lan_dhcp6() {
  [ "${LAN_DHCP6[$1]}" = yes ] || return 0
  lan_device "$1" ip -6 -o addr show dev "${LAN_IF[$1]}" scope global |
    awk '$4 ~ /\/128$/ { sub("/.*", "", $4); print $4; exit }'
}

# lan_wait_addresses: every device with its IPv4 lease, its SLAAC address, a temporary address
# that its kernel chooses as source, and its DHCPv6 lease where it asked for one (20 s at most).
lan_wait_addresses() {
  local i _ ready
  for _ in $(seq 200); do
    ready=1
    for ((i = 0; i < LAN_COUNT; i++)); do
      local temp
      temp=$(lan_temporary "$i")
      if [ -z "$(lan_source4 "$i")" ] || [ -z "$(lan_stable6 "$i")" ] || [ -z "$temp" ] ||
        [ "$(lan_source6 "$i")" != "$temp" ] ||
        { [ "${LAN_DHCP6[i]}" = yes ] && [ -z "$(lan_dhcp6 "$i")" ]; }; then
        ready=0
        break
      fi
    done
    ((ready)) && return 0
    sleep 0.1
  done
  echo "device ${LAN_NAMES[i]} did not get its addresses:"
  lan_device "$i" ip -o addr show dev "${LAN_IF[i]}" | sed 's/^/    /'
  tail -5 "$LAN_DIR/dev$i"/dhclient*.out "$LAN_DIR/dnsmasq.log" | sed 's/^/    /'
  return 1
}

# --- The reference ---

# Every LAN device's hardware address and family in both directions, the totals, and a mark on
# WAN-to-LAN packets so that the bridge counts, by the hardware address each is sent to, exactly
# the bytes the router forwarded to the LAN (at the forward hook the destination's hardware
# address is not yet known). Per-address rules follow with lan_reference_addresses.
lan_reference_up() {
  local i mac
  {
    echo "table inet vtref {"
    echo "  chain counted {"
    echo "    type filter hook forward priority filter + 20; policy accept;"
    echo "    iifname \"$LAN_BR\" oifname \"$LAN_WANIF\" counter comment \"total up\""
    echo "    iifname \"$LAN_WANIF\" oifname \"$LAN_BR\" counter comment \"total down\""
    echo "    iifname \"$LAN_WANIF\" oifname \"$LAN_BR\" meta mark set meta mark or 0x00002500"
    for ((i = 0; i < LAN_COUNT; i++)); do
      mac=${LAN_MACS[i]}
      echo "    iifname \"$LAN_BR\" oifname \"$LAN_WANIF\" ether saddr $mac meta nfproto ipv4 counter comment \"mac4 up $mac\""
      echo "    iifname \"$LAN_BR\" oifname \"$LAN_WANIF\" ether saddr $mac meta nfproto ipv6 counter comment \"mac6 up $mac\""
    done
    echo "  }"
    echo "}"
    echo "table bridge vtref {"
    echo "  chain delivered {"
    echo "    type filter hook output priority filter; policy accept;"
    for ((i = 0; i < LAN_COUNT; i++)); do
      mac=${LAN_MACS[i]}
      echo "    meta mark & 0x00002500 == 0x00002500 ether daddr $mac ether type ip counter comment \"mac4 down $mac\""
      echo "    meta mark & 0x00002500 == 0x00002500 ether daddr $mac ether type ip6 counter comment \"mac6 down $mac\""
    done
    echo "  }"
    echo "}"
  } >"$LAN_DIR/reference.nft"
  lan_nft -f "$LAN_DIR/reference.nft" || return 1
  : >"$LAN_DIR/reference-addresses"
  lan_reference_addresses
}

# lan_reference_addresses: a rule pair for each device address that has none yet. Run it after
# an address appears (the devices' own addresses are all in place once lan_up returns).
lan_reference_addresses() {
  local i address family
  for ((i = 0; i < LAN_COUNT; i++)); do
    for family in 4 6; do
      for address in $(lan_addresses "$i" $family); do
        grep -qx "$address" "$LAN_DIR/reference-addresses" && continue
        local key=ip
        [ $family = 6 ] && key=ip6
        lan_nft add rule inet vtref counted iifname "$LAN_BR" oifname "$LAN_WANIF" $key saddr "$address" \
          counter comment "\"addr up $address\"" || return 1
        lan_nft add rule inet vtref counted iifname "$LAN_WANIF" oifname "$LAN_BR" $key daddr "$address" \
          counter comment "\"addr down $address\"" || return 1
        echo "$address" >>"$LAN_DIR/reference-addresses"
        echo "$address ${LAN_MACS[i]} $family" >>"$LAN_DIR/address-devices"
      done
    done
  done
}

# lan_reference: the reference counters, one a line: "KIND DIRECTION KEY BYTES", KIND one of
# total, addr, mac4, mac6 and DIRECTION up (LAN to WAN) or down.
lan_reference() {
  { lan_nft list chain inet vtref counted; lan_nft list chain bridge vtref delivered; } | awk '
    / comment "/ {
      for (f = 1; f < NF; f++) if ($f == "bytes") bytes = $(f + 1)
      text = $0; sub(/.* comment "/, "", text); sub(/".*/, "", text)
      split(text, part, " ")
      print part[1], part[2], (part[3] == "" ? "-" : part[3]), bytes
    }'
}
# lan_reference_dump [SINCE]: the reference in readable columns, per address (with its device)
# and per device, for a failing case's log; less the snapshot file SINCE (lan_reference's lines)
# when given.
lan_reference_dump() {
  printf '    %-40s %-18s %12s %12s\n' address device up down
  lan_reference_since "${1:-/dev/null}" | awk -v map="$LAN_DIR/address-devices" '
    BEGIN { while ((getline line < map) > 0) { split(line, m, " "); owner[m[1]] = m[2] } }
    $1 == "addr" { a[$3] = 1; b[$3, $2] = $4; next }
    { k = $1 " " $3; keys[k] = 1; b[k, $2] = $4 }
    END {
      for (x in a) printf "    %-40s %-18s %12d %12d\n", x, owner[x], b[x, "up"], b[x, "down"]
      for (k in keys) printf "    %-59s %12d %12d\n", k, b[k, "up"], b[k, "down"]
    }' | sort -k2,2 -k1,1
}
# lan_reference_since SINCE: lan_reference's lines less those of the snapshot file SINCE.
lan_reference_since() {
  lan_reference | awk -v since="$1" '
    BEGIN { while ((getline line < since) > 0) { split(line, p, " "); then[p[1], p[2], p[3]] = p[4] } }
    { print $1, $2, $3, $4 - then[$1, $2, $3] }'
}
# lan_reference_bytes KIND KEY DIRECTION [SINCE]: one counter's bytes (0 when absent), less its
# value in the snapshot file SINCE when given.
lan_reference_bytes() {
  lan_reference_since "${4:-/dev/null}" |
    awk -v k="$1" -v key="$2" -v d="$3" '$1 == k && $3 == key && $2 == d { b = $4 } END { print b + 0 }'
}
# lan_forwarded [SINCE]: "UP DOWN", every byte the router forwarded between the LAN and the WAN.
lan_forwarded() { echo "$(lan_reference_bytes total - up "${1:-}") $(lan_reference_bytes total - down "${1:-}")"; }
# lan_reference_device I FAMILY [SINCE]: "IN OUT", device I's reference bytes of one family by its
# hardware address: every address it used, known to the suite or not.
lan_reference_device() {
  local mac=${LAN_MACS[$1]}
  echo "$(lan_reference_bytes "mac$2" "$mac" down "${3:-}") $(lan_reference_bytes "mac$2" "$mac" up "${3:-}")"
}
# lan_reference_address ADDRESS [SINCE]: "IN OUT" of one address.
lan_reference_address() {
  echo "$(lan_reference_bytes addr "$1" down "${2:-}") $(lan_reference_bytes addr "$1" up "${2:-}")"
}
# lan_reference_whole: the reference agrees with itself: per device and family, the address
# counters sum to the hardware address's, and the devices sum to the totals. Prints what differs.
lan_reference_whole() {
  lan_reference | awk -v map="$LAN_DIR/address-devices" '
    BEGIN { while ((getline line < map) > 0) { split(line, m, " "); owner[m[1]] = m[2]; fam[m[1]] = m[3] } }
    $1 == "addr" { sum["mac" fam[$3] " " owner[$3], $2] += $4; next }
    $1 == "total" { total[$2] = $4; next }
    { mac[$1 " " $3, $2] = $4; all[$2] += $4 }
    END {
      bad = 0
      for (k in mac) if (mac[k] != sum[k]) { split(k, p, SUBSEP); print "    " p[1] " " p[2] ": " mac[k] " by MAC, " sum[k] " by address"; bad = 1 }
      for (d in total) if (total[d] != all[d]) { print "    total " d ": " total[d] ", devices " all[d]; bad = 1 }
      exit bad
    }'
}

# --- Traffic ---

LAN_PORT=${LAN_PORT:-5600}
# lan_transfer I FAMILY UPLOAD DOWNLOAD [SOURCE]: one TCP connection from device I to the server
# over IPv4 or IPv6 carrying UPLOAD bytes up and DOWNLOAD bytes down, from SOURCE when given
# (else from the address the device's kernel chooses). Bounded: fails after 30 s.
lan_transfer() {
  local i=$1 family=$2 upload=$3 download=$4 source=${5:-} server=$LAN_SERVER4 ready
  [ "$family" = 6 ] && server=$LAN_SERVER6
  LAN_PORT=$((LAN_PORT + 1))
  ready=$LAN_DIR/ready.$LAN_PORT
  ip netns exec "$LAN_WAN" timeout 30 python3 "$SUPPORT/tcp_transfer.py" server "$server" \
    "$LAN_PORT" "$ready" &
  local served=$!
  on_exit "kill $served 2>/dev/null"
  local _
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.05; done
  ip netns exec "${LAN_NS[i]}" timeout 30 python3 "$SUPPORT/tcp_transfer.py" client "$server" \
    "$LAN_PORT" "$upload" "$download" $source
  local client=$?
  wait "$served"
  local server_status=$?
  ((client == 0 && server_status == 0))
}

# lan_local_transfer I J FAMILY UPLOAD DOWNLOAD: one TCP connection from device I to device J
# across the bridge, never through the WAN; J listens on the address its kernel would answer
# from (its IPv4 lease, its temporary IPv6 address). With bridge-nf-call-iptables on, as in a new
# namespace here, these packets still pass the router's forward hook with the bridge as both
# interfaces: what matches only addresses counts them.
lan_local_transfer() {
  local i=$1 j=$2 family=$3 upload=$4 download=$5 address ready
  if [ "$family" = 6 ]; then address=$(lan_temporary "$j"); else address=$(lan_addresses "$j" 4 | head -1); fi
  LAN_PORT=$((LAN_PORT + 1))
  ready=$LAN_DIR/ready.$LAN_PORT
  ip netns exec "${LAN_NS[j]}" timeout 30 python3 "$SUPPORT/tcp_transfer.py" server "$address" \
    "$LAN_PORT" "$ready" &
  local served=$!
  on_exit "kill $served 2>/dev/null"
  local _
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.05; done
  ip netns exec "${LAN_NS[i]}" timeout 30 python3 "$SUPPORT/tcp_transfer.py" client "$address" \
    "$LAN_PORT" "$upload" "$download"
  local client=$?
  wait "$served"
  local server_status=$?
  ((client == 0 && server_status == 0))
}

# lan_household_traffic SCALE: a round of everyday traffic from every device, most of its IPv6
# from its temporary address (the kernel's choice), some from its stable SLAAC address and its
# DHCPv6 address, as servers reached by name and long-lived connections see. Every amount is
# multiplied by SCALE (a whole number) and differs per device, so that swapped figures show.
lan_household_traffic() {
  local scale=${1:-1} i f=0
  for ((i = 0; i < LAN_COUNT; i++)); do
    local k=$(((i + 1) * scale))
    lan_transfer "$i" 4 $((30000 * k)) $((90000 * k)) || f=1
    lan_transfer "$i" 6 $((40000 * k)) $((120000 * k)) || f=1
    lan_transfer "$i" 6 $((5000 * k)) $((15000 * k)) "$(lan_stable6 "$i")" || f=1
    local dhcp6
    dhcp6=$(lan_dhcp6 "$i")
    [ -z "$dhcp6" ] || lan_transfer "$i" 6 $((4000 * k)) $((11000 * k)) "$dhcp6" || f=1
  done
  ((f == 0))
}

# lan_steady_start I FAMILY BYTES SECONDS: BYTES each way at a steady pace over SECONDS from
# device I, in the background; lan_steady_wait waits for every one started and fails when a
# byte went missing.
LAN_STEADY=()
lan_steady_start() {
  local i=$1 family=$2 server=$LAN_SERVER4 ready
  [ "$family" = 6 ] && server=$LAN_SERVER6
  LAN_PORT=$((LAN_PORT + 1))
  ready=$LAN_DIR/ready.$LAN_PORT
  ip netns exec "$LAN_WAN" timeout 90 python3 "$SUPPORT/steady_transfer.py" server "$server" \
    "$LAN_PORT" "$ready" &
  LAN_STEADY+=($!)
  on_exit "kill $! 2>/dev/null"
  local _
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.05; done
  ip netns exec "${LAN_NS[i]}" timeout 90 python3 "$SUPPORT/steady_transfer.py" client "$server" \
    "$LAN_PORT" "$3" "$4" &
  LAN_STEADY+=($!)
  on_exit "kill $! 2>/dev/null"
}
lan_steady_running() {
  local pid
  for pid in "${LAN_STEADY[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}
lan_steady_wait() {
  local pid f=0
  for pid in "${LAN_STEADY[@]}"; do wait "$pid" || f=1; done
  LAN_STEADY=()
  ((f == 0))
}

# --- What a database holds ---

# lan_stored DB I FAMILY: "IN OUT", the bytes database DB holds for device I's addresses of one
# family (every address it had in this suite), read per address.
lan_stored() {
  local db=$1 i=$2 family=$3 list
  list=$(awk -v m="${LAN_MACS[$2]}" -v f="$family" '$2 == m && $3 == f { printf "%s'\''%s'\''", sep, $1; sep = "," }' \
    "$LAN_DIR/address-devices")
  [ -n "$list" ] || { echo "0 0"; return; }
  sqlite3 "$db" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER)
                 FROM bandwidthusage WHERE host IN ($list);"
}
# lan_stored_mac DB MAC: "IN OUT", the bytes database DB holds under hardware address MAC ('' for
# the rows without one, such as "other").
lan_stored_mac() {
  sqlite3 "$1" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER)
                FROM bandwidthusage WHERE mac = '$2';"
}
# lan_stored_all DB: "IN OUT", every byte database DB holds.
lan_stored_all() {
  sqlite3 "$1" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER)
                FROM bandwidthusage;"
}

# --- A router's own files ---

# lan_in_router OVERLAY CMD...: CMD in the router's namespace with the files of folder OVERLAY
# laid over its /etc, /var and /tmp (support/device_mounts.sh); "-" for none.
lan_in_router() {
  local overlay=$1
  shift
  [ "$overlay" = - ] && overlay=$LAN_DIR/no-overlay
  mkdir -p "$LAN_DIR/scratch" "$overlay"
  ip netns exec "$LAN_RTR" env PATH="$E2E_SYSTEM_PATH" SCRATCH="$LAN_DIR/scratch" \
    OVERLAY="$overlay" KEEP="$WORK" sh "$SUPPORT/device_mounts.sh" "$@"
}

# lan_overlay_debian DIR: a Debian router's files for this LAN in DIR: /etc/dnsmasq.conf with the
# dhcp-host= lines dnsmasq runs with, and its leases where Debian's dnsmasq keeps them,
# /var/lib/misc/dnsmasq.leases (a copy of the live file, taken now).
lan_overlay_debian() {
  local dir=$1
  mkdir -p "$dir/etc" "$dir/var/lib/misc"
  grep -v '^dhcp-leasefile=' "$LAN_CONF" >"$dir/etc/dnsmasq.conf"
  cp "$LAN_LEASES" "$dir/var/lib/misc/dnsmasq.leases"
}

# lan_overlay_openwrt DIR: an OpenWrt router's files for this LAN in DIR: /etc/config/dhcp with a
# "config host" section per static lease (the IPv6 one by "option hostid", as OpenWrt gives a
# host its IPv6 address), dnsmasq's IPv4 leases in /tmp/dhcp.leases, and the DHCPv6 leases in
# odhcpd's state file /tmp/hosts/odhcpd, all from the live leases, taken now.
lan_overlay_openwrt() {
  local dir=$1 i
  mkdir -p "$dir/etc/config" "$dir/tmp/hosts"
  {
    printf "config dnsmasq\n\toption domain 'lan'\n\toption local '/lan/'\n"
    printf "\toption leasefile '/tmp/dhcp.leases'\n\n"
    printf "config dhcp 'lan'\n\toption interface 'lan'\n\toption start '100'\n\toption limit '100'\n"
    printf "\toption leasetime '12h'\n\toption dhcpv4 'server'\n\toption dhcpv6 'server'\n"
    printf "\toption ra 'server'\n\toption ra_slaac '1'\n"
    for ((i = 0; i < LAN_COUNT; i++)); do
      [ "${LAN_STATIC4[i]}" != - ] || [ "${LAN_STATIC6[i]}" != - ] || continue
      printf "\nconfig host\n\toption name '%s'\n\toption dns '1'\n\toption mac '%s'\n" \
        "${LAN_NAMES[i]}" "${LAN_MACS[i]}"
      [ "${LAN_STATIC4[i]}" = - ] || printf "\toption ip '%s'\n" "${LAN_STATIC4[i]}"
      [ "${LAN_STATIC6[i]}" = - ] || printf "\toption hostid '%s'\n" "${LAN_STATIC6[i]##*:}"
    done
  } >"$dir/etc/config/dhcp"
  # dnsmasq's IPv4 lines are OpenWrt's /tmp/dhcp.leases as they are.
  awk '$1 == "duid" { exit } { print }' "$LAN_LEASES" >"$dir/tmp/dhcp.leases"
  # odhcpd writes per lease "# IFACE DUID IAID NAME VALID HOSTID LENGTH ADDRESS/LENGTH" (the DUID
  # in hex without colons, the IAID in hex) and a hosts line after it; dnsmasq's IPv6 lines are
  # "EXPIRY IAID ADDRESS NAME DUID".
  awk -v iface="$LAN_BR" '
    $1 == "duid" { v6 = 1; next }
    v6 {
      name = ($4 == "*" ? "-" : $4); n = split($3, g, ":"); duid = $5; gsub(":", "", duid)
      printf "# %s %s %x %s %d %s 128 %s/128 \n", iface, duid, $2, name, $1, g[n], $3
      if (name != "-") printf "%s\t%s.lan\t%s\n", $3, name, name
    }' "$LAN_LEASES" >"$dir/tmp/hosts/odhcpd"
}
