#!/usr/bin/python3
"""What a screen reader hears of the program, read over AT-SPI as Orca
reads it: prints "ready" once listening, then, for the first window of role
notification or alert that comes up, "announced: ROLE | NAME | DESCRIPTION",
the named table's first row ("row: CELL | CELL | CELL") and each web page's
text and links ("page: TEXT | links: LINK | ..."), waiting for the pages a
while.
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
                return [t.getAccessibleAt(0, c).name for c in range(t.nColumns)]
    return None


def leaves(obj, role, depth=0):
    """The names of the objects of a role below obj."""
    found = []
    if obj is None or depth > 16:
        return found
    try:
        if obj.getRole() == role:
            found.append(obj.name)
        for child in obj:
            found += leaves(child, role, depth + 1)
    except Exception:
        pass
    return found


def pages():
    """Each web page's text and links, as a reader walks them."""
    found = set()
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and ours(app):
            for doc in [d for d in walk(app) if d.getRole() == pyatspi.ROLE_DOCUMENT_WEB]:
                found.add("page: %s | links: %s" % (" ".join(leaves(doc, pyatspi.ROLE_LABEL)),
                                                    " | ".join(leaves(doc, pyatspi.ROLE_LINK))))
    return sorted(found)


def walk(obj, depth=0):
    if obj is None or depth > 16:
        return []
    try:
        return [obj] + [o for child in obj for o in walk(child, depth + 1)]
    except Exception:
        return [obj]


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
    # The pages' trees come once the engine has built them for the reader.
    tries = [0]

    def read_pages():
        found = pages()
        if found or tries[0] >= 50:
            for line in found:
                print(line, flush=True)
            pyatspi.Registry.stop()
            return False
        tries[0] += 1
        return True
    GLib.timeout_add(200, read_pages)


pyatspi.Registry.registerEventListener(showing, "object:state-changed:showing")
GLib.timeout_add_seconds(seconds, lambda: pyatspi.Registry.stop())
GLib.idle_add(lambda: print("ready", flush=True) and False)
pyatspi.Registry.start()
