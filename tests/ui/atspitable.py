#!/usr/bin/python3
"""Reads the window's matrix over the accessibility bus, as a screen reader does (pyatspi), and
prints it as one JSON document: the table's shape, its headers and the cells of one store's row,
then the same after typing a search text into the search field through the bus.

Usage: atspitable.py APP_NAME STORE_ROW_HEADER SEARCH
The session bus (DBUS_SESSION_BUS_ADDRESS) is the one the accessibility bus is announced on.
Exit status 0 with the document on stdout; 1 with a reason on stderr.
"""
import json
import sys
import time

import subprocess

import pyatspi
from gi.repository import GLib

# How long the application may take to come up on the bus and to fill its matrix (seconds):
# a bound on waiting for readiness, not a measure of anything.
READY_WITHIN = 60


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def find(node, predicate, depth=0):
    if node is None or depth > 40:
        return None
    if predicate(node):
        return node
    for child in node:
        found = find(child, predicate, depth + 1)
        if found is not None:
            return found
    return None


def wait_for(what, probe):
    deadline = time.monotonic() + READY_WITHIN
    while time.monotonic() < deadline:
        try:
            value = probe()
        except Exception:  # the tree changes under us while the window builds itself
            value = None
        if value:
            return value
        time.sleep(0.2)
    fail("not there in time: " + what)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name.lower() == name.lower():
            return app
    return None


def pump(done):
    """Dispatches the bus's events until `done()` holds (bounded like wait_for)."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + READY_WITHIN
    while time.monotonic() < deadline and not done():
        while context.iteration(False):
            pass
        time.sleep(0.05)


def reference(node):
    """An accessible as the document writes it: role, name and description."""
    if node is None:
        return None
    return {"role": node.getRoleName(), "name": node.name, "description": node.description}


def read_table(table, row_header):
    grid = table.queryTable()
    rows, columns = grid.nRows, grid.nColumns
    result = {
        "role": table.getRoleName(),
        "name": table.name,
        "rows": rows,
        "columns": columns,
        "columnHeaders": [reference(grid.getColumnHeader(c)) for c in range(columns)],
        "rowHeaders": [reference(grid.getRowHeader(r)) for r in range(rows)],
        "row": None,
    }
    for r in range(rows):
        header = grid.getAccessibleAt(r, 0)
        if header is not None and header.name == row_header:
            cells = []
            for c in range(columns):
                cell = grid.getAccessibleAt(r, c)
                entry = reference(cell)
                entry["parent"] = reference(cell.parent)
                entry["indexInParent"] = cell.getIndexInParent()
                cells.append(entry)
            result["row"] = {"index": r, "cells": cells}
    return result


def main():
    if len(sys.argv) != 4:
        fail(__doc__)
    name, row_header, search = sys.argv[1:]
    app = wait_for("the application " + name, lambda: application(name))
    table = wait_for("the table",
                     lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TABLE))
    # Filled from the cache: the row's first variant cell has a state with a reading.
    wait_for("the matrix's readings", lambda: find(
        table, lambda n: n.name.startswith(row_header.split(", ")[-1] + ",") and n.description))
    before = read_table(table, row_header)

    # The cell cursor as a screen reader follows it: the window given the keyboard (there is no
    # window manager), a cell focused through the bus, then the arrow key typed on the X server.
    # The cells' focus and selection events, in order.
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + name + "$",
                    "windowfocus", "--sync"], check=True)
    events = []

    def note(event):
        source = event.source
        if source is None or source.getRole() != pyatspi.ROLE_TABLE_CELL:
            return
        if event.type.startswith("object:state-changed") and not event.detail1:
            return
        events.append({"type": str(event.type), "name": source.name})

    for kind in ("object:state-changed:focused", "object:state-changed:selected", "focus:"):
        pyatspi.Registry.registerEventListener(note, kind)
    row = before["row"]["index"]
    cell = table.queryTable().getAccessibleAt(row, 2)
    action = cell.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "SetFocus" not in names:
        fail("a cell cannot be focused: " + repr(names))
    action.doAction(names.index("SetFocus"))
    pump(lambda: len(events) >= 3)
    subprocess.run(["xdotool", "key", "Right"], check=True)
    pump(lambda: len(events) >= 6)
    before["events"] = events

    field = find(app, lambda n: n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
                 and "EditableText" in pyatspi.listInterfaces(n))
    if field is None:
        fail("no search field")
    field.queryEditableText().setTextContents(search)
    wait_for("the filtered rows", lambda: table.queryTable().nRows != before["rows"])
    after = read_table(table, row_header)
    after["search"] = field.queryText().getText(0, -1)
    print(json.dumps({"before": before, "after": after}, ensure_ascii=False, indent=1))


main()
