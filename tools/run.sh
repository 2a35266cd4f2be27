#!/usr/bin/env bash
# Builds the program and starts it on the default database (./winsys.dll),
# which is made from the data build the first time and never overwritten.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build
if [ ! -f winsys.dll ]; then
    cp build/data/winsys.dll winsys.dll
fi
exec build/app/quorvale
