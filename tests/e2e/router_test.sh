# Live counter capture (type 2) and router set-up (type 6).
# The first cases use stand-in get and clear commands and run anywhere. The rest need root: they
# build a tiny routed network of namespaces (support/routed_network.sh) and run the real iptables
# in the router. router_counting_test.sh compares the stored amounts with reference counters.
source "$(dirname "$0")/lib.sh"
# A suite stopped from outside (a test timeout) still removes its namespaces and processes.
trap "exit 143" TERM INT HUP

SUPPORT=$SRC/tests/e2e/support
sqlite3 usage.db <"$SRC/schema/vellumtap.sql"

rows() { sqlite3 usage.db "SELECT COUNT(*) FROM bandwidthusage;"; }
last_counters() { sqlite3 usage.db "SELECT host, in_bytes, out_bytes FROM lastcounters;"; }

# A listing of two hosts, as "iptables -L CHAIN -vnx" prints it.
cat >listing.txt <<'EOF'
Chain vellumtap-traffic-all (1 references)
    pkts      bytes target     prot opt in     out     source               destination
      12     3000            all  --  *      *       0.0.0.0/0            198.51.100.20
       9     1000            all  --  *      *       198.51.100.20        0.0.0.0/0
EOF

# --- Usage line and a database that cannot be opened: no command runs ---
run usage "$BIN" flags=commandtype=2
expect_status "too few arguments" 1
expect_grep "usage line" "Usage: $BIN 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD" usage.err

mkdir not-a-database
run bad_db "$BIN" flags=commandtype=2 flags=database=not-a-database \
  "flags=iptables-get-stats-cmd=touch get-ran" "flags=iptables-clear-stats-cmd=touch clear-ran"
expect_status "database that cannot be opened" 1
expect_grep "database error line" "vellumtap: database [not-a-database] is a folder" bad_db.err
if [ ! -e get-ran ] && [ ! -e clear-ran ]; then pass "no command runs without a database"; else
  fail "a command ran without a database"; fi

# --- Stand-in commands: a clear command given runs after the listing ---
run stand_in "$BIN" flags=commandtype=2 flags=database=usage.db \
  "flags=iptables-get-stats-cmd=cat listing.txt; touch get-done" \
  "flags=iptables-clear-stats-cmd=test -e get-done && touch cleared"
expect_status "stand-in reading" 0
expect_grep "get command echoed" "Executing get stats command [cat listing.txt; touch get-done]" stand_in.out
expect_grep "clear command echoed" "Executing clear stats command [test -e get-done && touch cleared]" stand_in.out
expect_grep "row count" "*NOTE: Total rows inserted = 1" stand_in.out
if [ -e cleared ]; then pass "cleared after the listing ended"; else fail "clear command did not run after the get command"; fi
stored=$(sqlite3 usage.db "SELECT in_mb || ' ' || out_mb FROM bandwidthusage WHERE host = '198.51.100.20';")
expect_eq "stand-in amounts stored" "3000.0 1000.0" "$stored"
expect_eq "stored counters zeroed with the clear" "198.51.100.20|0|0" "$(last_counters)"

# Without a clear command nothing is zeroed and no clear line is printed. The stand-in's counters
# did not really go to zero: counted from the zero stored with the clear, they count whole once
# more, and the same counters again add nothing.
sums() { sqlite3 usage.db "SELECT SUM(in_mb) || ' ' || SUM(out_mb) FROM bandwidthusage;"; }
run no_clear "$BIN" flags=commandtype=2 flags=database=usage.db "flags=iptables-get-stats-cmd=cat listing.txt"
expect_status "reading without a clear command" 0
expect_no_grep "no clear line without a clear command" "clear stats" no_clear.out
expect_eq "counted from the cleared counters" "6000.0 2000.0" "$(sums)"
run no_clear2 "$BIN" flags=commandtype=2 flags=database=usage.db "flags=iptables-get-stats-cmd=cat listing.txt"
expect_eq "unchanged counters add nothing" "6000.0 2000.0" "$(sums)"

