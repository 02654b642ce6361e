#!/usr/bin/env python3
"""Prints the entries of the station's event list, one a line, as the
window holds them (the list shows them cut to its width; a screenshot
cannot be read). Reads them through the accessibility bus (AT-SPI), which
Qt serves when QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and a session bus with
the accessibility bus launcher runs (see record_lib.sh).
Usage: station_list.py PID [--last]   (--last: only the last entry)
Exit status 1 when the program's list cannot be found (not there yet)."""
import ast
import re
import subprocess
import sys

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"


def gdbus(address, dest, path, method, *args):
    """One D-Bus call; its reply read back as Python values."""
    run = subprocess.run(["gdbus", "call", "--address", address, "-d", dest, "-o", path, "-m", method, *args],
                         capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        raise LookupError(run.stderr.strip())
    text = run.stdout.strip()
    variant = re.fullmatch(r"\(<(.*)>,\)", text, re.S)
    if variant:  # a property: one value, a text read as it is
        return (ast.literal_eval(variant.group(1)),)
    # GVariant text: drop the type words and annotations.
    return ast.literal_eval(re.sub(r"(\bobjectpath |\buint32 |\bint32 |@\w+\([^)]*\) |@\w+ )", "", text))


def main():
    pid = int(sys.argv[1])
    last = sys.argv[2:] == ["--last"]
    session = subprocess.run(["gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o", "/org/a11y/bus",
                              "-m", "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=30)
    if session.returncode != 0:
        sys.exit("no accessibility bus: " + session.stderr.strip())
    address = ast.literal_eval(session.stdout.strip())[0]
    apps = gdbus(address, "org.a11y.atspi.Registry", ROOT, ACCESSIBLE + ".GetChildren")[0]
    for name, _ in apps:
        try:
            owner = gdbus(address, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", name)[0]
        except LookupError:
            continue  # gone meanwhile
        if owner != pid:
            continue
        # The event list is the first list below the application, breadth
        # first: a child of the main window (the camera box's list lies deeper).
        level = [(name, ROOT)]
        while level:
            below = []
            for dest, path in level:
                if path != ROOT and gdbus(address, dest, path, ACCESSIBLE + ".GetRoleName")[0] == "list":
                    if last:
                        # A few calls, for a window that answers slowly while it stores.
                        count = gdbus(address, dest, path, "org.freedesktop.DBus.Properties.Get", ACCESSIBLE,
                                      "ChildCount")[0]
                        items = [gdbus(address, dest, path, ACCESSIBLE + ".GetChildAtIndex",
                                       str(count - 1))[0]] if count > 0 else []
                    else:
                        items = gdbus(address, dest, path, ACCESSIBLE + ".GetChildren")[0]
                    for item_dest, item in items:
                        print(gdbus(address, item_dest, item, "org.freedesktop.DBus.Properties.Get",
                                    ACCESSIBLE, "Name")[0])
                    return
                below += gdbus(address, dest, path, ACCESSIBLE + ".GetChildren")[0]
            level = below
    sys.exit("no event list of process %d on the accessibility bus" % pid)


try:
    main()
except (LookupError, ValueError, SyntaxError, subprocess.TimeoutExpired) as e:
    sys.exit("the accessibility bus did not answer: %s" % e)
