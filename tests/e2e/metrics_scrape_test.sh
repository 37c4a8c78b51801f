#!/usr/bin/env bash
# Many routers in one place, with the real programs: three databases fed with different
# readings stand for three routers, each writing its metrics file into a folder of its own that
# a real node_exporter (textfile collector only) serves; a real VictoriaMetrics scrapes the three
# with a router label each. One router has a phone with an IPv4 and two temporary IPv6
# addresses. What node_exporter serves must equal each database's lifetime totals (per host for
# IPv4 hosts, per device for all), and what VictoriaMetrics answers must equal, per router and
# for all of them, the sums of the databases. Every server listens on a loopback port of its own and is stopped by its
# process id when the suite ends.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/metrics_servers.sh"
trap "exit 143" TERM INT HUP

NODE_EXPORTER=$(metrics_tool prometheus-node-exporter)
VICTORIA=$(metrics_tool victoria-metrics)
if [ -z "$NODE_EXPORTER" ]; then
  skip_line prometheus-node-exporter prometheus-node-exporter "the textfile path and many routers"
  finish
  exit
fi

q() { sqlite3 -separator '|' "$@"; }
reading() { # DATABASE LISTING METRICS-FILE
  "$BIN" 2 flags=database="$1" "flags=iptables-get-stats-cmd=cat $2" \
    flags=iptables-clear-stats-cmd=true flags=metrics-file="$3" >/dev/null 2>&1
}
# listing_of FILE HOST IN OUT ...: one listing of both directions.
listing_of() {
  local file=$1 args_in=() args_out=()
  shift
  while (($#)); do
    args_in+=("$1" "$2")
    args_out+=("$1" "$3")
    shift 3
  done
  listing "$file.in" in "${args_in[@]}"
  listing "$file.out" out "${args_out[@]}"
  cat "$file.in" <(tail -n +3 "$file.out") >"$file"
}
# "host|direction|bytes" lines, sorted, from an exposition (labels in any order, values in any
# form: node_exporter sorts the labels and may write an exponent).
samples() {
  awk '/^vellumtap_host_bytes_total\{/ {
    host = $0; sub(/.*host="/, "", host); sub(/".*/, "", host)
    direction = $0; sub(/.*direction="/, "", direction); sub(/".*/, "", direction)
    printf "%s|%s|%.0f\n", host, direction, $NF
  }' "$1" | sort
}
# The host series are the IPv4 hosts' (none of these databases has static hosts); the traffic
# without a device is on the device series alone.
V4="host NOT LIKE '%:%' AND host <> 'other'"
totals() { q "$1" "SELECT host, direction, printf('%.0f', bytes) FROM lifetimetotals WHERE $V4;" | sort; }
# "mac|direction|bytes" per device, from the database: an address without a hardware address and
# the traffic without a device are mac "".
device_totals() {
  q "$1" "SELECT coalesce(lower(d.mac), ''), t.direction, printf('%.0f', total(t.bytes))
    FROM lifetimetotals t LEFT JOIN deviceaddresses d ON d.address = t.host AND d.mac <> ''
    GROUP BY 1, 2;" | sort
}
device_samples() {
  awk '/^vellumtap_device_bytes_total\{/ {
    mac = $0; sub(/.*mac="/, "", mac); sub(/".*/, "", mac)
    direction = $0; sub(/.*direction="/, "", direction); sub(/".*/, "", direction)
    printf "%s|%s|%.0f\n", mac, direction, $NF
  }' "$1" | sort
}
row_total() { q "$1" "SELECT printf('%.0f', total(in_mb) + total(out_mb)) FROM bandwidthusage ${2:-};"; }

