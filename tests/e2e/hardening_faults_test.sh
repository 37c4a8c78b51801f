#!/usr/bin/env bash
# Resource faults: a database on a full file system, an unwritable one (read-only bind mount, and
# the program run as nobody), one held under a report's read lock, and an output closed early.
# Each gives its error line and status and leaves the file intact; a closed output changes
# nothing in what the run stores, and the run says so and ends with status 1.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/hardening/common.sh"

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: needs root and mount namespaces"
  finish
  exit 0
fi

listing live.txt in 198.51.100.10 1000 198.51.100.11 2000
tail -n +3 <(listing /dev/stdout out 198.51.100.10 100 198.51.100.11 200) >>live.txt
printf 'Apr 25 10:15:30 r dnsmasq[1]: query[A] portal.example from 198.51.100.10\n' >q.log
seed_rows() {
  q "$1" "INSERT INTO bandwidthusage VALUES ('2009-05-01 10:00:00','198.51.100.1',1,2,''),
    ('2009-05-01 11:00:00','198.51.100.1',3,4,''), ('2009-05-02 10:00:00','198.51.100.2',5,6,'');
    INSERT INTO dnsusage VALUES ('2009-04-25 10:00:00','a.example','198.51.100.1',
    '2009-04-25 00:00:00');"
}
snapshot() { q "$1" 'SELECT * FROM bandwidthusage ORDER BY 1, 2; SELECT * FROM dnsusage;'; }
capture() { # DB NAME [FLAGS]: a live reading with stand-in commands; "cleared" marks the zeroing
  local db=$1 name=$2
  shift 2
  rm -f cleared
  run "$name" "$BIN" 2 flags=database="$db" "flags=iptables-get-stats-cmd=cat live.txt" \
    "flags=iptables-clear-stats-cmd=touch cleared" "$@"
}

# --- A full file system -----------------------------------------------------------------------
# Every case runs in a mount namespace of its own, so the small tmpfs goes away with it.
mkdir full
newdb full.template
seed_rows full.template
snapshot full.template >full.want
cat >full-cases.sh <<EOS
set -u
mount -t tmpfs -o size=256k tmpfs full || exit 99
cp full.template full/u.db
dd if=/dev/zero of=full/filler bs=4k 2>/dev/null
"\$@" >case.out 2>case.err
echo \$? >case.status
sqlite3 full/u.db 'PRAGMA integrity_check;' >case.integrity
$(declare -f q snapshot)
snapshot full/u.db >case.rows
EOS
full_case() { # NAME WANT_STATUS MESSAGE CMD...
  local name=$1 want=$2 message=$3
  shift 3
  rm -f cleared
  unshare -m bash full-cases.sh "$@"
  for f in out err status integrity rows; do mv "case.$f" "$name.$f"; done
  STATUS=$(cat "$name.status")
  expect_status "$name" "$want"
  expect_grep "$name" "$message" "$name.out"
  expect_eq "$name: integrity_check" ok "$(cat "$name.integrity")"
  expect_same "$name: rows unchanged" full.want "$name.rows"
}
full_case full_capture 1 "SQL error: database or disk is full" \
  "$BIN" 2 flags=database=full/u.db "flags=iptables-get-stats-cmd=cat live.txt" \
  "flags=iptables-clear-stats-cmd=touch cleared"
if [ -e cleared ]; then fail "full_capture: counters zeroed for a reading not stored"; else
  pass "full_capture: counters left running"; fi
full_case full_daily 1 "SQL error: database or disk is full" \
  "$BIN" 2 flags=database=full/u.db "flags=iptables-get-stats-cmd=cat live.txt" \
  "flags=iptables-clear-stats-cmd=touch cleared" flags=importdailyonly
[ -e cleared ] && fail "full_daily: counters zeroed" || pass "full_daily: counters left running"
full_case full_dns 1 "SQL error: database or disk is full" \
  "$BIN" 8 flags=database=full/u.db flags=dnslogfile=q.log
full_case full_summarise 1 "nothing was changed" \
  "$BIN" 5 flags=startdate=20090501 flags=enddate=20090502 flags=database=full/u.db
