#!/usr/bin/env bash
# Runs a test program under a virtual X server with a window manager, which
# the offscreen platform lacks: a window manager places the windows and keeps
# to the size hints that Qt gives it. With --accessibility, also in a D-Bus
# session with an accessibility bus, as a screen reader's desktop has, where
# Qt's accessibility is active.
# Usage: xserver.sh [--accessibility] PROGRAM [ARGUMENT...]
set -u
# The program starts only once the window manager manages the screen (it has
# run its start-up command) and the accessibility bus answers: a window mapped
# before that is never given the focus, and keys then reach it without Qt
# taking it for the active window. A fixed pause was too short on a busy or
# freshly installed machine.
session='
    ready=$(mktemp -u)
    openbox --startup "touch $ready" >/dev/null 2>&1 &
    if [ -n "$ACCESSIBILITY" ]; then
        /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
        export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    fi
    for _ in $(seq 300); do
        if [ -e "$ready" ] && { [ -z "$ACCESSIBILITY" ] || dbus-send --session --print-reply \
                --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; }; then
            break
        fi
        sleep 0.1
    done
    rm -f "$ready"
    QT_QPA_PLATFORM=xcb "$@"
    status=$?
    kill $(jobs -p) 2>/dev/null
    exit $status
'
ACCESSIBILITY=
if [ "${1:-}" = --accessibility ]; then
    ACCESSIBILITY=1
    shift
    # The session daemon says when it cannot raise its file limit, as root in a container.
    exec xvfb-run -a -s "-screen 0 2000x1800x24" \
        dbus-run-session -- env ACCESSIBILITY=1 bash -c "$session" _ "$@" 2> >(grep -v 'fd limit' >&2)
fi
exec xvfb-run -a -s "-screen 0 2000x1800x24" env ACCESSIBILITY= bash -c "$session" _ "$@"
