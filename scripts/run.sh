#!/usr/bin/env bash
# Installs what the program needs, builds the program alone (not the tests, benchmarks or
# screenshot makers) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
CONFIGURE=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
# Without the test packages (scripts/test.sh installs them) the tests cannot even be configured.
if ! dpkg-query -W -f='${Status}\n' libgtest-dev libbenchmark-dev 2>/dev/null | grep -c "install ok installed" | grep -qx 2; then
  CONFIGURE+=(-DQUILLVANE_BUILD_TESTS=OFF)
fi
cmake -S . -B "$BUILD_DIR" "${CONFIGURE[@]}"
cmake --build "$BUILD_DIR" -j "$(nproc)" --target quillvane
exec "$BUILD_DIR/Quillvane/quillvane" "$@"
