#!/usr/bin/python3
"""What a screen reader hears of the program, read over AT-SPI as Orca
reads it: prints "ready" once listening, then one line per window of role
notification or alert that comes up ("announced: ROLE | NAME | DESCRIPTION"),
and, once one has, the named table's first row ("row: CELL | CELL | CELL").
   atspi_read.py PID TABLE_NAME [SECONDS]"""
import sys

import pyatspi
from gi.repository import GLib

pid, table_name = int(sys.argv[1]), sys.argv[2]
seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60


def ours(obj):
    try:
        return obj.get_process_id() == pid
    except Exception:
        return False


def find(obj, role, name, depth=0):
    if obj is None or depth > 12:
        return None
    try:
        if obj.getRole() == role and obj.name == name:
            return obj
        for child in obj:
            found = find(child, role, name, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None


def first_row():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and ours(app):
            table = find(app, pyatspi.ROLE_TABLE, table_name)
            if table is not None:
                t = table.queryTable()
                return [t.getAccessibleAt(0, c).name for c in range(min(3, t.nColumns))]
    return None


def showing(event):
    if not event.detail1 or not ours(event.source):
        return
    role = event.source.getRole()
    if role not in (pyatspi.ROLE_NOTIFICATION, pyatspi.ROLE_ALERT):
        return
    print("announced: %s | %s | %s" % (event.source.getRoleName(), event.source.name, event.source.description),
          flush=True)
    row = first_row()
    print("row: %s" % " | ".join(row or []), flush=True)
    pyatspi.Registry.stop()


pyatspi.Registry.registerEventListener(showing, "object:state-changed:showing")
GLib.timeout_add_seconds(seconds, lambda: pyatspi.Registry.stop())
GLib.idle_add(lambda: print("ready", flush=True) and False)
pyatspi.Registry.start()
