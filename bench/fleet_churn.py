#!/usr/bin/env python3
"""Makes a simulated fleet come and go, through the peer's control socket:
every STEP ms one of: a server switches off, a switched-off one comes back
(announcing itself), a server restarts with a new address, a server leaves
the network, one that left joins again at its other address. The servers are
those of the fleet file, so the same ones come and go; at least --min-on of
them are present and switched on. Also empties the peer's in-memory log so
that a long run does not grow it.

Bounded: ends after --seconds, when --stop-file appears, or when the peer is
gone. Prints what it did. Run inside the test network (bench_endurance.sh).
"""

import argparse
import copy
import json
import os
import random
import socket
import sys
import time


class Peer:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.reader = self.sock.makefile("r")

    def op(self, **req):
        self.sock.sendall((json.dumps(req) + "\n").encode())
        line = self.reader.readline()
        if not line:
            raise ConnectionError("the peer closed its control socket")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise RuntimeError("%s: %s" % (req.get("op"), answer.get("error")))
        return answer


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--control", required=True)
    p.add_argument("--fleet", required=True, help="the fleet file the peer started with")
    p.add_argument("--seconds", type=float, default=1800)
    p.add_argument("--step-ms", type=int, default=250)
    p.add_argument("--min-on", type=int, default=80)
    p.add_argument("--stop-file")
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()

    rng = random.Random(a.seed)
    with open(a.fleet) as f:
        described = {server["mac"].upper(): server for server in json.load(f)["servers"]}
    peer = Peer(a.control)
    on = [mac.upper() for mac in peer.op(op="servers")["servers"]]
    off, gone = [], []
    counts = {"off": 0, "on": 0, "moved": 0, "left": 0, "back": 0}
    home = {mac: d["ip"] for mac, d in described.items()}
    where = dict(home)

    # Each server moves between its own address and one other (third byte
    # + 100), so that the peer adds every address once: while it adds one,
    # it answers nobody.
    def new_address(mac):
        a, b, c, d = home[mac].split(".")
        other = "%s.%s.%d.%s" % (a, b, (int(c) + 100) % 256, d)
        where[mac] = other if where[mac] == home[mac] else home[mac]
        return where[mac]

    end = time.time() + a.seconds
    try:
        while time.time() < end and not (a.stop_file and os.path.exists(a.stop_file)):
            kind = rng.choice(list(counts))
            if kind == "off" and len(on) > a.min_on:
                mac = on.pop(rng.randrange(len(on)))
                peer.op(op="power", mac=mac, on=False)
                off.append(mac)
            elif kind == "on" and off:
                mac = off.pop(rng.randrange(len(off)))
                peer.op(op="power", mac=mac, on=True)
                on.append(mac)
            elif kind == "moved" and on:
                mac = rng.choice(on)
                peer.op(op="power", mac=mac, on=False)
                peer.op(op="patch", mac=mac, patch={"ip": new_address(mac)})
                peer.op(op="power", mac=mac, on=True)
            elif kind == "left" and len(on) > a.min_on:
                mac = on.pop(rng.randrange(len(on)))
                peer.op(op="remove_server", mac=mac)
                gone.append(mac)
            elif kind == "back" and gone:
                mac = gone.pop(rng.randrange(len(gone)))
                desc = copy.deepcopy(described[mac])
                desc["ip"] = new_address(mac)
                peer.op(op="add_server", server=desc)
                on.append(mac)
            else:
                continue
            counts[kind] += 1
            peer.op(op="clear_log")
            time.sleep(a.step_ms / 1000.0)
    except (ConnectionError, OSError) as e:
        print("fleet_churn: peer gone (%s)" % e, file=sys.stderr)
    print("fleet churn: %d switched off, %d switched back on, %d restarted with a new address, "
          "%d left, %d joined again at a new address; at the end %d on, %d off, %d away"
          % (counts["off"], counts["on"], counts["moved"], counts["left"], counts["back"],
             len(on), len(off), len(gone)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
