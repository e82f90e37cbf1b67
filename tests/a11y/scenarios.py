#!/usr/bin/env python3
"""End-to-end scenarios read through the accessibility bus.

    tools/testnet.sh run --lans 1 -- dbus-run-session -- /usr/bin/python3 \\
        tests/a11y/scenarios.py NAME --bin BUILD/bin --artifacts artifacts/a11y

tests/a11y/run.sh does the same with the checks that decide whether this
machine can run it. The program and the reader share the private session
bus; controls are found by role and name, never by screen position.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import atspi  # noqa: E402
import e2e_lib  # noqa: E402
from e2e_lib import Failure, find_table, server  # noqa: E402


def start(s, fleet, bindir=None):
    """The program with its servers found: (app, accessible root, main window)."""
    s.start_peer(fleet)
    app = s.start_app(bindir=bindir)
    root = s.root(app)
    main = s.window(app, "^Vumo Pelnix")
    count = s.wait_search_end(app)
    if count != len(fleet):
        raise Failure("the search found %d server(s), expected %d" % (count, len(fleet)))
    return app, root, main


# A switched-off server that comes on a second after its magic packet.
SLEEPER = server(0x77, behaviour={"wake_seconds": 1}, discovery={"name": "Sleeper"})


def plant_wol_device(bindir, name, model, mac):
    """A remembered server that will not answer the search."""
    with open(os.path.join(bindir, "res", "WOL.ini"), "w") as f:
        f.write("[WOLInfo]\nCount=1\nLastMac=\n"
                "[WOL-0]\nSvrName=%s\nSvrIPAddr=10.41.7.99\nSvrVersion=1.0\nSvrType=%s\n"
                "SvrModel=%s\nSvrMac=1\n[WOL-0-SvrMac]\n0=%s\n" % (name, model, model, mac))


def details_and_wol(s):
    """The details of a server and the wake-on-LAN list read as tables; a
    remembered server woken from the keyboard comes on and is listed; every
    window opened on the way names its focusable controls."""
    target = server(1)
    bindir = s.copy_bin("bin-a11y")
    plant_wol_device(bindir, "Sleeper", "NX-238", SLEEPER["mac"])
    s.start_peer([target, SLEEPER])
    app = s.start_app(bindir=bindir)
    root = s.root(app)
    main = s.window(app, "^Vumo Pelnix")
    if s.wait_search_end(app) != 1:
        raise Failure("the search found more than the server that is on")
    s.look("main window", main)

    # The skinned button is a push button now: pressed through the bus.
    atspi.press(atspi.find(main, "push button", "Details"))
    details = atspi.wait_window(root, "^Server Details - E2E-NAS-1$")
    rows = atspi.wait_table_rows(find_table(details), lambda r: len(r) > 3, 10, "the detail rows")
    facts = {r[0]: r[1] for r in rows if r and r[0]}
    want = {"Server Name": "E2E-NAS-1", "MAC Address": target["mac"],
            "IP Address": target["ip"]}
    for label, value in want.items():
        if facts.get(label) != value:
            raise Failure("details row %r shows %r, expected %r (rows %s)"
                          % (label, facts.get(label), value, rows))
    s.look("details dialog", details)
    atspi.press(atspi.find(details, "push button", "Close"))
    atspi.wait_window_gone(root, "^Server Details")

    s.menu(app, "alt+t", "w")  # Tools > Wake-on-LAN...
    wol = atspi.wait_window(root, "^Tormelin$")
    table = find_table(wol)
    columns = atspi.table_columns(table)
    if columns != ["Name", "Server Type", "MAC Address"]:
        raise Failure("wake-on-LAN columns %s" % columns)
    rows = atspi.wait_table_rows(table, lambda r: len(r) == 1, 10, "the remembered server")
    if rows != [["Sleeper", "NX-238", SLEEPER["mac"]]]:
        raise Failure("wake-on-LAN rows %s" % rows)
    # Typed digits become a MAC address with hyphens; Wake Up is offered
    # once it is complete.
    field = atspi.find(wol, "text", "MAC Address")
    wake = atspi.find(wol, "push button", "Wake Up")
    if atspi.text_of(field) or "enabled" in atspi.state_names(wake):
        raise Failure("the MAC field starts with %r, Wake Up %s"
                      % (atspi.text_of(field), atspi.state_names(wake)))
    for digit in "AABBCCDDEEFF":
        atspi.type_text(field, digit)
    atspi.wait_for(lambda: atspi.text_of(field) == "AA-BB-CC-DD-EE-FF", 5,
                   "the typed MAC address AA-BB-CC-DD-EE-FF")
    atspi.wait_for(lambda: "enabled" in atspi.state_names(wake), 5, "Wake Up enabled")
    s.look("wake-on-LAN dialog", wol)

    # From the keyboard: the remembered server's row (Down in the table)
    # fills the field with its MAC; Tab, Tab and Space press Wake Up.
    atspi.press_focus(table)
    wid = s.wait_window("^Tormelin$", 5, pid=app.pid)
    s.keys_to(wid, "Down")
    s.wait_shows(wol, "^%s$" % SLEEPER["mac"])
    s.keys("Tab", "Tab")
    s.wait_state(wake, "focused")
    s.keys("space")
    s.window(app, "", 5, has="^Wake up command sent successfully", look="wake-up sent box")
    s.keys_to(s.wait_window("^Message$", 5, pid=app.pid), "Return")
    s.wait_no_window("^Message$", 5, pid=app.pid)
    magic = s.wait_peer(5, dir="wol", server=SLEEPER["mac"])[0]
    if not magic.get("note", "").startswith("waking"):
        raise Failure("the sleeping server took the magic packet as %s" % magic)
    # It comes on a second later and announces itself: the dialog says so,
    # and the main window lists it.
    s.wait_shows(wol, "^Sleeper is awake\\.$", 15)
    s.press_by_key(wid, s.control(wol, "push button", "Close"))
    atspi.wait_window_gone(root, "^Tormelin$")
    rows = e2e_lib.wait_rows(find_table(main), lambda r: len(r) == 2, 10, "the woken server's row")
    if not any(r.get("MAC Address") == SLEEPER["mac"] for r in rows):
        raise Failure("the main window lists %s" % rows)


def main_list(s):
    """The main window's server table read through the bus: a row per
    simulated server with its name, address and version; typing a name selects its row; no focusable control of the main
    window lacks a name."""
    fleet = [server(1), server(2)]
    app, root, main = start(s, fleet)
    s.look("main window", main)
    table = find_table(main)
    if (table.name or "") != "Servers":
        raise Failure("the server table is named %r" % table.name)
    columns = atspi.table_columns(table)
    want_columns = ["Name", "IP Address", "Version", "MAC Address"]
    if any(c not in columns for c in want_columns):
        raise Failure("server table columns %s, expected among them %s" % (columns, want_columns))
    col = {name: columns.index(name) for name in want_columns}
    rows = atspi.wait_table_rows(table, lambda r: len(r) == len(fleet), 10, "a row per server")
    by_mac = {r[col["MAC Address"]]: r for r in rows}
    for entry in fleet:
        row = by_mac.get(entry["mac"])
        if row is None:
            raise Failure("no row for %s in %s" % (entry["mac"], rows))
        if row[col["Name"]] != entry["discovery"]["name"] or row[col["IP Address"]] != entry["ip"] \
                or not row[col["Version"]]:
            raise Failure("row of %s shows %s" % (entry["mac"], row))
    # The status picture beside the version is read out as its meaning.
    for r in range(len(rows)):
        # Its parts: the picture, then the version text.
        parts = atspi.cell_parts(atspi.table_cell(table, r, col["Version"]))
        if len(parts) < 2 or not parts[0][1].strip() or parts[0][1] == parts[-1][1]:
            raise Failure("the status picture of row %d has no text (parts %s)" % (r, parts))
    # Type-ahead: the typed beginning of a name selects that server's row.
    atspi.press_focus(table)
    wanted = fleet[1]["discovery"]["name"]
    s.keys_to(s.main_window(app), *[{"-": "minus"}.get(ch, ch) for ch in wanted])
    selected = atspi.wait_for(
        lambda: (lambda rows: rows if rows else None)(list(table.queryTable().getSelectedRows())),
        5, "a row selected by typing %r" % wanted)
    shown = atspi.table_rows(table)[selected[0]]
    if shown[col["Name"]] != wanted:
        raise Failure("typing %r selected the row %s" % (wanted, shown))
    s.keys("Escape")


def main_tree(s):
    """Prints the main window's tree once its servers are listed."""
    app, root, main = start(s, [server(1), server(2)])
    print("\n".join(atspi.dump(main)))
    s.screenshot("main")
    s.save("main-tree", atspi.dump(main))


SCENARIOS = {"details_and_wol": details_and_wol, "main_list": main_list,
             "main_tree": main_tree}

if __name__ == "__main__":
    sys.exit(e2e_lib.run(SCENARIOS, sys.argv[1:]))
