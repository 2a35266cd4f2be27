#!/usr/bin/env bash
# Types into the grid of the real program under a virtual X server the way a
# quick user does, and reads the database file back afterwards: each key must
# land in the cell it was typed into, and no other row may change.
# Usage: typing.sh PROGRAM DATABASE
set -u
program=$(realpath "$1")
database=$(realpath "$2")
source "$(dirname "$0")/xsession.sh"
failures=0

rows() { sqlite3 "$1" "select rowid, * from abcd order by rowid"; }

# run_case NAME WM ACTIONS ROWID COLUMN TEXT: with the window manager WM (or
# none), after the actions (and Esc, which ends the program) the file differs
# from the original in one place only: column COLUMN (1 for the first) of row
# ROWID holds TEXT.
run_case() {
    local name=$1 wm=$2 actions=$3 rowid=$4 column=$5 text=$6
    local dir result expected actual
    dir=$(mktemp -d)
    cp "$database" "$dir/winsys.dll"
    expected=$(rows "$dir/winsys.dll" \
        | awk -F'|' -v OFS='|' -v id="$rowid" -v c="$column" -v text="$text" '$1 == id { $(c + 1) = text } 1')
    result=$(run_program "$program" "$dir" "$main_window $actions sleep 0.5; xdotool key Escape" "$wm")
    actual=$(rows "$dir/winsys.dll")
    rm -rf "$dir"
    if [ "$result" = "0 main" ] && [ "$actual" = "$expected" ]; then
        echo "PASS: $name"
    else
        echo "FAIL: $name (exit code and windows seen: $result; rows unlike the expected ones:)"
        diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | head -n 6
        failures=$((failures + 1))
    fi
}

# The first row (rowid 1) is current at the start; its postal code (the third
# column) is at 375, 150 of the window. The keys follow the click at once, well
# inside the double-click interval; the first one would otherwise search for
# a row whose postal code begins with it. Digits, which every keyboard map has.
click_and_type='xdotool key Right Right; xdotool mousemove --window $w 375 150 click 1 type 21; xdotool key Down;'
run_case "keys right after a click on the current cell" "" "$click_and_type" 1 3 21
run_case "the same under a window manager" openbox "$click_and_type" 1 3 21

echo "$((2 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
