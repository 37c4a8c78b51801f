#!/usr/bin/env bash
# DNS import benchmark, side by side in one run:
#   import  command type 8 on a generated dnsmasq-style log (standard output to /dev/null);
#   floor   the same update and guarded insert statements, prepared once, bound per query and run
#           in one transaction (bench/dns/dns_floor.cc);
#   batched the floor under the import's batch rule (a commit after 5,000 queries or a quarter
#           second), which shows what the batches themselves cost on this storage;
#   each    the same statements with one commit per statement, on a sample of the queries.
# Figures are medians of RUNS runs; the machine is shared, so compare ratios, not absolute times.
#
# Usage: bench/dns/run.sh [BINARY] [LINES] [SAMPLE]
#   defaults: build/vellumtap, 1000000 lines, 2000 queries for the one-commit-per-statement sample.
#   BENCH_DIR (default /tmp/vellumtap-bench-dns) keeps the generated log between runs; RUNS (3).
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=$(readlink -f "${1:-build/vellumtap}")
LINES=${2:-1000000}
SAMPLE=${3:-2000}
RUNS=${RUNS:-3}
OUT=${BENCH_DIR:-/tmp/vellumtap-bench-dns}
SCHEMA=$PWD/schema/vellumtap.sql
export TZ=UTC

mkdir -p "$OUT"
LOG=$OUT/log-$LINES
QUERIES=$OUT/queries-$LINES
# The log holds no year: the import takes the current one, so a log of another year is stale.
STAMP=$OUT/year-$LINES
if [ ! -f "$LOG" ] || [ "$(cat "$STAMP" 2>/dev/null)" != "$(date +%Y)" ]; then
  python3 bench/dns/generate_log.py "$LINES" "$LOG" "$QUERIES"
  date +%Y >"$STAMP"
fi
g++ -O2 -std=c++20 -o "$OUT/dns_floor" bench/dns/dns_floor.cc -lsqlite3

fresh() { echo "rm -f $OUT/$1 $OUT/$1-journal && sqlite3 $OUT/$1 < $SCHEMA"; }

hyperfine --runs "$RUNS" --export-json "$OUT/results.json" \
  --prepare "$(fresh import.db)" -n import \
  "$BIN flags=commandtype=8 flags=database=$OUT/import.db flags=dnslogfile=$LOG > /dev/null" \
  --prepare "$(fresh floor.db)" -n floor "$OUT/dns_floor $OUT/floor.db $QUERIES" \
  --prepare "$(fresh batched.db)" -n batched "$OUT/dns_floor $OUT/batched.db $QUERIES --batched"

# The two databases must agree, or the comparison is void.
dump() { sqlite3 "$1" "SELECT timestamp, website, host, datestamp FROM dnsusage ORDER BY 2, 3, 4;" | md5sum; }
if [ "$(dump "$OUT/import.db")" != "$(dump "$OUT/floor.db")" ]; then
  echo "import and floor databases differ" >&2
  exit 1
fi

eval "$(fresh each.db)"
EACH=$("$OUT/dns_floor" "$OUT/each.db" "$QUERIES" --each "$SAMPLE")
echo "one commit per statement: $EACH"

python3 - "$OUT/results.json" "$(wc -l <"$LOG")" "$(wc -l <"$QUERIES")" "$EACH" <<'PY'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
lines, queries = int(sys.argv[2]), int(sys.argv[3])
each = sys.argv[4].split()
each_queries, each_seconds = int(each[0]), float(each[-2])
imp = statistics.median(results["import"]["times"])
floor = statistics.median(results["floor"]["times"])
per_query_each = each_seconds / each_queries
print(f"log: {lines} lines, {queries} queries")
print(f"import (type 8):       {imp:8.2f} s  {lines / imp:10.0f} lines/s  {queries / imp:9.0f} queries/s")
print(f"floor (1 transaction): {floor:8.2f} s  {lines / floor:10.0f} lines/s  {queries / floor:9.0f} queries/s")
batched = statistics.median(results["batched"]["times"])
print(f"floor, import batches: {batched:8.2f} s  {lines / batched:10.0f} lines/s  {queries / batched:9.0f} queries/s")
print(f"one commit each:       {per_query_each * queries:8.2f} s  (projected from {each_queries} queries:"
      f" {1 / per_query_each:.0f} queries/s)")
print(f"import / floor time:            {imp / floor:.2f}x (target: within 2x)")
print(f"import / batched floor time:    {imp / batched:.2f}x")
print(f"one-commit-each / import time:  {per_query_each * queries / imp:.0f}x (target: at least 50x)")
PY
