#!/usr/bin/env bash
# Installs what is needed, configures, builds and runs every test (unit, X11 under Xvfb, and
# the benchmarks in a short smoke run). Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
BUILD_DIR="${BUILD_DIR:-build}"
# QUILLVANE_WERROR=ON in the environment (CI sets it) makes every compiler warning an error.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_BUILD_TESTS=ON \
  -DQUILLVANE_WERROR="${QUILLVANE_WERROR:-OFF}"
cmake --build "$BUILD_DIR" -j "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
