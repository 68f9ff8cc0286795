#!/usr/bin/env bash
# Makes every screenshot in docs/screenshots/ (1x and 2x PNGs of each window and view): builds
# the screenshot makers (screenshots/*.cpp) and runs each on a private X server, so real
# windows, window managers and compositing look as a user sees them.
#   bash scripts/screenshots.sh [OUTPUT_DIR]      (default docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
BUILD_DIR="${BUILD_DIR:-build}"
OUT="$(realpath -m "${1:-docs/screenshots}")"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target screenshots
mkdir -p "$OUT"
status=0
for maker in "$BUILD_DIR"/screenshots/shot_*; do
  [ -f "$maker" ] && [ -x "$maker" ] || continue  # not the makers' autogen folders
  echo "== $(basename "$maker")"
  LANG=C.UTF-8 bash tests/x11/with-xvfb.sh "$maker" "$OUT" || status=1
done
exit $status