# --- Three routers: different hosts, amounts and numbers of readings ------------------------
# The same address behind two routers is two hosts: only the router label tells them apart.
listing_of shop-1-a.txt 198.51.100.10 120000 3000 198.51.100.11 5000000 70000
listing_of shop-1-b.txt 198.51.100.10 80000 1000 198.51.100.12 1 2
listing_of shop-2-a.txt 198.51.100.10 999999999 123456789
listing_of home-a.txt 203.0.113.5 400 600 203.0.113.6 0 0 203.0.113.7 33 44
listing_of home-b.txt 203.0.113.5 1 1
# The phone's temporary IPv6 addresses, one a day, and the traffic without a device.
v6_listing() { # FILE ADDRESS IN OUT
  {
    echo "Chain vellumtap-traffic-all (1 references)"
    echo "    pkts      bytes target     prot opt in     out     source               destination"
    printf '      10 %10s            all      *      *       ::/0                 %s\n' "$3" "$2"
    printf '      10 %10s            all      *      *       %-20s ::/0\n' "$4" "$2"
  } >"$1"
}
v6_listing home-c.txt 2001:db8::5:a1 70000 7000
v6_listing home-d.txt 2001:db8::5:b2 90000 9000
ROUTERS=(shop-1 shop-2 home)
for router in "${ROUTERS[@]}"; do
  mkdir "textfiles-$router"
  for file in "$router"-*.txt; do
    reading "$router.db" "$file" "textfiles-$router/vellumtap.prom" || fail "$router: reading $file"
  done
done
expect_eq "three databases fed" 3 "$(ls textfiles-*/vellumtap.prom | wc -l)"
PHONE=02:00:00:00:05:0a
# The readings stored these addresses without a device (no source knew one): the phone claims them.
q home.db "INSERT INTO lifetimetotals VALUES ('other','in',5000,0), ('other','out',500,0);
  INSERT INTO bandwidthusage VALUES (datetime('now'),'other',5000,500,'');
  INSERT OR REPLACE INTO deviceaddresses VALUES ('203.0.113.5','ipv4','$PHONE',0,0,0),
    ('2001:db8::5:a1','ipv6','$PHONE',0,0,0), ('2001:db8::5:b2','ipv6','$PHONE',0,0,0);
  INSERT OR REPLACE INTO devices VALUES ('$PHONE','phone',0,0);"
"$BIN" 11 flags=database=home.db flags=metrics-file=textfiles-home/vellumtap.prom >/dev/null 2>&1 ||
  fail "home: the metrics of its devices"
expect_eq "home: the temporary addresses were read" 2 \
  "$(q home.db "SELECT COUNT(DISTINCT host) FROM bandwidthusage WHERE host LIKE '2001:db8::5:%';")"

# --- The textfile path: node_exporter serves what the database holds ------------------------
declare -A EXPORTER_PORT
for router in "${ROUTERS[@]}"; do
  if start_node_exporter "exporter-$router" "$PWD/textfiles-$router"; then
    EXPORTER_PORT[$router]=$PORT
  else
    fail "$router: node_exporter did not start"
    finish
    exit
  fi
done
for router in "${ROUTERS[@]}"; do
  curl -sf "http://127.0.0.1:${EXPORTER_PORT[$router]}/metrics" >"scraped-$router.txt"
  expect_eq "$router: node_exporter serves the database's lifetime totals" \
    "$(totals "$router.db")" "$(samples "scraped-$router.txt")"
  expect_eq "$router: node_exporter serves each device's lifetime totals" \
    "$(device_totals "$router.db")" "$(device_samples "scraped-$router.txt")"
  expect_grep "$router: the file was read without error" "node_textfile_scrape_error 0" "scraped-$router.txt"
  expect_grep "$router: the hosts gauge came through" \
    "vellumtap_hosts $(q "$router.db" "SELECT COUNT(DISTINCT host) FROM lifetimetotals WHERE host <> 'other';")" \
    "scraped-$router.txt"
done

# --- Many routers: VictoriaMetrics scrapes all three with a router label ---------------------
if [ -z "$VICTORIA" ]; then
  skip_line victoria-metrics victoria-metrics "VictoriaMetrics scraping three routers"
  finish
  exit
fi
{
  echo "global:"
  echo "  scrape_interval: 1s"
  echo "scrape_configs:"
  echo "  - job_name: vellumtap"
  echo "    static_configs:"
  for router in "${ROUTERS[@]}"; do
    echo "      - targets: ['127.0.0.1:${EXPORTER_PORT[$router]}']"
    echo "        labels: {router: '$router'}"
  done
} >scrape.yml
# No latency offset and no cache: the test asks for samples scraped a moment ago.
start_server victoria /health "$VICTORIA" -httpListenAddr="127.0.0.1:{PORT}" \
  -storageDataPath="$PWD/victoria-data" -promscrape.config="$PWD/scrape.yml" \
  -search.latencyOffset=0s -search.disableCache -loggerLevel=ERROR ||
  { fail "VictoriaMetrics did not start"; finish; exit; }
VM=http://127.0.0.1:$PORT

