#!/usr/bin/env python3
"""Figures of the real program: start-up, a 500-server search, idle cost.

Run by bench/bench_app.sh inside the test network (workstation namespace).
Prints figures, asserts nothing. Times are wall-clock from the moment just
before the program is started:
  - first discovery broadcast: when the simulated servers received it;
  - window mapped: first time the main window is seen viewable (xdotool
    polled every ~10 ms);
  - last of N servers in the list: the program's own trace line for the
    row (WXTRACE=discovery, which is on for that run only).
Idle CPU is utime+stime from /proc/<pid>/stat over the idle period after the
search; resident memory is VmRSS from /proc/<pid>/status.
"""

import statistics
import sys
import time

from bench_lib import (CLK_TCK, Failure, arguments, cpu_seconds, made_fleet, print_figures,
                       rss_mib, run, start_timed, stop_app)
from e2e_lib import server


def start_mapped(s, trace):
    """Starts the program; yields it and the seconds until its window was seen."""
    app, took = start_timed(s, 20, trace=trace)
    if took is None:
        raise Failure("the main window did not appear")
    return app, took


def first_broadcast_after(s, t0, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        seen = [e["t"] for e in s.peer_entries(dir="rx", cmd=1) if e["t"] >= t0]
        if seen:
            return min(seen)
        time.sleep(0.05)
    raise Failure("no discovery broadcast reached the simulated servers")


def stop_peer(s):
    if s.peer and s.peer.poll() is None:
        s.peer.terminate()
        s.peer.wait(10)
    s.peer = None


def main():
    p = arguments()
    p.add_argument("--servers", type=int, default=500)
    p.add_argument("--starts", type=int, default=3)
    p.add_argument("--idle-seconds", type=int, default=60)
    a = p.parse_args()

    def measure(s):
        figures = []

        # ---- start-up, with one server (a set-up one: no questions) ----------
        s.start_peer([server(1)])
        broadcast, mapped = [], []
        for i in range(a.starts):
            app, took = start_mapped(s, "")
            mapped.append(took)
            broadcast.append(first_broadcast_after(s, app.started) - app.started)
            if i < a.starts - 1:
                stop_app(s, app)
                time.sleep(0.5)

        # ---- idle: the last start-up, after its search -------------------------
        time.sleep(max(0.0, app.started + 10 - time.time()))  # the search lasts 8 s
        if s.windows("^Tormelin$", pid=app.pid):
            raise Failure("a dialog is still open after the search")
        idle_rss = rss_mib(app.pid)
        c0, w0 = cpu_seconds(app.pid), time.time()
        time.sleep(a.idle_seconds)
        idle_cpu_s = cpu_seconds(app.pid) - c0
        idle_cpu = idle_cpu_s / (time.time() - w0) * 100
        idle_rss_end = rss_mib(app.pid)
        stop_app(s, app)
        stop_peer(s)

        # ---- a search answered by N servers ------------------------------------
        s.start_peer(made_fleet(a.servers))
        app, t_mapped = start_mapped(s, "discovery")
        count = s.wait_search_end(app, timeout=30)
        rows = app.matching(r"new row (\d+): ")
        t_first_bc = first_broadcast_after(s, app.started) - app.started
        t_first_row = rows[0][0] - app.started if rows else float("nan")
        t_last_row = rows[-1][0] - app.started if rows else float("nan")
        time.sleep(1)
        # make_fleet leaves every fifth server not set up: the program now asks
        # about setting one up, which stays open while this is measured.
        asking = bool(s.windows("^Tormelin$", pid=app.pid))
        s.screenshot("%d-servers" % a.servers)
        full_rss = rss_mib(app.pid)
        c0, w0 = cpu_seconds(app.pid), time.time()
        time.sleep(10)
        full_cpu = (cpu_seconds(app.pid) - c0) / (time.time() - w0) * 100

        def ms(v):
            return "%.0f ms" % (v * 1000)

        figures += [
            ("start to first discovery broadcast (%d starts, median; min-max)" % a.starts,
             "%s; %s-%s" % (ms(statistics.median(broadcast)), ms(min(broadcast)),
                            ms(max(broadcast)))),
            ("start to main window mapped (%d starts, median; min-max)" % a.starts,
             "%s; %s-%s" % (ms(statistics.median(mapped)), ms(min(mapped)), ms(max(mapped)))),
            ("idle CPU over %d s after the search (1 server)" % a.idle_seconds,
             "%.3f %% of one core (%.2f s CPU; clock tick %.0f ms)"
             % (idle_cpu, idle_cpu_s, 1000.0 / CLK_TCK)),
            ("resident memory idle (1 server), start / end of idle period",
             "%.1f MiB / %.1f MiB" % (idle_rss, idle_rss_end)),
            ("%d servers: rows listed at the end of the search (new-row traces)" % a.servers,
             "%d (%d)" % (count, len(rows))),
            ("%d servers: start to window mapped / first broadcast" % a.servers,
             "%s / %s" % (ms(t_mapped), ms(t_first_bc))),
            ("%d servers: start to first row / to last row (trace on)" % a.servers,
             "%s / %s" % (ms(t_first_row), ms(t_last_row))),
            ("%d servers: first broadcast to last row" % a.servers,
             ms(t_last_row - t_first_bc)),
            ("resident memory with %d servers listed" % a.servers,
             "%.1f MiB%s" % (full_rss, " (set-up question open)" if asking else "")),
            ("CPU over 10 s after the search with %d servers" % a.servers,
             "%.3f %% of one core" % full_cpu),
        ]
        print_figures("bench_app: Pelnix in the test network, Xvfb -noreset, %s" % a.bin,
                      figures)

    return run("bench_app", a.bin, a.artifacts, measure)


if __name__ == "__main__":
    sys.exit(main())
