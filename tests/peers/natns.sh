#!/usr/bin/env bash
# Builds a small network behind address translation out of network
# namespaces, for the NAT-state tests:
#
#   <p>cli  10.77.1.2  --veth--  10.77.1.1  <p>nat  10.77.2.1  --veth--  <p>pub
#                                   (masquerade towards pub)          10.77.2.2, .3
#
# The client side sits in <p>cli, the relay servers and the controller in
# <p>pub. Nothing outside these namespaces is touched.
#
# Usage: natns.sh up <prefix> preserve|random    (prints "NS <cli> <nat> <pub>")
#        natns.sh down <prefix>
# "preserve" keeps the source port where it can, so every server sees the
# same port; "random" gives every new mapping a random port. Exit status 77
# means that namespaces or nftables cannot be used here (not root, no
# namespace support, no nft): the caller skips.
set -u
cmd=${1:-}
p=${2:-}
mode=${3:-preserve}
if [ -z "$cmd" ] || [ -z "$p" ] || [ ${#p} -gt 8 ]; then
  echo "usage: natns.sh up|down <prefix of at most 8 characters> [preserve|random]" >&2
  exit 2
fi
cli=${p}cli
nat=${p}nat
pub=${p}pub

down() {
  for ns in "$cli" "$nat" "$pub"; do
    ip netns del "$ns" 2>/dev/null
  done
  return 0
}

skip() {
  echo "natns: $*" >&2
  down
  exit 77
}

case "$cmd" in
  down)
    down
    exit 0
    ;;
  up) ;;
  *)
    echo "natns: unknown command $cmd" >&2
    exit 2
    ;;
esac

case "$mode" in
  preserve) masq="masquerade" ;;
  random) masq="masquerade random" ;;
  *)
    echo "natns: unknown mode $mode" >&2
    exit 2
    ;;
esac

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
command -v nft >/dev/null || skip "nft (package nftables) is not installed"
down
for ns in "$cli" "$nat" "$pub"; do
  ip netns add "$ns" 2>/dev/null || skip "cannot create network namespace $ns"
  ip -n "$ns" link set lo up || skip "cannot bring up loopback in $ns"
done

set -e
ip link add "${p}c0" netns "$cli" type veth peer name "${p}n0" netns "$nat" ||
  skip "cannot create veth pairs"
ip link add "${p}s0" netns "$pub" type veth peer name "${p}n1" netns "$nat"
ip -n "$cli" addr add 10.77.1.2/24 dev "${p}c0"
ip -n "$nat" addr add 10.77.1.1/24 dev "${p}n0"
ip -n "$nat" addr add 10.77.2.1/24 dev "${p}n1"
ip -n "$pub" addr add 10.77.2.2/24 dev "${p}s0"
ip -n "$pub" addr add 10.77.2.3/24 dev "${p}s0"
ip -n "$cli" link set "${p}c0" up
ip -n "$nat" link set "${p}n0" up
ip -n "$nat" link set "${p}n1" up
ip -n "$pub" link set "${p}s0" up
ip -n "$cli" route add default via 10.77.1.1
ip netns exec "$nat" sysctl -qw net.ipv4.ip_forward=1
set +e
ip netns exec "$nat" nft -f - <<EOF || skip "nftables rules cannot be loaded"
table ip natns {
  chain post {
    type nat hook postrouting priority 100;
    oifname "${p}n1" $masq
  }
}
EOF
echo "NS $cli $nat $pub"
