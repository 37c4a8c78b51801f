#!/usr/bin/env bash
# The DNS import of what a real rsyslog writes. rsyslog runs in the foreground with a private
# configuration and its default file template (RFC 3339 stamps with fractions and the zone
# offset), listening on a socket in the suite's folder. dnsmasq logs its queries to syslog from a
# network namespace of the suite, with that socket bound over /dev/log in a mount namespace of
# its own; dig asks it from two addresses, one a long IPv6 one. rsyslog writes New York time; the
# import, in UTC, must store each query at the same instant.
source "$(dirname "$0")/lib.sh"
source "$SRC/tests/e2e/support/dns_suite.sh"

for tool in rsyslogd dnsmasq dig unshare; do
  if ! command -v "$tool" >/dev/null; then
    fail "$tool is missing (scripts/setup-deps installs it)"
    finish
    exit
  fi
done
export TZ=UTC
LONG6=2001:db8:aaaa:bbbb:cccc:dddd:eeee:11

# --- rsyslog -------------------------------------------------------------------------------------

mkdir spool
cat >rsyslog.conf <<EOF
global(workDirectory="$WORK/spool")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" Socket="$WORK/devlog" RateLimit.Interval="0")
*.* action(type="omfile" File="$WORK/messages")
EOF
TZ=America/New_York rsyslogd -n -f "$WORK/rsyslog.conf" -i "$WORK/rsyslog.pid" 2>rsyslog.err &
RSYSLOG=$!
on_exit "kill $RSYSLOG 2>/dev/null; wait $RSYSLOG 2>/dev/null"
for i in $(seq 50); do
  [ -S devlog ] && break
  sleep 0.1
done
[ -S devlog ] && pass "rsyslog listens on its private socket" || fail "rsyslog socket missing"

# --- dnsmasq, logging to /dev/log in namespaces of its own ---------------------------------------

if ! dns_namespace vellumtap-rsys-$$; then
  fail "cannot create network namespace $NS"
  finish
  exit
fi
nsx ip addr add "$LONG6/128" dev lo nodad
echo '203.0.113.80 portal.example' >answers.hosts
# This machine has no /dev/log: the mount namespace gets a small /dev of its own holding the
# device nodes dnsmasq may open and the socket under the name every program logs to.
mkdir hostdev
cat >in-namespace.sh <<EOF
set -e
mount --bind /dev "$WORK/hostdev"
mount -t tmpfs -o size=64k,mode=755 vellumtap-dev /dev
for node in null zero random urandom; do
  touch /dev/\$node
  mount --bind "$WORK/hostdev/\$node" /dev/\$node
done
touch /dev/log
mount --bind "$WORK/devlog" /dev/log
umount -l "$WORK/hostdev"
exec dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
  --addn-hosts="$WORK/answers.hosts" --log-queries --listen-address=127.0.0.1 \
  --listen-address=::1 --bind-interfaces --user=root --group=root --pid-file=
EOF
# ip, unshare and sh each hand over to the next with exec, so that $! is dnsmasq itself.
ip netns exec "$NS" unshare -m sh "$WORK/in-namespace.sh" 2>dnsmasq.err &
DNSMASQ=$!
on_exit "kill $DNSMASQ 2>/dev/null; wait $DNSMASQ 2>/dev/null"

ready=no
for i in $(seq 50); do
  if nsx dig +short +time=1 +tries=1 @127.0.0.1 portal.example 2>/dev/null | grep -q 203.0.113.80; then
    ready=yes
    break
  fi
  sleep 0.1
done
[ "$ready" = yes ] && pass "dnsmasq answers" || fail "dnsmasq not ready: $(cat dnsmasq.err)"
nsx dig +short +time=2 +tries=1 -b 198.51.100.10 @127.0.0.1 portal.example A >/dev/null
nsx dig +short +time=2 +tries=1 -b "$LONG6" @::1 mail.example AAAA >/dev/null
for i in $(seq 50); do
  grep -q "query\[AAAA\] mail.example from $LONG6" messages 2>/dev/null && break
  sleep 0.1
