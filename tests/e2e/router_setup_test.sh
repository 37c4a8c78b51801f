# The set-up and the program's own listing against the real nft and iptables (both backends) in
# the router namespace of support/routed_network.sh: a table of 100 hosts, whose nft listing
# passes 64 KiB, still takes a new lease; a chain or table that is missing, or an nft table
# without counters, is named with the set-up that makes it, and that set-up mends it.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || [ ! -x /usr/sbin/nft ] ||
  [ ! -x /usr/sbin/xtables-nft-multi ] || [ ! -x /usr/sbin/xtables-legacy-multi ]; then
  echo "skipping: the namespace cases need root, ip, nft and both iptables backends"
  finish
  exit
fi

# nft and iptables of the router namespace; the static hosts always come from the file named.
nft_in() { ip netns exec "$RTR" /usr/sbin/nft "$@"; }
nft_counters() { nft_in list counters table inet vellumtap | grep -c '^	counter '; }
nft_rules() { nft_in list chain inet vellumtap forward | grep -c 'counter name'; }
vt() { router_env "$BIN" "flags=static-hosts=$WORK/hosts.conf" "$@"; }
setup() { vt flags=commandtype=6 flags=counting=static "$@"; }
reading() { vt flags=commandtype=2 flags=database="$WORK/usage.db" "$@"; }

# --- nft: a table whose listing passes 64 KiB takes a new lease ---
net_up nft || { fail "cannot build the routed network"; finish; exit; }
for i in $(seq 1 100); do
  printf 'dhcp-host=02:00:00:00:01:%02x,198.51.100.%d,host%d\n' "$i" "$i" "$i"
done >hosts.conf
run big1 setup flags=firewall=nft
expect_status "nft set-up of 100 hosts" 100
listed=$(nft_in -j list table inet vellumtap | wc -c)
if ((listed > 65536)); then pass "the table lists in $listed bytes, past 64 KiB"; else
  fail "the table lists in only $listed bytes"; fi
echo "dhcp-host=02:00:00:00:02:01,203.0.113.50,late" >>hosts.conf
run big2 setup flags=firewall=nft
expect_status "nft set-up after a new lease" 101
expect_text "only the new lease is added" "Adding new bandwidth capture rule for host [203.0.113.50]
" <(grep Adding big2.out)
expect_same "nft set-up after a new lease: no complaint" /dev/null big2.err
expect_eq "the new lease's counters" 2 "$(nft_in list counters table inet vellumtap | grep -c 'counter [a-z]*\.203\.0\.113\.50 ')"
expect_eq "202 rules on 202 counters" "202 202" "$(nft_rules) $(nft_counters)"
run big3 setup flags=firewall=nft
expect_status "nft set-up run again" 101
expect_no_grep "nft set-up run again adds nothing" "Adding" big3.out

# --- nft: the table missing, or holding no counter ---
printf 'dhcp-host=02:00:00:00:00:01,%s\n' "$LAN_HOST" >hosts.conf
nft_in delete table inet vellumtap
run no_table reading flags=firewall=nft
expect_status "nft reading without the table" 1
expect_text "nft reading without the table: the tool quoted, then what is missing" \
  "vellumtap: the get stats command [nft -j list counters table inet vellumtap] failed with exit status 1; its standard error: \"Error: No such file or directory list counters table inet vellumtap                          ^^^^^^^^^\"
vellumtap: nft has no table inet vellumtap (never made, or lost in a reboot or a firewall restart): make it with vellumtap flags=commandtype=6 flags=firewall=nft
" no_table.err
nft_in add table inet vellumtap
run no_counters reading flags=firewall=nft
expect_status "nft reading of a table without counters" 0
expect_text "nft reading of a table without counters: what is missing" \
  "vellumtap: table inet vellumtap holds no counters named in.ADDRESS or out.ADDRESS, so no host was read: make them with vellumtap flags=commandtype=6 flags=firewall=nft
" no_counters.err
run mended setup flags=firewall=nft
expect_status "the set-up that the line names" 1
run mended_reading reading flags=firewall=nft
expect_status "nft reading after that set-up" 0
expect_same "nft reading after that set-up: no complaint" /dev/null mended_reading.err
expect_grep "nft reading after that set-up stores the host" "*NOTE: Total rows inserted = 1" mended_reading.out

# --- iptables, both backends: the chain never made, or made under another name ---
for backend in nft legacy; do
  net_up $backend || { fail "$backend: cannot build the routed network"; continue; }
  rm -f usage.db
  # What each backend says of a missing chain, less the version that iptables-nft names first.
  case $backend in
    nft) said="(nf_tables): chain \`$CHAIN' in table \`filter' is incompatible, use 'nft' tool.\"" ;;
    legacy) said="its standard error: \"iptables: No chain/target/match by that name.\"" ;;
  esac
  hint="vellumtap: iptables has no chain $CHAIN that it can list (never made, made under another name, or lost in a reboot or a firewall restart): make it with vellumtap flags=commandtype=6, or read a chain of another name with \"flags=iptables-get-stats-cmd=iptables -L NAME -vnx\""
  run never_$backend reading flags=firewall=iptables
  expect_status "iptables-$backend: reading before any set-up" 1
  expect_grep "iptables-$backend: the chain missing: hint" "$hint" never_$backend.err
  head -1 never_$backend.err >never_$backend.first
  expect_grep "iptables-$backend: the chain missing: the tool quoted first" "$said" never_$backend.first
  expect_eq "iptables-$backend: the chain missing: two lines" 2 "$(wc -l <never_$backend.err)"
  run other_$backend setup flags=firewall=iptables flags=iptables-trafficrule-name=lan-usage
  expect_status "iptables-$backend: set-up under another name" 1
  run other_reading_$backend reading flags=firewall=iptables
  expect_status "iptables-$backend: reading after a set-up under another name" 1
  expect_grep "iptables-$backend: chain of another name: hint" "$hint" other_reading_$backend.err
  run made_$backend setup flags=firewall=iptables
  expect_status "iptables-$backend: the set-up that the line names" 1
  run made_reading_$backend reading flags=firewall=iptables
  expect_status "iptables-$backend: reading after that set-up" 0
  expect_same "iptables-$backend: reading after that set-up: no complaint" /dev/null made_reading_$backend.err
done

finish
