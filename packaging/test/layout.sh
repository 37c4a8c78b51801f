#!/usr/bin/env bash
# Checks what the packages in PACKAGE_DIR hold and declare: the control fields of each .deb and
# .ipk, the .ipk's archive layout, the program's architecture, and that each package carries every
# file that CMake installs (build-package/stage-ARCH, left by scripts/package).
# Usage: bash layout.sh PACKAGE_DIR SOURCE_DIR WORK
set -u
PACKAGES=$(readlink -f "$1")
SRC=$2
WORK=$3
mkdir -p "$WORK"
. "$SRC/packaging/test/lib.sh"
version=$(sed -n 's/^project(vellumtap VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")

# cmake_files DEBARCH: the files CMake installed for that build, as package paths.
cmake_files() { (cd "$SRC/build-package/stage-$1" && find . -type f | LC_ALL=C sort); }

# machine FILE: what the program was built for and how it is linked.
machine() {
  local what link=dynamic abi
  what=$(file -b "$1")
  [[ $what == *"statically linked"* ]] && link=static
  case $what in
    *aarch64*) abi=aarch64 ;;
    *x86-64*) abi=x86-64 ;;
    *ARM*)
      abi=armel
      readelf -A "$1" | grep -q 'Tag_ABI_VFP_args: VFP registers' && abi=armhf ;;
    *) abi="unknown ($what)" ;;
  esac
  echo "$abi $link"
}

for deb in "$PACKAGES"/vellumtap_*.deb; do
  arch=${deb%.deb}
  arch=${arch##*_}
  tree=$WORK/layout-deb-$arch
  rm -rf "$tree"
  dpkg-deb -R "$deb" "$tree"
  c=$tree/DEBIAN/control
  same "$arch.deb: name, version, architecture" "vellumtap $version $arch" \
    "$(field "$c" Package) $(field "$c" Version) $(field "$c" Architecture)"
  case $arch in
    amd64)
      check "$arch.deb: depends on iptables or nftables and Debian's SQLite" \
        grep -Eq '^Depends: .*libsqlite3-0 .*, iptables \| nftables$' "$c"
      same "$arch.deb: program" "x86-64 dynamic" "$(machine "$tree/usr/bin/vellumtap")" ;;
    *)
      same "$arch.deb: depends on iptables or nftables alone" "iptables | nftables" "$(field "$c" Depends)"
      check "$arch.deb: names the static libraries' sources" grep -Eq '^Built-Using: .*sqlite3 \(= ' "$c"
      want=$arch
      [ "$arch" = arm64 ] && want=aarch64
      same "$arch.deb: program" "$want static" "$(machine "$tree/usr/bin/vellumtap")" ;;
  esac
  missing=$(cmake_files "$arch" | sed 's|^\./||; s|^\(usr/share/man/.*\)$|\1.gz|' |
    while read -r f; do [ -f "$tree/$f" ] || echo "$f"; done)
  same "$arch.deb: every file CMake installs" "" "$missing"
  for f in lib/systemd/system/vellumtap-{reading,purge}.{service,timer} usr/share/doc/vellumtap/copyright \
    usr/share/doc/vellumtap/changelog.gz DEBIAN/postinst DEBIAN/prerm DEBIAN/postrm; do
    [ -f "$tree/$f" ] || fail "$arch.deb: $f missing"
  done
  # systemd's own check of the units; that the program is not installed here is expected.
  if command -v systemd-analyze >/dev/null; then
    same "$arch.deb: systemd-analyze verify" "" "$(cd "$tree" && systemd-analyze verify --man=no \
      ./lib/systemd/system/vellumtap-* 2>&1 | grep -v 'Command /usr/bin/vellumtap is not executable')"
  fi
  same "$arch.deb: the services run the documented commands" \
    "flags=commandtype=2 flags=database=/var/lib/vellumtap/usage.db flags=importdailyonly
flags=commandtype=7 flags=database=/var/lib/vellumtap/usage.db flags=purgeoldrecords=400" \
    "$(sed -n 's|^ExecStart=/usr/bin/vellumtap ||p' "$tree"/lib/systemd/system/vellumtap-{reading,purge}.service)"
done

while read -r owrt build _; do
  [[ -z $owrt || $owrt == \#* ]] && continue
  ipk=$PACKAGES/vellumtap_${version}_$owrt.ipk
  if [ ! -f "$ipk" ]; then
    fail "$owrt.ipk: missing"
    continue
  fi
  tree=$WORK/layout-ipk-$owrt
  rm -rf "$tree"
  mkdir -p "$tree/control" "$tree/data"
  same "$owrt.ipk: ar members in order" "debian-binary control.tar.gz data.tar.gz" "$(ar t "$ipk" | paste -sd ' ')"
  (cd "$tree" && ar x "$ipk" && tar -xzf control.tar.gz -C control && tar -xzf data.tar.gz -C data)
  same "$owrt.ipk: debian-binary" 2.0 "$(cat "$tree/debian-binary")"
  c=$tree/control/control
  same "$owrt.ipk: name, version, architecture, dependency" "vellumtap $version $owrt iptables | nftables" \
    "$(field "$c" Package) $(field "$c" Version) $(field "$c" Architecture) $(field "$c" Depends)"
  check "$owrt.ipk: installed size in bytes, description" sh -c \
    "grep -Eq '^Installed-Size: [0-9]{6,}$' '$c' && grep -q '^Description: .' '$c'"
  debarch=$build
  [ "$build" = aarch64 ] && debarch=arm64
  same "$owrt.ipk: files: CMake's but the manual, and the crontab lines" \
    "$({ cmake_files "$debarch" | grep -v '^\./usr/share/man/'; echo ./usr/share/vellumtap/crontab; } | LC_ALL=C sort)" \
    "$(tar -tzf "$tree/data.tar.gz" | grep -v '/$' | LC_ALL=C sort)"
  same "$owrt.ipk: owners and program mode" "0/0 -rwxr-xr-x" \
    "$(tar -tvzf "$tree/data.tar.gz" --numeric-owner | awk '{ o[$2] = 1 } / \.\/usr\/bin\/vellumtap$/ { m = $1 }
      END { for (k in o) printf "%s ", k; print m }')"
  same "$owrt.ipk: program" "$build static" "$(machine "$tree/data/usr/bin/vellumtap")"
done <"$SRC/packaging/openwrt/architectures"

finish
