#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring holding the Secret Service, in a throw-away HOME, so tests
# never touch the user's own keyring. Exit status 77 (a skip for CTest) when
# that cannot be set up; otherwise the command's status. With
# "--required-by VAR" a keyring that cannot be set up is a failure (status 1)
# whenever the variable VAR is 1 (OVRA_REQUIRE_E2E in CI).
# Usage: with_keyring.sh [--required-by VAR] COMMAND [ARGS...]
set -uo pipefail

required=0
if [ "${1:-}" = "--required-by" ]; then
  [ "${!2:-}" = "1" ] && required=1
  shift 2
fi
skip() {
  if [ "$required" -eq 1 ]; then
    echo "with_keyring: FAILED (a keyring is required): $*" >&2
    exit 1
  fi
  echo "with_keyring: SKIPPED: $*" >&2
  exit 77
}
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus-daemon)"
command -v gnome-keyring-daemon >/dev/null || skip "gnome-keyring-daemon is not installed"

dbus-run-session -- true 2>/dev/null || skip "dbus-run-session cannot start a session bus here"

home=$(mktemp -d) || skip "no temporary folder"
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 -p "$home/run" "$home/data" "$home/config" "$home/cache"
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data \
       XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DISPLAY WAYLAND_DISPLAY

# Inside the bus: start the keyring with a throw-away password, which creates
# and unlocks the login keyring (with an empty one the daemon would later ask
# for a password through a prompt window), then hand over to the command.
inner='
  eval "$(printf "ovra-test" | gnome-keyring-daemon --unlock --components=secrets)" || exit 77
  export GNOME_KEYRING_CONTROL
  export OVRA_TEST_KEYRING=1
  exec "$@"
'
dbus-run-session -- bash -c "$inner" with_keyring "$@"
status=$?
[ "$status" -eq 77 ] && skip "gnome-keyring-daemon did not start"
exit "$status"
