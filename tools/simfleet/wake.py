"""Wake-on-LAN for the simulated servers.

A server whose `behaviour` has `wake_seconds` (or, in the other spelling,
`"wake_on_lan": {"delay_s": N, "asleep": true}`) starts switched off (silent)
and comes on that many seconds after a magic packet naming its MAC (any of
its MACs: `mac`, `discovery.mac1`, `mac2`, `extra_macs`) arrives on UDP 40000;
it then announces itself like a server that has booted. `"start_off": false`
(or `"asleep": false`) keeps it on at the start (a later `power` off op makes
it wakeable). The peer listens on UDP 40000 only when some server of the fleet
is wakeable.

Log entries: `{"dir": "wol", "src", "len", "hex", "mac", "server", "note"}` for
every datagram on the port ("not a magic packet", "unknown MAC", "already on",
"waking in N s").
"""

import socket
import time

from . import wire

WOL_PORT = 40000


def parse_magic(data):
    """The MAC of a magic packet (6 x 0xFF, the MAC 16 times), or None."""
    if len(data) < 102 or data[:6] != b"\xff" * 6:
        return None
    mac = data[6:12]
    if any(data[6 + 6 * i:12 + 6 * i] != mac for i in range(16)):
        return None
    return mac


def server_macs(server):
    macs = {server.mac}
    disc = server.desc.get("discovery") or {}
    for key in ("mac1", "mac2"):
        if isinstance(disc.get(key), str):
            macs.add(wire.mac_bytes(disc[key]))
    for m in disc.get("extra_macs") or []:
        if isinstance(m, str):
            macs.add(wire.mac_bytes(m))
    return macs


def wakeable(server):
    b = server.behaviour()
    return "wake_seconds" in b or isinstance(b.get("wake_on_lan"), dict)


def wake_delay(server):
    b = server.behaviour()
    if "wake_seconds" in b:
        return float(b.get("wake_seconds") or 0)
    return float(b["wake_on_lan"].get("delay_s", 0))


def starts_off(server):
    b = server.behaviour()
    if "wake_seconds" in b:
        return b.get("start_off", True)
    return b["wake_on_lan"].get("asleep", True)


def attach(peer):
    """Switches wakeable servers off and opens the port; the socket or None."""
    servers = [s for s in peer.order if wakeable(s)]
    if not servers:
        return None
    for server in servers:
        if starts_off(server):
            server.runtime["power"] = "off"
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", WOL_PORT))
    sock.setblocking(False)
    return sock


def on_readable(peer, sock):
    try:
        data, src = sock.recvfrom(2048)
    except OSError:
        return
    mac = parse_magic(data)
    entry = {"t": round(time.time(), 6), "dir": "wol", "src": "%s:%d" % src, "len": len(data),
             "hex": data.hex(), "mac": wire.mac_text(mac) if mac else None, "server": None}
    if mac is None:
        entry["note"] = "not a magic packet"
        peer.log(entry)
        return
    target = None
    for server in peer.order:
        if mac in server_macs(server):
            target = server
            break
    if target is None or not wakeable(target):
        entry["note"] = "unknown MAC"
        peer.log(entry)
        return
    entry["server"] = target.mac_text
    if target.runtime["power"] == "on":
        entry["note"] = "already on"
        peer.log(entry)
        return
    seconds = wake_delay(target)
    entry["note"] = "waking in %g s" % seconds
    peer.log(entry)
    target.runtime["power"] = "booting"
    target.runtime["back_at"] = time.time() + seconds
    peer.schedule(seconds, lambda: peer.power_on(target))
