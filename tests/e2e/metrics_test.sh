#!/usr/bin/env bash
# Metrics end to end: lifetime totals through readings (type 2 with a stand-in get command, so
# no firewall is touched), imports, summarise and purge; the exposition of command type 11 on
# standard output and in a file, the file that type 2 keeps current, and the real promtool
# checking what was written. The clock is pinned with faketime.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/metrics_servers.sh"

export TZ=UTC
# The stand-in nvram on the PATH is a firmware without static hosts unless a case gives some.
mkdir nvram
export NVRAM_STORE="$WORK/nvram"
AT() { frozen_clock '2009-05-11 12:00:00' "$@"; }
NOW=1242043200  # 2009-05-11 12:00:00 UTC
A=198.51.100.10
B=198.51.100.11
q() { sqlite3 -separator '|' "$@"; }
reading() { # DATABASE LISTING [FLAG...]: one reading of the listing, counters "cleared" by true
  local db=$1 file=$2
  shift 2
  AT "$BIN" 2 flags=database="$db" "flags=iptables-get-stats-cmd=cat $file" \
    flags=iptables-clear-stats-cmd=true "$@"
}
# The totals and the rows' sums, per host and direction, in one shape.
totals() { q "$1" "SELECT host, direction, printf('%.0f', bytes) FROM lifetimetotals ORDER BY 1, 2;"; }
row_sums() {
  q "$1" "SELECT host, 'in', printf('%.0f', total(in_mb)) FROM bandwidthusage GROUP BY host
    UNION ALL SELECT host, 'out', printf('%.0f', total(out_mb)) FROM bandwidthusage GROUP BY host
    ORDER BY 1, 2;"
}
# The counter samples of an exposition as "host|direction|bytes".
samples() {
  sed -n 's/^vellumtap_host_bytes_total{host="\([^"]*\)",direction="\([a-z]*\)"} \(.*\)$/\1|\2|\3/p' "$1" |
    awk -F'|' '{ printf "%s|%s|%.0f\n", $1, $2, $3 }'
}

listing one.txt in $A 3000 $B 500
listing one_out.txt out $A 1000 $B 250
cat one.txt <(tail -n +3 one_out.txt) >reading1.txt
listing two.txt in $A 40000 $B 0
listing two_out.txt out $A 7000 $B 9
cat two.txt <(tail -n +3 two_out.txt) >reading2.txt

# --- Readings keep the file current; type 11 writes the same text --------------------------
mkdir prom
run r1 reading usage.db reading1.txt flags=metrics-file=prom/usage.prom
expect_status "reading with a metrics file" 0
run r2 reading usage.db reading2.txt flags=importdailyonly flags=metrics-file=prom/usage.prom
expect_status "daily reading with a metrics file" 0
cat >expected.prom <<EOF
# HELP vellumtap_host_bytes_total Bytes a host received (direction="in") or sent (direction="out") since vellumtap first counted it.
# TYPE vellumtap_host_bytes_total counter
vellumtap_host_bytes_total{host="$A",direction="in"} 43000
vellumtap_host_bytes_total{host="$A",direction="out"} 8000
vellumtap_host_bytes_total{host="$B",direction="in"} 500
vellumtap_host_bytes_total{host="$B",direction="out"} 259
# HELP vellumtap_last_reading_timestamp_seconds Unix time of the latest reading or import that added to the totals.
# TYPE vellumtap_last_reading_timestamp_seconds gauge
vellumtap_last_reading_timestamp_seconds $NOW
# HELP vellumtap_hosts Hosts that vellumtap has counted traffic for.
# TYPE vellumtap_hosts gauge
vellumtap_hosts 2
# HELP vellumtap_dns_lookups Websites a host looked up today, one per website (today's dnsusage rows).
# TYPE vellumtap_dns_lookups gauge
# HELP vellumtap_device_bytes_total Bytes a device received (direction="in") or sent (direction="out") on all its addresses since vellumtap first counted them; mac="" is the traffic without a known device.
# TYPE vellumtap_device_bytes_total counter
vellumtap_device_bytes_total{mac="",direction="in"} 43500
vellumtap_device_bytes_total{mac="",direction="out"} 8259
# HELP vellumtap_device_info 1 for each device of vellumtap_device_bytes_total, with its name (empty for none): the name is on this series alone, so a new name leaves the byte counters as they are.
# TYPE vellumtap_device_info gauge
vellumtap_device_info{mac="",name="traffic without a device"} 1
EOF
expect_same "file after two readings" expected.prom prom/usage.prom
expect_eq "totals equal the rows' sums" "$(row_sums usage.db)" "$(totals usage.db)"
expect_eq "no temporary file left" "usage.prom" "$(ls -A prom)"
expect_eq "file readable by the exporter's user" "-rw-r--r--" "$(stat -c %A prom/usage.prom)"

