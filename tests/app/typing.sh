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

# run_case NAME ACTIONS ROWID TEXT: after the actions (and Esc, which ends the
# program) the file differs from the original in one place only: the first
# column of row ROWID holds TEXT.
run_case() {
    local name=$1 actions=$2 rowid=$3 text=$4
    local dir result expected actual
    dir=$(mktemp -d)
    cp "$database" "$dir/winsys.dll"
    expected=$(rows "$dir/winsys.dll" \
        | awk -F'|' -v OFS='|' -v id="$rowid" -v text="$text" '$1 == id { $2 = text } 1')
    result=$(run_program "$program" "$dir" "$main_window $actions sleep 0.5; xdotool key Escape")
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

# The first row (rowid 1) is current at the start; its first cell is at 200, 150
# of the window. The keys follow the click at once, well inside the
# double-click interval; the first one would otherwise search for another row
# beginning with it (东城区).
run_case "keys right after a click on the current cell" \
    'xdotool mousemove --window $w 200 150 click 1 type 东城; xdotool key Down;' 1 东城

echo "$((1 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
