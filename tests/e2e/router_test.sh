# Live counter capture (type 2) and router set-up (type 6).
# The first cases use stand-in get and clear commands and run anywhere. The rest need root: they
# build a tiny routed network of namespaces (LAN host 198.51.100.10, a forwarding router, server
# 203.0.113.10), run the real iptables in the router and move known amounts of traffic through it.
source "$(dirname "$0")/lib.sh"
# A suite stopped from outside (a test timeout) still removes its namespaces and processes.
trap "exit 143" TERM INT HUP

SUPPORT=$SRC/tests/e2e/support
sqlite3 usage.db <"$SRC/schema/vellumtap.sql"

rows() { sqlite3 usage.db "SELECT COUNT(*) FROM bandwidthusage;"; }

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

# --- Stand-in commands: the reading is stored, the clear command runs after the get command ---
run stand_in "$BIN" flags=commandtype=2 flags=database=usage.db \
  "flags=iptables-get-stats-cmd=cat listing.txt; touch get-done" \
  "flags=iptables-clear-stats-cmd=test -e get-done && touch cleared"
expect_status "stand-in reading" 0
expect_grep "get command echoed" "Executing get stats command [cat listing.txt; touch get-done]" stand_in.out
expect_grep "clear command echoed" "Executing clear stats command [test -e get-done && touch cleared]" stand_in.out
expect_grep "row count" "*NOTE: Total rows inserted = 1" stand_in.out
if [ -e cleared ]; then pass "cleared after the listing ended"; else fail "clear command did not run after the get command"; fi
stored=$(sqlite3 usage.db "SELECT in_mb || ' ' || out_mb FROM bandwidthusage WHERE host = '198.51.100.20';")
if [ "$stored" = "3000.0 1000.0" ]; then pass "stand-in amounts stored"; else fail "stored [$stored]"; fi

# --- Garbage, nothing, or a missing program from the get command: no rows, counters still zeroed ---
for get in "echo garbage; printf '\001\377 1 2 3 4 5 6 7 8\n'" "true" "vellumtap-no-such-command"; do
  rm -f cleared
  before=$(rows)
  run garbage "$BIN" flags=commandtype=2 flags=database=usage.db \
    "flags=iptables-get-stats-cmd=$get" "flags=iptables-clear-stats-cmd=touch cleared"
  expect_status "get command [$get]" 0
  expect_grep "get command [$get]: no rows" "*NOTE: Total rows inserted = 0" garbage.out
  if [ -e cleared ] && [ "$(rows)" = "$before" ]; then pass "get command [$get]: zeroed, nothing stored"; else
    fail "get command [$get]: cleared=$([ -e cleared ] && echo yes || echo no) rows $before -> $(rows)"; fi
done

# --- A get command that cannot be started (no descriptor left for its pipe) ---
# Under every limit the run either completes or stops with the pipe error line, having zeroed
# nothing; a limit too low for the program itself to load runs nothing at all.
refused=0
for n in 4 5 6 7 8 9 10 11 12; do
  rm -f got cleared
  before=$(rows)
  run fd_limit bash -c "ulimit -n $n; exec \"\$0\" \"\$@\"" "$BIN" flags=commandtype=2 flags=database=usage.db \
    "flags=iptables-get-stats-cmd=touch got" "flags=iptables-clear-stats-cmd=touch cleared"
  if ((STATUS == 1)) && grep -qF "Can't open pipe for get stats command [touch got]" fd_limit.out &&
    [ ! -e got ] && [ ! -e cleared ] && [ "$(rows)" = "$before" ]; then
    refused=$((refused + 1))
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

# --- A held write lock: the reading is not zeroed, the run fails ---
hold_lock() {
  rm -f locked
  python3 "$SUPPORT/hold_write_lock.py" usage.db locked &
  LOCK_PID=$!
  on_exit "kill $LOCK_PID 2>/dev/null; wait $LOCK_PID 2>/dev/null"
  for _ in $(seq 100); do [ -e locked ] && return 0; sleep 0.1; done
  return 1
}
release_lock() { kill "$LOCK_PID" 2>/dev/null; wait "$LOCK_PID" 2>/dev/null; }

