#!/usr/bin/env python3
"""Self-test of the simulated server fleet (tools/peer.py).

Runs inside the test network (tools/testnet.sh run -- python3 test_peer.py):
starts the peer in the LAN namespace and talks to it from the workstation
namespace with raw datagrams. The datagram reader here is written separately
from the peer's own so that an encoding fault cannot cancel itself out."""

import hashlib
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, TOOLS)
from peerctl import request as control  # noqa: E402

WS_IP = "10.41.0.1"
CREDS = {"user": "admin", "password": "secret"}


def mac_raw(text):
    return bytes.fromhex(text.replace("-", ""))


def plain(tag, value):
    return bytes((tag, len(value))) + value


def extended(tag, value):
    return bytes((202, len(value) + 5)) + struct.pack("<I", tag) + bytes((len(value),)) + value


def item(tag, value):
    return extended(tag, value) if tag > 255 else plain(tag, value)


def text(s):
    return s.encode() + b"\0"


def i32(v):
    return struct.pack("<i", v)


def cred_items(user="admin", password="secret"):
    return item(11, text(user)) + item(10, text(password))


class Reply:
    def __init__(self, data, src, when):
        self.data, self.src, self.when = data, src, when
        self.mac = data[:6] if len(data) >= 16 else None
        if len(data) >= 16:
            self.origin = data[6:8]
            self.seq, self.cmd, self.status, self.agent = struct.unpack_from("<HHHH", data, 8)
        self.items = {}
        self.extended = set()
        pos = 16
        while pos + 2 <= len(data):
            tag, length = data[pos], data[pos + 1]
            if tag == 202:
                tag = struct.unpack_from("<I", data, pos + 2)[0]
                self.extended.add(tag)
                value = data[pos + 7:pos + 2 + length]
            else:
                value = data[pos + 2:pos + 2 + length]
            self.items.setdefault(tag, value)
            pos += 2 + length

    def int(self, tag):
        return struct.unpack("<i", self.items[tag])[0]


def server(mac, ip, **extra):
    desc = {"mac": mac, "ip": ip, "agent": 1061, "credentials": dict(CREDS),
            "discovery": {"name": "S-" + mac[-2:], "model": "NX-238", "version_hex": "4203"}}
    desc.update(extra)
    return desc


FULL = "00-1B-2C-00-00-01"
INCOMPLETE = "00-1B-2C-00-00-02"
OLD = "00-1B-2C-00-00-03"
UNICAST = "00-1B-2C-00-00-04"
RECORDS = "00-1B-2C-00-00-05"
ROUTER = "00-1B-2C-00-00-06"
SPARE = "00-1B-2C-00-00-07"

FLEET = {"servers": [
    server(FULL, "10.41.1.1", discovery={
        "name": "NAS-Full", "version_hex": "42fe330000000000", "product_line": "Storage",
        "admin_user": "admin", "mac1": FULL, "mac2": "00-1B-2C-00-01-01",
        "extra_macs": ["00-1B-2C-00-02-01", "00-1B-2C-00-03-01"], "initialized": 0,
        "model": "NX-446", "internal_model": "NX-446i", "build": "20160101", "web_port": 8080,
        "nic_count": 4, "ftp_port": 2121, "display_model": "NX-446 Pro",
        "protocol_version": 0x3010192, "cloud_name": "full-m", "region": 1003}),
    server(INCOMPLETE, "10.41.1.2", discovery={"name": "NAS-Inc"},
           details={"model": "NX-138", "version_hex": "42fe"}),
    server(OLD, "10.41.1.3", agent=1, discovery={"name": "NAS-Old", "model": "NX-238",
                                                 "version_hex": "38fe", "tag255": 0}),
    server(UNICAST, "10.41.1.4", reply_to="unicast"),
    server(RECORDS, "10.41.1.5", network={
        "layout": "records", "record_mode": 1, "dns": ["10.41.0.1", "0.0.0.0"], "interfaces": [
            {"name": "eth0", "mac": RECORDS, "ip": None, "mask": "255.255.0.0", "members": [0]},
            {"name": "bond0", "mac": "00-1B-2C-00-01-05", "ip": "10.41.1.55", "mask": "255.255.0.0",
             "gateway": "10.41.0.1", "bond_mode": 14, "members": [1, 2], "trunk_group": 1,
             "dhcp": 0}]}),
    server(ROUTER, "10.41.1.6", network={
        "layout": "router", "interfaces": [
            {"mac": ROUTER, "dhcp": 3, "ip": None, "mask": "255.255.0.0", "gateway": "10.41.0.1"},
            {"mac": "00-1B-2C-00-01-06", "dhcp": 2, "ip": "192.168.1.1", "mask": "255.255.255.0"}]}),
    server(SPARE, "10.41.1.7", disks={"bays": 2, "volume": False, "drives": [
        {"model": "WD20EFRX", "capacity": "2000 GB"}, None]}),
]}


class PeerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("PX_NS_LAN1"):
            raise unittest.SkipTest("not inside tools/testnet.sh")
        cls.tmp = tempfile.TemporaryDirectory(prefix="pxpeer")
        d = cls.tmp.name
        fleet_path = os.path.join(d, "fleet.json")
        with open(fleet_path, "w") as f:
            json.dump(FLEET, f)
        cls.ctl = os.path.join(d, "ctl.sock")
        cls.log_path = os.path.join(d, "log.jsonl")
        ready = os.path.join(d, "ready")
        cls.peer = subprocess.Popen(
            ["ip", "netns", "exec", os.environ["PX_NS_LAN1"], sys.executable,
             os.path.join(TOOLS, "peer.py"), "--fleet", fleet_path, "--log", cls.log_path,
             "--control", cls.ctl, "--ready", ready, "--iface", "lan1"])
        deadline = time.time() + 10
        while not os.path.exists(ready):
            if time.time() > deadline or cls.peer.poll() is not None:
                cls.peer.kill()
                raise RuntimeError("peer did not start")
            time.sleep(0.05)
        cls.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        cls.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        cls.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        cls.sock.bind(("0.0.0.0", 8097))

    @classmethod
    def tearDownClass(cls):
        cls.sock.close()
        cls.peer.terminate()
        cls.peer.wait(10)
        cls.tmp.cleanup()

    def setUp(self):
        self.drain()

    def drain(self):
        self.sock.settimeout(0)
        try:
            while True:
                self.sock.recvfrom(4096)
        except (BlockingIOError, socket.timeout):
            pass

    def send(self, mac, cmd, items=b"", seq=0, origin=b"Cl"):
        data = mac_raw(mac) + origin + struct.pack("<HHHH", seq, cmd, 0, 1061) + items
        self.sock.sendto(data, ("255.255.255.255", 8097))

    def collect(self, seconds, until=None):
        """Every datagram not sent by this side, for `seconds` or until `until` holds."""
        out = []
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.01, end - time.time()))
            try:
                data, src = self.sock.recvfrom(4096)
            except socket.timeout:
                break
            if src[0] == WS_IP:
                continue
            out.append(Reply(data, src, time.time()))
            if until and until(out):
                break
        return out

    def ask(self, mac, cmd, items=b"", seq=10, wait=2.0):
        """The first valid reply of `mac` to one request, or None."""
        self.send(mac, cmd, items, seq)
        mac_b = mac_raw(mac)
        valid = lambda r: r.mac == mac_b and r.origin != b"Cl" and r.cmd == cmd  # noqa: E731
        got = [r for r in self.collect(wait, lambda rs: any(valid(r) for r in rs)) if valid(r)]
        return got[0] if got else None

    def state(self, mac):
        answer = control(self.ctl, {"op": "state", "mac": mac})
        self.assertTrue(answer["ok"], answer)
        return answer

    def patch(self, mac, patch):
        self.assertTrue(control(self.ctl, {"op": "patch", "mac": mac, "patch": patch})["ok"])

    # --- tests -----------------------------------------------------------------

    def test_discovery_reply_carries_every_tag_from_the_servers_address(self):
        self.send("00-00-00-00-00-00", 1, seq=0)
        replies = self.collect(1.0, lambda rs: len(rs) >= len(FLEET["servers"]))
        by_mac = {r.mac: r for r in replies}
        self.assertEqual(len(by_mac), len(FLEET["servers"]))

        full = by_mac[mac_raw(FULL)]
        self.assertEqual(full.src, ("10.41.1.1", 8097))
        self.assertNotEqual(full.origin, b"Cl")
        self.assertEqual((full.seq, full.cmd, full.status, full.agent), (1, 1, 0, 1061))
        mac8 = lambda m: mac_raw(m) + b"\0\0"  # noqa: E731
        expected = {
            1: b"NAS-Full\0", 2: bytes.fromhex("42fe330000000000"), 9: b"Storage\0",
            11: b"admin\0", 12: mac8(FULL), 27: mac8("00-1B-2C-00-01-01"),
            190: mac8("00-1B-2C-00-02-01"), 191: mac8("00-1B-2C-00-03-01"), 32: b"\0",
            40: b"NX-446\0", 41: b"NX-446i\0", 45: b"20160101\0", 53: i32(8080), 70: i32(4),
            72: i32(2121), 73: b"NX-446 Pro\0", 201: i32(0x3010192), 552: b"full-m\0",
            583: i32(1003)}
        self.assertEqual(full.items, expected)
        self.assertEqual(full.extended, {552, 583})

        incomplete = by_mac[mac_raw(INCOMPLETE)]
        self.assertNotIn(40, incomplete.items)
        self.assertNotIn(2, incomplete.items)
        old = by_mac[mac_raw(OLD)]
        self.assertEqual((old.agent, old.int(255)), (1, 0))
        self.assertNotIn(201, old.items)

        log = control(self.ctl, {"op": "log", "dir": "tx", "cmd": 1})["log"]
        dst = {e["server"]: e["dst"] for e in log}
        self.assertEqual(dst[UNICAST], WS_IP + ":8097")
        self.assertEqual(dst[FULL], "255.255.255.255:8097")

    def test_details_reply_layouts(self):
        inc = self.ask(INCOMPLETE, 5)
        self.assertEqual((inc.items[40], inc.items[2]), (b"NX-138\0", bytes.fromhex("42fe")))
        self.assertEqual(inc.items[5], socket.inet_aton("10.41.1.2"))

        rec = self.ask(RECORDS, 5)
        self.assertEqual((rec.int(400), rec.int(401), rec.int(453)), (1, 2, 1))
        self.assertTrue({400, 401, 402, 403, 453} <= rec.extended)
        bond = rec.items[403]
        self.assertEqual(len(bond), 48)
        self.assertEqual(bond[0:6], b"bond0\0")
        self.assertEqual(bond[17:23], mac_raw("00-1B-2C-00-01-05"))
        self.assertEqual((bond[24], bond[25], bond[26], bond[27], bond[47]), (14, 2, 1, 2, 1))
        self.assertEqual(bond[35:39], socket.inet_aton("10.41.1.55"))
        self.assertEqual(rec.items[402][35:39], socket.inet_aton("10.41.1.5"))

        router = self.ask(ROUTER, 5)
        self.assertIn(17, router.items)
        self.assertEqual((router.items[8], router.items[26]), (b"\x03", b"\x02"))
        self.assertEqual(router.items[23], socket.inet_aton("192.168.1.1"))

    def test_sequence_rule_and_foreign_datagrams(self):
        for seq, expected in ((0, 1), (1234, 1235), (9999, 0)):
            reply = self.ask(FULL, 5, seq=seq)
            self.assertEqual(reply.seq, expected, seq)
        # Another server's reply (origin other than "Cl") is not a request.
        self.send(FULL, 5, origin=b"Sv")
        self.assertEqual(self.collect(0.4), [])

    def test_behaviours(self):
        self.patch(UNICAST, {"behaviour": {"junk_replies": ["cl_origin", "zero_mac", "short"]}})
        self.send(UNICAST, 5, seq=7)
        got = self.collect(1.0, lambda rs: len(rs) >= 4)
        self.assertEqual([len(r.data) < 16 for r in got], [False, False, True, False])
        self.assertEqual(got[0].origin, b"Cl")
        self.assertEqual(got[1].mac, bytes(6))
        self.assertEqual((got[3].mac, got[3].seq), (mac_raw(UNICAST), 8))
        real = got[3].data
        self.assertEqual(got[0].data, real[:6] + b"Cl" + real[8:])
        self.assertEqual(got[2].data, real[:15])

        self.patch(UNICAST, {"behaviour": {"junk_replies": [], "answer_from_try": 3}})
        self.assertIsNone(self.ask(UNICAST, 5, wait=0.4))
        self.assertIsNone(self.ask(UNICAST, 5, wait=0.4))
        self.assertIsNotNone(self.ask(UNICAST, 5, wait=1.0))

        self.patch(UNICAST, {"behaviour": {"answer_from_try": 1, "delay_ms": 400}})
        start = time.time()
        self.assertIsNotNone(self.ask(UNICAST, 5))
        self.assertGreaterEqual(time.time() - start, 0.35)

        self.patch(UNICAST, {"behaviour": {"delay_ms": 0, "silent": True}})
        self.assertIsNone(self.ask(UNICAST, 1, wait=0.4))
        self.patch(UNICAST, {"behaviour": {"silent": False}})

    def test_reply_faults_per_command(self):
        """drop_reply, malformed and after_n of behaviour.commands: the request is
        applied, its reply lost or broken, from the Nth arrival on."""
        req = lambda name: item(1, text(name)) + cred_items()  # noqa: E731
        rows = [
            # (switches for command 19, per arrival: "ok" | "none" | "short" | "bad")
            ({"drop_reply": True}, ["none", "none"]),
            ({"drop_reply": 1}, ["none", "ok"]),
            ({"drop_reply": True, "after_n": 2}, ["ok", "none", "none"]),
            ({"drop_reply": True, "after_n": 2, "times": 1}, ["ok", "none", "ok"]),
            ({"malformed": "short"}, ["short"]),
            ({"malformed": "cut_item", "after_n": 2}, ["ok", "bad"]),
            ({"item255": -1, "after_n": 2}, ["ok", "failed"]),
        ]
        for switches, expected in rows:
            with self.subTest(switches=switches):
                self.patch(FULL, {"behaviour": {"commands": {"19": None}}})
                self.patch(FULL, {"behaviour": {"commands": {"19": switches}}})
                for n, what in enumerate(expected):
                    name = "Name%d" % n
                    self.drain()
                    self.send(FULL, 19, req(name), seq=20 + n)
                    got = [r for r in self.collect(0.5 if what == "none" else 1.5,
                                                   lambda rs: len(rs) >= 1)
                           if r.mac is None or r.mac == mac_raw(FULL)]
                    if what == "none":
                        self.assertEqual(got, [], n)
                    elif what == "short":
                        self.assertEqual([len(r.data) for r in got], [15], n)
                    else:
                        self.assertEqual(len(got), 1, n)
                        r = got[0]
                        self.assertEqual((r.cmd, r.seq), (19, 21 + n))
                        if what == "bad":
                            self.assertEqual(r.data[16:18], bytes((255, 4)))
                            self.assertEqual(len(r.data), 19)
                        else:
                            self.assertEqual(r.int(255), -1 if what == "failed" else 0, n)
                    # A lost or broken reply still took effect; a refusal did not.
                    if what != "failed":
                        self.assertEqual(self.state(FULL)["discovery"]["name"], name, n)
                drops = control(self.ctl, {"op": "log", "dir": "drop", "server": FULL})["log"]
                if "drop_reply" in switches:
                    self.assertIn("reply dropped", [e["note"] for e in drops])
        self.patch(FULL, {"discovery": {"name": "NAS-Full"}, "behaviour": {"commands": {"19": None}}})

    def test_credentials_and_configured_failures(self):
        self.assertEqual(self.ask(FULL, 3, cred_items()).status, 0)
        refused = self.ask(FULL, 3, cred_items(password="wrong"))
        self.assertNotEqual(refused.status, 0)
        self.assertNotIn(255, refused.items)

        wrong = self.ask(FULL, 19, item(1, text("Hacked")) + cred_items(password="wrong"))
        self.assertEqual(wrong.int(255), -2)
        self.assertEqual(self.state(FULL)["discovery"]["name"], "NAS-Full")

        self.patch(FULL, {"behaviour": {"commands": {"19": {"status": 3, "item255": None,
                                                            "times": 1}}}})
        failed = self.ask(FULL, 19, item(1, text("First")) + cred_items())
        self.assertEqual(failed.status, 3)
        self.assertNotIn(255, failed.items)
        self.assertEqual(self.state(FULL)["discovery"]["name"], "NAS-Full")
        ok = self.ask(FULL, 19, item(1, text("Second")) + cred_items())
        self.assertEqual((ok.status, ok.int(255)), (0, 0))
        self.assertEqual(self.state(FULL)["discovery"]["name"], "Second")
        self.patch(FULL, {"discovery": {"name": "NAS-Full"}, "behaviour": {"commands": {"19": None}}})

        changed = self.ask(FULL, 20, item(11, text("root")) + item(10, text("pw2"))
                           + item(51, text("admin")) + item(52, text("secret")))
        self.assertEqual(changed.int(255), 0)
        self.assertEqual(self.state(FULL)["credentials"], {"user": "root", "password": "pw2"})
        self.assertEqual(self.ask(FULL, 34, cred_items()).int(255), -2)
        self.patch(FULL, {"credentials": dict(CREDS), "discovery": {"admin_user": "admin"}})

    def test_upload_sink_counts_bytes_and_reports_write_progress(self):
        self.patch(INCOMPLETE, {"upload": {"write_seconds": 0.5}})
        self.assertEqual(self.ask(INCOMPLETE, 45, item(53, text("8099")) + cred_items()).int(255), 0)
        image = os.urandom(1 << 20) + b"tail"
        with socket.create_connection(("10.41.1.2", 8099), timeout=5) as conn:
            conn.sendall(len(image).to_bytes(4, "big") + image)
            self.assertEqual(conn.recv(1), b"0")
        upload = self.state(INCOMPLETE)["runtime"]["uploads"][-1]
        self.assertEqual((upload["state"], upload["expected"], upload["received"]),
                         ("complete", len(image), len(image)))
        self.assertEqual(upload["checksum"], hashlib.sha256(image).hexdigest())
        time.sleep(0.6)
        self.assertEqual(self.ask(INCOMPLETE, 34, cred_items()).int(255), 100)

        self.assertEqual(self.ask(INCOMPLETE, 45, item(53, text("0")) + cred_items()).int(255), 0)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("10.41.1.2", 8099), timeout=5).close()

    def test_command_faults_drop_malform_and_delay_from_the_nth_request(self):
        self.patch(SPARE, {"behaviour": {"commands": {"34": {"drop": 2, "after_n": 2}}}})
        got = [self.ask(SPARE, 34, cred_items(), wait=0.4) is not None for _ in range(4)]
        self.assertEqual(got, [True, False, False, True])
        self.patch(SPARE, {"behaviour": {"commands": {"34": {"drop": None, "after_n": 1,
                                                             "malformed": "short"}}}})
        self.send(SPARE, 34, cred_items())
        short = [r for r in self.collect(0.5) if r.data[:6] == mac_raw(SPARE)]
        self.assertEqual([len(r.data) for r in short], [15])
        self.patch(SPARE, {"behaviour": {"commands": {"34": {"malformed": "bad_item"}}}})
        self.send(SPARE, 34, cred_items())
        bad = [r for r in self.collect(0.5) if r.data[:6] == mac_raw(SPARE)]
        self.assertEqual(len(bad), 1)
        self.assertEqual(bad[0].data[16:18], bytes((255, 200)))
        self.assertEqual(len(bad[0].data), 22)
        self.patch(SPARE, {"behaviour": {"commands": {"34": {"malformed": None, "after_n": 2,
                                                             "delay_ms": 600}}}})
        start = time.time()
        self.assertIsNotNone(self.ask(SPARE, 34, cred_items()))
        self.assertLess(time.time() - start, 0.5)
        start = time.time()
        self.assertIsNotNone(self.ask(SPARE, 34, cred_items()))
        self.assertGreaterEqual(time.time() - start, 0.55)
        self.patch(SPARE, {"behaviour": {"commands": {"34": None}}})

    def test_upload_reset_after_bytes_and_held_acknowledgement(self):
        image = os.urandom(200000)
        self.patch(INCOMPLETE, {"upload": {"reset_after_bytes": 70000, "reset_times": 1}})
        self.assertEqual(self.ask(INCOMPLETE, 45, item(53, text("8099")) + cred_items()).int(255), 0)
        with self.assertRaises(ConnectionResetError):
            with socket.create_connection(("10.41.1.2", 8099), timeout=5) as conn:
                conn.sendall(len(image).to_bytes(4, "big") + image)
                conn.recv(1)
        first = self.state(INCOMPLETE)["runtime"]["uploads"][-1]
        self.assertEqual((first["state"], first["received"]), ("reset", 70000))
        # Only the first connection is reset; the next one is held without an ack.
        self.patch(INCOMPLETE, {"upload": {"ack": "hold"}})
        with socket.create_connection(("10.41.1.2", 8099), timeout=5) as conn:
            conn.sendall(len(image).to_bytes(4, "big") + image)
            conn.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                conn.recv(1)
        self.assertEqual(self.state(INCOMPLETE)["runtime"]["uploads"][-1]["state"], "complete")
        self.patch(INCOMPLETE, {"upload": {"ack": "0", "reset_after_bytes": None}})
        self.assertEqual(self.ask(INCOMPLETE, 45, item(53, text("0")) + cred_items()).int(255), 0)

    def test_after_restart_silent_new_address_or_old_build(self):
        self.patch(SPARE, {"behaviour": {"restart_seconds": 0.3,
                                         "after_restart": {"new_ip": "10.41.1.77"}}})
        self.assertEqual(self.ask(SPARE, 25, cred_items()).int(255), 0)
        back = self.collect(2.0, lambda rs: any(r.mac == mac_raw(SPARE) for r in rs))
        self.assertEqual([r.src[0] for r in back if r.mac == mac_raw(SPARE)], ["10.41.1.77"])
        self.patch(SPARE, {"behaviour": {"after_restart": {"silent": True}}})
        self.assertEqual(self.ask(SPARE, 25, cred_items()).int(255), 0)
        self.assertEqual([r for r in self.collect(1.0) if r.mac == mac_raw(SPARE)], [])
        self.assertIsNone(self.ask(SPARE, 1, wait=0.4))
        # Back with its old build: an uploaded image is not taken.
        self.patch(SPARE, {"ip": "10.41.1.7", "behaviour": {
            "silent": False, "after_restart": {"silent": False, "old_build": True}}})
        self.assertEqual(self.ask(SPARE, 45, item(53, text("8099")) + cred_items()).int(255), 0)
        trailer = bytearray(74)
        trailer[0:6], trailer[10:16], trailer[26:31] = b"zemnas", b"NX-238", b"4.3.1"
        image = os.urandom(5000) + bytes(trailer)
        with socket.create_connection(("10.41.1.7", 8099), timeout=5) as conn:
            conn.sendall(len(image).to_bytes(4, "big") + image)
            self.assertEqual(conn.recv(1), b"0")
        before = self.state(SPARE)["discovery"]["version_hex"]
        self.assertEqual(self.ask(SPARE, 25, cred_items()).int(255), 0)
        self.assertIsNotNone(self.collect(2.0, lambda rs: any(r.mac == mac_raw(SPARE) for r in rs)))
        after = self.state(SPARE)
        self.assertEqual(after["discovery"]["version_hex"], before)
        self.assertNotIn("firmware_applied", after["runtime"])
        self.patch(SPARE, {"behaviour": {"after_restart": None, "restart_seconds": 5}})

    def test_disk_setup_progress_and_status_values(self):
        self.patch(SPARE, {"disks": {"setup_delay_s": 0.2, "setup_seconds": 0.6,
                                     "finish_seconds": 0.3}})
        before = self.ask(SPARE, 18, cred_items())
        self.assertEqual(struct.unpack("<8i", before.items[37]), (1,) + (255,) * 7)
        self.assertEqual(self.ask(SPARE, 24, item(34, i32(2)) + cred_items()).int(255), 0)
        seen = []
        deadline = time.time() + 5
        while time.time() < deadline:
            info = self.ask(SPARE, 18, cred_items())
            seen.append((info.int(255), struct.unpack("<8i", info.items[37])[0]))
            if seen[-1] == (100, 0):
                break
            time.sleep(0.1)
        percents = [p for p, _ in seen]
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(any(0 < p < 100 for p in percents), seen)
        self.assertEqual(seen[-1], (100, 0))

    def test_restart_goes_silent_then_announces(self):
        self.patch(OLD, {"behaviour": {"restart_seconds": 0.6}})
        self.assertEqual(self.ask(OLD, 25, cred_items() + item(32, i32(1))).int(255), 0)
        self.assertIsNone(self.ask(OLD, 1, wait=0.3))
        announce = self.collect(3.0, lambda rs: any(r.mac == mac_raw(OLD) for r in rs))
        self.assertEqual([(r.cmd, r.seq) for r in announce if r.mac == mac_raw(OLD)], [(1, 1)])
        self.assertIsNotNone(self.ask(OLD, 5))
        self.assertEqual(self.state(OLD)["runtime"]["restarts"][-1]["flag32"], 1)

    def test_configuration_changes_show_in_snapshot_discovery_and_after_restart(self):
        mac = SPARE
        self.patch(mac, {"behaviour": {"restart_seconds": 0.5}})
        self.assertEqual(self.ask(mac, 19, item(1, text("NAS-New")) + cred_items()).int(255), 0)
        self.assertEqual(self.ask(mac, 1).items[1], text("NAS-New"))
        self.assertEqual(self.ask(mac, 22, item(35, text("850")) + cred_items()).int(255), 0)
        fixed = (item(8, b"\x02") + item(5, bytes([10, 41, 2, 7])) + item(7, bytes([255, 255, 0, 0]))
                 + item(6, bytes([10, 41, 0, 1])) + item(452, i32(0))
                 + item(43, bytes([10, 41, 0, 53])) + item(44, bytes([10, 41, 0, 54])))
        self.assertEqual(self.ask(mac, 23, fixed + cred_items()).int(255), 0)
        snap = self.ask(mac, 2, cred_items())
        self.assertEqual(snap.items[35], text("850"))
        self.assertEqual(snap.items[5], bytes([10, 41, 2, 7]))
        self.assertEqual(snap.items[44], bytes([10, 41, 0, 54]))
        self.assertEqual(snap.items[8], b"\x00")
        # The restart brings the server back at its new address.
        self.assertEqual(self.ask(mac, 25, cred_items()).int(255), 0)
        announce = self.collect(3.0, lambda rs: any(r.mac == mac_raw(mac) for r in rs))
        self.assertEqual([r.src[0] for r in announce if r.mac == mac_raw(mac)], ["10.41.2.7"])
        self.assertEqual(self.state(mac)["ip"], "10.41.2.7")

    def test_network_forms_for_several_interfaces_and_records(self):
        multi = (item(71, i32(14)) + item(74, i32(0)) + item(75, i32(10)) + item(8, b"\x01")
                 + item(26, b"\x02") + item(23, bytes([10, 41, 3, 1])) + item(25, bytes([255, 255, 0, 0]))
                 + item(24, bytes([10, 41, 0, 1])) + item(178 + 2, b"\x01") + item(178 + 3, b"\x01")
                 + item(43, bytes([10, 41, 0, 53])) + item(44, bytes(4)))
        self.assertEqual(self.ask(FULL, 23, multi + cred_items()).int(255), 0)
        snap = self.ask(FULL, 2, cred_items())
        self.assertEqual((snap.int(71), snap.int(74), snap.int(75)), (14, 0, 10))
        self.assertEqual(snap.items[23], bytes([10, 41, 3, 1]))
        self.assertEqual(snap.items[180], b"\x01")

        rec = bytearray(48)
        rec[0:5] = b"bond0"
        rec[24], rec[25], rec[26], rec[27], rec[34], rec[47] = 14, 2, 0, 1, 1, 1
        records = (item(75, i32(10)) + item(452, i32(1)) + cred_items() + item(400, i32(1))
                   + item(401, i32(1)) + item(453, i32(1)) + item(402, bytes(rec)))
        self.assertIsNotNone(self.ask(RECORDS, 23, records))
        snap = self.ask(RECORDS, 2, cred_items())
        self.assertEqual((snap.int(400), snap.int(401), snap.int(453)), (1, 1, 1))
        self.assertEqual(snap.items[402][:5], b"bond0")
        self.assertEqual(snap.items[402][24:28], bytes([14, 2, 0, 1]))


if __name__ == "__main__":
    if not os.environ.get("PX_NS_LAN1"):
        print("SKIP: run inside tools/testnet.sh")
        sys.exit(77)
    unittest.main(verbosity=2)