# --- Garbage, nothing, or a missing program from the get command: nothing stored, status 1 ---
for get in "echo garbage; printf '\001\377 1 2 3 4 5 6 7 8\n'" "true" "vellumtap-no-such-command"; do
  rm -f cleared
  before=$(rows)
  run garbage "$BIN" flags=commandtype=2 flags=database=usage.db \
    "flags=iptables-get-stats-cmd=$get" "flags=iptables-clear-stats-cmd=touch cleared"
  expect_status "get command [$get]" 1
  expect_grep "get command [$get]: one line naming it" "vellumtap: the get stats command [$get]" garbage.err
  if [ ! -e cleared ] && [ "$(rows)" = "$before" ]; then pass "get command [$get]: nothing zeroed or stored"; else
    fail "get command [$get]: cleared=$([ -e cleared ] && echo yes || echo no) rows $before -> $(rows)"; fi
done
expect_grep "missing program quoted" 'vellumtap-no-such-command: not found"' garbage.err

# --- A get command that cannot be started (no descriptor left for its pipe) ---
# Under every limit the run either completes or stops with status 1 having stored and zeroed
# nothing; a limit too low for the program itself to load runs nothing at all.
refused=0
for n in 4 5 6 7 8 9 10 11 12 14 16; do
  rm -f got cleared
  before=$(rows)
  run fd_limit bash -c "ulimit -n $n; exec \"\$0\" \"\$@\"" "$BIN" flags=commandtype=2 flags=database=usage.db \
    "flags=iptables-get-stats-cmd=touch got; cat listing.txt" "flags=iptables-clear-stats-cmd=touch cleared"
  if ((STATUS == 1)) && [ ! -e cleared ] && [ "$(rows)" = "$before" ]; then
    grep -qF "Can't open pipe for get stats command" fd_limit.out && refused=$((refused + 1))
  elif ((STATUS == 0)) && [ -e got ] && [ -e cleared ]; then
    :
  elif ((STATUS == 127)) && [ ! -e got ] && [ ! -e cleared ]; then
    :
  else
    fail "descriptor limit $n: status $STATUS, got=$([ -e got ] && echo y), cleared=$([ -e cleared ] && echo y)"
    sed 's/^/    /' fd_limit.out fd_limit.err | head -10
  fi
done
if ((refused > 0)); then pass "get command that cannot start: refused cleanly ($refused limits)"; else
  fail "no descriptor limit refused the get command"; fi

# --- A held write lock: the get command never runs, the run fails ---
hold_lock() {
  rm -f locked
  python3 "$SUPPORT/hold_write_lock.py" usage.db locked &
  LOCK_PID=$!
  on_exit "kill $LOCK_PID 2>/dev/null; wait $LOCK_PID 2>/dev/null"
  for _ in $(seq 100); do [ -e locked ] && return 0; sleep 0.1; done
  return 1
}
release_lock() { kill "$LOCK_PID" 2>/dev/null; wait "$LOCK_PID" 2>/dev/null; }

rm -f got cleared
before=$(rows)
hold_lock || fail "lock holder did not start"
run locked "$BIN" flags=commandtype=2 flags=database=usage.db \
  "flags=iptables-get-stats-cmd=touch got; cat listing.txt" "flags=iptables-clear-stats-cmd=touch cleared"
release_lock
expect_status "capture facing a held lock" 1
expect_grep "lock error line" "SQL error: database is locked" locked.out
if [ ! -e got ] && [ ! -e cleared ] && [ "$(rows)" = "$before" ]; then
  pass "held lock: nothing listed, zeroed or stored"; else fail "held lock: a command ran or rows were written"; fi

# --- The routed network (root only) ---
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || [ ! -x /usr/sbin/xtables-nft-multi ]; then
  echo "skipping the namespace cases: they need root, ip and iptables"
  finish
  exit
fi
source "$SUPPORT/routed_network.sh"
net_up nft || { fail "cannot build the routed network"; finish; exit; }
if transfer 5000 10 10; then pass "routed network up"; else fail "routed network down"; finish; exit; fi

# Static leases: the LAN host, an absent host, and two entries of shell text where the address
# stands. Neither is an address: each is named and never reaches iptables or a shell, the others
# are still set up, and the run ends with the set-up's failure status.
mkdir nvram
printf '%s' '02:00:00:00:00:01<198.51.100.10<lanhost>02:00:00:00:00:02<198.51.100.11<absent>' \
  '02:00:00:00:00:03<;touch pwned<evil>02:00:00:00:00:04<198.51.100.7;touch pwned2<evil2>' \
  >nvram/dhcpd_static

