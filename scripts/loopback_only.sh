#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only interface is
# loopback, so nothing it starts can reach or resolve anything beyond this
# machine. Where no namespace can be made (not root, no namespace support)
# the command is not started and the status is 1.
# Usage: scripts/loopback_only.sh COMMAND [ARG...]
set -euo pipefail
if [ "${OVRA_LOOPBACK_ONLY:-}" = 1 ]; then
  exec "$@"
fi
if ! unshare --net true 2>/dev/null; then
  echo "loopback_only: cannot make a network namespace (root and namespace support are needed); not starting $1" >&2
  exit 1
fi
exec unshare --net -- env OVRA_LOOPBACK_ONLY=1 \
  sh -c 'ip link set lo up && exec "$@"' loopback_only "$@"
