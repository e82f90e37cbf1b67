"""What the benchmarks of the real program share: one session with a virtual
display inside the test network, starting the program and timing its main
window, and printing the figures. Asserts nothing."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_lib import Failure, Session  # noqa: E402

MAIN_WINDOW = "^Vumo Pelnix"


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
