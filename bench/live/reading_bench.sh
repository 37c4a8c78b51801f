#!/usr/bin/env bash
# One live reading (type 2) of 101 hosts, with a stand-in get command that prints a saved
# listing, against the floor: the process start (`vellumtap --version`) plus the get command run
# alone. Plain and daily (flags=importdailyonly) readings; every reading sees grown counters.
# Then the bytes written to the database and its journal, and the syncs, of one reading of each
# mode, counted with strace.
#
#   bench/live/reading_bench.sh BINARY [OLD-BINARY]
# An OLD-BINARY (a build that zeroes the counters at every reading) is measured the same way,
# with `true` standing in for its clear command. RUNS (default 40) sets the timed runs.
set -euo pipefail
bins=("$(readlink -f "$1")")
[ $# -gt 1 ] && bins+=("$(readlink -f "$2")")
runs=${RUNS:-40}
work=$(mktemp -d /tmp/vellumtap-live-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# bump: listing.txt with every counter grown since the last call (a counter file keeps the step).
cat >bump <<'SCRIPT'
#!/bin/sh
step=$(cat step 2>/dev/null || echo 0)
echo $((step + 1)) >step
awk -v s="$step" 'BEGIN {
  print "Chain vellumtap-traffic-all (1 references)"
  print "    pkts      bytes target     prot opt in     out     source               destination"
  for (i = 0; i < 101; i++) {
    host = sprintf("10.0.%d.%d", int(i / 250), i % 250 + 1)
    printf "%8d %10d            all  --  *      *       0.0.0.0/0            %s\n", s * 9 + i, s * 70000 + i * 1000, host
    printf "%8d %10d            all  --  *      *       %-20s 0.0.0.0/0\n", s * 5 + i, s * 9000 + i * 300, host
  }
}' >listing.txt
SCRIPT
chmod +x bump
./bump

get="cat $work/listing.txt"
reading() { # BINARY DATABASE [FLAG...]: the command line of one reading
  local bin=$1 db=$2
  shift 2
  local line="$bin flags=commandtype=2 flags=database=$db 'flags=iptables-get-stats-cmd=$get'"
  [ "$bin" = "${bins[0]}" ] || line+=" flags=iptables-clear-stats-cmd=true"
  echo "$line $*"
}

args=(--warmup 5 --runs "$runs" --prepare "$work/bump" --export-json times.json
  -n floor "${bins[0]} --version; sh -c '$get'")
for i in "${!bins[@]}"; do
  name=$([ "$i" = 0 ] && echo new || echo old)
  args+=(-n "$name plain" "$(reading "${bins[i]}" "$work/$name-plain.db")")
  args+=(-n "$name daily" "$(reading "${bins[i]}" "$work/$name-daily.db" flags=importdailyonly)")
done
hyperfine "${args[@]}" >/dev/null
python3 - <<'PY'
import json
results = json.load(open("times.json"))["results"]
floor = next(r["median"] for r in results if r["command"] == "floor")
print("%-12s %10s %8s" % ("", "median ms", "x floor"))
for r in results:
    print("%-12s %10.1f %8.2f" % (r["command"], r["median"] * 1000, r["median"] / floor))
PY

# Bytes written to the database and its journal, and syncs, by one reading of each mode.
echo
printf '%-12s %14s %8s\n' "" "bytes written" syncs
for i in "${!bins[@]}"; do
  name=$([ "$i" = 0 ] && echo new || echo old)
  for mode in plain daily; do
    ./bump
    flag=$([ $mode = daily ] && echo flags=importdailyonly || true)
    eval "strace -f -y -o trace.txt -e trace=write,pwrite64,fsync,fdatasync $(reading "${bins[i]}" "$work/$name-$mode.db" $flag)" >/dev/null 2>&1
    awk -v db="$name-$mode.db" '
      /(p?write|pwrite64)\(/ && index($0, db) { n = $NF; if (n ~ /^[0-9]+$/) bytes += n }
      /f(data)?sync\(/ { syncs++ }
      END { printf "%-12s %14d %8d\n", name, bytes, syncs }' name="$name $mode" trace.txt
  done
done