# query PROMQL: the instant vector as "labels value" lines, sorted; the JSON kept in query.json.
query() {
  curl -sf "$VM/api/v1/query" --data-urlencode "query=$1" >query.json &&
    python3 -c '
import json, sys
answer = json.load(open("query.json"))
assert answer["status"] == "success", answer
for row in answer["data"]["result"]:
    labels = ",".join(k + "=" + v for k, v in sorted(row["metric"].items()))
    print("%s %.0f" % (labels, float(row["value"][1])))
' | sort
}

# Scrapes start within a few seconds; wait (bounded) until every router's samples are there.
for ((i = 0; i < 60; i++)); do
  [ "$(query 'count(count by (router) (vellumtap_host_bytes_total))')" = " 3" ] && break
  sleep 0.5
done
expect_eq "all three routers scraped" "router=home
router=shop-1
router=shop-2" "$(query 'count by (router) (vellumtap_host_bytes_total)' | cut -d' ' -f1)"

# The host series hold the IPv4 hosts, the device series everything a router counted.
all=0
all_v4=0
expected_by_router=""
expected_v4_by_router=""
for router in "${ROUTERS[@]}"; do
  total=$(row_total "$router.db")
  v4=$(row_total "$router.db" "WHERE $V4")
  all=$((all + total))
  all_v4=$((all_v4 + v4))
  expected_by_router+="router=$router $total"$'\n'
  expected_v4_by_router+="router=$router $v4"$'\n'
done
expect_eq "per router: the IPv4 hosts' sums of the databases" \
  "$(printf '%s' "$expected_v4_by_router" | sort)" \
  "$(query 'sum by (router) (vellumtap_host_bytes_total)')"
expect_eq "all routers together: the IPv4 hosts' sum of the databases" " $all_v4" \
  "$(query 'sum(vellumtap_host_bytes_total)')"
for ((i = 0; i < 60; i++)); do
  [ "$(query 'count(count by (router) (vellumtap_device_bytes_total))')" = " 3" ] && break
  sleep 0.5
done
expect_eq "per router: the devices' sums are the databases' sums" \
  "$(printf '%s' "$expected_by_router" | sort)" \
  "$(query 'sum by (router) (vellumtap_device_bytes_total)')"
expect_eq "all routers together: the devices' sum is the databases' sum" " $all" \
  "$(query 'sum(vellumtap_device_bytes_total)')"
expect_eq "one host behind two routers stays two series" \
  "router=shop-1 $(q shop-1.db "SELECT printf('%.0f', total(in_mb)) FROM bandwidthusage WHERE host = '198.51.100.10';")
router=shop-2 999999999" \
  "$(query 'sum by (router) (vellumtap_host_bytes_total{host="198.51.100.10",direction="in"})')"

# The README's example queries run as written; a router's total is the database's, each
# device's traffic under its name the sum of its addresses' rows.
since=$(($(date +%s) - $(date -d "$(date +%Y-%m-01)" +%s) + 60))  # never 0s, even at midnight on the 1st
for promql in \
  'sum by (direction) (increase(vellumtap_host_bytes_total{router="shop-1",host="198.51.100.10"}[1d]))' \
  "topk(10, sum by (router, host) (increase(vellumtap_host_bytes_total[${since}s])))" \
  'sum(increase(vellumtap_device_bytes_total{router="shop-1"}[1d]))'; do
  if query "$promql" >/dev/null; then pass "README query runs: $promql"; else fail "README query: $promql"; fi
done
expect_eq "README query: a router's total" " $(row_total home.db)" \
  "$(query 'sum(vellumtap_device_bytes_total{router="home"})')"
PHONE_HOSTS="('203.0.113.5', '2001:db8::5:a1', '2001:db8::5:b2')"
# An empty label is no label to the query: mac="" comes back without one.
expect_eq "README query: each device's traffic under its name" \
  "mac=$PHONE,name=phone,router=home $(row_total home.db "WHERE host IN $PHONE_HOSTS")
name=traffic without a device,router=home $(row_total home.db "WHERE host NOT IN $PHONE_HOSTS")
name=traffic without a device,router=shop-1 $(row_total shop-1.db)
name=traffic without a device,router=shop-2 $(row_total shop-2.db)" \
  "$(query 'sum by (router, mac, name) (vellumtap_device_bytes_total * on (router, mac) group_left (name) vellumtap_device_info)' | sort)"

finish
