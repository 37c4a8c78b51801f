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
  while lan_steady_running; do
    reading "$overlay" "$firewall" "$db" "$@" >>"$db.readings" 2>&1 || ROUND_FAILED=1
    n=$((n + 1))
    sleep 1
  done
  lan_steady_wait || { fail "steady transfers of the run"; ROUND_FAILED=1; }
  lan_household_traffic 1 || { fail "household traffic of the run"; ROUND_FAILED=1; }
  reading "$overlay" "$firewall" "$db" "$@" >>"$db.readings" 2>&1 || ROUND_FAILED=1
  lan_household_traffic 2 || { fail "household traffic of the run"; ROUND_FAILED=1; }
  reading "$overlay" "$firewall" "$db" "$@" >>"$db.readings" 2>&1 || ROUND_FAILED=1
  ((n >= 2)) || { fail "only $n readings during the steady transfers"; ROUND_FAILED=1; }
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
  nothing_stored "$name" "$db" 2 3 4 5
  figures "before: $name" "$db" "$since"
  lan_reference_whole || fail "$name: the reference disagrees with itself"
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

# --- Automatic counting ---
# Each check below runs only where this build's type 6 takes flags=counting=auto; a build that
# refuses it skips them with one line.

AUTO_OVERLAY=$DEBIAN

# auto_setup FIREWALL: the automatic counting set up; non-zero, with the skip line, when this
# build refuses it.
auto_setup() {
  local firewall=$1
  static_clear
  AUTO_SINCE=$WORK/auto-$firewall.since
  AUTO_DB=$WORK/auto-$firewall.db
  lan_reference >"$AUTO_SINCE"
  run "auto_setup_$firewall" lan_in_router "$AUTO_OVERLAY" "$BIN" flags=commandtype=6 \
    flags=counting=auto flags=firewall="$firewall"
  if grep -q 'unknown flag \[flags=counting' "auto_setup_$firewall.out" "auto_setup_$firewall.err" &&
    [ "$STATUS" -ne 0 ]; then
    echo "skipping: automatic counting on $firewall: this build's type 6 refuses flags=counting=auto"
    sed 's/^/    /' "auto_setup_$firewall.err" | head -2
    return 1
  fi
  expect_status "automatic counting on $firewall: set-up" 0
}

# auto_exact FIREWALL: each device's stored bytes by hardware address equal its reference (both
# families together, as a device is counted), and the devices and "other" sum to every byte the
# router forwarded.
auto_exact() {
  local firewall=$1 i bad=() sum_in=0 sum_out=0
  for ((i = 0; i < LAN_COUNT; i++)); do
    local got want4 want6 want
    got=$(lan_stored_mac "$AUTO_DB" "${LAN_MACS[i]}")
    want4=$(lan_reference_device "$i" 4 "$AUTO_SINCE")
    want6=$(lan_reference_device "$i" 6 "$AUTO_SINCE")
    want="$((${want4% *} + ${want6% *})) $((${want4#* } + ${want6#* }))"
    [ "$got" = "$want" ] && [ "${want% *}" -gt 0 ] || bad+=("${LAN_NAMES[i]} stored [$got], reference [$want]")
  done
  if ((${#bad[@]} == 0)); then pass "automatic counting on $firewall: every device = its reference"; else
    fail "automatic counting on $firewall: ${bad[*]}"; lan_reference_dump "$AUTO_SINCE"; fi
  local all forwarded
  all=$(lan_stored_all "$AUTO_DB")
  set -- $(lan_forwarded "$AUTO_SINCE")
  forwarded="$2 $1"
  expect_eq "automatic counting on $firewall: devices and other = forwarded bytes" "$forwarded" "$all"
  figures "after: automatic counting on $firewall" "$AUTO_DB" "$AUTO_SINCE"
}

# auto_day_boundary: readings with the clock pinned a few seconds before midnight and after it,
# while two devices keep sending: the generations swap at the first reading of the new day, and
# nothing is lost or counted twice.
auto_day_boundary() {
  local firewall=$1 day n=0
  day=$(date -d tomorrow +%F)
  lan_steady_start 2 6 900000 4
  lan_steady_start 4 4 700000 4
  local moment
  for moment in "$day 23:59:56" "$day 23:59:58" "$(date -d "$day + 1 day" +%F) 00:00:01" \
    "$(date -d "$day + 1 day" +%F) 00:00:03" "$(date -d "$day + 1 day" +%F) 00:00:05"; do
    frozen_clock "$moment" lan_in_router "$AUTO_OVERLAY" "$BIN" flags=commandtype=2 \
      flags=database="$AUTO_DB" flags=firewall="$firewall" >>"$AUTO_DB.midnight" 2>&1 || n=$((n + 1))
    sleep 0.7
  done
  lan_steady_wait || fail "automatic counting on $firewall: steady transfers over midnight"
  frozen_clock "$(date -d "$day + 1 day" +%F) 00:00:30" lan_in_router "$AUTO_OVERLAY" "$BIN" \
    flags=commandtype=2 flags=database="$AUTO_DB" flags=firewall="$firewall" >>"$AUTO_DB.midnight" 2>&1 ||
    n=$((n + 1))
  expect_eq "automatic counting on $firewall: readings over midnight" 0 "$n"
  expect_eq "automatic counting on $firewall: rows on both days" 2 \
    "$(sqlite3 "$AUTO_DB" "SELECT COUNT(DISTINCT date(log_datetime)) FROM bandwidthusage
                          WHERE date(log_datetime) IN ('$day', date('$day', '+1 day'));")"
}

auto_run() {
  local firewall=$1
  auto_setup "$firewall" || return 0
  traffic_with_readings "$AUTO_OVERLAY" "$firewall" "$AUTO_DB"
  if ((ROUND_FAILED == 0)); then pass "automatic counting on $firewall: readings under traffic"; else
    fail "automatic counting on $firewall: a reading failed"; tail -5 "$AUTO_DB.readings" | sed 's/^/    /'; fi
  auto_day_boundary "$firewall"
  auto_exact "$firewall"
}

auto_run nft
auto_run iptables

echo "--- shares of each device's bytes counted (kept in $FIGURES while the suite runs) ---"
cat "$FIGURES"
finish
