#!/usr/bin/env bash
# One live reading (type 2) of 101 hosts, with a stand-in get command that prints a saved
# listing, against the floor: the process start (`vellumtap --version`) plus the get command run
# alone. Plain and daily (flags=importdailyonly) readings; every reading sees grown counters.
# Medians of runs taken in turns.
# Then the bytes written to the database and its journal, and the syncs, of one reading of each
# mode, counted with strace.
#
#   bench/live/reading_bench.sh BINARY [OLD-BINARY [OLD-SCHEMA]]
# An OLD-BINARY (a build that zeroes the counters at every reading) is measured the same way,
# with `true` standing in for its clear command. Such a build never made its tables, so its
# databases are made first from OLD-SCHEMA (default: this checkout's schema). RUNS (default 40)
# sets the timed runs; BENCH_DIR (default /tmp) the folder of the databases: a RAM disk there
# leaves out the cost of the syncs.
set -euo pipefail
bins=("$(readlink -f "$1")")
[ $# -gt 1 ] && bins+=("$(readlink -f "$2")")
old_schema=$(readlink -f "${3:-$(dirname "$0")/../../schema/vellumtap.sql}")
runs=${RUNS:-40}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/vellumtap-live-bench.XXXXXX")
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
if [ ${#bins[@]} -gt 1 ]; then
  for mode in plain daily; do sqlite3 "$work/old-$mode.db" <"$old_schema"; done
fi
reading() { # BINARY DATABASE [FLAG...]: the command line of one reading
  local bin=$1 db=$2
  shift 2
  local line="$bin flags=commandtype=2 flags=database=$db 'flags=iptables-get-stats-cmd=$get'"
  [ "$bin" = "${bins[0]}" ] || line+=" flags=iptables-clear-stats-cmd=true"
  echo "$line $*"
}

# Timed in turns (floor, then each reading), so that the load of a shared machine weighs on all
# of them alike; every reading sees grown counters (bump, not timed).
commands=("${bins[0]} --version; sh -c '$get'")
names=(floor)
for i in "${!bins[@]}"; do
  name=$([ "$i" = 0 ] && echo new || echo old)
  commands+=("$(reading "${bins[i]}" "$work/$name-plain.db")" "$(reading "${bins[i]}" "$work/$name-daily.db" flags=importdailyonly)")
  names+=("$name plain" "$name daily")
done
python3 - "$runs" "$work/bump" "${names[@]}" -- "${commands[@]}" <<'PY'
import statistics, subprocess, sys, time
runs, bump = int(sys.argv[1]), sys.argv[2]
split = sys.argv.index("--")
names, commands = sys.argv[3:split], sys.argv[split + 1:]
times = {name: [] for name in names}
for round in range(runs + 5):  # the first five warm the caches and are not counted
    for name, command in zip(names, commands):
        subprocess.run(bump, check=True)
        started = time.perf_counter()
        subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if round >= 5:
            times[name].append(time.perf_counter() - started)
floor = statistics.median(times["floor"])
print("%-12s %10s %8s   (%d runs each)" % ("", "median ms", "x floor", runs))
for name in names:
    median = statistics.median(times[name])
    print("%-12s %10.1f %8.2f" % (name, median * 1000, median / floor))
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
