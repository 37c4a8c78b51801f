# The clear mode against the real iptables: readings that zero the chain with iptables -Z. A report
# that holds its read lock past the lock wait must make such a reading fail before the counters
# are zeroed, so that the next reading still counts that traffic: every stored byte is compared
# with never-zeroed reference counters in the mangle table.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces
if ! net_up nft; then
  fail "cannot build the routed network"
  finish
  exit
fi

printf '%s\n' "dhcp-host=02:00:00:00:00:01,$LAN_HOST,lanhost" >hosts.conf
DB=$WORK/usage.db
CLEAR="iptables -Z $CHAIN"
reading() {
  in_router "$BIN" flags=commandtype=2 flags=database="$DB" flags=firewall=iptables \
    flags=static-hosts="$WORK/hosts.conf" "flags=iptables-clear-stats-cmd=$CLEAR"
}
exact() {
  local want got
  want=$(reference)
  got=$(stored "$DB")
  if [ "$got" = "$want" ]; then pass "$1: stored $got = reference"; else
    fail "$1: stored [$got], reference [$want]"; fi
}

run setup in_router "$BIN" flags=commandtype=6 flags=firewall=iptables flags=static-hosts="$WORK/hosts.conf"
expect_status "set-up: one host" 1
transfer 5501 1000 2000 || fail "transfer"
run first reading
expect_status "first reading" 0
expect_grep "the chain is zeroed" "Executing clear stats command [$CLEAR]" first.out
expect_eq "counters zeroed" "0 0 " "$(counters)"
exact "first reading"

transfer 5502 4000 8000 || fail "transfer"
rm -f reader-ready
python3 "$SUPPORT/hold_read_lock.py" "$DB" 12 reader-ready &
reader=$!
on_exit "kill $reader 2>/dev/null"
for _ in $(seq 100); do [ -e reader-ready ] && break; sleep 0.1; done
before=$(stored "$DB")
run locked reading
expect_status "a reading under a read lock held past the lock wait fails" 1
expect_no_grep "it fails before the clear command runs" "Executing clear stats command" locked.out
expect_grep "the lock is named on standard error" "SQL error: database is locked" locked.err
expect_eq "it stored nothing" "$before" "$(stored "$DB")"
if [ "$(counters)" != "0 0 " ]; then pass "the counters were not zeroed: $(counters)"; else
  fail "the counters were zeroed by a reading that failed"; fi
wait $reader

transfer 5503 100 200 || fail "transfer"
run after reading
expect_status "the reading after the lock" 0
exact "nothing lost"

finish
