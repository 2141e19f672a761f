#!/usr/bin/python3
"""Prints what a screen reader finds of one process over AT-SPI: one line per
object, "<depth> <role>|<name>", of every window of the process given by its id;
or, with "names SECONDS", the new names that objects announce meanwhile, one
"<role>|<name>" line each. Run on the session bus of the test, with
at-spi2-core's bus launcher on it."""
import sys

import pyatspi


def walk(node, depth, out):
    try:
        out.append(f"{depth} {node.getRoleName()}|{node.name}")
        count = node.childCount
    except Exception:  # an object that went while it was read
        return
    if node.getRoleName() in ("tree", "table", "list"):
        count = min(count, 4)  # a list's headers and first row are enough
    for i in range(count):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def names(seconds):
    from gi.repository import GLib

    def changed(event):
        try:
            print(f"{event.source.getRoleName()}|{event.source.name}", flush=True)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")
    GLib.timeout_add_seconds(seconds, pyatspi.Registry.stop)
    print("listening", flush=True)
    pyatspi.Registry.start()


def main():
    if sys.argv[1] == "names":
        names(int(sys.argv[2]))
        return
    pid = int(sys.argv[1])
    out = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            walk(app, 0, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
