#!/usr/bin/env python3
"""Simulated fleet of storage servers for the tests, benchmarks and the demo.

Runs inside the LAN namespace of tools/testnet.sh: adds every server's address
as an alias of --iface, listens on UDP 8097 and answers as every server of the
fleet (tools/README.md describes the fleet file, the log and the control
socket). Standard library only; one thread, one event loop."""

import argparse
import heapq
import json
import os
import selectors
import signal
import socket
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from simfleet import commands, wake, wire  # noqa: E402
from simfleet.server import Server, deep_merge  # noqa: E402
from simfleet.upload import UploadConnection  # noqa: E402

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)
SO_RCVBUFFORCE = getattr(socket, "SO_RCVBUFFORCE", 33)
SO_SNDBUFFORCE = getattr(socket, "SO_SNDBUFFORCE", 32)
BROADCAST = "255.255.255.255"
SOCKET_BUFFER = 8 << 20
LOG_MEMORY_LIMIT = 500000
JUNK_KINDS = ("cl_origin", "zero_mac", "short")


def log_items(items):
    return [{"tag": tag, "hex": value.hex()} for tag, value in items]


class Peer:
    def __init__(self, args, fleet):
        self.args = args
        self.port = args.port
        self.prefix = args.prefix
        self.iface = args.iface
        self.sel = selectors.DefaultSelector()
        self.timers = []
        self.timer_seq = 0
        self.running = True
        self.fleet_options = {k: v for k, v in fleet.items() if k not in ("servers", "defaults")}
        self.defaults = fleet.get("defaults") or {}
        self.servers = {}
        self.order = []
        for desc in fleet.get("servers", []):
            self.add_server(desc, start=False)
        self.log_entries = []
        self.log_base = 0
        self.log_file = open(args.log, "w", buffering=1 << 16) if args.log else None
        self.own_addresses = set()
        self.added_aliases = []
        self.listeners = {}
        self.control_clients = {}

    # --- set-up ---------------------------------------------------------------

    def add_server(self, desc, start=True):
        desc = deep_merge(json.loads(json.dumps(self.defaults)), desc)
        server = Server(desc)
        if server.mac in self.servers:
            raise ValueError("duplicate MAC %s" % server.mac_text)
        if server.mac == bytes(6):
            raise ValueError("a server cannot have the all-zero MAC")
        self.servers[server.mac] = server
        self.order.append(server)
        if start:
            self.add_aliases(server.addresses())
        return server

    def remove_server(self, server):
        self.close_upload_port(server)
        self.servers.pop(server.mac, None)
        self.order.remove(server)

    def ip_batch(self, lines):
        if not lines or self.args.no_aliases:
            return
        proc = subprocess.run(["ip", "-force", "-batch", "-"], input="\n".join(lines) + "\n",
                              text=True, capture_output=True)
        if proc.returncode != 0 and "File exists" not in proc.stderr:
            sys.stderr.write("peer: ip: %s" % proc.stderr)

    def add_aliases(self, addresses):
        # Only test addresses: anything outside 10.0.0.0/8 is reported, never added.
        new = [a for a in addresses if a not in self.own_addresses and a.startswith("10.")]
        self.ip_batch(["addr add %s/%d dev %s" % (a, self.prefix, self.iface) for a in new])
        self.own_addresses.update(new)
        self.added_aliases += new

    def remove_aliases(self):
        self.ip_batch(["addr del %s/%d dev %s" % (a, self.prefix, self.iface)
                       for a in self.added_aliases])
        self.added_aliases = []

    def interface_addresses(self):
        try:
            out = subprocess.run(["ip", "-o", "-4", "addr", "show"], capture_output=True,
                                 text=True).stdout
        except OSError:
            return set()
        found = set()
        for line in out.splitlines():
            parts = line.split()
            if "inet" in parts:
                found.add(parts[parts.index("inet") + 1].split("/")[0])
        return found

    def start(self):
        addresses = []
        for server in self.order:
            addresses += server.addresses()
        self.add_aliases(addresses)
        self.own_addresses |= self.interface_addresses()

        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        for opt, force, size in ((socket.SO_RCVBUF, SO_RCVBUFFORCE, SOCKET_BUFFER),
                                 (socket.SO_SNDBUF, SO_SNDBUFFORCE, SOCKET_BUFFER)):
            try:
                self.udp.setsockopt(socket.SOL_SOCKET, force, size)
            except OSError:
                self.udp.setsockopt(socket.SOL_SOCKET, opt, size)
        self.udp.bind(("0.0.0.0", self.port))
        self.sel.register(self.udp, selectors.EVENT_READ, ("udp", None))
        # Wake-on-LAN (UDP 40000), only for fleets with wakeable servers.
        self.wol = wake.attach(self)
        if self.wol is not None:
            self.sel.register(self.wol, selectors.EVENT_READ, ("wol", None))

        if self.args.control:
            try:
                os.unlink(self.args.control)
            except FileNotFoundError:
                pass
            self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.control.bind(self.args.control)
            self.control.listen(16)
            self.control.setblocking(False)
            self.sel.register(self.control, selectors.EVENT_READ, ("control", None))

        if self.args.ready:
            tmp = self.args.ready + ".tmp"
            with open(tmp, "w") as f:
                json.dump({"pid": os.getpid(), "port": self.port, "servers": len(self.order)}, f)
            os.rename(tmp, self.args.ready)

    # --- event loop -----------------------------------------------------------

    def schedule(self, delay, fn):
        self.timer_seq += 1
        heapq.heappush(self.timers, (time.monotonic() + max(delay, 0.0), self.timer_seq, fn))

    def run(self):
        while self.running:
            timeout = None
            if self.timers:
                timeout = max(0.0, self.timers[0][0] - time.monotonic())
            self.flush_log()
            for key, _ in self.sel.select(timeout):
                kind, obj = key.data
                if kind == "udp":
                    self.on_udp()
                elif kind == "control":
                    self.on_control_accept()
                elif kind == "client":
                    self.on_control_data(key.fileobj)
                elif kind == "listener":
                    self.on_upload_accept(key.fileobj, obj)
                elif kind == "upload":
                    obj.on_readable()
                elif kind == "wol":
                    wake.on_readable(self, key.fileobj)
                elif kind == "wake":
                    try:
                        key.fileobj.recv(64)
                    except OSError:
                        pass
            now = time.monotonic()
            while self.timers and self.timers[0][0] <= now:
                _, _, fn = heapq.heappop(self.timers)
                try:
                    fn()
                except Exception as err:
                    sys.stderr.write("peer: timer failed: %s: %s\n" % (type(err).__name__, err))

    def unregister(self, sock):
        try:
            self.sel.unregister(sock)
        except (KeyError, ValueError):
            pass

    def shutdown(self):
        for server in list(self.order):
            self.close_upload_port(server)
        self.remove_aliases()
        if self.log_file:
            self.log_file.flush()
        if self.args.control:
            try:
                os.unlink(self.args.control)
            except OSError:
                pass

    # --- log ------------------------------------------------------------------

    def flush_log(self):
        if self.log_file:
            self.log_file.flush()

    def log(self, entry):
        entry["n"] = self.log_base + len(self.log_entries)
        self.log_entries.append(entry)
        if len(self.log_entries) > LOG_MEMORY_LIMIT:
            drop = len(self.log_entries) // 2
            del self.log_entries[:drop]
            self.log_base += drop
        if self.log_file:
            self.log_file.write(json.dumps(entry, separators=(",", ":")) + "\n")

    def log_datagram(self, direction, src, dst, data, server, note, items=None):
        hdr = wire.parse_header(data)
        entry = {"t": round(time.time(), 6), "dir": direction, "src": "%s:%d" % src,
                 "dst": "%s:%d" % dst, "len": len(data), "hex": bytes(data).hex()}
        if hdr is None:
            entry.update(mac=None, origin=None, seq=None, cmd=None, status=None, agent=None, items=[])
        else:
            if items is None:
                items = wire.parse_items(data)
            entry.update(mac=wire.mac_text(hdr.mac), origin=hdr.origin.decode("latin-1"),
                         seq=hdr.seq, cmd=hdr.cmd, status=hdr.status, agent=hdr.agent,
                         items=log_items(items))
        entry["server"] = server.mac_text if server else None
        entry["note"] = note
        self.log(entry)

    def log_tcp(self, server, remote, local, note, length=None):
        self.log({"t": round(time.time(), 6), "dir": "tcp", "src": "%s:%d" % remote,
                  "dst": "%s:%d" % local, "len": length, "server": server.mac_text, "note": note})

    # --- datagrams ------------------------------------------------------------

    def on_udp(self):
        for _ in range(4096):
            try:
                data, src = self.udp.recvfrom(65536, socket.MSG_DONTWAIT)
            except (BlockingIOError, InterruptedError):
                return
            if src[0] in self.own_addresses:
                continue  # our own broadcast, looped back
            self.on_datagram(data, src)

    def on_datagram(self, data, src):
        local = ("0.0.0.0", self.port)
        hdr = wire.parse_header(data)
        if hdr is None:
            self.log_datagram("rx", src, local, data, None, "shorter than a header")
            return
        if hdr.origin != wire.CLIENT_ORIGIN:
            self.log_datagram("rx", src, local, data, None, "not a request")
            return
        items = wire.parse_items(data)
        if hdr.mac == bytes(6):
            targets = self.order if hdr.cmd == 1 else []
            target = None
        else:
            target = self.servers.get(hdr.mac)
            targets = [target] if target else []
        self.log_datagram("rx", src, local, data, target, None if targets else "no such server",
                          items)
        if not targets:
            return
        req = wire.ItemView(items)
        spread = float(self.fleet_options.get("spread_ms", 0)) / 1000.0
        for i, server in enumerate(targets):
            key = str(hdr.cmd)
            arrivals = server.runtime["arrivals"]
            arrivals[key] = arrivals.get(key, 0) + 1
            fault = server.command_fault(hdr.cmd, arrivals[key])
            if fault == "drop" and server.runtime["power"] == "on":
                self.log_note(server, hdr, src, "dropped")
                continue
            try:
                reply, note = commands.answer(self, server, hdr, req, arrivals[key])
            except Exception as err:  # a malformed request must not end the fleet
                reply, note = None, "request not understood: %s: %s" % (type(err).__name__, err)
            if reply is None:
                self.log_note(server, hdr, src, note)
                continue
            reply.malformed = fault
            delay = server.reply_delay(hdr.cmd, arrivals[key])
            if spread and len(targets) > 1:
                delay += spread * i / len(targets)
            if delay > 0:
                self.schedule(delay, lambda s=server, r=reply: self.send_reply(s, hdr, r, src))
            else:
                self.send_reply(server, hdr, reply, src)

    def log_note(self, server, hdr, src, note):
        self.log({"t": round(time.time(), 6), "dir": "drop", "src": "%s:%d" % src, "dst": None,
                  "cmd": hdr.cmd, "seq": hdr.seq, "server": server.mac_text, "note": note})

    def reply_destination(self, server, src):
        if server.desc.get("reply_to", "broadcast") == "unicast" and src is not None:
            return src
        return (BROADCAST, self.port)

    def build_reply(self, server, hdr_seq, cmd, reply):
        beh = server.behaviour()
        cfg = server.command_config(cmd)
        origin = str(server.desc.get("origin", "Sv")).encode("latin-1")
        seq = (hdr_seq + int(cfg.get("seq_offset", beh.get("seq_offset", 1)))) % 10000
        items = list(reply.items)
        if reply.r255 is not None:
            items.insert(0, (255, wire.int32(reply.r255)))
        head = wire.build_header(server.mac, origin, seq, cmd, reply.status,
                                 int(server.desc.get("agent", 0)))
        return head + wire.encode_items(items), items

    def send_reply(self, server, hdr, reply, src):
        if server.runtime["power"] != "on":
            self.log_note(server, hdr, src, "server went down before replying")
            return
        data, items = self.build_reply(server, hdr.seq, hdr.cmd, reply)
        if getattr(reply, "malformed", None):
            data, items = server.malformed(data, reply.malformed), None
            reply.note = "malformed: %s" % reply.malformed
        dst = self.reply_destination(server, src)
        if reply.drop:
            self.log_note(server, hdr, src, "reply dropped")
            if reply.after:
                reply.after()
            return
        beh = server.behaviour()
        junk = server.command_config(hdr.cmd).get("junk_replies", beh.get("junk_replies")) or []
        for kind in junk:
            self.send_junk(server, kind, data, dst)
        self.send_datagram(server, data, dst, reply.note, items)
        key = str(hdr.cmd)
        server.runtime["answered"][key] = server.runtime["answered"].get(key, 0) + 1
        if reply.after:
            reply.after()

    def send_junk(self, server, kind, data, dst):
        if kind == "cl_origin":
            junk = data[:6] + wire.CLIENT_ORIGIN + data[8:]
        elif kind == "zero_mac":
            junk = bytes(6) + data[6:]
        elif kind == "short":
            junk = data[:15]
        else:
            return
        self.send_datagram(server, junk, dst, "junk: %s" % kind)

    def send_datagram(self, server, data, dst, note, items=None):
        # Logged (and on disk) before it leaves: whoever receives it finds it in the file.
        self.log_datagram("tx", (server.ip, self.port), dst, data, server, note, items)
        self.flush_log()
        pktinfo = struct.pack("@i4s4s", 0, socket.inet_aton(server.ip), bytes(4))
        try:
            self.udp.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, pktinfo)], 0, dst)
        except OSError as err:
            self.log({"t": round(time.time(), 6), "dir": "drop", "src": "%s:%d" % (server.ip, self.port),
                      "dst": "%s:%d" % dst, "server": server.mac_text,
                      "note": "send failed: %s" % err})

    def announce(self, server, note="announce"):
        """An unsolicited discovery reply, as a server sends when it has booted."""
        reply = commands.Reply(server.discovery_items(), r255=None)
        data, items = self.build_reply(server, 0, 1, reply)
        self.send_datagram(server, data, (BROADCAST, self.port), note, items)

    # --- power ----------------------------------------------------------------

    def reboot(self, server, seconds):
        server.take_uploaded_image()
        server.runtime["power"] = "rebooting"
        server.runtime["back_at"] = time.time() + seconds
        self.close_upload_port(server)
        server.runtime["upload_port"] = None
        self.schedule(seconds, lambda: self.power_on(server))

    def power_off(self, server):
        server.runtime["power"] = "off"
        server.runtime["back_at"] = None
        self.close_upload_port(server)
        server.runtime["upload_port"] = None

    def power_on(self, server):
        if server.runtime["power"] == "on":
            return
        server.runtime["power"] = "on"
        server.runtime["back_at"] = None
        after = server.after_restart()
        if after.get("new_ip"):
            server.runtime["pending_ip"] = after["new_ip"]
        if after.get("silent"):
            server.desc.setdefault("behaviour", {})["silent"] = True
        pending = server.runtime.get("pending_ip")
        if pending:
            # A network change takes effect with the restart.
            server.runtime["pending_ip"] = None
            self.move_server(server, pending)
        if server.behaviour().get("announce_on_boot", True) and not after.get("silent"):
            self.announce(server, "boot announce")

    # --- addresses and upload port --------------------------------------------

    def add_server_address(self, server, ip):
        extra = server.desc.setdefault("extra_ips", [])
        if ip not in extra and ip != server.ip:
            extra.append(ip)
        self.add_aliases([ip])
        self.refresh_listeners(server)

    def move_server(self, server, ip):
        old = server.ip
        server.desc["ip"] = ip
        extra = server.desc.setdefault("extra_ips", [])
        if old not in extra:
            extra.append(old)
        if ip in extra:
            extra.remove(ip)
        self.add_aliases([ip])
        server.changed()
        self.refresh_listeners(server)

    def refresh_listeners(self, server):
        port = server.runtime.get("upload_port")
        if port:
            self.open_upload_port(server, port["port"])

    def open_upload_port(self, server, port):
        self.close_upload_port(server)
        socks = []
        for addr in server.addresses():
            try:
                sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                sock.bind((addr, port))
                sock.listen(8)
                sock.setblocking(False)
            except OSError as err:
                sys.stderr.write("peer: cannot listen on %s:%d: %s\n" % (addr, port, err))
                sock.close()
                continue
            self.sel.register(sock, selectors.EVENT_READ, ("listener", server))
            socks.append(sock)
        self.listeners[server.mac] = socks
        return bool(socks)

    def close_upload_port(self, server):
        for sock in self.listeners.pop(server.mac, []):
            self.unregister(sock)
            sock.close()

    def on_upload_accept(self, listener, server):
        try:
            sock, remote = listener.accept()
        except (BlockingIOError, InterruptedError):
            return
        local = sock.getsockname()
        up = server.desc.get("upload") or {}
        if up.get("refuse"):
            self.log_tcp(server, remote, local, "refused")
            sock.close()
            return
        sock.setblocking(False)
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        except OSError:
            pass
        conn = UploadConnection(self, server, sock, remote, local)
        self.sel.register(sock, selectors.EVENT_READ, ("upload", conn))

    # --- control socket -------------------------------------------------------

    def on_control_accept(self):
        try:
            sock, _ = self.control.accept()
        except (BlockingIOError, InterruptedError):
            return
        sock.setblocking(False)
        self.control_clients[sock] = bytearray()
        self.sel.register(sock, selectors.EVENT_READ, ("client", None))

    def on_control_data(self, sock):
        try:
            data = sock.recv(1 << 16)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self.unregister(sock)
            self.control_clients.pop(sock, None)
            sock.close()
            return
        buf = self.control_clients[sock]
        buf += data
        while b"\n" in buf:
            line, _, rest = bytes(buf).partition(b"\n")
            buf[:] = rest
            if not line.strip():
                continue
            try:
                response = self.control_op(json.loads(line))
            except Exception as err:  # a bad request must not end the fleet
                response = {"ok": False, "error": "%s: %s" % (type(err).__name__, err)}
            self.flush_log()
            try:
                sock.setblocking(True)
                sock.settimeout(10)
                sock.sendall(json.dumps(response, separators=(",", ":")).encode() + b"\n")
                sock.setblocking(False)
            except OSError:
                self.unregister(sock)
                self.control_clients.pop(sock, None)
                sock.close()
                return

    def find(self, mac):
        server = self.servers.get(wire.mac_bytes(mac))
        if server is None:
            raise KeyError("no server %s" % mac)
        return server

    def targets(self, request):
        mac = request.get("mac")
        if mac == "*":
            return list(self.order)
        return [self.find(mac)]

    def control_op(self, req):
        op = req.get("op")
        if op == "ping":
            return {"ok": True}
        if op == "servers":
            return {"ok": True, "servers": [s.mac_text for s in self.order]}
        if op == "state":
            out = self.find(req["mac"]).state()
            out["ok"] = True
            return out
        if op == "patch":
            for server in self.targets(req):
                old_ip = server.ip
                deep_merge(server.desc, req.get("patch") or {})
                server.changed()
                server.runtime["arrivals"] = {}
                if server.ip != old_ip:
                    new_ip = server.ip
                    server.desc["ip"] = old_ip
                    self.move_server(server, new_ip)
                else:
                    self.add_aliases(server.addresses())
            return {"ok": True}
        if op == "log":
            since = int(req.get("since", 0))
            out = [e for e in self.log_entries[max(0, since - self.log_base):]
                   if all(e.get(k) == req[k] for k in ("dir", "cmd", "server") if k in req)]
            return {"ok": True, "log": out, "next": self.log_base + len(self.log_entries)}
        if op == "clear_log":
            self.log_base += len(self.log_entries)
            self.log_entries = []
            return {"ok": True}
        if op == "reset":
            for server in self.targets(req) if req.get("mac") else self.order:
                server.runtime["arrivals"] = {}
                server.runtime["answered"] = {}
            return {"ok": True}
        if op == "power":
            for server in self.targets(req):
                if req.get("on", True):
                    self.power_on(server)
                else:
                    self.power_off(server)
            return {"ok": True}
        if op == "announce":
            for server in self.targets(req):
                self.announce(server)
            return {"ok": True}
        if op == "add_server":
            server = self.add_server(req["server"])
            return {"ok": True, "mac": server.mac_text}
        if op == "remove_server":
            self.remove_server(self.find(req["mac"]))
            return {"ok": True}
        if op == "stop":
            self.running = False
            return {"ok": True}
        return {"ok": False, "error": "unknown op %r" % (op,)}


