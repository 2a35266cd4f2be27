#!/usr/bin/env bash
# Starts the real program under a virtual X server, ends it the ways a user
# does, and checks the exit code: 0 after Esc, after a click on Exit and after
# a start on a missing database whose two error boxes are answered.
# Usage: exit_code.sh PROGRAM DATABASE
set -u
program=$(realpath "$1")
database=$(realpath "$2")
source "$(dirname "$0")/xsession.sh"
failures=0

run_case() {
    local name=$1 with_database=$2 actions=$3 expected=$4
    local dir result
    dir=$(mktemp -d)
    [ "$with_database" = yes ] && cp "$database" "$dir/winsys.dll"
    result=$(run_program "$program" "$dir" "$actions")
    rm -rf "$dir"
    if [ "$result" = "0 $expected" ]; then
        echo "PASS: $name"
    else
        echo "FAIL: $name (exit code and windows seen: $result; expected 0 $expected)"
        failures=$((failures + 1))
    fi
}

run_case "Esc ends the program" yes "$main_window xdotool key Escape" main
run_case "a click on Exit ends the program" yes "$main_window xdotool mousemove --window \$w 493 68 click 1" main
run_case "a missing database: two boxes, then the window, then Esc" no \
    'for _ in 1 2; do b=$(find "^quorvale$"); [ -n "$b" ] && seen="${seen}box,"; xdotool windowfocus --sync $b 2>/dev/null; xdotool key Return; sleep 0.5; done; '"$main_window xdotool key Escape" box,box,main

echo "$((3 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
