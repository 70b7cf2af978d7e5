#!/usr/bin/env bash
# scripts/loopback_only.sh as the test command uses it, from folders a user
# may well pick:
# - a command started from a folder under /tmp (with a blank in its name)
#   sees that folder and its files, writes there for the caller to read,
#   has only loopback, and its exit status comes back;
# - two runs side by side each start an X server with -displayfd, and each
#   run's display socket leads to its own server, not to the other's;
# - a copy of the source tree under /tmp, configured there, gets its CTest
#   listing through the script, as the README's test command runs CTest;
# - on a machine whose /tmp has no /tmp/.X11-unix yet, runs started at the
#   same moment all start their commands, whichever makes the folder.
# Needs root (namespaces); exits 77 (skip) without it, unless
# OVRA_REQUIRE_E2E=1 makes that a failure.
# Usage: loopback_only_test.sh <source root>
set -euo pipefail
root=$1
script=$root/scripts/loopback_only.sh
# This test itself may run inside the script's namespaces: the runs below
# must make their own.
unset OVRA_LOOPBACK_ONLY

if [ "$(id -u)" -ne 0 ]; then
  echo "loopback_only_test: needs root for namespaces"
  [ "${OVRA_REQUIRE_E2E:-}" = 1 ] && exit 1
  exit 77
fi

work=$(mktemp -d "/tmp/ovra loopback.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# 1. The command's folder and its files.
mkdir "$work/checkout"
echo "from outside" >"$work/checkout/given.txt"
status=0
(cd "$work/checkout" && bash "$script" sh -c '
  [ "$(pwd)" = "$1" ] || { echo "pwd is $(pwd)" >&2; exit 10; }
  [ "$(cat given.txt)" = "from outside" ] || exit 11
  [ "$(cat "$1/given.txt")" = "from outside" ] || exit 12
  echo "from inside" >made.txt
  [ "$(ip -o link show | wc -l)" = 1 ] || { ip -o link show >&2; exit 13; }
  exit 7' loopback_only_test "$work/checkout") || status=$?
[ "$status" = 7 ] || fail "the command in a folder under /tmp ended with $status, not its own 7"
[ "$(cat "$work/checkout/made.txt" 2>/dev/null)" = "from inside" ] ||
  fail "a file the command wrote in its folder is not there afterwards"

# 2. Two runs side by side, each with an X server of its own. Each run
# starts Xvfb, says so, waits until the other's server is up too, asks its
# display socket for the server's process id, and keeps its server until
# the other has asked as well. The runs speak through fifos opened for
# reading and writing, so that neither open waits for the other side.
for f in a.up b.up a.asked b.asked; do mkfifo "$work/$f"; done
xrun() {
  local name=$1 other=$2
  bash "$script" bash -c '
    work=$1 name=$2 other=$3
    exec 4<>"$work/$name.up" 5<>"$work/$other.up" 6<>"$work/$name.asked" 7<>"$work/$other.asked"
    mkfifo "$work/$name.fd"
    Xvfb -displayfd 3 -screen 0 320x200x24 -nolisten tcp -noreset 3>"$work/$name.fd" \
      2>"$work/$name.xlog" &
    xvfb=$!
    read -r -t 30 display <"$work/$name.fd" || { echo "$name: Xvfb did not start" >&2; exit 20; }
    echo up >&4
    read -r -t 30 -u 5 _ || { echo "$name: the other run never started its server" >&2; exit 21; }
    peer=$(/usr/bin/python3 -c "
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(\"/tmp/.X11-unix/X\" + sys.argv[1])
print(struct.unpack(\"3i\", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0])
" "$display") || exit 22
    echo asked >&6
    read -r -t 30 -u 7 _ || true
    kill "$xvfb"
    [ "$peer" = "$xvfb" ] ||
      { echo "$name: display :$display leads to process $peer, not to its own server $xvfb" >&2; exit 23; }
  ' xrun "$work" "$name" "$other"
}
xrun a b &
pids+=($!)
xrun b a &
pids+=($!)
for p in "${pids[@]}"; do
  status=0
  wait "$p" || status=$?
  [ "$status" = 0 ] || fail "a run side by side with another did not keep its own X display (status $status)"
done
pids=()

# 3. A source tree under /tmp: configured there, CTest lists its tests
# through the script.
tree="$work/clone of ovra"
mkdir "$tree"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
if ! cmake -S "$tree" -B "$tree/build/ci" -G Ninja >"$work/cmake.log" 2>&1; then
  tail -n 20 "$work/cmake.log" >&2
  fail "the tree under /tmp did not configure"
else
  listing=$(cd "$tree" && bash scripts/loopback_only.sh ctest --test-dir "$tree/build/ci" -N 2>&1) || true
  if ! grep -Eq '^Total Tests: [1-9]' <<<"$listing"; then
    echo "$listing" | tail -n 5 >&2
    fail "CTest did not list the tests of a build folder under /tmp"
  fi
fi

# 4. A fresh /tmp without /tmp/.X11-unix (a new machine, or one that has
# never run an X server), and a dozen runs started at once, five times. It
# happens in a mount namespace of this test's own with a tmpfs over /tmp, so
# the machine's /tmp/.X11-unix is left alone; the script is read through a
# descriptor opened before /tmp is covered, as the tree may live under /tmp.
exec 9<"$script"
if ! race=$(unshare --mount --propagation private -- bash -c '
  mount -t tmpfs -o mode=1777 ovra-fresh-tmp /tmp || exit 30
  for round in 1 2 3 4 5; do
    rmdir /tmp/.X11-unix 2>/dev/null || true
    runs=()
    for i in $(seq 12); do
      bash /dev/fd/9 sh -c "test -d /tmp/.X11-unix" 2>>/tmp/errors &
      runs+=($!)
    done
    for r in "${runs[@]}"; do wait "$r" || echo "round $round: a run ended with $?"; done
  done
  sort /tmp/errors | uniq -c' 2>&1); then
  fail "could not set up a fresh /tmp for the runs started at once ($race)"
elif [ -n "$race" ]; then
  echo "$race" >&2
  fail "runs started at the same moment on a fresh /tmp did not all start their command"
fi
exec 9<&-

exit "$failed"