def default_interface():
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        name = line.split(":")[1].strip().split("@")[0]
        if name.startswith("lan"):
            return name
    return "lan1"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fleet", required=True, help="fleet description (JSON)")
    parser.add_argument("--log", help="JSON-lines log of every datagram")
    parser.add_argument("--control", help="Unix socket for control requests")
    parser.add_argument("--ready", help="file written once the fleet listens")
    parser.add_argument("--iface", help="interface that gets the aliases (default: the lanN one)")
    parser.add_argument("--port", type=int, default=8097)
    parser.add_argument("--prefix", type=int, default=16, help="prefix length of the aliases")
    parser.add_argument("--no-aliases", action="store_true",
                        help="do not add addresses (they exist already)")
    args = parser.parse_args()

    if not args.iface:
        args.iface = default_interface()
    with open(args.fleet) as f:
        fleet = json.load(f)
    peer = Peer(args, fleet)

    def stop(signum, frame):
        peer.running = False

    # The handler only sets a flag; the wake-up socket ends the wait in select().
    wake_r, wake_w = socket.socketpair()
    wake_r.setblocking(False)
    wake_w.setblocking(False)
    signal.set_wakeup_fd(wake_w.fileno())
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    peer.sel.register(wake_r, selectors.EVENT_READ, ("wake", None))
    peer.start()
    try:
        peer.run()
    finally:
        peer.shutdown()


if __name__ == "__main__":
    main()
