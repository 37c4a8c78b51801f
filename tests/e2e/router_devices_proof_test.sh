# Every device of a household LAN against what the router forwarded: six devices behind a router
# namespace (support/device_lan.sh), two with static leases and four with dynamic ones from the
# real dnsmasq, each taking its leases with the real dhclient and sending most of its IPv6 from a
# temporary address. Never-zeroed reference counters per address, per hardware address and in
# total sit in a table of their own.
#
# The static-host counting is measured against them, per device and family, on nft and on
# iptables, with the hosts from dnsmasq's dhcp-host= lines (a Debian router's /etc/dnsmasq.conf)
# and from OpenWrt's /etc/config/dhcp: what it counts is exact, and the share of each device's
# bytes it counts is printed. The automatic counting's checks follow, where this build's type 6
# takes flags=counting=auto: each device's bytes to the byte of its reference, devices and
# "other" summing to every forwarded byte, and a day boundary under traffic with a pinned clock;
# then three devices with a hundred IPv6 addresses each, every address to the byte. The shares
# counted, before and after, end the output as one table.
source "$(dirname "$0")/lib.sh"
trap "exit 143" TERM INT HUP
SUPPORT=$SRC/tests/e2e/support
source "$SUPPORT/device_lan.sh"

lan_skip_unless_ready

if ! lan_up; then
  fail "cannot build the device LAN"
  finish
  exit
fi
pass "a LAN of $LAN_COUNT devices behind the router, with leases and SLAAC"

# --- The LAN itself: what the counting below relies on ---

