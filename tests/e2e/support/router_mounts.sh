#!/bin/sh
# Runs CMD... in the router's namespace (start it with "ip netns exec NS sh router_mounts.sh"),
# whose mount namespace is its own, so nothing here reaches the machine's files:
#   /etc is seen through an overlay on a scratch tmpfs at $SCRATCH, holding in addition the
#   files of the folder $ETC_FILES (a router's /etc/dnsmasq.conf or /etc/config/dhcp);
#   with HIDE_IPTABLES set, iptables and ip6tables are not executable, as on a router without them;
#   with FLOWTABLE_NFT naming a stand-in, that stand-in is bound over nft, and the real nft over
#   $SCRATCH/nft (as $REAL_NFT).
set -e
mount -t tmpfs tmpfs "$SCRATCH"
mkdir "$SCRATCH/up" "$SCRATCH/work"
if [ -n "${ETC_FILES:-}" ]; then
  cp -R "$ETC_FILES/." "$SCRATCH/up/"
fi
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$SCRATCH/up,workdir=$SCRATCH/work" /etc
if [ -n "${HIDE_IPTABLES:-}" ]; then
  : >"$SCRATCH/none"
  for program in iptables ip6tables; do
    mount --bind "$SCRATCH/none" "$(readlink -f /usr/sbin/$program)"
  done
fi
if [ -n "${FLOWTABLE_NFT:-}" ]; then
  : >"$SCRATCH/nft"
  mount --bind /usr/sbin/nft "$SCRATCH/nft"
  mount --bind "$FLOWTABLE_NFT" /usr/sbin/nft
  export REAL_NFT="$SCRATCH/nft"
fi
exec "$@"
