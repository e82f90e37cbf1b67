"""What the benchmarks of the real program share: their command line, one
session with a virtual display inside the test network, a simulated fleet,
starting the program and timing its main window, reading its CPU time and
memory, and printing the figures. Asserts nothing."""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_lib import Failure, Session  # noqa: E402

MAIN_WINDOW = "^Vumo Pelnix"
CLK_TCK = os.sysconf("SC_CLK_TCK")


def arguments():
    """A command line with the options every benchmark takes: --bin (the
    installation folder) and --artifacts; add the benchmark's own."""
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--artifacts", required=True)
    return p


def made_fleet(count):
    """The servers of tools/make_fleet.py COUNT."""
    out = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_fleet.py"),
                          str(count)], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["servers"]


def cpu_seconds(pid):
    """utime + stime of a process, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def rss_mib(pid):
    """VmRSS of a process, in MiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def print_figures(title, figures):
    """Prints the title and one aligned line per (what, figure)."""
    width = max(len(k) for k, _ in figures)
    print(title)
    for k, v in figures:
        print("  %-*s  %s" % (width, k, v))


def start_timed(s, limit, bindir=None, trace=""):
    """Starts the program and polls (about every 10 ms) until its main window
    is viewable. Yields (app, seconds from the start to the window), the
    seconds None when no window came within `limit` s or the program ended."""
    app = s.start_app(bindir=bindir, trace=trace)
    deadline = app.started + limit
    while time.time() < deadline and app.proc.poll() is None:
        if s.windows(MAIN_WINDOW, pid=app.pid):
            return app, time.time() - app.started
        time.sleep(0.01)
    return app, None


def stop_app(s, app):
    """Ends a program the benchmark started and forgets it."""
    app.stop()
    s.apps.remove(app)


def run(name, bindir, artifacts, measure):
    """Runs measure(session) in a session with its display up; the session's
    programs, fleet and display are gone afterwards. Yields the exit status."""
    s = Session(name, bindir, artifacts)
    try:
        s.start_display()
        measure(s)
        return 0
    except Failure as e:
        print("%s: %s" % (name, e), file=sys.stderr)
        return 1
    finally:
        s.close()
