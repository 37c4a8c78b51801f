#!/usr/bin/env bash
# How long a live reading (command type 2, which takes the write lock with BEGIN IMMEDIATE) waits
# while a DNS import writes the same database: one reading is started every second for as long
# as the import of a generated log runs, and each one's wall time is recorded. The readings read
# a saved listing instead of the router's counters. A quiet reading (no import running) is
# measured first; a reading's wait is its time less the quiet one's.
#
# Usage: bench/dns/reading_wait.sh [BINARY] [LINES]
#   defaults: build/vellumtap, 1000000 lines (the dnsmasq form of bench/dns/generate_log.py).
#   BENCH_DIR (default /tmp/vellumtap-bench-dns) keeps the generated log between runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=$(readlink -f "${1:-build/vellumtap}")
LINES=${2:-1000000}
OUT=${BENCH_DIR:-/tmp/vellumtap-bench-dns}
LISTING=$PWD/examples/listing.txt
export TZ=UTC

mkdir -p "$OUT"
LOG=$OUT/log-dnsmasq-$LINES
if [ ! -f "$LOG" ] || [ "$(cat "$OUT/day-dnsmasq-$LINES" 2>/dev/null)" != "$(date +%F)" ]; then
  python3 bench/dns/generate_log.py --form dnsmasq "$LINES" "$LOG" "$OUT/queries-$LINES"
  date +%F >"$OUT/day-dnsmasq-$LINES"
fi
DB=$OUT/wait.db
rm -f "$DB" "$DB-journal"
sqlite3 "$DB" <schema/vellumtap.sql

# reading N: one live reading; appends "N seconds status" to readings.txt.
reading() {
  local start end status=0
  start=$(date +%s.%N)
  "$BIN" flags=commandtype=2 "flags=database=$DB" "flags=iptables-get-stats-cmd=cat $LISTING" \
    flags=iptables-clear-stats-cmd=true >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  echo "$1 $(echo "$end - $start" | bc) $status" >>"$OUT/readings.txt"
}

: >"$OUT/readings.txt"
for i in 1 2 3 4 5; do reading "quiet$i"; done
mv "$OUT/readings.txt" "$OUT/quiet.txt"

"$BIN" flags=commandtype=8 "flags=database=$DB" "flags=dnslogfile=$LOG" >/dev/null &
import=$!
started=$(date +%s.%N)
n=0
while kill -0 "$import" 2>/dev/null; do
  n=$((n + 1))
  reading "$n" &
  sleep 1
done
wait "$import"
took=$(echo "$(date +%s.%N) - $started" | bc)
wait

python3 - "$OUT/quiet.txt" "$OUT/readings.txt" "$took" <<'PY'
import statistics, sys
quiet = statistics.median(float(l.split()[1]) for l in open(sys.argv[1]))
rows = [l.split() for l in open(sys.argv[2])]
times = sorted(float(r[1]) for r in rows)
failed = sum(1 for r in rows if r[2] != "0")
print(f"import: {float(sys.argv[3]):.1f} s; {len(rows)} readings started, one a second, {failed} failed")
print(f"quiet reading: {quiet:.3f} s")
print(f"reading time:  median {statistics.median(times):.3f} s, longest {times[-1]:.3f} s")
print(f"longest wait:  {times[-1] - quiet:.3f} s")
PY
