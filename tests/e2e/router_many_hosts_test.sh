# Three hundred static hosts, 200 IPv4 and 100 IPv6 addresses, set up and read with the real
# iptables (with ip6tables) and with the real nft: every host's stored bytes, in and out, equal its
# never-zeroed reference counters in the mangle tables to the byte, and running the set-up again
# between two readings adds nothing and loses nothing.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces nft
[ -x /usr/sbin/iptables-nft-restore ] || { echo "skipping: needs iptables-nft-restore"; finish; exit; }

v4() { echo "198.51.100.$((19 + $1))"; }          # hosts 1..200
v6() { printf '2001:db8:1::1:%x\n' "$1"; }       # hosts 1..100

# The LAN host's 300 addresses, their static host lines and their reference counters.
addresses() {
  local i
  for i in $(seq 1 200); do v4 "$i"; done
  for i in $(seq 1 100); do v6 "$i"; done
}
addresses >sources
awk '{ printf "dhcp-host=02:00:00:%02x:%02x:%02x,%s,host%d\n", int(NR / 65536), int(NR / 256) % 256,
  NR % 256, index($0, ":") ? "[" $0 "]" : $0, NR }' sources >hosts.conf

lan_addresses() {
  local dev=l$$n$NET_SERIAL
  awk -v dev="$dev" '{ print "addr add " $0 (index($0, ":") ? "/64" : "/24") " dev " dev (index($0, ":") ? " nodad" : "") }' \
    sources | ip -n "$LAN" -batch -
}
references() {
  {
    echo "*mangle"
    grep -v : sources | awk '{ print "-A FORWARD -d " $0; print "-A FORWARD -s " $0 }'
    echo COMMIT
  } | ip netns exec "$RTR" iptables-nft-restore --noflush
  {
    echo "*mangle"
    grep : sources | awk '{ print "-A FORWARD -d " $0; print "-A FORWARD -s " $0 }'
    echo COMMIT
  } | ip netns exec "$RTR" ip6tables-nft-restore --noflush
}
# "HOST IN OUT" for every host, sorted: the reference counters and what the database holds.
reference_table() {
  {
    ip netns exec "$RTR" iptables-nft -t mangle -L FORWARD -vnx
    ip netns exec "$RTR" ip6tables-nft -t mangle -L FORWARD -vnx
  } | awk '
    function host(a) { sub("/128$", "", a); sub("/32$", "", a); return a }
    NR > 0 && $1 ~ /^[0-9]+$/ {
      s = host($(NF-1)); d = host($NF)
      if (s == "0.0.0.0/0" || s == "::/0") i[d] += $2; else o[s] += $2; seen[s == "0.0.0.0/0" || s == "::/0" ? d : s] = 1
    }
    END { for (h in seen) if (h != "0.0.0.0/0" && h != "::/0") print h, i[h] + 0, o[h] + 0 }' |
    grep -Fwf sources | sort
}
stored_table() {
  sqlite3 -separator ' ' "$1" "SELECT host, CAST(TOTAL(in_mb) AS INTEGER), CAST(TOTAL(out_mb) AS INTEGER)
    FROM bandwidthusage GROUP BY host;" | sort
}

echo_servers() {
  local address
  for address in 203.0.113.10 2001:db8:2::10; do
    rm -f ready
    ip netns exec "$SRV" timeout 120 python3 "$SUPPORT/many_sources.py" server "$address" 5300 ready 60 &
    on_exit "kill $! 2>/dev/null"
    for _ in $(seq 100); do [ -e ready ] && break; sleep 0.1; done
  done
}
traffic() {
  ip netns exec "$LAN" timeout 60 python3 "$SUPPORT/many_sources.py" client 203.0.113.10 \
    2001:db8:2::10 5300 sources "$1"
}

for firewall in iptables nft; do
  net_up nft && net_ipv6_up || { fail "$firewall: cannot build the routed network"; continue; }
  lan_addresses
  echo_servers
  # The router learns the LAN host's 300 neighbours first: echoes sent while it still resolves
  # them wait in a short queue, and the client would miss the ones dropped from it. The reference
  # counters start after that, as the program's counters do.
  traffic 0 >/dev/null 2>&1
  references
  db=$WORK/$firewall.db
  vt() { router_env "$BIN" "flags=static-hosts=$WORK/hosts.conf" "flags=firewall=$firewall" "$@"; }
  run setup_$firewall vt flags=commandtype=6 flags=counting=static
  expect_status "$firewall: set-up of 300 hosts" 101
  expect_grep "$firewall: set-up of 300 hosts: the count" "[300]" setup_$firewall.out
  run first_$firewall vt flags=commandtype=2 "flags=database=$db"
  expect_status "$firewall: first reading" 0
  traffic 1 || fail "$firewall: traffic, round 1"
  run second_$firewall vt flags=commandtype=2 "flags=database=$db"
  expect_status "$firewall: second reading" 0
  expect_grep "$firewall: every host stored" "*NOTE: Total rows inserted = 300" second_$firewall.out
  run again_$firewall vt flags=commandtype=6 flags=counting=static
  expect_status "$firewall: set-up run again" 101
  expect_no_grep "$firewall: set-up run again adds nothing" "Adding" again_$firewall.out
  traffic 2 || fail "$firewall: traffic, round 2"
  run third_$firewall vt flags=commandtype=2 "flags=database=$db"
  expect_status "$firewall: third reading" 0
  reference_table >reference_$firewall
  stored_table "$db" >stored_$firewall
  expect_eq "$firewall: 300 hosts in the reference" 300 "$(wc -l <reference_$firewall)"
  expect_same "$firewall: every host's bytes equal its reference" reference_$firewall stored_$firewall
done

finish
