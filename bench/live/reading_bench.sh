#!/usr/bin/env bash
# One live reading (type 2) of 101, 1,000 and 10,000 hosts, with a stand-in get command that
# prints a saved listing, against its floor: a small C program over SQLite (reading_floor.c) that
# runs the get command (`cat` of the listing) through the shell under the write lock, as a
# reading must, and the same SQL statements, prepared once, bound per host, in one transaction,
# with SQLite's own synchronous setting and journal mode, which the program keeps too. Plain and
# daily (flags=importdailyonly) readings, each against the floor of its mode; every reading sees
# grown counters. Medians of runs taken in turns, with the ratio to the floor, the cost per host,
# and the growth from the smallest size to each larger one.
# Then, per size, the bytes written to the database and its journal and the syncs of one reading
# of each mode (strace), and the peak resident set size of one reading (/usr/bin/time).
#
#   bench/live/reading_bench.sh BINARY [OLD-BINARY [OLD-SCHEMA]]
# BEFORE=BINARY measures another build of this program (an earlier commit, say) in the same
# turns. An OLD-BINARY (a build that zeroes the counters at every reading) is measured the same
# way, with `true` standing in for its clear command. Such a build never made its tables, so its
# databases are made first from OLD-SCHEMA (default: this checkout's schema). SIZES (default
# "101 1000 10000") sets the host counts, RUNS (default 40) the timed runs, BENCH_DIR (default
# /tmp) the folder of the databases (a RAM disk there leaves out the cost of the syncs). The floor
# links the system's SQLite, as a BINARY built without an amalgamation does; FLOOR_SQLITE, a
# folder with sqlite3.c, compiles that one in instead, with FLOOR_CFLAGS (default -O2; -Os for a
# router build's BINARY) and the router builds' SQLite settings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bins=("$(readlink -f "$1")")
labels=(new)
if [ -n "${BEFORE:-}" ]; then
  bins+=("$(readlink -f "$BEFORE")")
  labels+=(before)
fi
zeroing=
[ $# -gt 1 ] && zeroing=$(readlink -f "$2")
old_schema=$(readlink -f "${3:-$here/../../schema/vellumtap.sql}")
schema=$(readlink -f "$here/../../schema/vellumtap.sql")
sizes=(${SIZES:-101 1000 10000})
runs=${RUNS:-40}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/vellumtap-live-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -n "${FLOOR_SQLITE:-}" ]; then
  cc ${FLOOR_CFLAGS:--O2} -I "$FLOOR_SQLITE" -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0 \
    -DSQLITE_DQS=0 -DHAVE_USLEEP=1 -o "$work/reading_floor" "$here/reading_floor.c" \
    "$FLOOR_SQLITE/sqlite3.c" -lpthread -lm
else
  cc -O2 -o "$work/reading_floor" "$here/reading_floor.c" -lsqlite3
fi
cd "$work"

# bump HOSTS: listing.txt with every counter grown since the last call (a counter file keeps the
# step), hosts 10.0.0.1 onwards.
cat >bump <<'SCRIPT'
#!/bin/sh
step=$(cat step 2>/dev/null || echo 0)
echo $((step + 1)) >step
awk -v s="$step" -v n="$1" 'BEGIN {
  print "Chain vellumtap-traffic-all (1 references)"
  print "    pkts      bytes target     prot opt in     out     source               destination"
  for (i = 0; i < n; i++) {
    host = sprintf("10.%d.%d.%d", int(i / 62500), int(i / 250) % 250, i % 250 + 1)
    printf "%8d %10d            all  --  *      *       0.0.0.0/0            %s\n", s * 9 + i, s * 70000 + i * 1000, host
    printf "%8d %10d            all  --  *      *       %-20s 0.0.0.0/0\n", s * 5 + i, s * 9000 + i * 300, host
  }
}' >listing.txt
SCRIPT
chmod +x bump

get="cat $work/listing.txt"
reading() { # BINARY DATABASE [FLAG...]: the command line of one reading
  local bin=$1 db=$2
  shift 2
  local line="$bin flags=commandtype=2 flags=database=$db 'flags=iptables-get-stats-cmd=$get'"
  [ "$bin" != "$zeroing" ] || line+=" flags=iptables-clear-stats-cmd=true"
  echo "$line $*"
}
floor() { # HOSTS DATABASE [daily]
  echo "$work/reading_floor $2 $1 $work/step '$get' ${3:-}"
}
flag_of() { [ "$1" = daily ] && echo flags=importdailyonly || true; }

all_bins=("${bins[@]}")
all_labels=("${labels[@]}")
if [ -n "$zeroing" ]; then
  all_bins+=("$zeroing")
  all_labels+=(old)
fi

