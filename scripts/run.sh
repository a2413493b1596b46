#!/usr/bin/env bash
# Installs what is needed (Debian 12), builds the tool in Release without
# sanitizers into build/, and starts tavro-hand. Arguments go to the tool
# (Qt options such as -platform).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVRO_SANITIZE=OFF -DTAVRO_TESTS=ON -DTAVRO_BENCH=OFF -DTAVRO_FUZZ=OFF
cmake --build build -j"$(nproc)" --target tavro-hand tavro-provision tavro-sim-launch
exec build/app/tavro-hand "$@"
