#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build, then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
export QT_QPA_PLATFORM=offscreen

tools/build.sh build
(cd build && ctest --output-on-failure)

tools/build.sh build-asan -DQUORVALE_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure)
