#!/usr/bin/env bash
# Tries the Windows build under Wine, headless, after tools/windows.sh has
# made it: the cross-built test suites through ctest (Wine is the build's
# CMAKE_CROSSCOMPILING_EMULATOR), then the installer as a user meets it: a
# silent install, the program's window on the user's new copy of the default
# table, quorvale-find answering a list exactly as the Linux build does, and
# the uninstaller, which leaves the user's data. On Debian 12, as root, with
# no display and no standard input: it brings its own X server (Xvfb, with a
# window manager, as a desk has) and a Wine prefix of its own, removed after.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -z "${QUORVALE_WINE_SESSION:-}" ]; then
    tools/windows.sh
    exec xvfb-run -a -s "-screen 0 1600x1200x24" env QUORVALE_WINE_SESSION=1 "$0" "$@" </dev/null
fi

say() { printf '%s windows-test: %s\n' "$(date +%T)" "$*"; }
fail() { echo "windows-test: $*" >&2; exit 1; }
started=$SECONDS

openbox >/dev/null 2>&1 &
# Wine's menu builder would copy the installer's Start-menu entry and icons
# into this user's own desktop menu, outside the throw-away prefix.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEPREFIX=$(mktemp -d /tmp/quorvale-wine.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; kill $(jobs -p) 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
export WINEPATH
WINEPATH=$(cat build-windows/winepath)
# One server for every program of the run, instead of one started for each.
wineserver -p
timeout 300 wineboot -i >/dev/null 2>&1 || fail "Wine's prefix could not be made"
say "Wine prefix made in $((SECONDS - started)) s"

# The windows' tests one at a time: on one X server, windows of two tests
# would take the focus from each other.
# What a failed test wrote, which Wine does not pass to ctest's pipe.
show_failed() {
    local name
    for name in $(sed 's/^[0-9]*://' build-windows/Testing/Temporary/LastTestsFailed.log); do
        find build-windows/tests build-windows/fuzz -name "$name.txt" -exec cat {} + >&2 || true
    done
    fail "$1"
}
ctest --test-dir build-windows -j4 --timeout 300 -LE gui ||
    show_failed "the cross-built tests failed under Wine"
ctest --test-dir build-windows --timeout 300 -L gui ||
    show_failed "the cross-built tests of the windows failed under Wine"
say "tests passed under Wine in $((SECONDS - started)) s"

# The installer, as a user runs it: for this user only, no administrator.
timeout 120 wine build-windows/quorvale-*-setup.exe /S || fail "the installer failed"
local_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
installed=$local_data/Programs/Quorvale
start_menu=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs
[ -x "$installed/bin/quorvale.exe" ] || fail "no quorvale.exe in $installed/bin"
[ -f "$start_menu/Quorvale.lnk" ] || fail "no Start-menu entry"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvale' \
    >/dev/null 2>&1 || fail "not listed among the installed programs"
say "installed into $installed"

# quorvale-find answers a list of a thousand texts exactly as the Linux build:
# place names, postal codes, area codes, mobile numbers, and texts that name
# nothing, from the default database.
cmake --build build --target quorvale-find >/dev/null
list=$(mktemp)
codedb=build/data/winsys.dll
sqlite3 "$codedb" "SELECT 地区名称 FROM abcd ORDER BY rowid LIMIT 300;
                   SELECT 省市名 || 地区名称 FROM abcd ORDER BY rowid DESC LIMIT 200;
                   SELECT 邮政编码 FROM abcd WHERE 邮政编码 <> '' ORDER BY rowid LIMIT 200;
                   SELECT 电话区号 || '-8765432' FROM abcd WHERE 电话区号 <> '' LIMIT 150;" >"$list"
for i in $(seq 100); do echo "13$((i % 10))0571$(printf '%04d' "$i")"; done >>"$list"
for i in $(seq 50); do echo "没有这个地方 $i"; done >>"$list"
[ "$(wc -l <"$list")" = 1000 ] || fail "the list has $(wc -l <"$list") lines, not 1000"
build/find/quorvale-find --db "$codedb" <"$list" >"$list.linux" 2>/dev/null
timeout 120 wine "$installed/bin/quorvale-find.exe" --db "$(winepath -w "$codedb")" \
    <"$list" >"$list.windows" 2>/dev/null || fail "quorvale-find.exe failed"
cmp "$list.linux" "$list.windows" || fail "quorvale-find.exe answers differently from Linux"
say "quorvale-find.exe: $(wc -l <"$list.windows") answer lines for 1000 texts, as on Linux"
rm -f "$list" "$list.linux" "$list.windows"

# The Start menu's launcher makes the user's copy and opens the window on it.
wine "$installed/bin/quorvale-launch.exe" &
for _ in $(seq 120); do
    xdotool search --name '^Quorvale1.0$' >/dev/null 2>&1 && break
    sleep 0.5
done
xdotool search --name '^Quorvale1.0$' >/dev/null 2>&1 || fail "the program's window did not open"
rows=$(sqlite3 "$local_data/quorvale/winsys.dll" "SELECT count(*) FROM abcd")
[ "$rows" = "$(sqlite3 "$codedb" "SELECT count(*) FROM abcd")" ] ||
    fail "the user's copy has $rows rows"
say "the window opened on the user's copy, $rows rows"
# Closed as Windows closes programs at log-off; the server starts afresh.
wineserver -k
wineserver -w
wineserver -p
timeout 120 wine "$installed/uninstall.exe" /S || fail "the uninstaller failed"
for _ in $(seq 60); do [ -e "$installed/bin" ] || break; sleep 0.5; done
[ ! -e "$installed/bin" ] && [ ! -e "$start_menu/Quorvale.lnk" ] || fail "the uninstaller left files"
[ -f "$local_data/quorvale/winsys.dll" ] || fail "the uninstaller took the user's data"
say "uninstalled; the user's data stays"
say "done in $((SECONDS - started)) s"
