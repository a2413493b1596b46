#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run, test,
# benchmark and fuzz. Safe to run again; uses sudo only when not root.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
# Another package manager (automatic updates on a fresh desktop) may hold
# apt's locks: wait for them, up to TAVRO_APT_LOCK_TIMEOUT seconds.
LOCK_TIMEOUT="${TAVRO_APT_LOCK_TIMEOUT:-900}"
apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_TIMEOUT" "$@"; }
# The package lists' lock is not covered by that option everywhere: a failed
# update is tried again until the same deadline.
deadline=$((SECONDS + LOCK_TIMEOUT))
until apt_get update; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "apt-get update kept failing for ${LOCK_TIMEOUT} s (is another package manager running?)" >&2
    exit 1
  fi
  echo "apt-get update failed; another package manager may hold its lock; trying again in 10 s" >&2
  sleep 10
done
apt_get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev \
  libqt6opengl6-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins \
  qt6-tools-dev qt6-tools-dev-tools libgl-dev \
  libxlsxwriter-dev libminizip-dev zlib1g-dev libssl-dev \
  libbenchmark-dev clang libclang-rt-14-dev llvm \
  python3 python3-openpyxl \
  fonts-noto-cjk
