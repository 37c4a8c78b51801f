#!/usr/bin/env bash
# DNS import benchmark, side by side in one run:
#   floor       the import's update and guarded insert statements, prepared once, bound per
#               query and run in one transaction (bench/dns/dns_floor.cc);
#   batched     the floor under the import's batch rule (a commit after a second, then a pause
#               of 120 ms), which shows what the batches themselves cost on this storage;
#   FORM        command type 8 on a generated log in each line form (standard output to
#               /dev/null), and on the first form's log compressed with gzip (FORM.gz);
#   gunzip      gzip -dc of that compressed log alone, the decompression a .gz import adds;
#   each        the same statements with one commit per statement, on a sample of the queries.
# Every log holds the same queries, so every import must leave the floor's rows.
# RUNS rounds run each command once; ratios are taken within a round and their median shown, so
# that a change in the load of a shared machine falls on the floor and the imports alike.
#
# Usage: bench/dns/run.sh [BINARY] [LINES] [SAMPLE]
#   defaults: build/vellumtap, 1000000 lines, 2000 queries for the one-commit-per-statement sample.
#   BENCH_DIR (default /tmp/vellumtap-bench-dns) keeps the generated logs between runs; RUNS (3);
#   FORMS (default "dnsmasq syslog rfc3339 short-iso logread"); OUTPUT (default /dev/null) takes
#   the import's standard output.
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=$(readlink -f "${1:-build/vellumtap}")
LINES=${2:-1000000}
SAMPLE=${3:-2000}
RUNS=${RUNS:-3}
FORMS=(${FORMS:-dnsmasq syslog rfc3339 short-iso logread})
OUT=${BENCH_DIR:-/tmp/vellumtap-bench-dns}
OUTPUT=${OUTPUT:-/dev/null}
SCHEMA=$PWD/schema/vellumtap.sql
export TZ=UTC

mkdir -p "$OUT"
QUERIES=$OUT/queries-$LINES
# A log made on another day is stale: year-less forms give its days the year they have as seen
# from today.
for form in "${FORMS[@]}"; do
  log=$OUT/log-$form-$LINES
  stamp=$OUT/day-$form-$LINES
  if [ ! -f "$log" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$(date +%F)" ]; then
    python3 bench/dns/generate_log.py --form "$form" "$LINES" "$log" "$QUERIES"
    date +%F >"$stamp"
    rm -f "$log.gz"
  fi
done
GZ=$OUT/log-${FORMS[0]}-$LINES.gz
[ -f "$GZ" ] || gzip -6 -c "$OUT/log-${FORMS[0]}-$LINES" >"$GZ"
g++ -O2 -std=c++20 -o "$OUT/dns_floor" bench/dns/dns_floor.cc -lsqlite3

fresh() { echo "rm -f $OUT/$1 $OUT/$1-journal && sqlite3 $OUT/$1 < $SCHEMA"; }
import() { echo "$BIN flags=commandtype=8 flags=database=$OUT/$1 flags=dnslogfile=$2 > $OUTPUT"; }

args=(--style basic
  --prepare "$(fresh floor.db)" -n floor "$OUT/dns_floor $OUT/floor.db $QUERIES"
  --prepare "$(fresh batched.db)" -n batched "$OUT/dns_floor $OUT/batched.db $QUERIES --batched")
for form in "${FORMS[@]}"; do
  args+=(--prepare "$(fresh "import-$form.db")" -n "$form" "$(import "import-$form.db" "$OUT/log-$form-$LINES")")
done
args+=(--prepare "$(fresh import-gz.db)" -n "${FORMS[0]}.gz" "$(import import-gz.db "$GZ")"
  --prepare true -n gunzip "gzip -dc $GZ > /dev/null")
# Rounds of one run of each command, so that a change in the machine's load falls on every
# command of a round alike; the ratios are taken within each round.
for ((round = 1; round <= RUNS; round++)); do
  hyperfine --runs 1 --export-json "$OUT/results-$round.json" "${args[@]}"
done

# Every import must agree with the floor, or the comparison is void.
dump() { sqlite3 "$1" "SELECT timestamp, website, host, datestamp FROM dnsusage ORDER BY 2, 3, 4;" | md5sum; }
for db in "${FORMS[@]/#/import-}" import-gz; do
  if [ "$(dump "$OUT/$db.db")" != "$(dump "$OUT/floor.db")" ]; then
    echo "$db.db and the floor's database differ" >&2
    exit 1
  fi
done

eval "$(fresh each.db)"
EACH=$("$OUT/dns_floor" "$OUT/each.db" "$QUERIES" --each "$SAMPLE")
echo "one commit per statement: $EACH"

python3 - "$OUT" "$RUNS" "$LINES" "$(wc -l <"$QUERIES")" "$EACH" "${FORMS[@]}" <<'PY'
import json, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
rounds = [{r["command"]: r for r in json.load(open(f"{out}/results-{n}.json"))["results"]}
          for n in range(1, runs + 1)]
lines, queries = int(sys.argv[3]), int(sys.argv[4])
each = sys.argv[5].split()
each_seconds = float(each[-2]) / int(each[0]) * queries
forms = sys.argv[6:]
# Wall time, and processor time (user + system): on a shared machine the wall time also holds
# the waits for the processor and the disk that other programs cause.
def wall(r, name): return r[name]["times"][0]
def cpu(r, name): return r[name]["user"] + r[name]["system"]
def median(f, name): return statistics.median(f(r, name) for r in rounds)
def ratio(f, name): return statistics.median(f(r, name) / f(r, "floor") for r in rounds)
print(f"log: {lines} lines, {queries} queries; medians of {runs} rounds, ratios within each round")
def row(name, note=""):
    print(f"{name:12s} wall {median(wall, name):7.2f} s {ratio(wall, name):5.2f}x floor"
          f"   cpu {median(cpu, name):6.2f} s {ratio(cpu, name):5.2f}x{note}")
row("floor", "  (one transaction)")
row("batched", "  (the floor under the import's batch rule)")
for form in forms:
    row(form, "  (target: within 1.5x)")
gz = forms[0] + ".gz"
row(gz)
row("gunzip", "  (gzip -dc of the same file alone)")
extra = statistics.median(cpu(r, gz) - cpu(r, forms[0]) for r in rounds)
print(f".gz import minus plain import, processor time: {extra:+.2f} s")
print(f"one commit each: {each_seconds:.2f} s (projected), {each_seconds / median(wall, forms[0]):.0f}x the import")
PY
