#!/usr/bin/env bash
# Installs the .deb packages into a fresh Debian root, uses and removes them, as root, in a private
# mount namespace (scripts/test-packages starts it so). Only the preparation reaches the network:
# installing, running and removing happen without one (unshare -n).
# Usage: bash debian-root.sh ROOT PACKAGE_DIR SOURCE_DIR
set -u
R=$1
PACKAGES=$2
SRC=$3
. "$SRC/packaging/test/lib.sh"

mount -t proc proc "$R/proc"
mount --bind /dev "$R/dev"
mount -t sysfs sysfs "$R/sys"
mount -t tmpfs tmpfs "$R/run"
mkdir -p "$R/tmp/packages"
cp "$PACKAGES"/vellumtap_*.deb "$R/tmp/packages/"
cp "$SRC/examples/listing.txt" "$R/tmp/listing.txt"

# in_root CMD...: runs CMD in the root without a network.
root_cmd=(unshare -n chroot "$R" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
in_root() { "${root_cmd[@]}" "$@"; }

# The manual reader and the dependencies' files, fetched while there is a network; a newcomer's
# apt would fetch them the same way during the install.
cp /etc/resolv.conf "$R/etc/resolv.conf"
amd64=$(ls "$R"/tmp/packages/vellumtap_*_amd64.deb)
if ! chroot "$R" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  sh -c "apt-get -qq update && apt-get -qq install -y --no-install-recommends man-db >/dev/null &&
    apt-get -qq install -y --download-only /tmp/packages/${amd64##*/} >/dev/null" >"$R/tmp/prepare.log" 2>&1; then
  fail "preparing the root (apt-get update, man-db, downloads)"
  cat "$R/tmp/prepare.log"
  finish
  exit
fi
rm -f "$R/etc/resolv.conf"

# traced TRACE CMD...: in_root, recording every program started, since maintainer scripts must
# never run vellumtap or a firewall tool.
traced() {
  local trace=$1
  shift
  strace -f -qq -e trace=execve -e signal=none -o "$trace" "${root_cmd[@]}" "$@"
}
no_forbidden_exec() {
  ! grep -E 'execve\("[^"]*/(vellumtap|(ip6?tables|xtables)(-[a-z-]+)?|nft)"' "$1"
}

# use_package NAME RUN: the checks of an installed package; RUN prefixes the program (an emulator).
use_package() {
  local name=$1 run=$2 db=/var/lib/vellumtap/usage.db
  check "$name: --version" in_root sh -c "$run /usr/bin/vellumtap --version | grep -q '^vellumtap v'"
  same "$name: man -w" /usr/share/man/man1/vellumtap.1.gz "$(in_root man -w vellumtap 2>&1)"
  check "$name: timers installed and switched off" in_root sh -c \
    '! ls /etc/systemd/system/timers.target.wants/vellumtap-* 2>/dev/null &&
     test -f /lib/systemd/system/vellumtap-reading.timer -a -f /lib/systemd/system/vellumtap-purge.timer'
  in_root rm -f $db  # the reading makes the database and its tables
  # The reading of the service, with a saved listing in place of the live counters.
  check "$name: one reading stored" in_root sh -c "$run /usr/bin/vellumtap flags=commandtype=2 \
    flags=database=$db flags=importdailyonly 'flags=iptables-get-stats-cmd=cat /tmp/listing.txt' \
    flags=iptables-clear-stats-cmd=true >/tmp/reading.out"
  same "$name: rows of the reading" 3 "$(in_root sqlite3 $db 'SELECT COUNT(DISTINCT host) FROM bandwidthusage;')"
}

# remove_package NAME: dpkg -r leaves nothing of the package behind but the database, and the
# package's state until a purge (it has a postrm); dpkg --purge forgets it.
remove_package() {
  local name=$1 files left
  files=$(in_root dpkg -L vellumtap)
  check "$name: dpkg -r" traced "$R/tmp/remove.trace" dpkg -r vellumtap
  left=$(while read -r f; do [ -e "$R$f" ] && [ ! -d "$R$f" ] && echo "$f"; done <<<"$files")
  same "$name: no file left after dpkg -r" "" "$left"
  same "$name: the database stays" /var/lib/vellumtap/usage.db \
    "$(cd "$R" && find var/lib/vellumtap -mindepth 1 | sed 's|^|/|')"
  check "$name: dpkg --purge" traced "$R/tmp/purge.trace" dpkg --purge vellumtap
  check "$name: removal ran neither vellumtap nor a firewall tool" no_forbidden_exec \
    <(cat "$R/tmp/remove.trace" "$R/tmp/purge.trace")
  same "$name: dpkg forgets the package after the purge" "not-installed" \
    "$(in_root dpkg-query -W -f='${db:Status-Status}' vellumtap 2>/dev/null || echo not-installed)"
}

check "amd64: apt-get install ./vellumtap_*.deb without a network" \
  traced "$R/tmp/install.trace" sh -c "cd /tmp/packages && apt-get install -y ./${amd64##*/}"
check "amd64: installation ran neither vellumtap nor a firewall tool" no_forbidden_exec "$R/tmp/install.trace"
use_package amd64 ""
remove_package amd64

# The router builds install the same way on a Debian system of their own architecture; here their
# dependencies (multi-arch foreign) come from the amd64 system and qemu runs the program.
for deb in "$R"/tmp/packages/vellumtap_*_{arm64,armhf,armel}.deb; do
  [ -f "$deb" ] || continue
  arch=${deb%.deb}
  arch=${arch##*_}
  qemu="qemu-arm-static"
  [ "$arch" = arm64 ] && qemu="qemu-aarch64-static"
  cp "$(command -v "$qemu")" "$R/usr/bin/$qemu"
  in_root dpkg --add-architecture "$arch"
  check "$arch: apt-get install ./vellumtap_*.deb without a network" \
    traced "$R/tmp/install.trace" sh -c "cd /tmp/packages && apt-get install -y ./${deb##*/}"
  check "$arch: installation ran neither vellumtap nor a firewall tool" no_forbidden_exec "$R/tmp/install.trace"
  use_package "$arch" "/usr/bin/$qemu"
  remove_package "$arch"
  rm -f "$R/usr/bin/$qemu"
done

finish
