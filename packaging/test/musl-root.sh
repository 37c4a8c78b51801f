#!/usr/bin/env bash
# Runs the static program of one .ipk under qemu in a minimal musl root, as on OpenWrt: musl's
# loader and libc, no glibc, no NSS modules, no /etc/nsswitch.conf, no time zone files. Runs as
# root in a private mount namespace (scripts/test-packages starts it so).
# Usage: bash musl-root.sh IPK MUSL_DEB WORK SOURCE_DIR
#   The smoke test of the router builds (cmake/router-smoke.cmake), host names from the root's
#   /etc/hosts and from a DNS server in a network namespace, and local time from a POSIX TZ text.
set -u
IPK=$1
MUSL_DEB=$2
WORK=$3
SRC=$4
. "$SRC/packaging/test/lib.sh"

name=${IPK##*/}
arch=${name#vellumtap_*_}
arch=${arch%.ipk}
case $arch in
  aarch64_*) qemu="qemu-aarch64-static" cpu=cortex-a53 ;;
  arm_arm926ej-s | arm_cortex-a9) qemu="qemu-arm-static" cpu=arm926 ;;
  arm_*) qemu="qemu-arm-static" cpu=cortex-a7 ;;
esac
R=$WORK/root-$arch
rm -rf "$R" "$WORK/smoke-$arch"
mkdir -p "$R/etc" "$R/tmp" "$R/usr/bin" "$WORK/smoke-$arch" "$WORK/ipk-$arch"
dpkg-deb -x "$MUSL_DEB" "$R"
(cd "$WORK/ipk-$arch" && ar x "$IPK" data.tar.gz && tar -xzf data.tar.gz -C "$R")
cp "$(command -v "$qemu")" "$R/usr/bin/"
printf '127.0.0.1\tlocalhost\n198.51.100.10\tlaptop.lan laptop\n' >"$R/etc/hosts"
printf 'nameserver 127.0.0.1\n' >"$R/etc/resolv.conf"
check "$arch: root holds musl and no glibc" sh -c "ls '$R'/lib/ld-musl-*.so.1 >/dev/null &&
  ! find '$R' -name 'libc.so.6' -o -name 'libnss_*' -o -name nsswitch.conf -o -name localtime | grep ."

# The source and work folders appear at the same paths inside the root, so that the smoke test's
# paths mean the same file on both sides.
for dir in "$SRC" "$WORK/smoke-$arch"; do
  mkdir -p "$R$dir"
  mount --bind "$dir" "$R$dir"
done
mount -o remount,ro,bind "$R$SRC"
program=$WORK/run-$arch
printf '#!/bin/sh\nexec unshare --root=%s --wd="$PWD" /usr/bin/%s -cpu %s /usr/bin/vellumtap "$@"\n' \
  "$R" "$qemu" "$cpu" >"$program"
chmod 755 "$program"

for case in version roundtrip after2038; do
  check "$arch: smoke test $case" cmake -DPROGRAM="$program" -DSOURCE_DIR="$SRC" \
    -DWORK_DIR="$WORK/smoke-$arch/$case" -DSQLITE3="$(command -v sqlite3)" -DCASE=$case \
    -P "$SRC/cmake/router-smoke.cmake"
done

# Host labels of a test parse with names (flags=morehostinfo), run without a network; with "dns",
# a DNS server listens on the namespace's loopback, as dnsmasq answers for DHCP clients on a router.
names() {
  unshare -n bash "$SRC/packaging/test/names.sh" "$program" "$WORK/smoke-$arch" "$SRC/examples/listing.txt" "$@"
}
same "$arch: names from /etc/hosts, no DNS server reachable" \
  "198.51.100.10 - laptop.lan 198.51.100.11 198.51.100.12" "$(names)"
printf '198.51.100.12\ttv.dhcp.lan\n' >"$WORK/dns-hosts-$arch"
same "$arch: names from /etc/hosts and from DNS" \
  "198.51.100.10 - laptop.lan 198.51.100.11 198.51.100.12 - tv.dhcp.lan" \
  "$(names "$WORK/dns-hosts-$arch")"

# Local days from a POSIX TZ text (OpenWrt's /etc/TZ), without time zone files: 26 hours apart,
# the two days always differ.
for tz in UTC-14 UTC+12; do
  want=$(TZ=$tz date +%Y%m%d)
  got=$(cd "$WORK/smoke-$arch" && TZ=$tz "$program" flags=commandtype=-1 \
    flags=test-logfile="$SRC/examples/listing.txt" | sed -n 's/.* from: \([0-9]*\) .*/\1/p')
  same "$arch: today in TZ=$tz" "$want" "$got"
done

umount "$R$WORK/smoke-$arch" "$R$SRC"
finish
