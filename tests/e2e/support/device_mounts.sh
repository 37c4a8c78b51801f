#!/bin/sh
# Runs CMD... in the router's namespace (start it with "ip netns exec NS sh device_mounts.sh"),
# whose mount namespace is its own, so nothing here reaches the machine's files. The folder
# $OVERLAY holds a router's own files by their paths from the root:
#   $OVERLAY/etc and $OVERLAY/var are laid over /etc and /var (overlays on a scratch tmpfs at
#   $SCRATCH), so a router's /etc/config/dhcp or /var/lib/misc/dnsmasq.leases is seen beside the
#   machine's own files;
#   $OVERLAY/tmp becomes the whole of /tmp (a router's /tmp/dhcp.leases, /tmp/hosts/odhcpd), a
#   fresh tmpfs in which the folder $KEEP (the suite's work folder, under /tmp) is still itself,
#   so that a database written there is the one the suite reads.
set -e
mount -t tmpfs tmpfs "$SCRATCH"
for top in etc var; do
  [ -d "$OVERLAY/$top" ] || continue
  mkdir "$SCRATCH/$top.up" "$SCRATCH/$top.work"
  cp -R "$OVERLAY/$top/." "$SCRATCH/$top.up/"
  mount -t overlay overlay -o "lowerdir=/$top,upperdir=$SCRATCH/$top.up,workdir=$SCRATCH/$top.work" "/$top"
done
if [ -d "$OVERLAY/tmp" ]; then
  # An overlay cannot keep its upper layer inside /tmp, its own lower layer: a tmpfs of its own,
  # filled and then moved over /tmp whole, with the work folder bound back in.
  mkdir "$SCRATCH/tmp"
  mount -t tmpfs tmpfs "$SCRATCH/tmp"
  cp -R "$OVERLAY/tmp/." "$SCRATCH/tmp/"
  case "$KEEP" in
    /tmp/?*) ;;
    *) echo "device_mounts.sh: KEEP [$KEEP] is no folder under /tmp" >&2 && exit 1 ;;
  esac
  mkdir -p "$SCRATCH/tmp/${KEEP#/tmp/}"
  mount --bind "$KEEP" "$SCRATCH/tmp/${KEEP#/tmp/}"
  mount --move "$SCRATCH/tmp" /tmp
fi
exec "$@"