rm -f cleared
before=$(rows)
hold_lock || fail "lock holder did not start"
run locked "$BIN" flags=commandtype=2 flags=database=usage.db \
  "flags=iptables-get-stats-cmd=cat listing.txt" "flags=iptables-clear-stats-cmd=touch cleared"
release_lock
expect_status "capture facing a held lock" 1
expect_grep "lock error line" "SQL error: database is locked" locked.out
expect_no_grep "clear command not started under a held lock" "Executing clear stats command" locked.out
if [ ! -e cleared ] && [ "$(rows)" = "$before" ]; then pass "held lock: nothing zeroed, nothing stored"; else
  fail "held lock: counters zeroed or rows written"; fi

# --- The routed network (root only) ---
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! command -v iptables >/dev/null; then
  echo "skipping the namespace cases: they need root, ip and iptables"
  finish
  exit
fi

LAN=vtlan$$
RTR=vtrtr$$
SRV=vtsrv$$
CHAIN=vellumtap-traffic-all
for ns in $LAN $RTR $SRV; do
  ip netns add "$ns" || { fail "cannot create namespace $ns"; finish; exit; }
  on_exit "ip netns del $ns 2>/dev/null"
  ip -n "$ns" link set lo up
done
ip link add vtl0 netns "$LAN" type veth peer name vtr0 netns "$RTR"
ip link add vts0 netns "$SRV" type veth peer name vtr1 netns "$RTR"
ip -n "$LAN" addr add 198.51.100.10/24 dev vtl0
ip -n "$RTR" addr add 198.51.100.1/24 dev vtr0
ip -n "$RTR" addr add 203.0.113.1/24 dev vtr1
ip -n "$SRV" addr add 203.0.113.10/24 dev vts0
for pair in "$LAN vtl0" "$RTR vtr0" "$RTR vtr1" "$SRV vts0"; do
  set -- $pair
  ip -n "$1" link set "$2" up
done
ip -n "$LAN" route add default via 198.51.100.1
ip -n "$SRV" route add default via 203.0.113.1
ip netns exec "$RTR" sysctl -qw net.ipv4.ip_forward=1
in_router() { ip netns exec "$RTR" env PATH="$SUPPORT:$PATH" NVRAM_STORE="$WORK/nvram" "$@"; }
rules() { ip netns exec "$RTR" iptables -S "$CHAIN" | grep -c '^-A'; }
forward_jumps() { ip netns exec "$RTR" iptables -S FORWARD | grep -c -- "-j $CHAIN"; }
counters() { ip netns exec "$RTR" iptables -L "$CHAIN" -vnx | awk 'NR > 2 { print $2 }' | tr '\n' ' '; }

# Moves UPLOAD bytes from the LAN host to the server and DOWNLOAD bytes back.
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

if transfer 5000 10 10; then pass "routed network up"; else fail "routed network down"; finish; exit; fi

# Static leases: the LAN host, an absent host, shell text short enough to be an address field, and
# shell text too long to be one.
mkdir nvram
printf '%s' '02:00:00:00:00:01<198.51.100.10<lanhost>02:00:00:00:00:02<198.51.100.11<absent>' \
  '02:00:00:00:00:03<;touch pwned<evil>02:00:00:00:00:04<198.51.100.7;touch pwned2<evil2>' \
  >nvram/dhcpd_static

run setup1 in_router "$BIN" flags=commandtype=6
expect_status "first set-up: hosts found" 3
cat >setup1.want <<'EOF'
Executing get static hosts command [nvram get dhcpd_static]
Found host [198.51.100.10]
Found host [198.51.100.11]
Found host [;touch pwned]
Total Static DHCP hosts found in firmware [3]
Adding new bandwidth capture rule for host [198.51.100.10]
Adding new bandwidth capture rule for host [198.51.100.11]
Adding new bandwidth capture rule for host [;touch pwned]
EOF
expect_same "first set-up output" setup1.want setup1.out
expect_grep "long address reported" "[parseStaticLeases] Static host address longer than 19 characters" setup1.err
if [ ! -e pwned ] && [ ! -e pwned2 ]; then pass "shell text in leases runs nothing"; else fail "a lease ran a command"; fi
if [ "$(rules)" = 4 ] && [ "$(forward_jumps)" = 1 ]; then pass "chain created, hooked, two rule pairs"; else
  fail "rules $(rules), jumps $(forward_jumps)"; ip netns exec "$RTR" iptables -S; fi
