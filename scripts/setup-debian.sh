#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run, test,
# benchmark and fuzz. Safe to run again; uses sudo only when not root.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev \
  libqt6opengl6-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins \
  qt6-tools-dev qt6-tools-dev-tools libgl-dev \
  libxlsxwriter-dev libminizip-dev zlib1g-dev \
  libbenchmark-dev clang libclang-rt-14-dev \
  python3 python3-openpyxl \
  fonts-noto-cjk