run setup1 in_router "$BIN" flags=commandtype=6 flags=counting=static
expect_status "set-up with leases that are no address" 102
cat >setup1.want <<'EOF'
Executing get static hosts command [nvram get dhcpd_static]
Found host [198.51.100.10]
Found host [198.51.100.11]
Total Static DHCP hosts found in firmware [2]
Adding new bandwidth capture rule for host [198.51.100.10]
Adding new bandwidth capture rule for host [198.51.100.11]
EOF
expect_same "first set-up output" setup1.want setup1.out
expect_grep "shell text named" "vellumtap: static host [;touch pwned] in [nvram get dhcpd_static] is no IPv4 or IPv6 address" setup1.err
expect_grep "second shell text named" "[198.51.100.7;touch pwned2]" setup1.err
if [ ! -e pwned ] && [ ! -e pwned2 ]; then pass "shell text in leases runs nothing"; else fail "a lease ran a command"; fi
if [ "$(rules)" = 4 ] && [ "$(forward_jumps)" = 1 ]; then pass "chain created, hooked, two rule pairs"; else
  fail "rules $(rules), jumps $(forward_jumps)"; ipt -S; fi
if ipt -S FORWARD | sed -n 2p | grep -qF -- "-j $CHAIN"; then
  pass "jump at position 1 of FORWARD"; else fail "jump not first in FORWARD"; fi
# What the reference counters held before the chain was hooked, which no rule of it saw.
set -- $(reference)
BASE_IN=$1
BASE_OUT=$2

printf '%s' '02:00:00:00:00:01<198.51.100.10<lanhost>02:00:00:00:00:02<198.51.100.11<absent>' >nvram/dhcpd_static
run setup2 in_router "$BIN" flags=commandtype=6 flags=counting=static
expect_status "second set-up: hosts found" 2
expect_no_grep "second set-up adds nothing" "Adding" setup2.out
if [ "$(rules)" = 4 ] && [ "$(forward_jumps)" = 1 ]; then pass "second set-up leaves the chain alone"; else
  fail "after second set-up: rules $(rules), jumps $(forward_jumps)"; fi

# Not root: every iptables command fails, and the set-up says so with its failure status.
chmod 755 "$WORK" nvram
chmod 644 nvram/dhcpd_static
run setup_nobody ip netns exec "$RTR" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env PATH="$SUPPORT:$E2E_SYSTEM_PATH" NVRAM_STORE="$WORK/nvram" "$BIN" flags=commandtype=6 flags=counting=static
expect_status "set-up without privileges" 102
expect_eq "set-up without privileges: one line" 1 "$(grep -c '^vellumtap: set-up command' setup_nobody.err)"
expect_no_grep "set-up without privileges adds nothing" "Adding" setup_nobody.out

if transfer 5001 300000 700000; then pass "first transfer"; else fail "first transfer"; fi
run capture1 in_router "$BIN" flags=commandtype=2 flags=database=usage.db
expect_status "live reading" 0
expect_grep "default get command" "Executing get stats command [iptables -L $CHAIN -vnx]" capture1.out
expect_no_grep "no clear command by default" "clear stats" capture1.out
expect_grep "two hosts stored" "*NOTE: Total rows inserted = 2" capture1.out

# A reading facing a held write lock lists nothing; the next one stores all of it.
if transfer 5002 100000 200000; then pass "second transfer"; else fail "second transfer"; fi
hold_lock || fail "lock holder did not start"
run capture_locked in_router "$BIN" flags=commandtype=2 flags=database=usage.db
release_lock
expect_status "live reading facing a held lock" 1
expect_no_grep "no listing under a held lock" "Executing get stats command" capture_locked.out
run capture2 in_router "$BIN" flags=commandtype=2 flags=database=usage.db flags=importdailyonly \
  flags=iptables-trafficrule-name=some-other-chain
expect_status "daily reading after the lock" 0
expect_grep "chain name flag leaves the default commands alone" \
  "Executing get stats command [iptables -L $CHAIN -vnx]" capture2.out
set -- $(reference)
expect_eq "every byte stored once" "$(($1 - BASE_IN)) $(($2 - BASE_OUT))" "$(stored usage.db)"

finish
