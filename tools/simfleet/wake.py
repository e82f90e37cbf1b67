"""Wake-on-LAN for the simulated servers.

A server whose behaviour holds "wake_on_lan": {"delay_s": N, "asleep": true}
starts switched off (when "asleep") and switches on N seconds after a magic
packet for its MAC arrives on UDP port 40000 (6 x 0xFF, then the MAC 16 times;
anything after byte 102 is ignored). The port is opened only when some server
of the fleet has that behaviour.
"""
import selectors
import socket
import time

WOL_PORT = 40000


def magic_target(data):
    """The 6-byte MAC a magic packet wakes, or None."""
    if len(data) < 102 or data[:6] != b"\xff" * 6:
        return None
    mac = data[6:12]
    if data[6:102] != mac * 16:
        return None
    return mac


class WakeListener:
    def __init__(self, peer):
        self.peer = peer
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("0.0.0.0", WOL_PORT))
        self.sock.setblocking(False)
        peer.sel.register(self.sock, selectors.EVENT_READ, ("wol", self))

    def on_readable(self):
        try:
            data, src = self.sock.recvfrom(4096)
        except (BlockingIOError, InterruptedError):
            return
        mac = magic_target(data)
        server = self.peer.servers.get(mac) if mac else None
        config = server.behaviour().get("wake_on_lan") if server else None
        note = "magic packet"
        if server is None or config is None:
            note = "magic packet for no wakeable server"
        elif server.runtime["power"] == "on":
            note = "magic packet, already on"
        else:
            delay = float(config.get("delay_s", 0))
            note = "magic packet, on in %g s" % delay
            self.peer.schedule(delay, lambda s=server: self.peer.power_on(s))
        self.peer.log({"t": round(time.time(), 6), "dir": "wol", "src": "%s:%d" % src,
                       "dst": "0.0.0.0:%d" % WOL_PORT, "len": len(data), "hex": data.hex(),
                       "server": server.mac_text if server else None, "note": note})

    def close(self):
        self.peer.unregister(self.sock)
        self.sock.close()


def start(peer):
    """Opens the port and puts the asleep servers to sleep; None without any
    wakeable server."""
    wakeable = [s for s in peer.order if s.behaviour().get("wake_on_lan") is not None]
    if not wakeable:
        return None
    for server in wakeable:
        if server.behaviour()["wake_on_lan"].get("asleep", True):
            peer.power_off(server)
    return WakeListener(peer)
