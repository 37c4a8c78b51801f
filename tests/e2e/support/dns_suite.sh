# Shared by the DNS suites; sourced after lib.sh.

# rows DB: the DNS rows in a fixed order, columns joined with '|'.
rows() {
  sqlite3 -separator '|' "$1" \
    "SELECT timestamp, website, host, datestamp FROM dnsusage ORDER BY host, website, datestamp;"
}

# dns_namespace NAME: a network namespace of the suite's own with its loopback up and
# 198.51.100.10 on it, dropped when the suite ends after whatever still runs in it (started by
# the suite) is ended by id; nsx runs a command in it. False when it cannot be made.
dns_namespace() {
  NS=$1
  ip netns add "$NS" || return 1
  on_exit "for p in \$(ip netns pids $NS); do kill \$p; done; ip netns del $NS"
  nsx ip link set lo up
  nsx ip addr add 198.51.100.10/32 dev lo
}
nsx() { ip netns exec "$NS" "$@"; }
