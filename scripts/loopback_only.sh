#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only interface is
# loopback, so nothing it starts can reach or resolve anything beyond this
# machine. The command also gets a /tmp of its own (a fresh folder under
# /var/tmp, removed afterwards): X servers keep their display sockets and
# lock files in /tmp, and two runs side by side must not find, or take
# over, each other's displays. Where no namespace can be made (not root,
# no namespace support) the command is not started and the status is 1.
# Usage: scripts/loopback_only.sh COMMAND [ARG...]
set -euo pipefail
if [ "${OVRA_LOOPBACK_ONLY:-}" = 1 ]; then
  exec "$@"
fi
if ! unshare --net --mount true 2>/dev/null; then
  echo "loopback_only: cannot make a network namespace (root and namespace support are needed); not starting $1" >&2
  exit 1
fi
own_tmp=$(mktemp -d /var/tmp/ovra-run.XXXXXX)
chmod 1777 "$own_tmp"
trap 'rm -rf "$own_tmp"' EXIT
status=0
unshare --net --mount --propagation private -- \
  env OVRA_LOOPBACK_ONLY=1 OVRA_OWN_TMP="$own_tmp" \
  sh -c 'mount --bind "$OVRA_OWN_TMP" /tmp && ip link set lo up && exec "$@"' \
  loopback_only "$@" || status=$?
exit "$status"
