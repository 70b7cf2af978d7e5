#!/usr/bin/env bash
# The README's first command as a user meets it: `bash scripts/run.sh` (an
# incremental release build of the viewer, then the viewer) on an Xvfb
# server of its own, with an empty profile. The welcome overlay must show,
# and the window manager's close request must end the viewer with status 0;
# the build must print no warning. Prints how long the whole run took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
peers=$root/tests/peers
started=$(date +%s)
# Bounds for waits on events: the release build (a fresh clone builds the
# viewer whole), the window, the exit.
build_limit=${OVRA_SMOKE_BUILD_SECONDS:-3600}
limit=60

tmp=$(mktemp -d)
xvfb_pid=""
run_pid=""
cleanup() {
  # run.sh and whatever it started (the build, then the viewer) form one group.
  if [ -n "$run_pid" ]; then kill -- "-$run_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "smoke: FAILED: $*" >&2
  if [ -f "$tmp/run.log" ]; then tail -n 40 "$tmp/run.log" >&2; fi
  exit 1
}

# Xvfb picks a free display and writes its number once it takes clients.
mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$tmp/displayfd" \
  2>"$tmp/xvfb.log" &
xvfb_pid=$!
read -r -t "$limit" display <"$tmp/displayfd" || fail "Xvfb did not start"
export DISPLAY=:$display

# A private, empty profile (no saved systems: the start page shows the
# welcome overlay), no session or system bus, discovery on loopback.
mkdir -m 0700 -p "$tmp/home/config" "$tmp/home/cache" "$tmp/home/data"
width=640
height=400
HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_CACHE_HOME=$tmp/home/cache \
  XDG_DATA_HOME=$tmp/home/data DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus \
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=$tmp/no-bus OVRA_DISCOVERY_ADDRESS=127.255.255.255 \
  OVRA_WINDOW_SIZE=${width}x$height OVRA_BUILD_DIR=${OVRA_RELEASE_DIR:-$root/build/release} \
  setsid bash "$root/scripts/run.sh" >"$tmp/run.log" 2>&1 &
run_pid=$!

# The window, or the end of run.sh (a failed build, a program that did not
# start), whichever comes first.
build_deadline=$(($(date +%s) + build_limit))
window=""
while [ -z "$window" ]; do
  window=$(timeout 2 xdotool search --sync --onlyvisible --name "Vesk/OVRA" 2>/dev/null |
    head -n 1) || true
  [ -n "$window" ] && break
  kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended before the viewer's window showed"
  [ "$(date +%s)" -lt "$build_deadline" ] || fail "no viewer window"
done
shown=$(date +%s)

# The welcome overlay's layout in the 640 x 400 window at scale 1: the start
# page's list area (below the logo's 40 percent, an 8 margin, a quarter of
# the logo's height and a 2-high separator; 400 wide, centred) holds the
# overlay's block of two 50-high buttons 8 apart, centred, and above it the
# title "Welcome to OVRA 8". Inside, both buttons show their own fill; the
# gap between them and the band below show the background; the title's row
# shows white text.
list_y=$((height * 40 / 100 + 8 + height * 40 / 100 / 4 + 2))
list_h=$((height - height * 40 / 100 - 16 - height * 40 / 100 / 4 - 2))
block_y=$((list_y + (list_h - 108) / 2))
left=$(((width - 400) / 2 + 12))
points="$left,$((block_y + 25)) $left,$((block_y + 83)) $left,$((block_y + 54)) $left,$((block_y + 112))"
title_y=$((list_y + (list_h - 108) / 4))
for x in $(seq $((width / 2 - 80)) $((width / 2 + 80))); do points="$points $x,$title_y"; done
welcome() {
  local fill1 fill2 gap below white=0 r g b p
  # shellcheck disable=SC2086
  mapfile -t px < <(/usr/bin/python3 "$peers/x_pixel.py" "$window" $points)
  [ "${#px[@]}" -gt 4 ] || return 1
  fill1=${px[0]} fill2=${px[1]} gap=${px[2]} below=${px[3]}
  for p in "${px[@]:4}"; do
    IFS=, read -r r g b <<<"$p"
    if [ "${r:-0}" -ge 200 ] 2>/dev/null && [ "${g:-0}" -ge 200 ] && [ "${b:-0}" -ge 200 ]; then
      white=$((white + 1))
    fi
  done
  got="button insides $fill1 $fill2, gap $gap, below $below, $white white in the title's row"
  [ "$fill1" = "$fill2" ] && [ "$gap" = "$below" ] && [ "$fill1" != "$gap" ] && [ "$white" -gt 0 ]
}
deadline=$(($(date +%s) + limit))
got=""
until welcome; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "no welcome overlay ($got)"
  kill -0 "$run_pid" 2>/dev/null || fail "the viewer ended early"
done

[ "$(/usr/bin/python3 "$peers/wm_close.py" "$window")" = SENT ] || fail "close request not taken"
status=0
timeout "$limit" tail --pid="$run_pid" -f /dev/null || fail "the viewer did not end"
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "the viewer ended with status $status"
# A newcomer's first build is silent (on a fresh clone it builds the viewer
# whole; an incremental one only what changed).
if grep -q "warning:" "$tmp/run.log"; then
  grep -A4 "warning:" "$tmp/run.log" | head -n 40 >&2
  fail "the release build printed warnings"
fi
ended=$(date +%s)
echo "smoke: welcome overlay shown and closed; run.sh took $((ended - started)) s" \
  "(window after $((shown - started)) s)"