full_case full_shrink 1 "VACUUM SQL error: database or disk is full" \
  "$BIN" 7 flags=database=full/u.db
# The rows' lifetime totals cannot be started on a full disk, so the purge keeps the rows.
full_case full_purge 1 "SQL error: database or disk is full" \
  "$BIN" 7 flags=database=full/u.db flags=purgeoldrecords=1
expect_clean "full file system" full_*.out full_*.err

# --- An unwritable database -------------------------------------------------------------------
mkdir ro
newdb ro/u.db
seed_rows ro/u.db
snapshot ro/u.db >ro.want
sha256sum ro/u.db >ro.sum
ro_case() { # NAME WANT_STATUS MESSAGE CMD...: run with ro/ bound read-only over itself
  local name=$1 want=$2 message=$3
  shift 3
  rm -f cleared
  run "$name" unshare -m bash -c 'mount --bind ro ro && mount -o remount,ro,bind ro && exec "$@"' \
    ro-case "$@"
  expect_status "$name" "$want"
  expect_grep "$name" "$message" "$name.out"
}
CANT="Can't open database: attempt to write a readonly database"
ro_case ro_capture 1 "$CANT" "$BIN" 2 flags=database=ro/u.db \
  "flags=iptables-get-stats-cmd=touch listed" "flags=iptables-clear-stats-cmd=touch cleared"
[ -e cleared ] || [ -e listed ] && fail "ro_capture: a command ran" || pass "ro_capture: no command ran"
ro_case ro_dns 1 "$CANT" "$BIN" 8 flags=database=ro/u.db flags=dnslogfile=q.log
ro_case ro_summarise 1 "$CANT" "$BIN" 5 20090501 20090502 ro/u.db
ro_case ro_shrink 1 "$CANT" "$BIN" 7 flags=database=ro/u.db flags=purgeoldrecords=1
ro_case ro_import 1 "$CANT" "$BIN" 0 20090501 20090502 ./ in_ out_ flags=import=ro/u.db
ro_case ro_report 0 "Totals for host [198.51.100.1]" "$BIN" 3 20090501 20090502 ro/u.db
ro_case ro_dns_report 0 "a.example" "$BIN" 9 flags=startdate=20090425 flags=enddate=20090425 \
  flags=database=ro/u.db
expect_same "read-only: file unchanged" ro.sum <(sha256sum ro/u.db)

# The same file writable by root only, the program run as nobody.
chmod 755 "$WORK"
chmod 644 ro/u.db
chmod 755 ro
nobody_case() { # NAME WANT_STATUS MESSAGE ARGS...
  local name=$1 want=$2 message=$3
  shift 3
  run "$name" setpriv --reuid=nobody --regid=nogroup --clear-groups "$BIN" "$@"
  expect_status "$name" "$want"
  expect_grep "$name" "$message" "$name.out"
}
if setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$BIN"; then
  nobody_case nobody_capture 1 "Can't open database:" 2 flags=database=ro/u.db \
    "flags=iptables-get-stats-cmd=true" "flags=iptables-clear-stats-cmd=true"
  nobody_case nobody_dns 1 "Can't open database:" 8 flags=database=ro/u.db flags=dnslogfile=q.log
  nobody_case nobody_purge 1 "Can't open database:" 7 flags=database=ro/u.db flags=purgeoldrecords=1
  nobody_case nobody_report 0 "Totals for host [198.51.100.2]" 3 20090501 20090502 ro/u.db
  expect_same "as nobody: file unchanged" ro.sum <(sha256sum ro/u.db)
else
  echo "    (the binary is not reachable as nobody; those cases are left out)"
fi
expect_clean "unwritable database" ro_*.out ro_*.err nobody_*.out nobody_*.err

# --- A purge under a report's read lock ---------------------------------------------------------
# The delete waits out the 10-second busy timeout and fails; the shrinks after it find the lock
# gone. A reading first starts the lifetime totals, so the delete is the step that waits.
newdb locked.db
seed_rows locked.db
"$BIN" 2 flags=database=locked.db "flags=iptables-get-stats-cmd=cat live.txt" \
  flags=iptables-clear-stats-cmd=true >/dev/null
