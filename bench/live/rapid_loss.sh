#!/bin/bash
# Bytes lost by live readings taken as fast as they run during a steady transfer both ways
# (1.5 MB each way over 4 seconds), against never-zeroed reference counters, for each iptables
# backend and each program given. Needs root; builds its own namespaces and removes them.
#
#   bench/live/rapid_loss.sh SOURCE-DIR PROGRAM...     e.g. . build-old/vellumtap build/vellumtap
# Prints one line per backend and program: readings, bytes the reference counted (in, out) and
# bytes lost (in, out).
SRC_DIR=$(readlink -f "$1")
shift
PROGRAMS=()
for program in "$@"; do PROGRAMS+=("$(readlink -f "$program")"); done
source "$SRC_DIR/tests/e2e/lib.sh" "${PROGRAMS[0]}" "$SRC_DIR"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC_DIR/tests/e2e/support
source "$SUPPORT/routed_network.sh"

mkdir nvram
printf '%s' '02:00:00:00:00:01<198.51.100.10<lanhost>' >nvram/dhcpd_static
printf '%-8s %-40s %8s %10s %10s %10s %10s\n' backend program readings ref-in ref-out lost-in lost-out
for backend in nft legacy; do
  for BIN in "${PROGRAMS[@]}"; do
    net_up $backend || { echo "cannot build the network for $backend"; exit 1; }
    in_router "$BIN" flags=commandtype=6 >/dev/null
    db=$WORK/$backend-$NET_SERIAL.db
    sqlite3 "$db" <"$SRC_DIR/schema/vellumtap.sql"  # a build that zeroes never made its tables
    rapid_readings "$db" 30 "$BIN" flags=commandtype=2 flags=database="$db"
    set -- $(reference) $(stored "$db")
    printf '%-8s %-40s %8d %10d %10d %10d %10d\n' $backend "$BIN" $READINGS $1 $2 $(($1 - $3)) $(($2 - $4))
  done
done
