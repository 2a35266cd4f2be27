#!/bin/sh
# Builds the lookup fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for SECONDS (60 by default).
# Exits non-zero on a crash, a sanitizer report or a lookup whose rows differ
# from the comparison worked out without the engine.
# Usage: fuzz/run.sh [SECONDS]   (build folder: build-fuzz, or $QUORVALE_FUZZ_BUILD)
set -eu

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QUORVALE_FUZZ_BUILD:-$root/build-fuzz}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DQUORVALE_FUZZ=ON -DQUORVALE_SANITIZE=ON >/dev/null
cmake --build "$build" --target fuzz_lookup

# New inputs go to a folder of the build; the seeds in the tree stay as they are.
mkdir -p "$build/fuzz-corpus"
ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
"$build/fuzz/fuzz_lookup" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -dict="$here/lookup.dict" -artifact_prefix="$build/" "$build/fuzz-corpus" "$here/corpus"
