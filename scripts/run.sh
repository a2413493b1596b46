#!/usr/bin/env bash
# Installs what is needed (Debian 12), builds the tool in Release without
# sanitizers into build/, and starts tavro-hand. Arguments go to the tool
# (Qt options such as -platform). TAVRO_JOBS limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVRO_SANITIZE=OFF -DTAVRO_TESTS=ON -DTAVRO_BENCH=OFF -DTAVRO_FUZZ=OFF
cmake --build build -j"$JOBS" --target tavro-hand tavro-provision tavro-sim-launch

# The tool is a desktop application: without a display (and without a Qt
# platform chosen by hand) it could only abort in Qt's start-up.
platform_chosen=${QT_QPA_PLATFORM:+yes}
for arg in "$@"; do
  case "$arg" in -platform | -platform=*) platform_chosen=yes ;; esac
done
if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] \
   && [ -z "$platform_chosen" ]; then
  echo "Built build/app/tavro-hand, build/tools/provision/tavro-provision and build/tools/launcher/tavro-sim-launch."
  echo "tavro-hand needs a desktop session, and none is here (DISPLAY and WAYLAND_DISPLAY are not set): run it from a desktop session."
  exit 0
fi
exec build/app/tavro-hand "$@"