done
expect_grep "rsyslog wrote the IPv6 query" "query[AAAA] mail.example from $LONG6" messages
line=$(grep -m1 'query\[A\] portal.example from 198.51.100.10' messages || true)
if [[ "$line" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{6}-0[45]:00\  ]]; then
  pass "rsyslog's default template: RFC 3339 with a fraction, New York's offset"
else
  fail "unexpected rsyslog line: $line"
fi

# --- A long line of another program ---------------------------------------------------------------
# Any program may write a line to the system log longer than the import reads, and choose what
# lies past the limit: here a query line of its own making, placed exactly at the limit.
logger -u "$WORK/devlog" -t probe -S 4096 "probe-line"
for i in $(seq 50); do
  grep -q 'probe-line$' messages 2>/dev/null && break
  sleep 0.1
done
probe=$(grep -m1 'probe-line$' messages || true)
prefix=$((${#probe} - 10))  # "probe-line"
FORGED="Apr 25 10:00:01 router dnsmasq[1]: query[A] injected.example from 198.51.100.99"
logger -u "$WORK/devlog" -t probe -S 4096 "$(printf 'p%.0s' $(seq $((1022 - prefix))))$FORGED"
for i in $(seq 50); do
  grep -q 'injected\.example' messages 2>/dev/null && break
  sleep 0.1
done
long=$(grep -m1 'injected\.example' messages || true)
[ "${long:1022}" = "$FORGED" ] && pass "rsyslog wrote the long line whole, a query line at the limit" ||
  fail "long line as written: ${#long} characters, past the limit: [${long:1022}]"

# --- The import ------------------------------------------------------------------------------------

sqlite3 dns.db <"$SRC/schema/vellumtap.sql"
run import "$BIN" flags=commandtype=8 flags=database=dns.db flags=dnslogfile=messages \
  flags=dnsignorehosts=127.0.0.1,::1
expect_status import 0
sqlite3 -separator '|' dns.db "SELECT host, website FROM dnsusage ORDER BY host;" >pairs
printf '%s\n' "198.51.100.10|portal.example" "$LONG6|mail.example" >pairs.expected
expect_same "one row per client and website, the long IPv6 client whole" pairs.expected pairs
expect_eq "no query read from past the limit of a long line" 0 \
  "$(sqlite3 dns.db "SELECT COUNT(*) FROM dnsusage WHERE website = 'injected.example';")"
stamp=${line%% *}
want=$(date -u -d "$stamp" '+%Y-%m-%d %H:%M:%S')
got=$(sqlite3 dns.db "SELECT timestamp FROM dnsusage WHERE host = '198.51.100.10';")
[ "$got" = "$want" ] && pass "New York stamp stored as the same instant in UTC ($got)" ||
  fail "stamp $stamp stored as $got, wanted $want"

# Rotated and compressed as logrotate does it: the same rows again, and nothing new.
kill "$DNSMASQ" && wait "$DNSMASQ" 2>/dev/null
mv messages messages.1 && gzip -6 messages.1
sqlite3 -separator '|' dns.db "SELECT * FROM dnsusage ORDER BY host;" >before
run gz "$BIN" flags=commandtype=8 flags=database=dns.db flags=dnslogfile=messages.1.gz \
  flags=dnsignorehosts=127.0.0.1,::1
expect_status gz 0
expect_grep gz "*NOTE: Total rows inserted = 0" gz.out
sqlite3 -separator '|' dns.db "SELECT * FROM dnsusage ORDER BY host;" >after
expect_same "the compressed log holds the same queries" before after

run report "$BIN" flags=commandtype=9 flags=database=dns.db flags=startdate=today-1 flags=enddate=today
expect_grep report "Host [$LONG6]"$'\t'"Website [mail.example]" report.out

finish
