#!/usr/bin/env bash
# DNS imports that meet a database fault: a statement the database refuses, and a file system that
# fills up part way (a small tmpfs in a mount namespace of each case's own, gone with it). A run
# that meets the fault ends with status 1, says so on standard error and leaves nothing of the
# batch it was writing; once the fault is gone, the same import stores every query.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/dns_suite.sh"

export TZ=UTC
AT() { frozen_clock "$@"; }
NOW='2026-06-01 12:00:00'
import() { # NAME DB LOG
  run "$1" AT "$NOW" "$BIN" flags=commandtype=8 "flags=database=$2" "flags=dnslogfile=$3"
}

# --- A statement the database refuses ---------------------------------------------------------

for site in one two boom three; do
  echo "Apr 25 10:00:00 router dnsmasq[1]: query[A] $site.example from 198.51.100.7"
done >refused.log
newdb refused.db
sqlite3 refused.db "CREATE TRIGGER refuse BEFORE INSERT ON dnsusage WHEN NEW.website =
  'boom.example' BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END;"
import refused refused.db refused.log
expect_status refused 1
expect_eq "refused: one error line" 1 "$(grep -c 'SQL error' refused.out)"
expect_grep refused "SQL error: refused by a trigger" refused.out
expect_grep refused "*NOTE: Total rows inserted = 0" refused.out
expect_text "refused: the reason on standard error" "vellumtap: the DNS import stopped on a \
database error: refused by a trigger; the batch it was writing was not stored (0 rows stored \
before it)
" refused.err
expect_eq "refused: the batch rolled back whole" 0 "$(sqlite3 refused.db 'SELECT COUNT(*) FROM dnsusage;')"
sqlite3 refused.db "DROP TRIGGER refuse;"
import again refused.db refused.log
expect_status again 0
expect_eq "again: every query stored" "boom.example one.example three.example two.example" \
  "$(sqlite3 refused.db 'SELECT website FROM dnsusage ORDER BY website;' | tr '\n' ' ' | sed 's/ $//')"

# --- A file system that fills up --------------------------------------------------------------

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped the full file system: needs root and mount namespaces"
  finish
  exit
fi

# Three rounds of 300 queries, the later ones moving the rows' times forward. The file's page cache
# of ten pages makes the batch spill into the file between statements, as a long batch does with
# the default cache, so that the disk fills up inside an update or an insert, not only at the
# commit.
awk 'BEGIN { for (r = 0; r < 3; r++) for (i = 0; i < 300; i++)
  printf "Apr 25 1%d:00:00 router dnsmasq[1]: query[A] site%d.example from 198.51.100.%d\n",
    r, i, i % 50 + 1 }' >spill.log
newdb template.db
sqlite3 template.db "PRAGMA default_cache_size = 10; INSERT INTO dnsusage VALUES
  ('2026-04-24 10:00:00', 'earlier.example', '198.51.100.1', '2026-04-24 00:00:00');"
# A file the program has opened before: its schema is current, so what meets the full disk is
# the batch, not the schema's own first upgrade.
: >empty.log
import upgrade template.db empty.log
expect_status upgrade 0
rows template.db >template.rows
cp template.db complete.db
import complete complete.db spill.log
expect_status complete 0
rows complete.db >complete.rows

mkdir small
cat >full-case.sh <<EOF
set -u
mount -t tmpfs -o size=1m tmpfs small || exit 99
cp template.db small/u.db
avail=\$(df -k --output=avail small | tail -n 1)
dd if=/dev/zero of=small/filler bs=1k count=\$((avail - \$1)) 2>/dev/null
$(declare -f frozen_clock AT)
AT "$NOW" "$BIN" flags=commandtype=8 flags=database=small/u.db flags=dnslogfile=spill.log \
  >case.out 2>case.err
echo \$? >case.status
sqlite3 small/u.db 'PRAGMA integrity_check;' >case.integrity
$(declare -f rows)
rows small/u.db >case.rows
# Room again: the same import must now complete.
rm small/filler
AT "$NOW" "$BIN" flags=commandtype=8 flags=database=small/u.db flags=dnslogfile=spill.log \
  >case.rerun.out 2>&1
echo \$? >case.rerun.status
rows small/u.db >case.rerun.rows
EOF

# From a full disk up, 4 KiB more room each time, until the import fits.
failed=0
for free in $(seq 0 4 256); do
  name=free$free
  unshare -m bash full-case.sh "$free"
  for f in out err status integrity rows rerun.out rerun.status rerun.rows; do
    mv "case.$f" "$name.$f"
  done
  status=$(cat "$name.status")
  if [ "$status" = 0 ]; then
    expect_same "$name: completed, every row" complete.rows "$name.rows"
    break
  fi
  failed=$((failed + 1))
  expect_eq "$name: status" 1 "$status"
  expect_grep "$name" "SQL error: database or disk is full" "$name.out"
  expect_grep "$name" "*NOTE: Total rows inserted = 0" "$name.out"
  expect_grep "$name" "vellumtap: the DNS import stopped on a database error: database or disk is full" "$name.err"
  expect_eq "$name: integrity_check" ok "$(cat "$name.integrity")"
  expect_same "$name: nothing left of the batch" template.rows "$name.rows"
  expect_eq "$name: the rerun with room" 0 "$(cat "$name.rerun.status")"
  expect_same "$name: the rerun stores every row" complete.rows "$name.rerun.rows"
done
[ "$status" = 0 ] && pass "the import fits after $failed cases of a disk too full" ||
  fail "the import never fitted"
((failed > 0)) && pass "some cases met a full disk" || fail "no case met a full disk"

finish
