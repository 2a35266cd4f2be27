#!/usr/bin/env bash
# Runs a test program under a virtual X server with a window manager, which
# the offscreen platform lacks: a window manager places the windows and keeps
# to the size hints that Qt gives it. With --accessibility, also in a D-Bus
# session with an accessibility bus, as a screen reader's desktop has, where
# Qt's accessibility is active.
# Usage: xserver.sh [--accessibility] PROGRAM [ARGUMENT...]
set -u
session='
    openbox >/dev/null 2>&1 &
    if [ -n "$ACCESSIBILITY" ]; then
        /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
        export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    fi
    sleep 1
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
