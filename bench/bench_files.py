#!/usr/bin/env python3
"""Figures of the real program with large local files: start to main window
and exit time with a wake-on-LAN store of N devices, and with a settings file
of K extra keys in its [Info] section.

Run by bench/bench_files.sh inside the test network (workstation namespace).
Prints figures, asserts nothing. "window" is the time from the start until the
main window is first seen viewable; "exit" the time from the Exit command
(Servers > Exit, sent once the search has ended) until the process is gone.
A run that does not finish within --limit seconds is reported as such.
"""

import os
import sys
import time

from bench_lib import Failure, arguments, run, start_timed, stop_app
from e2e_lib import server


def wol_store(devices):
    parts = ["[WOLInfo]\nCount=%d\nLastMac=\n" % devices]
    for i in range(devices):
        mac = "02-00-%02X-%02X-%02X-01" % ((i >> 16) & 255, (i >> 8) & 255, i & 255)
        parts.append("\n[WOL-%d]\nSvrName=BENCH-%d\nSvrIPAddr=10.9.%d.%d\nSvrVersion=4.2.0\n"
                     "SvrType=NX-B%d\nSvrModel=NX-B%d\nSvrMac=1\n\n[WOL-%d-SvrMac]\n0=%s\n"
                     % (i, i, (i >> 8) & 255, i & 255, i % 7, i % 7, i, mac))
    return "".join(parts)


def big_settings(original, keys):
    extra = "".join("Bench Key %06d=value %d\n" % (i, i) for i in range(keys))
    if "[Info]" in original:
        return original.replace("[Info]\n", "[Info]\n" + extra, 1)
    return original + "\n[Info]\n" + extra


def one_run(s, bindir, label, limit):
    app, mapped = start_timed(s, limit, bindir=bindir, trace="discovery")
    deadline = app.started + limit
    if mapped is None:
        stop_app(s, app)
        return "no window within %d s" % limit, "-"
    try:
        s.wait_search_end(app, timeout=max(20, deadline - time.time()))
    except Failure:
        stop_app(s, app)
        return "%.2f s" % mapped, "search did not end within %d s" % limit
    # The search's progress window goes away as the search ends: a window
    # lookup at that moment may miss the main window, so wait for it.
    try:
        main = s.main_window(app, timeout=10)
    except Failure:
        stop_app(s, app)
        return "%.2f s" % mapped, "no main window after the search"
    s.point_at(main, 500, 450)
    t0 = time.time()
    s.keys("alt+s", "x")
    status = app.wait_exit(max(5, limit - (t0 - app.started)))
    took = time.time() - t0
    s.screenshot(label)
    if status is None:
        stop_app(s, app)
        return "%.2f s" % mapped, "not ended within %.0f s" % took
    s.apps.remove(app)
    return "%.2f s" % mapped, "%.2f s (status %s)" % (took, status)


def main():
    p = arguments()
    p.add_argument("--devices", type=int, default=20000)
    p.add_argument("--small-devices", type=int, default=4000)
    p.add_argument("--keys", type=int, default=100000)
    p.add_argument("--limit", type=int, default=240, help="seconds per run")
    a = p.parse_args()

    def measure(s):
        s.start_peer([server(1)])
        rows = []
        plain = s.copy_bin("bin-plain")
        rows.append(("as installed",) + one_run(s, plain, "plain", a.limit))

        store = s.copy_bin("bin-store")
        with open(os.path.join(store, "res", "WOL.ini"), "w") as f:
            f.write(wol_store(a.devices))
        size = os.path.getsize(os.path.join(store, "res", "WOL.ini"))
        rows.append(("WOL.ini with %d devices (%.1f MB)" % (a.devices, size / 1e6),)
                    + one_run(s, store, "store", a.limit))
        with open(os.path.join(store, "res", "WOL.ini")) as f:
            kept = f.read().count("SvrName=")
        rows.append(("  device groups in WOL.ini after the exit", str(kept), ""))

        # A store the program reads whole (and so saves at exit).
        kept_store = s.copy_bin("bin-store-small")
        with open(os.path.join(kept_store, "res", "WOL.ini"), "w") as f:
            f.write(wol_store(a.small_devices))
        rows.append(("WOL.ini with %d devices" % a.small_devices,)
                    + one_run(s, kept_store, "store-small", a.limit))
        with open(os.path.join(kept_store, "res", "WOL.ini")) as f:
            kept = f.read().count("SvrName=")
        rows.append(("  device groups in WOL.ini after the exit", str(kept), ""))

        keys = s.copy_bin("bin-keys")
        ini = os.path.join(keys, "res", "Pelnix.ini")
        with open(ini) as f:
            text = f.read()
        with open(ini, "w") as f:
            f.write(big_settings(text, a.keys))
        rows.append(("Pelnix.ini with %d keys more (%.1f MB)"
                     % (a.keys, os.path.getsize(ini) / 1e6),) + one_run(s, keys, "keys", a.limit))

        width = max(len(r[0]) for r in rows)
        print("bench_files: %s" % a.bin)
        print("  %-*s  %-22s  %s" % (width, "case", "start to window", "exit"))
        for r in rows:
            print("  %-*s  %-22s  %s" % (width, r[0], r[1], r[2]))

    return run("bench_files", a.bin, a.artifacts, measure)


if __name__ == "__main__":
    sys.exit(main())
