#!/usr/bin/env bash
# Prints the host labels of a test parse with names (flags=morehostinfo), on one line. Run it in a
# network namespace of its own (unshare -n): with DNS_HOSTS, dnsmasq answers from that file on the
# namespace's loopback, where the root's resolv.conf points.
# Usage: unshare -n bash names.sh PROGRAM WORK_DIR LISTING [DNS_HOSTS]
set -u
program=$1 work=$2 listing=$3 hosts=${4:-}
dns=""
if [ -n "$hosts" ]; then
  ip link set lo up
  dnsmasq --keep-in-foreground --no-hosts --no-resolv --addn-hosts="$hosts" \
    --listen-address=127.0.0.1 --bind-interfaces --pid-file= --user=root 2>/dev/null &
  dns=$!
  for _ in $(seq 50); do ss -lnu | grep -q '127.0.0.1:53 ' && break; sleep 0.1; done
fi
(cd "$work" && "$program" flags=commandtype=-1 flags=test-logfile="$listing" flags=morehostinfo) |
  sed -n 's/^Totals for host \[\([^]]*\)\].*/\1/p' | paste -sd ' '
if [ -n "$dns" ]; then
  kill "$dns"
  wait "$dns" 2>/dev/null
fi
true