lan_checks() {
  local i bad=()
  for ((i = 0; i < LAN_COUNT; i++)); do
    local temp source
    temp=$(lan_temporary "$i")
    source=$(lan_source6 "$i")
    [ -n "$temp" ] && [ "$source" = "$temp" ] || bad+=("${LAN_NAMES[i]} sends from [$source], temporary [$temp]")
  done
  if ((${#bad[@]} == 0)); then pass "every device sends from its preferred temporary address"; else
    fail "temporary addresses: ${bad[*]}"; fi
  expect_eq "static IPv4 lease of the desktop" 198.51.100.10 "$(lan_source4 0)"
  expect_eq "static IPv4 lease of the printer" 198.51.100.11 "$(lan_source4 1)"
  expect_eq "static DHCPv6 lease of the desktop" 2001:db8:1::10 "$(lan_dhcp6 0)"
  bad=()
  for ((i = 2; i < LAN_COUNT; i++)); do
    local four
    four=$(lan_source4 "$i")
    [ "${four%.*}" = 198.51.100 ] && ((${four##*.} >= 100 && ${four##*.} <= 199)) ||
      bad+=("${LAN_NAMES[i]} [$four]")
    grep -q " ${LAN_MACS[i]} $four ${LAN_NAMES[i]} " "$LAN_LEASES" || bad+=("${LAN_NAMES[i]} not leased by name")
  done
  if ((${#bad[@]} == 0)); then pass "the other devices hold dynamic leases from dnsmasq's range"; else
    fail "dynamic leases: ${bad[*]}"; fi
}
lan_checks

# --- The static-host counting of today, measured ---

FIGURES=$WORK/figures
SHARES=$WORK/shares
: >"$FIGURES"
: >"$SHARES"
RUN=0

# reading OVERLAY FIREWALL DB [FLAG...]: one type 2 reading in the router.
reading() {
  local overlay=$1 firewall=$2 db=$3
  shift 3
  lan_in_router "$overlay" "$BIN" flags=commandtype=2 flags=database="$db" flags=firewall="$firewall" "$@"
}

# A round of traffic with readings every second or so during a steady transfer of two devices,
# then the household's everyday traffic and a reading after it. Sets ROUND_FAILED.
traffic_with_readings() {
  local overlay=$1 firewall=$2 db=$3 n=0
  shift 3
  ROUND_FAILED=0
  lan_steady_start 0 6 600000 3
  lan_steady_start 3 4 400000 3
  # At least two readings while the transfers run, however slow a reading is (the sanitizers).
  while lan_steady_running || ((n < 2)); do
    reading "$overlay" "$firewall" "$db" "$@" >>"$db.readings" 2>&1 || ROUND_FAILED=1
    n=$((n + 1))
    lan_steady_running && sleep 1
  done
  lan_steady_wait || { fail "steady transfers of the run"; ROUND_FAILED=1; }
  lan_household_traffic 1 || { fail "household traffic of the run"; ROUND_FAILED=1; }
  # The automatic counting matches the WAN interface, so traffic between devices is no one's.
  if ((${COUNT_AUTO:-0})); then
    lan_local_transfer 2 3 4 150000 250000 && lan_local_transfer 4 5 6 120000 80000 ||
      { fail "LAN-to-LAN traffic of the run"; ROUND_FAILED=1; }
  fi
  reading "$overlay" "$firewall" "$db" "$@" >>"$db.readings" 2>&1 || ROUND_FAILED=1
  lan_household_traffic 2 || { fail "household traffic of the run"; ROUND_FAILED=1; }
  reading "$overlay" "$firewall" "$db" "$@" >>"$db.readings" 2>&1 || ROUND_FAILED=1
}

# share COUNTED WANTED: COUNTED as a share of WANTED, "12.3%", or "-" when WANTED is 0.
share() { awk -v c="$1" -v w="$2" 'BEGIN { if (w == 0) print "-"; else printf "%.1f%%\n", 100 * c / w }'; }

# figures TITLE DB SINCE [KEY [STORED]]: per device and family, the bytes stored against the
# reference (in and out together), printed and kept in $FIGURES; stored less the snapshot STORED
# (stored_by_family's lines) when given. With KEY, each share goes to $SHARES for the summary.
figures() {
  local title=$1 db=$2 since=$3 key=${4:-} snapshot=${5:-/dev/null} i family
  {
    echo "$title"
    printf '  %-11s %-17s %-8s %-24s %-24s\n' device mac lease "IPv4 counted/reference" "IPv6 counted/reference"
    for ((i = 0; i < LAN_COUNT; i++)); do
      local lease=dynamic columns=()
      [ "${LAN_STATIC4[i]}" = - ] || lease=static
      for family in 4 6; do
        local got want
        got=$(lan_stored "$db" "$i" $family 2>/dev/null)
        [ -n "$got" ] || got="0 0"
        local before
        before=$(awk -v i="$i" -v f="$family" '$1 == i && $2 == f { print $3 + $4 }' "$snapshot")
        want=$(lan_reference_device "$i" $family "$since")
        local c=$((${got% *} + ${got#* } - ${before:-0})) w=$((${want% *} + ${want#* }))
        columns+=("$(printf '%6s %8d/%-8d' "$(share $c $w)" $c $w)")
        [ -z "$key" ] || echo "$key $i $family $(share $c $w)" >>"$SHARES"
      done
      printf '  %-11s %-17s %-8s %-24s %-24s\n' "${LAN_NAMES[i]}" "${LAN_MACS[i]}" "$lease" "${columns[@]}"
    done
  } | tee -a "$FIGURES"
}

# exact_static NAME DB SINCE ADDRESS...: each static host address stored to the byte of its own
# reference counters: what the static counting counts, it counts exactly.
exact_static() {
  local name=$1 db=$2 since=$3 address
  shift 3
  for address in "$@"; do
    local want got
    want=$(lan_reference_address "$address" "$since")
    got=$(sqlite3 "$db" "SELECT CAST(TOTAL(in_mb) AS INTEGER) || ' ' || CAST(TOTAL(out_mb) AS INTEGER)
                         FROM bandwidthusage WHERE host = '$address';")
    if [ "$got" = "$want" ] && [ "${want% *}" -gt 0 ]; then pass "$name: static host $address stored $got = reference"
    else fail "$name: static host $address stored [$got], reference [$want]"; fi
  done
}
# nothing_stored NAME DB I...: devices that the static counting cannot see stored nothing.
nothing_stored() {
  local name=$1 db=$2 i bad=()
  shift 2
  for i in "$@"; do
    local got
    got="$(lan_stored "$db" "$i" 4) $(lan_stored "$db" "$i" 6)"
    [ "$got" = "0 0 0 0" ] || bad+=("${LAN_NAMES[i]} [$got]")
  done
  if ((${#bad[@]} == 0)); then pass "$name: devices with dynamic leases not counted"; else
    fail "$name: devices with dynamic leases stored ${bad[*]}"; fi
}

# The static counting asked for by name where this build knows the flag: without it, a build
# with automatic counting would set that up instead.
STATIC_FLAGS=()
probe_static_flag() {
  run probe_static lan_in_router - "$BIN" flags=commandtype=6 flags=counting=static \
    flags=static-hosts=/dev/null flags=firewall=nft
  grep -q 'unknown flag \[flags=counting' probe_static.out probe_static.err || STATIC_FLAGS=(flags=counting=static)
  lan_nft delete table inet vellumtap 2>/dev/null
}

# static_run NAME OVERLAY FIREWALL WANT-STATUS [ADDRESS...]: the set-up from the router's files,
# readings under traffic, the static addresses checked to the byte and the figures printed.
static_run() {
  local name=$1 overlay=$2 firewall=$3 want=$4 key=$5
  shift 5
  RUN=$((RUN + 1))
  local db=$WORK/static$RUN.db since=$WORK/static$RUN.since
  lan_reference >"$since"
  run "setup$RUN" lan_in_router "$overlay" "$BIN" flags=commandtype=6 flags=firewall="$firewall" \
    "${STATIC_FLAGS[@]}"
  expect_status "$name: set-up of the static hosts" "$want"
  traffic_with_readings "$overlay" "$firewall" "$db"
  if ((ROUND_FAILED == 0)); then pass "$name: readings under traffic"; else
    fail "$name: a reading failed"; tail -5 "$db.readings" | sed 's/^/    /'; fi
  exact_static "$name" "$db" "$since" "$@"
  local i dynamic=()
  for ((i = 0; i < LAN_COUNT; i++)); do [ "${LAN_STATIC4[i]}" != - ] || dynamic+=("$i"); done
  nothing_stored "$name" "$db" "${dynamic[@]}"
  figures "before: $name" "$db" "$since" "$key"
  lan_reference_whole || fail "$name: the reference disagrees with itself"
  local_traffic "$name" "$overlay" "$firewall" "$db"
}

# local_traffic NAME OVERLAY FIREWALL DB: traffic between the two static devices across the
# bridge, which the router does not forward to the WAN: the reference must not move, and what the
# static counting stores for it is printed with the figures.
local_traffic() {
  local name=$1 overlay=$2 firewall=$3 db=$4 forwarded stored_before stored_after
  forwarded=$(lan_forwarded)
  stored_before=$(lan_stored_all "$db")
  lan_local_transfer 0 1 4 200000 300000 && lan_local_transfer 0 1 6 100000 150000 ||
    fail "$name: LAN-to-LAN transfers"
  reading "$overlay" "$firewall" "$db" >>"$db.readings" 2>&1 ||
    fail "$name: the reading after LAN-to-LAN traffic"
  expect_eq "$name: LAN-to-LAN traffic is no forwarded byte of the reference" "$forwarded" "$(lan_forwarded)"
  stored_after=$(lan_stored_all "$db")
  local added=$((${stored_after% *} + ${stored_after#* } - ${stored_before% *} - ${stored_before#* }))
  echo "  LAN to LAN, desktop with printer: 750000 bytes of payload (IPv4 500000, IPv6 250000), $added bytes stored" |
    tee -a "$FIGURES"
}
# Removes the program's rules between runs, so that each run's first reading starts from zero.
static_clear() {
  lan_nft delete table inet vellumtap 2>/dev/null
  local program
  for program in iptables ip6tables; do
    while in_ns "$LAN_RTR" "$program" -D FORWARD -j vellumtap-traffic-all 2>/dev/null; do :; done
    in_ns "$LAN_RTR" "$program" -F vellumtap-traffic-all 2>/dev/null
    in_ns "$LAN_RTR" "$program" -X vellumtap-traffic-all 2>/dev/null
    # The automatic counting's chain and its jumps, of whichever form.
    in_ns "$LAN_RTR" "$program" -S FORWARD 2>/dev/null | grep -- '-j vellumtap-traffic-auto$' |
      sed 's/^-A //' | while read -r rule; do
      # shellcheck disable=SC2086
      in_ns "$LAN_RTR" "$program" -D $rule 2>/dev/null
    done
    in_ns "$LAN_RTR" "$program" -F vellumtap-traffic-auto 2>/dev/null
    in_ns "$LAN_RTR" "$program" -X vellumtap-traffic-auto 2>/dev/null
  done
  return 0
}

DEBIAN=$WORK/overlay-debian
OPENWRT=$WORK/overlay-openwrt
lan_overlay_debian "$DEBIAN"
lan_overlay_openwrt "$OPENWRT"

# The overlays are what the router's programs see, and the work folder stays itself beneath them.
overlay_checks() {
  lan_in_router "$OPENWRT" sh -c 'cat /etc/config/dhcp /tmp/dhcp.leases /tmp/hosts/odhcpd &&
    echo through >"$KEEP/through"' >overlay-openwrt.seen 2>&1
  expect_grep "OpenWrt's /etc/config/dhcp seen in the router" "option hostid '10'" overlay-openwrt.seen
  expect_grep "OpenWrt's /tmp/dhcp.leases seen in the router" " ${LAN_MACS[2]} " overlay-openwrt.seen
  expect_grep "odhcpd's leases seen in the router" "2001:db8:1::10/128" overlay-openwrt.seen
  expect_eq "the work folder written through the OpenWrt overlay" through "$(cat through 2>/dev/null)"
  lan_in_router "$DEBIAN" sh -c 'cat /etc/dnsmasq.conf /var/lib/misc/dnsmasq.leases' >overlay-debian.seen 2>&1
  expect_grep "Debian's /etc/dnsmasq.conf seen in the router" "dhcp-host=${LAN_MACS[0]}" overlay-debian.seen
  expect_grep "Debian's dnsmasq.leases seen in the router" " ${LAN_MACS[5]} " overlay-debian.seen
  if [ -e /var/lib/misc/dnsmasq.leases ] && grep -q "${LAN_MACS[5]}" /var/lib/misc/dnsmasq.leases; then
    fail "the overlay reached the machine's own lease file"
  else pass "the machine's own lease file untouched"; fi
}
overlay_checks

probe_static_flag
static_clear
static_run "nft, static hosts from dnsmasq's dhcp-host=" "$DEBIAN" nft 3 static-nft \
  198.51.100.10 2001:db8:1::10 198.51.100.11
static_clear
static_run "iptables, static hosts from dnsmasq's dhcp-host=" "$DEBIAN" iptables 3 static-ipt \
  198.51.100.10 2001:db8:1::10 198.51.100.11
static_clear
static_run "nft, static hosts from OpenWrt's /etc/config/dhcp" "$OPENWRT" nft 2 static-owrt \
  198.51.100.10 198.51.100.11
static_clear

# --- Every device to the byte ---
# One run of counting (COUNT_LABEL, on COUNT_FIREWALL, readings with the router files of
# COUNT_OVERLAY into COUNT_DB, the reference taken at its set-up in COUNT_SINCE) goes through
# counted_run: readings under traffic, a day boundary under traffic, then each device and the sum
# against the reference. The automatic counting runs it where this build's type 6 takes
# flags=counting=auto; the static counting runs it with every address of every device listed,
# which shows that the checks and the reference hold today.

# stored_by_mac DB: "MAC IN OUT" per device, a snapshot for exact_devices.
stored_by_mac() {
  local i
  for ((i = 0; i < LAN_COUNT; i++)); do echo "${LAN_MACS[i]} $(lan_stored_mac "$1" "${LAN_MACS[i]}")"; done
}

# stored_by_family DB: "I FAMILY IN OUT" per device and family, a snapshot for figures.
stored_by_family() {
  local i family
  for ((i = 0; i < LAN_COUNT; i++)); do
    for family in 4 6; do echo "$i $family $(lan_stored "$1" "$i" $family)"; done
  done
}

# exact_devices: each device's stored bytes by hardware address equal its reference (both
# families together, as a device is counted) since DEVICE_SINCE (its stored bytes then in the
# snapshot DEVICE_STORED), and the devices and "other" sum to every byte the router forwarded
# since the set-up.
exact_devices() {
  local i bad=()
  for ((i = 0; i < LAN_COUNT; i++)); do
    local got before want4 want6 want
    got=$(lan_stored_mac "$COUNT_DB" "${LAN_MACS[i]}")
    before=$(awk -v m="${LAN_MACS[i]}" '$1 == m { print $2, $3 }' "$DEVICE_STORED")
    [ -n "$before" ] || before="0 0"
    got="$((${got% *} - ${before% *})) $((${got#* } - ${before#* }))"
    want4=$(lan_reference_device "$i" 4 "$DEVICE_SINCE")
    want6=$(lan_reference_device "$i" 6 "$DEVICE_SINCE")
    want="$((${want4% *} + ${want6% *})) $((${want4#* } + ${want6#* }))"
    [ "$got" = "$want" ] && [ "${want% *}" -gt 0 ] || bad+=("${LAN_NAMES[i]} stored [$got], reference [$want]")
  done
  if ((${#bad[@]} == 0)); then pass "$COUNT_LABEL: every device = its reference"; else
    fail "$COUNT_LABEL: ${bad[*]}"; lan_reference_dump "$DEVICE_SINCE"; fi
  local all forwarded
  all=$(lan_stored_all "$COUNT_DB")
  # Less what the database held when the reference was taken (ALL_BEFORE, "IN OUT"), if set.
  if [ -n "${ALL_BEFORE:-}" ]; then all="$((${all% *} - ${ALL_BEFORE% *})) $((${all#* } - ${ALL_BEFORE#* }))"; fi
  read -r up down <<<"$(lan_forwarded "$COUNT_SINCE")"
  forwarded="$down $up"
  if [ "$all" = "$forwarded" ] && [ "$up" -gt 0 ]; then
    pass "$COUNT_LABEL: devices and other = forwarded bytes ($all)"
  else fail "$COUNT_LABEL: stored in all [$all], forwarded [$forwarded]"; fi
  figures "$COUNT_LABEL, since its set-up" "$COUNT_DB" "$COUNT_SINCE" "${COUNT_KEY:-}"
  if [ "$DEVICE_SINCE" != "$COUNT_SINCE" ]; then
    figures "$COUNT_LABEL, since the reading after each address appeared" "$COUNT_DB" \
      "$DEVICE_SINCE" "${COUNT_KEY:+$COUNT_KEY-seen}" "$DEVICE_STORED.families"
  fi
}

# count_reading [MOMENT]: one reading of the run, with the clock pinned at MOMENT when given.
count_reading() {
  local clock=() moment
  if [ -n "${1:-}" ]; then
    # As lib.sh's frozen_clock, but inside the router's namespace and mounts.
    moment=$(date -d "$1" '+%Y-%m-%d %H:%M:%S') || return 1
    clock=(faketime --exclude-monotonic -f "$moment")
  fi
  lan_in_router "$COUNT_OVERLAY" "${clock[@]}" "$BIN" flags=commandtype=2 flags=database="$COUNT_DB" \
    flags=firewall="$COUNT_FIREWALL" "${COUNT_FLAGS[@]}" >>"$COUNT_DB.readings" 2>&1
}

# day_boundary: readings with the clock pinned a few seconds before tonight's midnight and after
# it, while two devices keep sending: the automatic counting changes generation at the first
# reading of the new day, and nothing may be lost or counted twice (exact_devices, after it).
day_boundary() {
  local day next failed=0 moment
  day=$(date +%F)
  next=$(date -d "$day + 1 day" +%F)
  lan_steady_start 2 6 900000 4
  lan_steady_start 4 4 700000 4
  for moment in "$day 23:59:56" "$day 23:59:58" "$next 00:00:01" "$next 00:00:03" "$next 00:00:05"; do
    count_reading "$moment" || failed=$((failed + 1))
    sleep 0.7
  done
  lan_steady_wait || fail "$COUNT_LABEL: steady transfers over midnight"
  count_reading "$next 00:00:30" || failed=$((failed + 1))
  expect_eq "$COUNT_LABEL: readings over midnight" 0 "$failed"
  expect_eq "$COUNT_LABEL: rows on both sides of midnight" 2 \
    "$(sqlite3 "$COUNT_DB" "SELECT COUNT(DISTINCT date(log_datetime)) FROM bandwidthusage
                           WHERE date(log_datetime) IN ('$day', '$next');")"
  if ((COUNT_AUTO)) && [ "$COUNT_FIREWALL" = nft ]; then
    lan_nft list chain inet vellumtap count >count-chain.after 2>&1
    expect_grep "$COUNT_LABEL: the live generation began on the new day" \
      "$(date -d "$next" +%Y%m%d)" count-chain.after
  fi
}

# counted_run: the run after its set-up. The devices are compared from the set-up on, except on
# the automatic counting of iptables, where a device is exact from the reading after its
# addresses appeared (that reading adds their rules): there they are compared from a reading
# after a first round of traffic.
counted_run() {
  DEVICE_SINCE=$COUNT_SINCE
  DEVICE_STORED=/dev/null
  if ((COUNT_AUTO)) && [ "$COUNT_FIREWALL" = iptables ]; then
    lan_household_traffic 1 || fail "$COUNT_LABEL: first round of traffic"
    count_reading || fail "$COUNT_LABEL: the reading after the first round"
    DEVICE_SINCE=$COUNT_DB.devices-since
    DEVICE_STORED=$COUNT_DB.devices-stored
    lan_reference >"$DEVICE_SINCE"
    stored_by_mac "$COUNT_DB" >"$DEVICE_STORED"
    stored_by_family "$COUNT_DB" >"$DEVICE_STORED.families"
  fi
  traffic_with_readings "$COUNT_OVERLAY" "$COUNT_FIREWALL" "$COUNT_DB" "${COUNT_FLAGS[@]}"
  if ((ROUND_FAILED == 0)); then pass "$COUNT_LABEL: readings under traffic"; else
    fail "$COUNT_LABEL: a reading failed"; tail -5 "$COUNT_DB.readings" | sed 's/^/    /'; fi
  day_boundary
  exact_devices
}

# count_setup LABEL FIREWALL OVERLAY DB FLAG...: a clean firewall, the reference taken, and
# type 6 with the flags; its status in STATUS, its output in DB.setup.out and .err.
count_setup() {
  COUNT_LABEL=$1
  COUNT_FIREWALL=$2
  COUNT_OVERLAY=$3
  COUNT_DB=$4
  shift 4
  static_clear
  COUNT_SINCE=$COUNT_DB.since
  lan_reference >"$COUNT_SINCE"
  run "$COUNT_DB.setup" lan_in_router "$COUNT_OVERLAY" "$BIN" flags=commandtype=6 \
    flags=firewall="$COUNT_FIREWALL" "$@"
}

# every_address_run FIREWALL: static hosts naming every address each device has, a line per
# address with the device's hardware address.
every_address_run() {
  local hosts=$WORK/every-address.conf
  awk '{ a = ($3 == 6 ? "[" $1 "]" : $1); printf "dhcp-host=%s,%s,host%d\n", $2, a, NR }' \
    "$LAN_DIR/address-devices" >"$hosts"
  COUNT_AUTO=0
  COUNT_KEY=
  COUNT_FLAGS=("flags=static-hosts=$hosts")
  count_setup "static hosts listing every address, $1" "$1" - "$WORK/every-$1.db" \
    "${STATIC_FLAGS[@]}" "${COUNT_FLAGS[@]}"
  local want
  want=$(wc -l <"$hosts")
  ((want > 100)) && want=101
  expect_status "$COUNT_LABEL: set-up" "$want"
  counted_run
}

# auto_run FIREWALL: the automatic counting, where this build takes it; else one line.
auto_run() {
  COUNT_AUTO=1
  COUNT_FLAGS=()
  COUNT_KEY=auto-$1
  count_setup "automatic counting, $1" "$1" "$DEBIAN" "$WORK/auto-$1.db" flags=counting=auto
  if [ "$STATUS" -ne 0 ] && grep -q 'unknown flag \[flags=counting' "$COUNT_DB.setup.err"; then
    echo "skipping: automatic counting on $1: this build's type 6 refuses flags=counting=auto"
    return 0
  fi
  expect_status "$COUNT_LABEL: set-up" 0
  counted_run
}

# --- 300 addresses: three devices with a hundred IPv6 addresses each, on nft ---

MANY_DEVICES=(2 3 4)
# many_addresses: the hundred addresses of each of those devices, as a device's own interface
# holds them (no duplicate address detection, as a router's hosts would have done it long ago),
# with the reference rules of each; MANY_SOURCES.I lists device I's.
many_addresses() {
  local i n
  for i in "${MANY_DEVICES[@]}"; do
    : >"$WORK/many-sources.$i"
    for ((n = 1; n <= 100; n++)); do
      local address
      address=2001:db8:1::$(printf '%x:%x' $((i + 10)) "$n")
      echo "addr add $address/64 dev ${LAN_IF[i]} nodad" >>"$WORK/many-batch.$i"
      echo "$address" >>"$WORK/many-sources.$i"
    done
    lan_device "$i" ip -b "$WORK/many-batch.$i" || return 1
  done
  lan_reference_addresses
}
# many_traffic ROUND: datagrams from each of the 300 addresses to the server, echoed back.
many_traffic() {
  local i f=0
  for i in "${MANY_DEVICES[@]}"; do
    lan_device "$i" timeout 60 python3 "$SUPPORT/many_sources.py" client $LAN_SERVER4 $LAN_SERVER6 \
      5300 "$WORK/many-sources.$i" "$1" || f=1
  done
  ((f == 0))
}
# many_exact: each of the 300 addresses stored to the byte of its own reference since the set-up.
many_exact() {
  local bad
  lan_reference_since "$COUNT_SINCE" | awk '$1 == "addr" { print $2, $3, $4 }' >"$COUNT_DB.addr-reference"
  sqlite3 -separator ' ' "$COUNT_DB" "SELECT host, CAST(TOTAL(in_mb) AS INTEGER), CAST(TOTAL(out_mb) AS INTEGER)
    FROM bandwidthusage GROUP BY host;" >"$COUNT_DB.addr-stored"
  bad=$(cat "$WORK"/many-sources.* | awk -v ref="$COUNT_DB.addr-reference" -v got="$COUNT_DB.addr-stored" '
    BEGIN {
      while ((getline l < ref) > 0) { split(l, p, " "); r[p[2], p[1]] = p[3] }
      while ((getline l < got) > 0) { split(l, p, " "); i[p[1]] = p[2]; o[p[1]] = p[3] }
    }
    { want = (r[$1, "down"] + 0) " " (r[$1, "up"] + 0); have = (i[$1] + 0) " " (o[$1] + 0)
      if (want != have || r[$1, "up"] == 0) { n++; if (n <= 5) printf "%s stored [%s], reference [%s]; ", $1, have, want }
      seen++ }
    END { if (seen != 300) printf "%d addresses listed, not 300", seen; else if (n) printf "%d of 300 differ", n }')
  if [ -z "$bad" ]; then pass "$COUNT_LABEL: each of the 300 addresses = its reference"
  else fail "$COUNT_LABEL: $bad"; fi
}
many_run() {
  echo_server() {
    rm -f "$WORK/many-ready"
    ip netns exec "$LAN_WAN" timeout 120 python3 "$SUPPORT/many_sources.py" server $LAN_SERVER6 5300 \
      "$WORK/many-ready" 30 &
    on_exit "kill $! 2>/dev/null"
    for _ in $(seq 100); do [ -e "$WORK/many-ready" ] && break; sleep 0.1; done
  }
  if ! many_addresses; then
    fail "300 addresses: cannot add them to the devices"
    return
  fi
  echo_server
  # The router resolves the 300 neighbours first: echoes sent while it does wait in a short
  # queue and some would be dropped; the reference starts after it, as the program's counting.
  many_traffic 0 >/dev/null 2>&1
  COUNT_AUTO=1
  COUNT_FLAGS=()
  COUNT_KEY=
  count_setup "300 addresses, nft" nft "$DEBIAN" "$WORK/many.db" flags=counting=auto
  if [ "$STATUS" -ne 0 ] && grep -q 'unknown flag \[flags=counting' "$COUNT_DB.setup.err"; then
    echo "skipping: 300 addresses: this build's type 6 refuses flags=counting=auto"
    return 0
  fi
  expect_status "$COUNT_LABEL: set-up" 0
  DEVICE_SINCE=$COUNT_SINCE
  DEVICE_STORED=/dev/null
  local round failed=0
  for round in 1 2 3; do
    many_traffic $round || { fail "$COUNT_LABEL: datagrams of round $round"; failed=1; }
    count_reading || failed=1
  done
  lan_household_traffic 1 || fail "$COUNT_LABEL: household traffic"
  count_reading || failed=1
  expect_eq "$COUNT_LABEL: failed readings" 0 "$failed"
  many_exact
  exact_devices
  # The set-up run again, with nothing forwarded in between, changes nothing at all.
  lan_nft list ruleset >"$COUNT_DB.ruleset.before"
  run "$COUNT_DB.again" lan_in_router "$DEBIAN" "$BIN" flags=commandtype=6 flags=firewall=nft \
    flags=counting=auto
  expect_status "$COUNT_LABEL: set-up again" 0
  lan_nft list ruleset >"$COUNT_DB.ruleset.after"
  expect_same "$COUNT_LABEL: the set-up again leaves the ruleset byte for byte" \
    "$COUNT_DB.ruleset.before" "$COUNT_DB.ruleset.after"
  expect_no_grep "$COUNT_LABEL: and adds nothing" "Adding" "$COUNT_DB.again.out"
}

# --- Full sets: room for 4 addresses per set among the devices' 330 ---

# full_run: the devices (and the 300 addresses) learnt while every set is full: what the sets
# leave out is "other", no address is stored above its reference, and the sum stays exact.
full_run() {
  COUNT_AUTO=1
  COUNT_FLAGS=()
  COUNT_KEY=
  count_setup "full sets of 4, nft" nft "$DEBIAN" "$WORK/full.db" flags=counting=auto flags=set-size=4
  if [ "$STATUS" -ne 0 ] && grep -q 'unknown flag \[flags=counting' "$COUNT_DB.setup.err"; then
    echo "skipping: full sets: this build's type 6 refuses flags=counting=auto"
    return 0
  fi
  expect_status "$COUNT_LABEL: set-up" 0
  local failed=0
  lan_household_traffic 1 || failed=1
  count_reading || failed=1
  many_traffic 4 || failed=1
  lan_steady_start 5 6 300000 2
  count_reading || failed=1
  lan_steady_wait || failed=1
  lan_household_traffic 2 || failed=1
  count_reading || failed=1
  expect_eq "$COUNT_LABEL: failed transfers and readings" 0 "$failed"
  local set counts=()
  for set in up4_a down4_a up6_a down6_a mac4_a mac6_a; do
    counts+=("$(lan_nft list set inet vellumtap $set | grep -c 'counter packets')")
  done
  # The kernel may refuse an element before the set holds its size (seen here: IPv4 sets of 4
  # stopping at 2 with six devices sending); never past it.
  local most
  most=$(printf '%s\n' "${counts[@]}" | sort -n | tail -1)
  if ((most == 4)) && [ "${counts[2]}" = 4 ]; then pass "$COUNT_LABEL: the sets full, none past its size (${counts[*]})"
  else fail "$COUNT_LABEL: elements per set [${counts[*]}], wanted at most 4 and the IPv6 sets full"; fi
  local other all forwarded over
  other=$(lan_stored_mac "$COUNT_DB" "")
  ((${other% *} > 0 && ${other#* } > 0)) && pass "$COUNT_LABEL: other holds what the sets left out ($other)" ||
    fail "$COUNT_LABEL: other holds [$other]"
  all=$(lan_stored_all "$COUNT_DB")
  read -r up down <<<"$(lan_forwarded "$COUNT_SINCE")"
  forwarded="$down $up"
  if [ "$all" = "$forwarded" ] && [ "$up" -gt 0 ]; then pass "$COUNT_LABEL: devices and other = forwarded bytes ($all)"
  else fail "$COUNT_LABEL: stored in all [$all], forwarded [$forwarded]"; fi
  lan_reference_since "$COUNT_SINCE" | awk '$1 == "addr" { print $2, $3, $4 }' >"$COUNT_DB.addr-reference"
  sqlite3 -separator ' ' "$COUNT_DB" "SELECT host, CAST(TOTAL(in_mb) AS INTEGER), CAST(TOTAL(out_mb) AS INTEGER)
    FROM bandwidthusage WHERE host != 'other' GROUP BY host;" >"$COUNT_DB.addr-stored"
  over=$(awk -v ref="$COUNT_DB.addr-reference" '
    BEGIN { while ((getline l < ref) > 0) { split(l, p, " "); r[p[2], p[1]] = p[3] } }
    $2 > r[$1, "down"] || $3 > r[$1, "up"] { printf "%s [%s %s] ", $1, $2, $3 } END { print "" }' "$COUNT_DB.addr-stored")
  expect_eq "$COUNT_LABEL: no address stored above its reference" "" "${over% }"
  figures "$COUNT_LABEL, since its set-up" "$COUNT_DB" "$COUNT_SINCE"
}

# --- The README's recipes, their command lines as they stand there ---

# recipe_lines NAME: the commands of the README's recipe NAME, one a line: a crontab line's
# command without its time fields (and /etc/cron.d's user), the program and the database at the
# suite's paths.
recipe_lines() {
  awk -v name="$1" '$0 == "<!-- recipe " name " -->" { on = 1; next } /^<!-- end recipe -->/ { on = 0 }
    on && !/^```/ && !/^#/ && NF' "$SRC/README.md" |
    awk '$1 ~ /^[0-9*\/,-]+$/ && $5 ~ /^[0-9*\/,-]+$/ {
      for (f = 1; f <= 5; f++) sub(/^[^ ]+ /, ""); sub(/^root /, "") } { print }' |
    sed -e "s#/usr/bin/vellumtap#$BIN#g" -e "s#\(^\|; \)vellumtap #\1$BIN #g" \
      -e "s#/opt/vellumtap/usage.db#$WORK/recipe-$1.db#g" -e "s#/var/lib/vellumtap/usage.db#$WORK/recipe-$1.db#g"
}
# recipe_run_line NAME N: its Nth command, run as cron runs it (sh, cron's PATH) in the router
# with the files of the recipe's system laid over its own.
recipe_run_line() {
  local line
  line=$(recipe_lines "$1" | sed -n "$2p")
  [ -n "$line" ] || { fail "recipe $1: no command $2 in the README"; return 1; }
  lan_in_router "$RECIPE_OVERLAY" env -i PATH=/usr/bin:/bin HOME=/root sh -c "$line"
}
# recipe_run NAME OVERLAY: the set-up line and the minute's line with traffic between, the nightly
# line, then each device against its reference and the sum against the forwarded bytes.
recipe_run() {
  RECIPE_OVERLAY=$2
  COUNT_AUTO=1
  COUNT_KEY=
  COUNT_LABEL="recipe $1"
  COUNT_FIREWALL=nft
  COUNT_DB=$WORK/recipe-$1.db
  COUNT_SINCE=$COUNT_DB.since
  DEVICE_SINCE=$COUNT_SINCE
  DEVICE_STORED=/dev/null
  static_clear
  lan_reference >"$COUNT_SINCE"
  expect_eq "$COUNT_LABEL: three command lines in the README" 3 "$(recipe_lines "$1" | wc -l)"
  recipe_run_line "$1" 1 >"$COUNT_DB.setup.out" 2>&1
  expect_eq "$COUNT_LABEL: the set-up line" 0 $?
  expect_grep "$COUNT_LABEL: it counts automatically" "Automatic counting between LAN interfaces [$LAN_BR]" \
    "$COUNT_DB.setup.out"
  lan_household_traffic 1 || fail "$COUNT_LABEL: household traffic"
  recipe_run_line "$1" 2 || fail "$COUNT_LABEL: the minute's line"
  lan_household_traffic 2 || fail "$COUNT_LABEL: household traffic"
  recipe_run_line "$1" 2 || fail "$COUNT_LABEL: the minute's line"
  recipe_run_line "$1" 3 || fail "$COUNT_LABEL: the nightly line"
  exact_devices
}

# flush_run: Debian's own /etc/nftables.conf loaded in the router, as its nftables service does:
# its "flush ruleset" deletes every table. The router's own tables come back (its NAT, the
# reference), and the next minute's line of the recipe puts the counting back.
flush_run() {
  lan_router /usr/sbin/nft -f /etc/nftables.conf || { fail "flush: nft -f /etc/nftables.conf"; return; }
  expect_eq "flush: table inet vellumtap gone with the ruleset" 1 \
    "$(lan_nft list table inet vellumtap >/dev/null 2>&1; echo $?)"
  lan_nft -f - <<EOF || fail "flush: the router's NAT back"
table ip vtnat {
  chain post { type nat hook postrouting priority srcnat; oifname "$LAN_WANIF" masquerade; }
}
EOF
  lan_reference_up || fail "flush: the reference back"
  COUNT_SINCE=$COUNT_DB.since-flush
  DEVICE_SINCE=$COUNT_SINCE
  DEVICE_STORED=$COUNT_DB.stored-flush
  COUNT_LABEL="recipe debian, after a flush of the ruleset"
  lan_reference >"$COUNT_SINCE"
  stored_by_mac "$COUNT_DB" >"$DEVICE_STORED"
  ALL_BEFORE=$(lan_stored_all "$COUNT_DB")
  recipe_run_line debian 2 || fail "$COUNT_LABEL: the minute's line"
  expect_eq "$COUNT_LABEL: the minute's line put the table back" 0 \
    "$(lan_nft list chain inet vellumtap count >/dev/null 2>&1; echo $?)"
  lan_household_traffic 1 || fail "$COUNT_LABEL: household traffic"
  recipe_run_line debian 2 || fail "$COUNT_LABEL: the minute's line"
  lan_household_traffic 2 || fail "$COUNT_LABEL: household traffic"
  recipe_run_line debian 2 || fail "$COUNT_LABEL: the minute's line"
  exact_devices
  ALL_BEFORE=
}

every_address_run nft
every_address_run iptables
static_clear
auto_run nft
auto_run iptables
many_run
full_run
recipe_run openwrt "$OPENWRT"
recipe_run debian "$DEBIAN"
flush_run

echo "--- shares of each device's bytes counted (kept in $FIGURES while the suite runs) ---"
cat "$FIGURES"

# The shares side by side, before (the static hosts of the router's own files) and after (the
# automatic counting; on iptables from the reading after each address appeared, and since the
# set-up, the traffic before that reading being "other").
share_table() {
  local keys=(static-nft static-ipt static-owrt auto-nft auto-iptables-seen auto-iptables) i k
  local heads=("static dhcp-host= nft" "static dhcp-host= iptables" "static /etc/config/dhcp nft"
    "automatic nft" "automatic iptables" "iptables since set-up")
  echo "--- share of each device's bytes counted, IPv4 / IPv6 ---"
  printf '| %-10s | %-7s |' device lease
  for k in "${heads[@]}"; do printf ' %-27s |' "$k"; done
  echo
  printf '|%s|%s|' "------------" "---------"
  for k in "${heads[@]}"; do printf '%s|' "-----------------------------"; done
  echo
  for ((i = 0; i < LAN_COUNT; i++)); do
    local lease=dynamic
    [ "${LAN_STATIC4[i]}" = - ] || lease=static
    printf '| %-10s | %-7s |' "${LAN_NAMES[i]}" "$lease"
    for k in "${keys[@]}"; do
      local four six
      four=$(awk -v k="$k" -v i="$i" '$1 == k && $2 == i && $3 == 4 { print $4 }' "$SHARES")
      six=$(awk -v k="$k" -v i="$i" '$1 == k && $2 == i && $3 == 6 { print $4 }' "$SHARES")
      printf ' %-27s |' "${four:--} / ${six:--}"
    done
    echo
  done
}
share_table | tee -a "$FIGURES"
finish
