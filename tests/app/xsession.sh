# Sourced by the real-program tests. run_program PROGRAM FOLDER ACTIONS [WM]
# starts the program in FOLDER under a virtual X server, with the window
# manager WM (openbox, or another that takes --startup) running when one is
# named, runs ACTIONS (shell code) in that X session, waits up to 10 s for
# the program to end, and prints "<exit code> <what was seen>" ("timeout ..."
# when it did not end). Within ACTIONS: find TITLE gives the id of the first
# window with that title, $main_window waits for the main window and focuses
# it as $w, and the actions add what they saw to $seen.

main_window='w=$(find "^Quorvale1.0$"); [ -n "$w" ] && seen="${seen}main"; xdotool windowfocus --sync $w 2>/dev/null; sleep 0.3;'

run_program() {
    local program=$1 folder=$2 actions=$3 wm=${4:-}
    # shellcheck disable=SC2016
    local session='
        find() { timeout 20 xdotool search --sync --name "$1" 2>/dev/null | head -n1; }
        exec 2>/dev/null
        if [ -n "$3" ]; then
            # Ready once it has run its start-up command: a window mapped
            # before then is never given the focus.
            ready=$(mktemp -u)
            "$3" --startup "touch $ready" >/dev/null 2>&1 &
            for _ in $(seq 300); do [ -e "$ready" ] && break; sleep 0.1; done
            rm -f "$ready"
        fi
        QT_QPA_PLATFORM=xcb "$1" 2>/dev/null & pid=$!
        seen=""
        eval "$2"
        for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
        if kill -0 $pid 2>/dev/null; then kill $pid; echo "timeout $seen"; else wait $pid; echo "$? $seen"; fi
    '
    (cd "$folder" && xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$session" _ "$program" "$actions" "$wm")
}
