#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build; the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer; the lookup
# fuzzer for a minute (fuzz/run.sh SECONDS runs it longer by hand); then the
# Windows build, its tests and its installer under Wine (tools/windows-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
export QT_QPA_PLATFORM=offscreen

tools/build.sh build
(cd build && ctest --output-on-failure)

tools/build.sh build-asan -DQUORVALE_SANITIZE=ON
# Qt's X11 platform, used by the test of the real program, loads a D-Bus
# library that keeps a small allocation to the end.
(cd build-asan && LSAN_OPTIONS="suppressions=$PWD/../tests/faults/lsan.supp:print_suppressions=0" \
    ctest --output-on-failure)

fuzz/run.sh 60

tools/windows-test.sh
