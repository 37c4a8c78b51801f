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
# "other" summing to every forwarded byte, and a day boundary under traffic with a pinned clock.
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
: >"$FIGURES"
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

# figures TITLE DB SINCE: per device and family, the bytes stored against the reference (in and
# out together), printed and kept in $FIGURES.
figures() {
  local title=$1 db=$2 since=$3 i family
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
        want=$(lan_reference_device "$i" $family "$since")
        local c=$((${got% *} + ${got#* })) w=$((${want% *} + ${want#* }))
        columns+=("$(printf '%6s %8d/%-8d' "$(share $c $w)" $c $w)")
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
  local name=$1 overlay=$2 firewall=$3 want=$4
  shift 4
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
  figures "before: $name" "$db" "$since"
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
static_run "nft, static hosts from dnsmasq's dhcp-host=" "$DEBIAN" nft 3 \
  198.51.100.10 2001:db8:1::10 198.51.100.11
static_clear
static_run "iptables, static hosts from dnsmasq's dhcp-host=" "$DEBIAN" iptables 3 \
  198.51.100.10 2001:db8:1::10 198.51.100.11
static_clear
static_run "nft, static hosts from OpenWrt's /etc/config/dhcp" "$OPENWRT" nft 2 \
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
  read -r up down <<<"$(lan_forwarded "$COUNT_SINCE")"
  forwarded="$down $up"
  if [ "$all" = "$forwarded" ] && [ "$up" -gt 0 ]; then
    pass "$COUNT_LABEL: devices and other = forwarded bytes ($all)"
  else fail "$COUNT_LABEL: stored in all [$all], forwarded [$forwarded]"; fi
  figures "$COUNT_LABEL" "$COUNT_DB" "$COUNT_SINCE"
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
  count_setup "automatic counting, $1" "$1" "$DEBIAN" "$WORK/auto-$1.db" flags=counting=auto
  if [ "$STATUS" -ne 0 ] && grep -q 'unknown flag \[flags=counting' "$COUNT_DB.setup.err"; then
    echo "skipping: automatic counting on $1: this build's type 6 refuses flags=counting=auto"
    return 0
  fi
  expect_status "$COUNT_LABEL: set-up" 0
  counted_run
}

every_address_run nft
every_address_run iptables
static_clear
auto_run nft
auto_run iptables

echo "--- shares of each device's bytes counted (kept in $FIGURES while the suite runs) ---"
cat "$FIGURES"
finish