: >medians.txt
for hosts in "${sizes[@]}"; do
  ./bump "$hosts"
  for mode in plain daily; do
    sqlite3 "floor-$hosts-$mode.db" <"$schema"
    [ -z "$zeroing" ] || sqlite3 "old-$hosts-$mode.db" <"$old_schema"
  done
  # Timed in turns (each floor, then each reading), so that the load of a shared machine weighs
  # on all of them alike; every reading sees grown counters (bump, not timed).
  names=() commands=()
  for mode in plain daily; do
    names+=("floor $mode")
    commands+=("$(floor "$hosts" "$work/floor-$hosts-$mode.db" "$mode")")
    for i in "${!all_bins[@]}"; do
      names+=("${all_labels[i]} $mode")
      commands+=("$(reading "${all_bins[i]}" "$work/${all_labels[i]}-$hosts-$mode.db" "$(flag_of $mode)")")
    done
  done
  echo "== $hosts hosts"
  python3 - "$runs" "$hosts" "$work/bump" "${names[@]}" -- "${commands[@]}" <<'PY'
import statistics, subprocess, sys, time
runs, hosts, bump = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
split = sys.argv.index("--")
names, commands = sys.argv[4:split], sys.argv[split + 1:]
times = {name: [] for name in names}
for round in range(runs + 5):  # the first five fill the databases and warm the caches
    for name, command in zip(names, commands):
        subprocess.run([bump, str(hosts)], check=True)
        started = time.perf_counter()
        subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if round >= 5:
            times[name].append(time.perf_counter() - started)
print("%-14s %10s %8s %12s   (%d runs each)" % ("", "median ms", "x floor", "us per host", runs))
with open("medians.txt", "a") as out:
    for name in names:
        median = statistics.median(times[name])
        floor = statistics.median(times["floor " + name.split()[-1]])
        print("%-14s %10.2f %8.2f %12.2f" % (name, median * 1000, median / floor,
                                                 median * 1e6 / hosts))
        out.write("%d\t%s\t%.9f\n" % (hosts, name, median))
PY
done

if [ ${#sizes[@]} -gt 1 ]; then
  echo
  echo "== growth from ${sizes[0]} hosts: time x, and the cost of each host added (us)"
  python3 - medians.txt <<'PY'
import collections, sys
medians = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    hosts, name, median = line.rstrip("\n").split("\t")
    medians[name][int(hosts)] = float(median)
for name, by_size in medians.items():
    sizes = sorted(by_size)
    base = sizes[0]
    parts = ["%6d: %6.1fx %8.2f" % (n, by_size[n] / by_size[base],
                                     (by_size[n] - by_size[base]) * 1e6 / (n - base))
             for n in sizes[1:]]
    print("%-14s %s" % (name, "   ".join(parts)))
PY
fi

# Bytes written to the database and its journal, and syncs, by one reading of each mode; then
# the peak resident set of one reading.
echo
printf '%-20s %14s %8s %12s\n' "" "bytes written" syncs "peak RSS KB"
for hosts in "${sizes[@]}"; do
  for mode in plain daily; do
    ./bump "$hosts"
    line=$(floor "$hosts" "$work/floor-$hosts-$mode.db" "$mode")
    strace -f -y -o trace.txt -e trace=write,pwrite64,fsync,fdatasync sh -c "$line" >/dev/null 2>&1
    ./bump "$hosts"
    rss=$(/usr/bin/time -f %M "$work/reading_floor" "$work/floor-$hosts-$mode.db" "$hosts" \
      "$work/step" "$get" $mode 2>&1 >/dev/null | tail -1)
    awk -v db="floor-$hosts-$mode.db" -v rss="$rss" '
      /(p?write|pwrite64)\(/ && index($0, db) { n = $NF; if (n ~ /^[0-9]+$/) bytes += n }
      /f(data)?sync\(/ { syncs++ }
      END { printf "%-20s %14d %8d %12s\n", name, bytes, syncs, rss }' name="$hosts floor $mode" trace.txt
    for i in "${!all_bins[@]}"; do
      db=${all_labels[i]}-$hosts-$mode.db
      ./bump "$hosts"
      eval "strace -f -y -o trace.txt -e trace=write,pwrite64,fsync,fdatasync $(reading "${all_bins[i]}" "$work/$db" "$(flag_of $mode)")" >/dev/null 2>&1
      ./bump "$hosts"
      rss=$(eval "/usr/bin/time -f %M $(reading "${all_bins[i]}" "$work/$db" "$(flag_of $mode)")" 2>&1 >/dev/null | tail -1)
      awk -v db="$db" -v rss="$rss" '
        /(p?write|pwrite64)\(/ && index($0, db) { n = $NF; if (n ~ /^[0-9]+$/) bytes += n }
        /f(data)?sync\(/ { syncs++ }
        END { printf "%-20s %14d %8d %12s\n", name, bytes, syncs, rss }' name="$hosts ${all_labels[i]} $mode" trace.txt
    done
  done
done
