#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. A sanitizer report fails
# the test that triggered it. TAVRO_JOBS limits the build's and the tests'
# parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/setup-debian.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTAVRO_SANITIZE=ON -DTAVRO_TESTS=ON -DTAVRO_BENCH=ON
cmake --build build-test -j"$JOBS"
cd build-test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$JOBS" "$@"
