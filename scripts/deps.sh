#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those
# that are missing. Usage: scripts/deps.sh [build] [test] [fuzz]
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config zlib1g-dev libsecret-1-dev libpng-dev
            libjpeg62-turbo-dev libopengl-dev libgl-dev
            libavcodec-dev libavutil-dev libswscale-dev libvpx-dev
            libavformat-dev libswresample-dev
            libfontconfig-dev libharfbuzz-dev libfreetype-dev libicu-dev
            fonts-liberation2 fonts-dejavu-core
            libopus-dev libsdl2-dev libspeexdsp-dev libsystemd-dev)
test_pkgs=(clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
           python3 python3-cryptography python3-numpy python3-mapbox-earcut
           tzdata openssl
           dbus-daemon dbus-bin gnome-keyring
           python3-pil imagemagick libgif-dev nftables iproute2
           libharfbuzz-bin python3-fonttools python3-freetype
           python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base
           gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly ffmpeg
           libjpeg-turbo-progs libturbojpeg0-dev libegl-dev libgl1-mesa-dri libegl-mesa0 python3-numpy
           xvfb xdotool python3-xlib python3-dbus python3-gi
           socat xclip strace)
bench_pkgs=(libbenchmark-dev libpixman-1-dev libenet-dev libgif-dev libturbojpeg0-dev ffmpeg
            python3 python3-pil python3-numpy python3-mapbox-earcut
            libgtest-dev libegl-dev libgl1-mesa-dri libegl-mesa0
            xvfb libx11-dev python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base
            gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly)

want=()
for group in "${@:-build}"; do
  case "$group" in
    build) want+=("${build_pkgs[@]}") ;;
    test)  want+=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
    bench) want+=("${build_pkgs[@]}" "${bench_pkgs[@]}") ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# One entry per package even when groups overlap.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF && !seen[$0]++')

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
