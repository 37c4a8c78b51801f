#!/usr/bin/env bash
# One live reading (type 2) of the automatic counting with the real nft, at 101, 1,000 and 10,000
# addresses, against its floor, and the readings of the daily swap against an ordinary one of the
# same size. In a network namespace of its own (two interfaces, no traffic) type 6 sets up the
# automatic counting; the sets are then filled by hand as the packet path fills them: each
# address in its up, down and mac set with a counter (a quarter IPv4, three quarters IPv6, four
# addresses to a device). Before every timed run the counters grow (hyperfine's --prepare,
# untimed), so that every address gains a row.
#   ordinary  the live generation began today; the other is empty
#   swap      the live generation began the day before and no row of the day is stored (those
#             of earlier runs move to the day before): the first reading of the day swaps
#   after     the reading after the swap, with the live generation filled again and the frozen
#             one as the swap left it
#   floor     set_reading_floor.c: nft's listing of the table read whole under the write lock
#             and the statements an ordinary reading runs, prepared once, bound per address, in
#             one transaction
# Every command runs with the clock pinned by faketime (the floor too, so both carry its cost).
# Medians of runs taken in turns (TURNS rounds of RUNS runs of each), the ordinary reading's ratio
# to the floor, and the swap's and the next reading's ratios to the ordinary reading.
#
#   bench/live/set_reading_bench.sh BINARY
# SIZES (default "101 1000 10000") sets the address counts, RUNS (default 5) and TURNS (default
# 4) the timed runs, BENCH_DIR (default /tmp) the folder of the databases. Needs root, nft,
# hyperfine, faketime and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(readlink -f "$1")
schema=$(readlink -f "$here/../../schema/vellumtap.sql")
sizes=(${SIZES:-101 1000 10000})
runs=${RUNS:-5}
turns=${TURNS:-4}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/vellumtap-set-bench.XXXXXX")
ns=vtsetbench$$
cleanup() {
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "/etc/netns/$ns" "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/set_reading_floor" "$here/set_reading_floor.c" -lsqlite3
ip netns add "$ns"
ip -n "$ns" link set lo up
ip -n "$ns" link add vblan type veth peer name vbwan
ip -n "$ns" link set vblan up
ip -n "$ns" link set vbwan up
# Lookups stay inside the namespace: no name server answers.
mkdir -p "/etc/netns/$ns"
echo "127.0.0.1 localhost" >"/etc/netns/$ns/hosts"
echo "nameserver 127.0.0.1" >"/etc/netns/$ns/resolv.conf"
in_ns() { ip netns exec "$ns" "$@"; }

day=2027-03-01
yesterday=20270228
yesterday_dashed=2027-02-28
ordinary_at="$day 12:00:00"
swap_at="$day 00:00:05"
after_at="$day 00:05:00"
in_ns faketime --exclude-monotonic -f "$day 10:00:00" "$bin" flags=commandtype=6 \
  flags=counting=auto flags=lan-interfaces=vblan flags=wan-interfaces=vbwan flags=set-size=16384 \
  >"$work/setup.out"
cd "$work"
echo 0 >step

# state KIND ADDRESSES [DATABASE]: the table as a reading of that kind finds it, every counter
# grown. For the swap, the rows of the day in DATABASE move to the day before: the first reading
# of a day finds none of the day.
cat >state <<SCRIPT
#!/bin/bash
set -e
cd "$work"
kind=\$1 count=\$2 database=\${3:-}
step=\$((\$(cat step) + 1))
echo \$step >step
since=${day//-/}
[ "\$kind" = ordinary ] || since=$yesterday
# fill GENERATION: every address of the generation's sets at this step's counters.
fill() {
  python3 - "\$1" "\$count" "\$step" <<'PY'
import sys
generation, count, step = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sets = {name: [] for name in ("up4", "down4", "up6", "down6", "mac4", "mac6")}
for i in range(count):
    device = i // 4
    if i % 4 == 0:
        address, family = "10.%d.%d.%d" % (device // 62500, device // 250 % 250, device % 250 + 1), "4"
    else:
        address, family = "2001:db8:1::%x:%x" % (i % 4, device), "6"
    mac = "02:00:00:%02x:%02x:%02x" % (device >> 16 & 255, device >> 8 & 255, device & 255)
    down, up = step * 70000 + i * 1000, step * 9000 + i * 300
    sets["down" + family].append("%s counter packets %d bytes %d" % (address, down // 100, down))
    sets["up" + family].append("%s counter packets %d bytes %d" % (address, up // 100, up))
    sets["mac" + family].append("%s . %s counter packets %d bytes %d" % (mac, address, up // 100, up))
for name, elements in sets.items():
    print("flush set inet vellumtap %s_%s" % (name, generation))
    if elements:
        print("add element inet vellumtap %s_%s { %s }" % (name, generation, ", ".join(elements)))
PY
}
holds() { nft -j list set inet vellumtap up6_\$1 | grep -q '"elem"'; }
if [ -n "\$database" ]; then
  sqlite3 "\$database" "UPDATE bandwidthusage SET log_datetime = '$yesterday_dashed ' || substr(log_datetime, 12) WHERE date(log_datetime) = '$day';"
fi
if [ "\$kind" = after ]; then
  holds a && frozen_held=1 || frozen_held=
  { fill b; [ -z "\$frozen_held" ] || fill a; } | nft -f -
  exit
fi
{
  echo "flush chain inet vellumtap count"
  echo "add rule inet vellumtap count iifname @lan_interfaces oifname @wan_interfaces jump up_a comment \"vellumtap generation a from \$since\""
  echo "add rule inet vellumtap count iifname @wan_interfaces oifname @lan_interfaces jump down_a comment \"vellumtap generation a from \$since\""
  for set in up4 down4 up6 down6 mac4 mac6; do echo "flush set inet vellumtap \${set}_b"; done
  fill a
} | nft -f -
SCRIPT
chmod +x state
# The reading after the swap: the swap (untimed), then the counters grown.
cat >after_swap <<SCRIPT
#!/bin/bash
set -e
"$work/state" swap "\$1" "\$2"
faketime --exclude-monotonic -f "$swap_at" "$bin" flags=commandtype=2 flags=database="\$2" >/dev/null
"$work/state" after "\$1"
SCRIPT
chmod +x after_swap

reading() { # MOMENT DATABASE
  echo "faketime --exclude-monotonic -f '$1' $bin flags=commandtype=2 flags=database=$2"
}

: >medians.txt
for count in "${sizes[@]}"; do
  for kind in floor ordinary swap after; do
    sqlite3 "$kind-$count.db" <"$schema"
  done
  args=(-N --style none
    --prepare "$work/state ordinary $count"
    "faketime --exclude-monotonic -f '$ordinary_at' $work/set_reading_floor $work/floor-$count.db $count $work/step 'nft -j list table inet vellumtap' '$ordinary_at'"
    --prepare "$work/state ordinary $count" "$(reading "$ordinary_at" "$work/ordinary-$count.db")"
    --prepare "$work/state swap $count $work/swap-$count.db" "$(reading "$swap_at" "$work/swap-$count.db")"
    --prepare "$work/after_swap $count $work/after-$count.db"
    "$(reading "$after_at" "$work/after-$count.db")")
  # A first turn fills the databases and warms the caches; then the timed turns.
  in_ns hyperfine "${args[@]}" --runs 2 >/dev/null
  for turn in $(seq "$turns"); do
    in_ns hyperfine "${args[@]}" --runs "$runs" --export-json "turn-$count-$turn.json" >/dev/null
  done
  # Each reading stored a row with its device for every address, as the floor did.
  for kind in floor ordinary swap after; do
    stored=$(sqlite3 "$kind-$count.db" "SELECT COUNT(DISTINCT host) FROM bandwidthusage WHERE mac <> '';")
    [ "$stored" = "$count" ] || echo "the $kind readings stored $stored addresses with a device, not $count" >&2
  done
  python3 - "$count" "$runs" turn-"$count"-*.json <<'PY'
import json, statistics, sys
count, runs, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
kinds = ["floor", "ordinary", "swap", "after"]
times = {kind: [] for kind in kinds}
for name in files:
    for kind, result in zip(kinds, json.load(open(name))["results"]):
        times[kind] += result["times"]
median = {kind: statistics.median(values) for kind, values in times.items()}
print("== %d addresses (%d elements), %d runs each" % (count, 3 * count, len(times["floor"])))
print("%-10s %10s %9s %11s" % ("", "median ms", "x floor", "x ordinary"))
for kind in kinds:
    print("%-10s %10.2f %9.2f %11.2f" % (kind, median[kind] * 1000, median[kind] / median["floor"],
                                         median[kind] / median["ordinary"]))
PY
done
