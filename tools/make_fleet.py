#!/usr/bin/env python3
"""Writes a fleet of N simulated servers for tools/peer.py (JSON on stdout or
--out). Deterministic for a given N and options, so benchmark runs compare."""

import argparse
import json
import sys

MODELS = [
    # model, internal model, display model, bays, interfaces
    ("NX-238", "NX-238", "NX-238", 2, 1),
    ("NX-138", "NX-138", "NX-138", 1, 1),
    ("NX-246", "NX-246", "NX-246 Pro", 2, 2),
    ("NX-446", "NX-446", "NX-446", 4, 2),
    ("NX-146", "NX-146", "NX-146", 1, 1),
    ("NX-646", "NX-646", "NX-646 Rack", 6, 4),
    ("NX-546", "NX-546", "NX-546", 4, 2),
]


def server(i, net, reply_to, incomplete_every, oui):
    model, internal, display, bays, nics = MODELS[i % len(MODELS)]
    n = i + 1
    mac = "%s-%02X-%02X-%02X" % (oui, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF)
    ip = "%s.%d.%d" % (net, 1 + i // 250, 1 + i % 250)
    if reply_to == "mixed":
        reply_to = "unicast" if i % 2 else "broadcast"
    disc = {
        "name": "NAS-%04d" % n,
        "version_hex": (bytes((0x42, 0xFE)) + (b"%d" % (i % 10)).ljust(6, b"\0")).hex(),
        "product_line": "Storage",
        "admin_user": "admin",
        "mac1": mac,
        "initialized": 0 if i % 5 == 4 else 1,
        "model": model,
        "internal_model": internal,
        "display_model": display,
        "build": "2016%02d%02d" % (1 + i % 12, 1 + i % 28),
        "web_port": 80,
        "nic_count": nics,
        "ftp_port": 21,
        "protocol_version": 0x3010192 + i % 3,
        "cloud_name": "cloud-m%04d" % n if i % 3 else "",
        "region": 1000 + i % 9,
    }
    macs = ["%s-%02X-%02X-%02X" % (oui, 0x80 | ((n >> 16) & 0x7F), (n >> 8) & 0xFF, (n + k) & 0xFF)
            for k in range(1, nics)]
    if macs:
        disc["mac2"] = macs[0]
        if len(macs) > 1:
            disc["extra_macs"] = macs[1:]
    entry = {
        "mac": mac,
        "ip": ip,
        "agent": 1061,
        "reply_to": reply_to,
        "credentials": {"user": "admin", "password": "admin"},
        "discovery": disc,
        "disks": {"bays": bays,
                  "drives": [{"model": "WD%02dEFRX" % (20 + s), "capacity": "%d GB" % (2000 * (s + 1))}
                             for s in range(bays)]},
    }
    if incomplete_every and i % incomplete_every == incomplete_every - 1:
        entry["details"] = {"model": disc.pop("model"), "version_hex": disc.pop("version_hex")}
    return entry


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("count", type=int, help="number of servers (1 to 60000)")
    parser.add_argument("--net", default="10.41", help="first two octets of the LAN (10.41)")
    parser.add_argument("--reply-to", default="broadcast", choices=("broadcast", "unicast", "mixed"))
    parser.add_argument("--incomplete-every", type=int, default=0,
                        help="every Kth server lacks model and version (details request)")
    parser.add_argument("--oui", default="00-1B-2C", help="first three MAC bytes")
    parser.add_argument("--spread-ms", type=int, default=0,
                        help="spread the answers to one discovery over this many ms")
    parser.add_argument("--out", help="file to write (default: stdout)")
    args = parser.parse_args()
    if not 1 <= args.count <= 60000:
        parser.error("count must be 1 to 60000")
    if not args.net.startswith("10."):
        parser.error("test addresses must be 10.x")
    fleet = {"servers": [server(i, args.net, args.reply_to, args.incomplete_every, args.oui)
                         for i in range(args.count)]}
    if args.spread_ms:
        fleet["spread_ms"] = args.spread_ms
    text = json.dumps(fleet, indent=1)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    else:
        sys.stdout.write(text + "\n")


if __name__ == "__main__":
    main()
