#!/usr/bin/env python3
"""Figures of the live list and of pelnix-cli watch (see bench_livelist.sh).

1. The program with "Keep the List Up to Date" on at a 10 s interval and N
   servers, all set up (no question after the search): CPU (utime+stime of
   /proc/<pid>/stat) and VmRSS over the measuring period, rounds counted from
   the program's own trace lines.
2. `pelnix-cli watch --json --interval 10` with the same fleet: one server is
   switched off right after the first round; the time until its offline line
   (expected: at most 3 intervals + 1 s).
Prints figures, asserts nothing."""

import json
import os
import select
import subprocess
import sys
import time

from bench_lib import (arguments, cpu_seconds, made_fleet, print_figures, rss_mib, run,
                       stop_app)


def fleet(count):
    servers = made_fleet(count)
    for s in servers:  # every server set up: the program asks nothing
        s["discovery"]["initialized"] = 1
    return servers


def measure_app(s, a, servers):
    bindir = s.copy_bin("live")
    with open(os.path.join(bindir, "res", "Pelnix.ini"), "a") as f:
        f.write("\n[Live List]\nEnabled=1\nInterval=10\nNotifications=0\n")
    app = s.start_app(bindir=bindir, trace="discovery")
    count = s.wait_search_end(app, timeout=60)
    time.sleep(2)
    rss0 = rss_mib(app.pid)
    rounds0 = len(app.matching(r"live round \d+: "))
    c0, w0 = cpu_seconds(app.pid), time.time()
    peak = rss0
    end = w0 + a.seconds
    while time.time() < end:
        time.sleep(min(5, max(0.1, end - time.time())))
        peak = max(peak, rss_mib(app.pid))
    cpu = cpu_seconds(app.pid) - c0
    wall = time.time() - w0
    rounds = app.matching(r"live round \d+: (\d+) server")
    answered = [int(m.group(1)) for _, m in rounds[rounds0:]]
    rss1 = rss_mib(app.pid)
    stop_app(s, app)
    return [
        ("servers listed after the first search", "%d" % count),
        ("live rounds during %.0f s (servers answering per round, min-max)" % wall,
         "%d (%s)" % (len(answered), "%d-%d" % (min(answered), max(answered)) if answered else "-")),
        ("CPU of the program over %.0f s, 10 s interval" % wall,
         "%.3f %% of one core (%.2f s CPU)" % (cpu / wall * 100, cpu)),
        ("resident memory start / peak / end", "%.1f / %.1f / %.1f MiB" % (rss0, peak, rss1)),
    ]


def measure_watch(s, a, servers):
    cli = os.path.join(a.bin, "pelnix-cli")
    res = os.path.join(s.tmp, "cli-res")
    os.makedirs(res, exist_ok=True)
    with open(os.path.join(res, "Pelnix.ini"), "w") as f:
        f.write("[Setting]\n[Info]\n")
    proc = subprocess.Popen([cli, "--res-dir", res, "watch", "--json", "--interval", "10",
                             "--rounds", "8"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    victim = servers[len(servers) // 2]["mac"]
    appeared, t_off, t_line = 0, None, None
    buf = b""
    deadline = time.time() + 100
    try:
        while time.time() < deadline and t_line is None:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if not ready:
                if proc.poll() is not None:
                    break
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                ev = json.loads(line)
                if ev["event"] == "appeared":
                    appeared += 1
                    if appeared == len(servers) and t_off is None:
                        s.peer_op({"op": "power", "mac": victim, "on": False})
                        t_off = time.time()
                elif ev["event"] == "offline" and ev["mac"] == victim:
                    t_line = time.time()
    finally:
        proc.terminate()
        proc.wait(10)
    return [
        ("watch: servers that appeared in the first round", "%d" % appeared),
        ("watch: server silent -> its offline line (10 s interval)",
         "%.1f s" % (t_line - t_off) if t_line and t_off else "not seen"),
    ]


def main():
    p = arguments()
    p.add_argument("--servers", type=int, default=1000)
    p.add_argument("--seconds", type=int, default=300)
    a = p.parse_args()

    def measure(s):
        servers = fleet(a.servers)
        s.start_peer(servers)
        figures = measure_app(s, a, servers)
        figures += measure_watch(s, a, servers)
        print_figures("bench_livelist: %d simulated servers, %s" % (a.servers, a.bin), figures)

    return run("bench_livelist", a.bin, a.artifacts, measure)


if __name__ == "__main__":
    sys.exit(main())
