#!/usr/bin/python3
# Reads the real program the way a screen reader does, through AT-SPI, and
# drives it by keys alone: what the window and its controls are called, where
# the focus is said to be, what is said after a lookup, and Qt's own button
# texts in a Chinese session. Run in an X session with an accessibility bus
# (tests/support/xserver.sh --accessibility).
# Usage: screen_reader.py PROGRAM DATABASE
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

program, database = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
failures = []
heard = []  # (event type, role, name) in the order the bridge sent them


def check(condition, what):
    print(("PASS: " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def on_event(event):
    try:
        source = event.source
        heard.append((event.type, source.getRoleName(), source.name, event.detail1))
    except Exception:  # an object gone meanwhile
        pass


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        if not context.iteration(False):
            time.sleep(0.01)


# Waits for what the bridge is expected to say, which comes later on a busy machine.
def settle(condition, seconds=5):
    end = time.time() + seconds
    while not condition() and time.time() < end:
        pump(0.1)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "80"] + list(names), check=True)
    pump(0.8)


def descendants(obj, depth=0):
    yield obj
    if depth > 12 or obj.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE):
        return  # their cells are items, not controls
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from descendants(child, depth + 1)


def window_of(app, name, tries=100):
    for _ in range(tries):
        pump(0.1)
        for i in range(app.childCount if app else 0):
            window = app.getChildAtIndex(i)
            if window is not None and window.name == name:
                return window
    return None


def application(process):
    for _ in range(100):
        pump(0.1)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == process.pid:
                    return app
            except Exception:
                pass
    return None


# Activates the window, again until the program takes it for the active one
# (keys reach a window the pointer is over even when it is not).
def focus_window(title, frame):
    found = subprocess.run(["xdotool", "search", "--sync", "--name", "^%s$" % title],
                           capture_output=True, text=True, timeout=20).stdout.split()
    for _ in range(10):
        if found:
            subprocess.run(["xdotool", "windowactivate", "--sync", found[0]],
                           stderr=subprocess.DEVNULL)
        pump(0.8)
        if frame.getState().contains(pyatspi.STATE_ACTIVE):
            break


def focused_events():
    return [(role, name) for kind, role, name, on in heard
            if kind == "object:state-changed:focused" and on == 1]


def start(folder, environment):
    return subprocess.Popen([program], cwd=folder, env=environment,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Whether it ended; its exit code is app_exit_code's to check.
def finish(process, what):
    try:
        process.wait(timeout=10)
        ended = True
    except subprocess.TimeoutExpired:
        process.kill()
        ended = False
    check(ended, "%s ends the program" % what)


pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused",
                                       "object:property-change:accessible-name")

# The main window, by keys alone, in the session's own language.
folder = tempfile.mkdtemp()
shutil.copy(database, os.path.join(folder, "winsys.dll"))
process = start(folder, dict(os.environ))
app = application(process)
frame = window_of(app, "Quorvale1.0")
check(frame is not None and frame.getRole() == pyatspi.ROLE_FRAME,
      "the main window is a frame (a window, not a dialog)")
if frame is None:
    process.kill()
    sys.exit(1)
focus_window("Quorvale1.0", frame)

controls = [o for o in descendants(frame)
            if o.getState().contains(pyatspi.STATE_FOCUSABLE)
            and o.getState().contains(pyatspi.STATE_SHOWING)]
unnamed = [o.getRoleName() for o in controls if not o.name.strip()]
check(len(controls) >= 11 and not unnamed,
      "every focusable control has a name (%d controls; unnamed: %s)" % (len(controls), unnamed))
box = [o for o in controls if o.getRole() == pyatspi.ROLE_TEXT]
labels = [r.getTarget(0).name for r in box[0].getRelationSet()
          if r.getRelationType() == pyatspi.RELATION_LABELLED_BY] if box else []
check(len(box) == 1 and labels == [box[0].name] and box[0].name.startswith("请输入查询条件"),
      "the search box is labelled by its label (%s)" % labels)
table = [o for o in controls if o.getRole() == pyatspi.ROLE_TABLE]
settle(lambda: len(table) == 1 and table[0].getState().contains(pyatspi.STATE_FOCUSED))
check(len(table) == 1 and table[0].getState().contains(pyatspi.STATE_FOCUSED)
      and table[0].name == "查询结果" and "Ctrl+Tab" in table[0].description,
      "at start-up the focus is in the grid, 查询结果, whose description names Ctrl+Tab")
status = [o for o in descendants(frame) if o.getRole() == pyatspi.ROLE_STATUS_BAR]
check(len(status) == 1 and re.fullmatch(r"找到 \d+ 行", status[0].name or ""),
      "the window's status tells the rows of the listing (%s)" % (status[0].name if status else None))

heard.clear()
keys("ctrl+Tab")
settle(lambda: focused_events()[-1:] == [("tree", "省市")])
check(focused_events()[-1:] == [("tree", "省市")], "Ctrl+Tab leaves the grid for the tree")
keys("Tab")
settle(lambda: focused_events()[-1:] == [("text", box[0].name if box else "")])
check(focused_events()[-1:] == [("text", box[0].name if box else "")],
      "Tab goes on to the search box")
subprocess.run(["xdotool", "type", "--delay", "80", "100000"], check=True)
keys("Tab", "Tab", "Right", "Right", "shift+Tab", "shift+Tab")  # 邮政编码
heard.clear()
keys("Return")
settle(lambda: any(kind == "object:property-change:accessible-name" and role == "status bar"
                   for kind, role, _, _ in heard))
rows = table[0].queryTable().nRows if table else -1
told = [name for kind, role, name, _ in heard
        if kind == "object:property-change:accessible-name" and role == "status bar"]
check(told and told[-1] == "找到 %d 行" % rows and rows >= 1,
      "a lookup tells the rows found through the status (%s; the grid has %d)" % (told, rows))
check(not focused_events(), "and moves no focus (said: %s)" % focused_events())
keys("shift+Tab", "shift+Tab")
settle(lambda: focused_events()[-1:] == [("table", "查询结果")])
check(focused_events()[-1:] == [("table", "查询结果")], "Shift+Tab twice reaches the grid")
heard.clear()
keys("ctrl+shift+Tab")
settle(lambda: focused_events()[-1:] == [("push button", "帮助")])
check(focused_events()[-1:] == [("push button", "帮助")],
      "Ctrl+Shift+Tab leaves the grid for the Help button")
keys("Tab", "Escape")
finish(process, "Esc in the grid")
shutil.rmtree(folder)

# Qt's own texts in a Chinese session: the error boxes of a start on a
# missing database.
folder = tempfile.mkdtemp()
process = start(folder, dict(os.environ, LANG="zh_CN.UTF-8", LANGUAGE="", LC_ALL=""))
app = application(process)
buttons = []
for _ in range(2):
    for _ in range(50):
        pump(0.1)
        boxes = [app.getChildAtIndex(i) for i in range(app.childCount if app else 0)]
        boxes = [b for b in boxes if b is not None and b.name != "Quorvale1.0"
                 and b.getState().contains(pyatspi.STATE_SHOWING)]
        if boxes:
            break
    if not boxes:
        break
    buttons += [o.name for o in descendants(boxes[0]) if o.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    keys("Return")  # the window manager has given the new box the focus
check(buttons == ["确定", "确定"], "a Chinese session's message boxes say 确定 (%s)" % buttons)
frame = window_of(app, "Quorvale1.0")
if frame is not None:
    focus_window("Quorvale1.0", frame)
keys("Escape")
finish(process, "Esc after the boxes")
shutil.rmtree(folder)

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
