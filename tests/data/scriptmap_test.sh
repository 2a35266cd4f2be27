#!/usr/bin/env bash
# The traditional-script map that the program reads is the one mkscriptmap writes
# from the default database with the ICU installed, and it changes no name of it.
set -euo pipefail
tool=$1 db=$2 committed=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" "$db" "$work/map.txt" 2> "$work/said"
cmp "$work/map.txt" "$committed" || {
    echo "FAIL: $committed is not what mkscriptmap writes now; run it again and commit" >&2
    exit 1
}
# 乾 (乾安县, 乾县) must stay, whatever ICU makes of it.
grep -q '^乾' "$committed" && { echo "FAIL: the map converts 乾" >&2; exit 1; }
grep -q '乾→干' "$work/said" || {
    echo "FAIL: mkscriptmap kept no 乾: $(cat "$work/said")" >&2
    exit 1
}
echo "the map is current and keeps every name"
