#!/usr/bin/env bash
# Builds the program and the default database, no more, and starts the program
# on ./winsys.dll, which is made from the data build the first time and never
# overwritten.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said at once rather than after the build, and in words, not as Qt's abort.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'MESSAGE'
没有可以显示窗口的桌面: DISPLAY 和 WAYLAND_DISPLAY 都没有设置。请在桌面会话的终端里运行 tools/run.sh
(或用 ssh -X 登录), 或者用 QT_QPA_PLATFORM 指定 Qt 的显示平台。
There is no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set. Run tools/run.sh
from a terminal in a desktop session (or over ssh -X), or name Qt's platform in QT_QPA_PLATFORM.
MESSAGE
    exit 1
fi

tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quorvale codedb --parallel "$(nproc)"
if [ ! -f winsys.dll ]; then
    cp build/data/winsys.dll winsys.dll
fi
exec build/app/quorvale
