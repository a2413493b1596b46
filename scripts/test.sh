#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds every libFuzzer
# target with clang (a build of its own, build-fuzz) and runs each for a few
# seconds from its seeds, so that a target that does not build or crashes at
# once fails too. A sanitizer report fails the test that triggered it.
# Arguments go to the tests' ctest (e.g. -R tst_axisplot). TAVRO_JOBS limits
# the builds' and the tests' parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/setup-debian.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTAVRO_SANITIZE=ON -DTAVRO_TESTS=ON -DTAVRO_BENCH=ON
cmake --build build-test -j"$JOBS"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF
cmake --build build-fuzz -j"$JOBS" --target fuzz_targets
(cd build-test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$JOBS" "$@")
(cd build-fuzz && ctest --output-on-failure -j"$JOBS")