run stdout AT "$BIN" 11 flags=database=usage.db
expect_status "type 11 to standard output" 0
expect_same "standard output holds the exposition alone" expected.prom stdout.out
expect_grep "version line on standard error" "vellumtap v" stdout.err
run tofile AT "$BIN" flags=commandtype=11 flags=database=usage.db flags=metrics-file=prom/again.prom
expect_status "type 11 to a file" 0
expect_same "type 11 file" expected.prom prom/again.prom
expect_grep "type 11 to a file: version line on standard output" "vellumtap v" tofile.out

# --- DNS lookups of today, per host ----------------------------------------------------------
q usage.db "INSERT INTO dnsusage VALUES
  ('2009-05-11 10:00:00', 'a.example', '$A', '2009-05-11 00:00:00'),
  ('2009-05-11 10:05:00', 'b.example', '$A', '2009-05-11 00:00:00'),
  ('2009-05-10 09:00:00', 'a.example', '$B', '2009-05-10 00:00:00');"
run dns AT "$BIN" 11 flags=database=usage.db
expect_eq "DNS lookups today per host" "vellumtap_dns_lookups{host=\"$A\"} 2
vellumtap_dns_lookups{host=\"$B\"} 0" "$(grep '^vellumtap_dns_lookups{' dns.out)"

# --- Imports add what they store; summarise and purge leave the totals ----------------------
mkdir archive
listing archive/in_20090509120000 in $A 100 $B 10
listing archive/in_20090510120000 in $A 300 $B 20
listing archive/out_20090509120000 out $A 50 $B 5
listing archive/out_20090510120000 out $A 60 $B 5
IMPORT=(0 20090509 20090510 archive/ in_ out_ flags=import=usage.db)
run import AT "$BIN" "${IMPORT[@]}"
expect_status import 0
expect_eq "import adds what it stores" "$(row_sums usage.db)" "$(totals usage.db)"
before=$(totals usage.db)
run reimport AT "$BIN" "${IMPORT[@]}"
expect_eq "import of stored days adds nothing" "$before" "$(totals usage.db)"
run summarise AT "$BIN" 5 20090509 20090511 usage.db
run purge AT "$BIN" 7 flags=database=usage.db flags=purgeoldrecords=1
if [ "$(row_sums usage.db)" != "$before" ]; then pass "the purge took rows"; else fail "the purge took no rows"; fi
expect_eq "summarise and purge leave the totals" "$before" "$(totals usage.db)"
run after AT "$BIN" 11 flags=database=usage.db
expect_eq "exposition shows the totals" "$before" "$(samples after.out)"

# --- A file from before the totals: its rows' sums, and the totals start from them ----------
sqlite3 old.db "CREATE TABLE bandwidthusage (log_datetime TEXT, host TEXT, in_mb REAL, out_mb REAL, mac TEXT);
  CREATE TABLE dnsusage (timestamp TEXT, website TEXT, host TEXT, datestamp TEXT);
  INSERT INTO bandwidthusage VALUES ('2009-05-01 10:00:00', '$A', 1000000, 20, ''),
    ('2009-05-02 10:00:00', '$A', 5, 5, ''), ('2009-05-02 11:00:00', '$B', 7, 0, '');"
chmod a-w old.db
run old AT "$BIN" 11 old.db
expect_status "older file, read only" 0
expect_eq "older file shows its rows' sums" "$A|in|1000005
$A|out|25
$B|in|7
$B|out|0" "$(samples old.out)"
expect_grep "older file: its latest row is the last reading" \
  "vellumtap_last_reading_timestamp_seconds 1241262000" old.out
expect_eq "older file left as it was" 0 "$(q old.db "SELECT COUNT(*) FROM sqlite_master WHERE name = 'lifetimetotals';")"
chmod u+w old.db
run old_reading reading old.db reading1.txt
expect_status "reading on the older file" 0
expect_eq "totals start from the rows and add the reading" "$(row_sums old.db)" "$(totals old.db)"
expect_eq "started from the old rows" "1003005" "$(q old.db "SELECT printf('%.0f', bytes) FROM lifetimetotals WHERE host = '$A' AND direction = 'in';")"

# --- Failures: a file that cannot be written, a reading that is not stored ------------------
ln -s /proc unwritable
run no_file AT "$BIN" 11 usage.db flags=metrics-file=unwritable/usage.prom
expect_status "metrics file that cannot be made" 1
# With a file named, standard output is free for the messages, as for the console commands.
expect_grep "says why" "Metrics not written: cannot create a file beside [unwritable/usage.prom]" no_file.out
rows=$(q usage.db "SELECT COUNT(*) FROM bandwidthusage;")
run stored_anyway reading usage.db reading1.txt flags=metrics-file=unwritable/usage.prom
expect_status "reading stored, metrics not written" 1
expect_eq "the reading was stored" $((rows + 2)) "$(q usage.db "SELECT COUNT(*) FROM bandwidthusage;")"
cp prom/usage.prom kept.prom
echo "not a database" >broken.db
run not_stored reading broken.db reading1.txt flags=metrics-file=prom/usage.prom
expect_status "reading that cannot be stored" 1
expect_same "no reading, no new metrics file" kept.prom prom/usage.prom

# A total that cannot be written takes the reading back: no rows, and the counters keep running.
sqlite3 refusing.db <"$SRC/schema/vellumtap.sql"
q refusing.db "CREATE TRIGGER refuse BEFORE INSERT ON lifetimetotals BEGIN SELECT RAISE(ABORT, 'no totals'); END;"
run refused AT "$BIN" 2 flags=database=refusing.db "flags=iptables-get-stats-cmd=cat reading1.txt" \
  "flags=iptables-clear-stats-cmd=touch cleared" flags=metrics-file=prom/refused.prom
expect_status "reading whose totals cannot be written" 1
expect_grep "says the reading was not stored" "Reading not stored: the next reading still counts its traffic" refused.out
expect_eq "no rows without their totals" 0 "$(q refusing.db "SELECT COUNT(*) FROM bandwidthusage;")"
if [ ! -e cleared ] && [ ! -e prom/refused.prom ]; then pass "counters not cleared, no metrics file"; else
  fail "cleared=$([ -e cleared ] && echo yes) metrics=$([ -e prom/refused.prom ] && echo yes)"; fi

# --- Devices ---------------------------------------------------------------------------------
# A phone with an IPv4, a static IPv6 and two temporary IPv6 addresses, a laptop known only from
# its static host entry, an address without a known device and the traffic without a device.
P=02:00:00:00:01:0a
L=00:16:3e:00:00:0b
newdb dev.db
q dev.db "INSERT INTO lifetimetotals VALUES
  ('198.51.100.20','in',1000,$NOW), ('198.51.100.20','out',100,$NOW),
  ('2001:db8::20','in',2000,$NOW), ('2001:db8::20','out',200,$NOW),
  ('2001:db8::20:a1','in',4000,$NOW), ('2001:db8::20:a1','out',400,$NOW),
  ('2001:db8::20:b2','in',8000,$NOW), ('2001:db8::20:b2','out',800,$NOW),
  ('198.51.100.21','in',30,$NOW), ('198.51.100.21','out',3,$NOW),
  ('2001:db8::99','in',50,$NOW), ('2001:db8::99','out',5,$NOW),
  ('other','in',70000,$NOW), ('other','out',7000,$NOW);
  INSERT INTO deviceaddresses VALUES ('198.51.100.20','ipv4','$P',0,0,0),
    ('2001:db8::20','ipv6','$P',0,0,0), ('2001:DB8::20:A1','ipv6','$P',0,0,0),
    ('2001:db8::20:b2','ipv6','$P',0,0,0), ('2001:db8::99','ipv6','',1,0,0);
  INSERT INTO devices VALUES ('$P','Anna''s phone',0,0);"
printf '%s' "$P<2001:db8::20<phone>$L<198.51.100.21<laptop>" >nvram/dhcpd_static
device_lines() { grep '^vellumtap_device_\|^vellumtap_host_bytes_total{\|^vellumtap_hosts ' "$1"; }
run devices AT "$BIN" 11 flags=database=dev.db
expect_status "device metrics" 0
expect_eq "device metrics: per device, host series for IPv4 and static hosts only" \
"vellumtap_host_bytes_total{host=\"198.51.100.20\",direction=\"in\"} 1000
vellumtap_host_bytes_total{host=\"198.51.100.20\",direction=\"out\"} 100
vellumtap_host_bytes_total{host=\"198.51.100.21\",direction=\"in\"} 30
vellumtap_host_bytes_total{host=\"198.51.100.21\",direction=\"out\"} 3
vellumtap_host_bytes_total{host=\"2001:db8::20\",direction=\"in\"} 2000
vellumtap_host_bytes_total{host=\"2001:db8::20\",direction=\"out\"} 200
vellumtap_hosts 6
vellumtap_device_bytes_total{mac=\"\",direction=\"in\"} 70050
vellumtap_device_bytes_total{mac=\"\",direction=\"out\"} 7005
vellumtap_device_bytes_total{mac=\"$L\",direction=\"in\"} 30
vellumtap_device_bytes_total{mac=\"$L\",direction=\"out\"} 3
vellumtap_device_bytes_total{mac=\"$P\",direction=\"in\"} 15000
vellumtap_device_bytes_total{mac=\"$P\",direction=\"out\"} 1500
vellumtap_device_info{mac=\"\",name=\"traffic without a device\"} 1
vellumtap_device_info{mac=\"$L\",name=\"\"} 1
vellumtap_device_info{mac=\"$P\",name=\"Anna's phone\"} 1" "$(device_lines devices.out)"
expect_eq "device metrics: standard error holds the version line alone" 1 "$(wc -l <devices.err)"

# A new temporary address adds to its device and to no host series; a new name changes the info
# series alone; a purge of every row leaves every counter.
q dev.db "INSERT INTO lifetimetotals VALUES ('2001:db8::20:c3','in',16000,$NOW), ('2001:db8::20:c3','out',1600,$NOW);
  INSERT INTO deviceaddresses VALUES ('2001:db8::20:c3','ipv6','$P',0,0,0);
  UPDATE devices SET name = 'phone (new)';
  INSERT INTO bandwidthusage VALUES ('2001-01-01 10:00:00','198.51.100.20',1,1,'$P');"
run devices2 AT "$BIN" 7 flags=database=dev.db flags=purgeoldrecords=1
expect_eq "device metrics: the purge took the rows" 0 "$(q dev.db "SELECT COUNT(*) FROM bandwidthusage;")"
run devices2 AT "$BIN" 11 flags=database=dev.db
expect_eq "device metrics: the same host series after a new temporary address" \
  "$(grep '^vellumtap_host_bytes_total{' devices.out)" "$(grep '^vellumtap_host_bytes_total{' devices2.out)"
expect_grep "device metrics: the device grows" "vellumtap_device_bytes_total{mac=\"$P\",direction=\"in\"} 31000" devices2.out
expect_eq "device metrics: one info series, with the new name" \
  "vellumtap_device_info{mac=\"$P\",name=\"phone (new)\"} 1" "$(grep "^vellumtap_device_info{mac=\"$P\"" devices2.out)"

# After a reading, the metrics take the static hosts from where the reading took them: a named
# file, or none at all beside a user's get command.
{
  echo "Chain vellumtap-traffic-all (1 references)"
  echo "    pkts      bytes target     prot opt in     out     source               destination"
  printf '      10 %10s            all      *      *       ::/0                 %s\n' 3000 2001:db8::10 500 2001:db8::77
} >ipv6.txt
printf 'dhcp-host=%s,[2001:db8::10],phone\n' "$P" >static.conf
run six reading six.db ipv6.txt flags=static-hosts=static.conf flags=metrics-file=prom/six.prom
expect_eq "after a reading: the named file's IPv6 host keeps its series" \
  "vellumtap_host_bytes_total{host=\"2001:db8::10\",direction=\"in\"} 3000" \
  "$(grep '^vellumtap_host_bytes_total{.*"in"' prom/six.prom)"
expect_grep "after a reading: its device from the file" "vellumtap_device_bytes_total{mac=\"$P\",direction=\"in\"} 3000" prom/six.prom
run six2 reading six.db ipv6.txt flags=metrics-file=prom/six.prom
expect_eq "after a reading with a get command alone: no static host" "" \
  "$(grep '^vellumtap_host_bytes_total{' prom/six.prom)"

# --- The real promtool accepts the file ------------------------------------------------------
PROMTOOL=$(metrics_tool promtool)
if [ -z "$PROMTOOL" ]; then
  skip_line prometheus promtool "promtool check metrics"
else
  q usage.db "INSERT INTO lifetimetotals VALUES ('a\"quoted\\host', 'in', 1, $NOW), ('a\"quoted\\host', 'out', 2, $NOW);"
  run checked AT "$BIN" 11 usage.db flags=metrics-file=prom/usage.prom
  if "$PROMTOOL" check metrics <prom/usage.prom >promtool.out 2>&1; then
    pass "promtool check metrics accepts the file"
  else
    fail "promtool check metrics: $(cat promtool.out)"
  fi
  q dev.db "UPDATE devices SET name = 'say \"hi\"\\ ' || char(10) || 'twice';"
  AT "$BIN" 11 dev.db flags=metrics-file=prom/devices.prom >/dev/null
  if "$PROMTOOL" check metrics <prom/devices.prom >promtool-devices.out 2>&1; then
    pass "promtool check metrics accepts the devices' series"
  else
    fail "promtool check metrics, devices: $(cat promtool-devices.out)"
  fi
  expect_grep "device name escaped" "vellumtap_device_info{mac=\"$P\",name=\"say \\\"hi\\\"\\\\ \\ntwice\"} 1" prom/devices.prom
  expect_grep "label escaped" 'vellumtap_host_bytes_total{host="a\"quoted\\host",direction="in"} 1' prom/usage.prom
fi

finish
