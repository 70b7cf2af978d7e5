#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only interface is
# loopback, so nothing it starts can reach or resolve anything beyond this
# machine.
#
# The command also gets a mount namespace in which /tmp/.X11-unix, where X
# servers keep their display sockets, is a fresh, empty tmpfs: two runs
# side by side must not find, or take over, each other's displays (an X
# server replaces a display socket it finds there, and the clients of the
# other run then reach the wrong server). The abstract X sockets are kept
# apart by the network namespace already, and the test X servers are
# started with -displayfd, which writes no lock file. The rest of /tmp is
# the machine's own: a checkout, build folder or working folder under /tmp
# is there for the command as it is outside.
#
# Where the namespaces cannot be made or set up (not root, no namespace
# support), the command is not started, one line on standard error says
# what failed, and the status is 1. Otherwise the status is the command's.
# Usage: scripts/loopback_only.sh COMMAND [ARG...]
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: scripts/loopback_only.sh COMMAND [ARG...]" >&2
  exit 2
fi
if [ "${OVRA_LOOPBACK_ONLY:-}" = 1 ]; then
  exec "$@"
fi
if ! why=$(unshare --net --mount true 2>&1); then
  echo "loopback_only: cannot make a network and mount namespace (root and namespace support are needed: ${why:-no reason given}); not starting $1" >&2
  exit 1
fi
# The mount point itself lives in the machine's /tmp; X servers make it
# with the same mode when it is missing. Another run started at the same
# moment may make it first: that is as good.
x11=/tmp/.X11-unix
if [ ! -d "$x11" ] && ! why=$(mkdir -m 1777 "$x11" 2>&1) && [ ! -d "$x11" ]; then
  echo "loopback_only: cannot make $x11 (${why:-no reason given}); not starting $1" >&2
  exit 1
fi
status=0
unshare --net --mount --propagation private -- \
  env OVRA_LOOPBACK_ONLY=1 \
  sh -c '
    fail() {
      echo "loopback_only: $1; not starting $2" >&2
      exit 1
    }
    why=$(mount -t tmpfs -o mode=1777,size=1m ovra-x11 /tmp/.X11-unix 2>&1) ||
      fail "cannot mount a private X socket folder on /tmp/.X11-unix (${why:-no reason given})" "$1"
    why=$(ip link set lo up 2>&1) ||
      fail "cannot bring up loopback in the new network namespace (${why:-no reason given})" "$1"
    exec "$@"' \
  loopback_only "$@" || status=$?
exit "$status"