if ip netns exec "$RTR" iptables -S FORWARD | sed -n 2p | grep -qF -- "-j $CHAIN"; then
  pass "jump at position 1 of FORWARD"; else fail "jump not first in FORWARD"; fi

UP=300000
DOWN=700000
if transfer 5001 $UP $DOWN; then pass "first transfer"; else fail "first transfer"; fi

run capture1 in_router "$BIN" flags=commandtype=2 flags=database=usage.db
expect_status "live reading" 0
expect_grep "default get command" "Executing get stats command [iptables -L $CHAIN -vnx]" capture1.out
expect_grep "default clear command" "Executing clear stats command [iptables -Z $CHAIN]" capture1.out
expect_grep "two hosts stored" "*NOTE: Total rows inserted = 2" capture1.out
# Amounts are IP packet sizes: at least the payload, and TCP/IP overhead adds only a little.
check_amounts() {
  local name=$1 wantIn=$2 wantOut=$3 got
  got=$(sqlite3 usage.db "SELECT CAST(SUM(in_mb) AS INTEGER) || ' ' || CAST(SUM(out_mb) AS INTEGER)
                          FROM bandwidthusage WHERE host = '198.51.100.10';")
  set -- $got
  if (($1 >= wantIn && $1 < wantIn * 12 / 10 + 50000 && $2 >= wantOut && $2 < wantOut * 12 / 10 + 50000)); then
    pass "$name: stored $1 in, $2 out"
  else
    fail "$name: stored [$got], wanted about $wantIn in, $wantOut out"
  fi
}
check_amounts "first reading" $DOWN $UP
if [ "$(counters)" = "0 0 0 0 " ]; then pass "counters zero after the reading"; else fail "counters [$(counters)]"; fi

run setup2 in_router "$BIN" flags=commandtype=6
expect_status "second set-up: hosts found" 3
# Hosts with rules get none; the shell text, which iptables refused, is simply tried again.
expect_no_grep "second set-up: no new rule for the LAN host" "rule for host [198.51.100.10]" setup2.out
expect_no_grep "second set-up: no new rule for the absent host" "rule for host [198.51.100.11]" setup2.out
if [ "$(rules)" = 4 ] && [ "$(forward_jumps)" = 1 ]; then pass "second set-up leaves the chain alone"; else
  fail "after second set-up: rules $(rules), jumps $(forward_jumps)"; fi

# A reading facing a held write lock leaves the counters running; the next one stores them.
if transfer 5002 100000 200000; then pass "second transfer"; else fail "second transfer"; fi
held=$(counters)
hold_lock || fail "lock holder did not start"
run capture_locked in_router "$BIN" flags=commandtype=2 flags=database=usage.db
release_lock
expect_status "live reading facing a held lock" 1
expect_grep "live lock error line" "SQL error: database is locked" capture_locked.out
if [ "$(counters)" = "$held" ] && [ "$held" != "0 0 0 0 " ]; then pass "held lock: counters not zeroed"; else
  fail "held lock: counters [$held] became [$(counters)]"; fi

run capture2 in_router "$BIN" flags=commandtype=2 flags=database=usage.db flags=importdailyonly \
  flags=iptables-trafficrule-name=some-other-chain
expect_status "daily reading after the lock" 0
expect_grep "chain name flag leaves the default commands alone" \
  "Executing get stats command [iptables -L $CHAIN -vnx]" capture2.out
check_amounts "both readings" $((DOWN + 200000)) $((UP + 100000))
if [ "$(counters)" = "0 0 0 0 " ]; then pass "counters zero after the daily reading"; else fail "counters [$(counters)]"; fi

finish