rm -f reader-ready
python3 "$SRC/tests/e2e/support/hold_read_lock.py" locked.db 13 reader-ready &
reader=$!
on_exit "kill $reader 2>/dev/null"
for _ in $(seq 100); do [ -e reader-ready ] && break; sleep 0.1; done
run locked_purge "$BIN" 7 flags=database=locked.db flags=purgeoldrecords=1
wait $reader
expect_status locked_purge 1
expect_grep locked_purge "DELETE SQL error: database is locked" locked_purge.out
expect_grep "locked_purge: nothing counted as deleted" "Total old rows deleted: [0]" locked_purge.out
expect_eq "locked_purge: the rows stay" 3 \
  "$(q locked.db "SELECT COUNT(*) FROM bandwidthusage WHERE log_datetime < '2010';")"

# --- An output closed early ---------------------------------------------------------------
# head stops reading after the first line; every later write meets a closed pipe. The get
# command waits until head has gone, so the writes that matter come after it.
newdb pipe.db
rm -f cleared
"$BIN" 2 flags=database=pipe.db "flags=iptables-get-stats-cmd=sleep 0.5; cat live.txt" \
  "flags=iptables-clear-stats-cmd=touch cleared" 2>pipe_capture.err | head -1 >pipe_capture.out
STATUS=${PIPESTATUS[0]}
expect_status pipe_capture 1
expect_eq "pipe_capture: one line says why" "vellumtap: cannot write to standard output: Broken pipe" \
  "$(cat pipe_capture.err)"
expect_eq "pipe_capture: the reading is stored" "198.51.100.10|1000.0|100.0
198.51.100.11|2000.0|200.0" "$(q pipe.db 'SELECT host, in_mb, out_mb FROM bandwidthusage ORDER BY 1;')"
[ -e cleared ] && pass "pipe_capture: counters zeroed after the store" || fail "pipe_capture: not zeroed"

awk 'BEGIN { for (n = 0; n < 3000; n++)
  printf "Apr 25 10:%02d:%02d r dnsmasq[1]: query[A] s%d.example from 198.51.100.%d\n",
    int(n / 60) % 60, n % 60, n % 300, 1 + n % 10 }' >big.log
"$BIN" 8 flags=database=pipe.db flags=dnslogfile=big.log 2>pipe_dns.err | head -1 >pipe_dns.out
STATUS=${PIPESTATUS[0]}
expect_status pipe_dns 1
expect_grep pipe_dns "vellumtap: cannot write to standard output: Broken pipe" pipe_dns.err
expect_eq "pipe_dns: every query recorded" 300 "$(q pipe.db 'SELECT COUNT(*) FROM dnsusage;')"

# The report must outgrow a pipe's buffer (64 KiB), or it can be written whole before head has
# gone and meet no closed pipe at all: 3,000 websites make about 230 KB.
awk 'BEGIN { for (n = 0; n < 3000; n++)
  printf "Apr 25 11:%02d:%02d r dnsmasq[1]: query[A] w%d.example from 198.51.100.%d\n",
    int(n / 60) % 60, n % 60, n, 1 + n % 10 }' >wide.log
"$BIN" 8 flags=database=pipe_report.db flags=dnslogfile=wide.log >/dev/null 2>&1 ||
  fail "pipe_report: the websites imported"
"$BIN" 9 flags=startdate=today-10000 flags=enddate=today flags=database=pipe_report.db 2>pipe_report.err |
  head -1 >pipe_report.out
STATUS=${PIPESTATUS[0]}
expect_status pipe_report 1
expect_grep pipe_report "vellumtap: cannot write to standard output: Broken pipe" pipe_report.err
expect_eq "pipe_report: one line read" 1 "$(wc -l <pipe_report.out)"
expect_clean "closed output" pipe_*.out pipe_*.err
expect_integrity "closed output" pipe.db
finish
