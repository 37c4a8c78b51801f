# Every byte counted once: live readings (type 2) and the set-up (type 6) against the real
# iptables, with both backends (nf_tables and legacy), compared to the byte with reference
# counters in the mangle table that vellumtap never touches. The only bytes allowed to differ are
# those sent while the jump from FORWARD was missing, which no rule of the chain saw.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/routed_network.sh"

skip_unless_namespaces

mkdir nvram
printf '%s' '02:00:00:00:00:01<198.51.100.10<lanhost>02:00:00:00:00:02<198.51.100.11<absent>' \
  >nvram/dhcpd_static
PORT=5200
next_port() { PORT=$((PORT + 1)); }

# exact NAME: the stored sums equal the reference counters, less the bytes no rule could see.
exact() {
  local want got
  set -- $(reference)
  want="$(($1 - MISSED_IN)) $(($2 - MISSED_OUT))"
  got=$(stored "$DB")
  if [ "$got" = "$want" ] && [ "$1" -gt 0 ] && [ "$2" -gt 0 ]; then
    pass "$BACKEND, $NAME: stored $got = reference"
  else
    fail "$BACKEND, $NAME: stored [$got], reference less missed [$want]"
  fi
}
reading() { in_router "$BIN" flags=commandtype=2 flags=database="$DB" "$@"; }
setup() { in_router "$BIN" flags=commandtype=6 flags=counting=static; }
chain_intact() {
  expect_eq "$BACKEND, $1: one jump from FORWARD" 1 "$(forward_jumps)"
  expect_eq "$BACKEND, $1: one rule per host and direction" 4 "$(rules)"
}

for BACKEND in nft legacy; do
  if ! net_up $BACKEND; then
    fail "$BACKEND: cannot build the routed network"
    continue
  fi
  MISSED_IN=0
  MISSED_OUT=0
  # The database lives on a small file system of its own, filled up in one of the scenarios.
  mkdir "small-$BACKEND"
  mount -t tmpfs -o size=512k tmpfs "small-$BACKEND" || fail "$BACKEND: cannot mount a tmpfs"
  on_exit "umount -l $WORK/small-$BACKEND"
  DB=$WORK/small-$BACKEND/usage.db

  run setup1 setup
  expect_status "$BACKEND: set-up finds two hosts" 2
  run setup2 setup
  expect_status "$BACKEND: set-up run again" 2
  expect_no_grep "$BACKEND: set-up run again adds nothing" "Adding" setup2.out
  chain_intact "set-up run twice"

  # --- Readings as fast as they run during a steady transfer both ways ---
  NAME="rapid readings"
  rm -f rapid.err
  rapid_readings "$DB" 30 "$BIN" flags=commandtype=2 flags=database="$DB"
  if ((READINGS >= 30 && FAILED_READINGS == 0)); then pass "$BACKEND: $READINGS rapid readings"; else
    fail "$BACKEND: $READINGS readings, $FAILED_READINGS failed"; sed 's/^/    /' rapid.err | head; fi
  exact
  if [ "$(counters)" != "0 0 0 0 " ]; then pass "$BACKEND: counters never zeroed"; else
    fail "$BACKEND: the counters were zeroed"; fi

  # --- A report holds the read lock for 15 seconds during a reading ---
  NAME="read lock held 15 s"
  rm -f reader-ready
  python3 "$SUPPORT/hold_read_lock.py" "$DB" 15 reader-ready &
  reader=$!
  on_exit "kill $reader 2>/dev/null"
  for _ in $(seq 100); do [ -e reader-ready ] && break; sleep 0.1; done
  next_port
  transfer $PORT 120000 340000 || fail "$BACKEND: transfer"
  before=$(stored "$DB")
  run locked reading
  expect_status "$BACKEND: reading under a held read lock fails" 1
  expect_grep "$BACKEND: lock error line" "SQL error: database is locked" locked.out
  expect_eq "$BACKEND: the failed reading stored nothing" "$before" "$(stored "$DB")"
  wait $reader
  run after_lock reading
  expect_status "$BACKEND: reading after the lock" 0
  exact

  # --- A nearly full disk, then a full one ---
  NAME="full disk"
  next_port
  transfer $PORT 50000 150000 || fail "$BACKEND: transfer"
  dd if=/dev/zero of="small-$BACKEND/filler" bs=4k 2>/dev/null
  truncate -s -16K "small-$BACKEND/filler"
  run nearly_full reading
  echo "     (16 KB free: status $STATUS)"
  next_port
  transfer $PORT 60000 90000 || fail "$BACKEND: transfer"
  dd if=/dev/zero of="small-$BACKEND/filler2" bs=1k 2>/dev/null
  run full reading
  expect_status "$BACKEND: reading on a full disk" 1
  expect_eq "$BACKEND: database intact on a full disk" ok "$(sqlite3 "$DB" 'PRAGMA integrity_check;')"
  rm -f "small-$BACKEND/filler" "small-$BACKEND/filler2"
  run room_again reading
  expect_status "$BACKEND: reading with room again" 0
  exact

  # --- Two captures started together, again and again, during a transfer ---
  NAME="two captures together"
  next_port
  steady_start $PORT 400000 2
  pairs=0
  bad=0
  while steady_running || ((pairs < 5)); do
    reading >pair1.out 2>&1 &
    first=$!
    reading >pair2.out 2>&1 &
    second=$!
    wait $first || bad=$((bad + 1))
    wait $second || bad=$((bad + 1))
    pairs=$((pairs + 1))
  done
  steady_wait || fail "$BACKEND: steady transfer"
  expect_eq "$BACKEND: $pairs pairs of captures all stored" 0 "$bad"
  reading >/dev/null 2>&1
  exact

  # --- The chain flushed (iptables -F), then the set-up ---
  NAME="chain flushed, set-up"
  reading >/dev/null 2>&1
  ipt -F "$CHAIN"
  run setup_flushed setup
  expect_status "$BACKEND: set-up after a flush" 2
  chain_intact "after a flush"
  next_port
  transfer $PORT 70000 110000 || fail "$BACKEND: transfer"
  reading >/dev/null 2>&1
  exact

  # --- The jump from FORWARD deleted, then the set-up ---
  NAME="jump deleted, set-up"
  reading >/dev/null 2>&1
  set -- $(reference)
  ipt -D FORWARD -j "$CHAIN"
  next_port
  transfer $PORT 30000 45000 || fail "$BACKEND: transfer"
  set -- "$@" $(reference)
  MISSED_IN=$((MISSED_IN + $3 - $1))
  MISSED_OUT=$((MISSED_OUT + $4 - $2))
  run setup_jump setup
  expect_status "$BACKEND: set-up after the jump was deleted" 2
  chain_intact "after the jump was deleted"
  next_port
  transfer $PORT 80000 20000 || fail "$BACKEND: transfer"
  reading >/dev/null 2>&1
  exact

  # --- Cron's PATH, which lacks /usr/sbin and /sbin ---
  NAME="cron's PATH"
  next_port
  transfer $PORT 25000 75000 || fail "$BACKEND: transfer"
  run cron router_env env -i PATH=/usr/bin:/bin HOME=/root SHELL=/bin/sh LOGNAME=root \
    "$BIN" flags=commandtype=2 flags=database="$DB"
  expect_status "$BACKEND: reading from cron's PATH" 0
  expect_no_grep "$BACKEND: iptables found from cron's PATH" "not found" cron.err
  exact
done

finish
