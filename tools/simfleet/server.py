"""One simulated storage server: its description (the fleet entry, changed by
the requests it accepts), its run-time state, and the item lists of its
discovery, details and configuration replies."""

import copy
import time

from . import wire

# Discovery keys in reply order: key, tag, encoder.
DISCOVERY_KEYS = [
    ("name", 1, wire.text),
    ("version_hex", 2, bytes.fromhex),
    ("product_line", 9, wire.text),
    ("admin_user", 11, wire.text),
    ("mac1", 12, wire.mac8),
    ("mac2", 27, wire.mac8),
    ("initialized", 32, wire.byte),
    ("model", 40, wire.text),
    ("internal_model", 41, wire.text),
    ("build", 45, wire.text),
    ("web_port", 53, wire.int32),
    ("nic_count", 70, wire.int32),
    ("ftp_port", 72, wire.int32),
    ("display_model", 73, wire.text),
    ("extra_macs", 190, None),  # 190 to 195, one MAC each
    ("protocol_version", 201, wire.int32),
    ("tag255", 255, wire.int32),
    ("cloud_name", 552, wire.ext_text),
    ("region", 583, wire.int32),
]
NETWORK_KEYS = {"mac1", "mac2", "extra_macs", "nic_count"}

# Drive slots: name item and detail item of slot i.
DRIVE_NAME_TAGS = [38, 46, 58, 60, 62, 64, 66, 68, 230, 232, 234, 236, 238, 240, 242, 244,
                   567, 569, 571, 573, 575, 577, 579, 581]
DRIVE_DETAIL_TAGS = [39, 47, 59, 61, 63, 65, 67, 69, 231, 233, 235, 237, 239, 241, 243, 245,
                     568, 570, 572, 574, 576, 578, 580, 582]

RECORD_LEN = 48
DEFAULT_ZONES = [
    "(GMT-08:00) Pacific Time (US & Canada)",
    "(GMT-05:00) Eastern Time (US & Canada)",
    "(GMT) Greenwich Mean Time: Dublin, Edinburgh, Lisbon, London",
    "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna",
    "(GMT+02:00) Athens, Istanbul, Minsk",
    "(GMT+03:00) Moscow, St. Petersburg, Volgograd",
    "(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi",
    "(GMT+08:00) Beijing, Chongqing, Hong Kong, Urumqi",
    "(GMT+09:00) Osaka, Sapporo, Tokyo",
    "(GMT+10:00) Canberra, Melbourne, Sydney",
]


def deep_merge(base, patch):
    """Merges `patch` into `base` in place: dicts merge, anything else (lists,
    null included) replaces."""
    for key, value in patch.items():
        if isinstance(value, dict) and isinstance(base.get(key), dict):
            deep_merge(base[key], value)
        else:
            base[key] = copy.deepcopy(value)
    return base


def encode_value(value, encoder):
    """A fleet value, or {"hex": "..."} for raw bytes."""
    if isinstance(value, dict) and "hex" in value:
        return bytes.fromhex(value["hex"])
    return encoder(value)


def raw_items(entries):
    return [(int(e["tag"]), bytes.fromhex(e.get("hex", ""))) for e in entries or []]


def finish_items(items, section):
    """Applies a section's `omit_tags` and appends its `raw_items`."""
    omit = set(section.get("omit_tags") or [])
    if omit:
        items = [(t, v) for t, v in items if t not in omit]
    return items + raw_items(section.get("raw_items"))


class Server:
    def __init__(self, desc):
        self.desc = desc
        self.mac = wire.mac_bytes(desc["mac"])
        self.mac_text = wire.mac_text(self.mac)
        desc["mac"] = self.mac_text
        desc.setdefault("discovery", {})
        self.runtime = {
            "power": "on",
            "back_at": None,
            "arrivals": {},
            "answered": {},
            "refused": {},
            "host_name": None,
            "flag18": None,
            "remote_commands": [],
            "restarts": [],
            "shutdowns": 0,
            "disk_setup": None,
            "upload_port": None,
            "upload_port_requests": [],
            "uploads": [],
            "last_request": {},
            "pending_ip": None,
        }
        self._disc_cache = None

    # --- description access -------------------------------------------------

    @property
    def ip(self):
        return self.desc["ip"]

    def behaviour(self):
        return self.desc.get("behaviour") or {}

    def command_config(self, cmd):
        return (self.behaviour().get("commands") or {}).get(str(cmd)) or {}

    def command_applies(self, cmd, arrival, times=None):
        """Whether the entry `behaviour.commands.<cmd>` holds for the
        `arrival`th request of `cmd`: from its `after_n`th request on (1 by
        default) and, when `times` is a number, for that many requests from
        there (None: all of them)."""
        start = int(self.command_config(cmd).get("after_n", 1) or 1)
        return arrival >= start and (times is None or arrival < start + int(times))

    def changed(self):
        self._disc_cache = None

    # --- faults on any command: behaviour.commands.<cmd> ----------------------

    def command_fault(self, cmd, arrival):
        """The fault asked for on the `arrival`th request of `cmd`: "drop" (the
        request is lost: no effect, no reply), "short", "bad_item" or "cut_item"
        (the reply is malformed), or None. `after_n` applies the entry from the Nth request
        on; `drop` is true (every request) or a count of requests."""
        cfg = self.command_config(cmd)
        if not self.command_applies(cmd, arrival):
            return None
        drop = cfg.get("drop")
        if drop is True or (type(drop) is int and self.command_applies(cmd, arrival, drop)):
            return "drop"
        if cfg.get("malformed") in ("short", "bad_item", "cut_item"):
            return cfg["malformed"]
        return None

    def reply_delay(self, cmd, arrival):
        """Seconds before the reply to the `arrival`th request of `cmd` leaves:
        the command's `delay_ms` (from its `after_n`th request on), else the
        server's."""
        delay = float(self.behaviour().get("delay_ms", 0))
        cfg = self.command_config(cmd)
        if "delay_ms" in cfg and self.command_applies(cmd, arrival):
            delay = float(cfg["delay_ms"])
        return delay / 1000.0

    @staticmethod
    def malformed(data, kind):
        """A reply spoilt as `kind` says: "short" ends inside the header,
        "bad_item" keeps the header and adds an item 255 whose length runs past
        the end."""
        if kind == "short":
            return data[:wire.HEADER_LEN - 1]
        if kind == "bad_item":
            return data[:wire.HEADER_LEN] + bytes((255, 200)) + bytes(4)
        if kind == "cut_item":
            # Ends inside its first item: its tag, its length and one byte of
            # its value (a cut item 255 is added when there is none).
            cut = wire.HEADER_LEN + 3
            return data[:cut] if len(data) > cut else data + bytes((255, 4, 0))
        return data

    def after_restart(self):
        """`behaviour.after_restart`: how the server comes back from a restart.
        "silent": it answers nothing any more; "new_ip": it comes back at that
        address; "old_build": it keeps running what it ran before."""
        return self.behaviour().get("after_restart") or {}

    def addresses(self):
        """Every address the server answers on (aliases to add)."""
        out = [self.ip] + list(self.desc.get("extra_ips") or [])
        return [a for i, a in enumerate(out) if a and a not in out[:i]]

    def state(self):
        out = copy.deepcopy(self.desc)
        out["runtime"] = copy.deepcopy(self.runtime)
        disk = self.runtime["disk_setup"]
        if disk is not None:
            out["runtime"]["disk_setup"]["percent"] = self.disk_percent()
        out["runtime"]["disk_status"] = self.disk_status()
        out["runtime"]["status_value"] = self.status_value()
        return out

    # --- discovery ----------------------------------------------------------

    def discovery_items(self):
        if self._disc_cache is None:
            section = self.desc["discovery"]
            self._disc_cache = finish_items(self._identity_items(section, None), section)
        return self._disc_cache

    def _identity_items(self, view, skip):
        items = []
        for key, tag, encoder in DISCOVERY_KEYS:
            if skip and key in skip:
                continue
            value = view.get(key)
            if value is None:
                continue
            if key == "extra_macs":
                for i, mac in enumerate(value[:6]):
                    items.append((190 + i, encode_value(mac, wire.mac8)))
                continue
            items.append((tag, encode_value(value, encoder)))
        return items

    def details_view(self):
        view = dict(self.desc["discovery"])
        view.update(self.desc.get("details") or {})
        return view

    # --- network ------------------------------------------------------------

    def network(self):
        """The network description, derived from the discovery keys when the
        fleet gives none."""
        net = self.desc.get("network")
        if net is None:
            disc = self.desc["discovery"]
            macs = [disc.get("mac1") or self.mac_text]
            if disc.get("mac2"):
                macs.append(disc["mac2"])
            macs += list(disc.get("extra_macs") or [])
            count = max(int(disc.get("nic_count") or 1), 1)
            gw = ".".join(self.ip.split(".")[:2] + ["0", "1"])
            ifaces = []
            for i in range(count):
                ifaces.append({"mac": macs[i] if i < len(macs) else "00-00-00-00-00-00",
                               "dhcp": 0, "ip": None if i == 0 else "0.0.0.0",
                               "mask": "255.255.0.0" if i == 0 else "0.0.0.0",
                               "gateway": gw if i == 0 else "0.0.0.0"})
            net = {"layout": "classic", "interfaces": ifaces, "dns_mode": 0, "dns": [gw, "0.0.0.0"]}
            self.desc["network"] = net
        return net

    def iface_ip(self, iface, index):
        ip = iface.get("ip")
        if ip is None:
            return self.ip if index == 0 else "0.0.0.0"
        return ip

    def _iface_items(self, iface, index, with_mac):
        # Families: interface 1 uses 12/8/5/7/6/220, interface 2 27/26/23/25/24/221,
        # interface k+3 190+k/180+k/150+k/170+k/160+k/222+k.
        if index == 0:
            tags = (12, 8, 5, 7, 6, 220)
        elif index == 1:
            tags = (27, 26, 23, 25, 24, 221)
        else:
            k = index - 2
            tags = (190 + k, 180 + k, 150 + k, 170 + k, 160 + k, 222 + k)
        items = []
        if with_mac and iface.get("mac"):
            items.append((tags[0], encode_value(iface["mac"], wire.mac8)))
        items.append((tags[1], wire.byte(iface.get("dhcp", 0))))
        items.append((tags[2], wire.ipv4(self.iface_ip(iface, index))))
        items.append((tags[3], wire.ipv4(iface.get("mask") or "0.0.0.0")))
        items.append((tags[4], wire.ipv4(iface.get("gateway") or "0.0.0.0")))
        if "extra" in iface:
            items.append((tags[5], wire.int32(iface["extra"])))
        return items

    def interface_record(self, iface, index):
        if "hex" in iface:
            return bytes.fromhex(iface["hex"]).ljust(RECORD_LEN, b"\0")[:RECORD_LEN]
        if iface.get("unused"):
            return bytes(RECORD_LEN)
        rec = bytearray(RECORD_LEN)
        name = str(iface.get("name") or "eth%d" % index).encode()[:16]
        rec[0:len(name)] = name
        rec[17:23] = wire.mac_bytes(iface.get("mac") or "00-00-00-00-00-00")
        rec[23] = int(iface.get("flag23", 0)) & 0xFF
        rec[24] = int(iface.get("bond_mode", 0)) & 0xFF
        members = list(iface.get("members", [index]))[:8]
        rec[25] = len(members)
        for j, port in enumerate(members):
            rec[26 + j] = int(port) & 0xFF
        rec[34] = int(iface.get("dhcp", 0)) & 0xFF
        rec[35:39] = wire.ipv4(self.iface_ip(iface, index))
        rec[39:43] = wire.ipv4(iface.get("mask") or "0.0.0.0")
        rec[43:47] = wire.ipv4(iface.get("gateway") or "0.0.0.0")
        rec[47] = int(iface.get("trunk_group", 0)) & 0xFF
        return bytes(rec)

    def network_items(self, for_details):
        net = self.network()
        layout = net.get("layout", "classic")
        ifaces = net.get("interfaces") or []
        items = []
        if for_details and layout == "router":
            items.append((17, wire.byte(net.get("router_flag", 1))))
        count = net.get("nic_count", len(ifaces))
        items.append((70, wire.int32(count)))
        if net.get("mode") is not None:
            items.append((71, wire.int32(net["mode"])))
            if net.get("group") is not None:
                items.append((74, wire.int32(net["group"])))
        if net.get("value75") is not None:
            items.append((75, wire.int32(net["value75"])))
        if layout == "records":
            for i, iface in enumerate(ifaces[:8]):
                if for_details and iface.get("mac") and not iface.get("unused"):
                    tag = 12 if i == 0 else 27 if i == 1 else 188 + i
                    items.append((tag, encode_value(iface["mac"], wire.mac8)))
            items.append((400, wire.int32(1)))
            items.append((401, wire.int32(len(ifaces))))
            items.append((453, wire.int32(net.get("record_mode", 0))))
            for i, iface in enumerate(ifaces):
                items.append((402 + i, self.interface_record(iface, i)))
            for j, iface in enumerate(ifaces):
                items.append((455 + j, wire.int32(iface.get("extra", 0))))
        else:
            for i, iface in enumerate(ifaces[:8]):
                items += self._iface_items(iface, i, for_details)
        dns_mode = int(net.get("dns_mode", 0))
        items.append((452, wire.int32(dns_mode)))
        dns = list(net.get("dns") or [])
        for tag, addr in zip((43, 44), dns):
            items.append((tag, wire.ipv4(addr)))
        for tag, addr in zip((481, 482), net.get("dns_ext") or []):
            items.append((tag, wire.ipv4(addr)))
        if for_details:
            for w in (net.get("wlan") or [])[:1]:
                items.append((77, wire.int32(len(net["wlan"]))))
                if w.get("mac"):
                    items.append((196, encode_value(w["mac"], wire.mac8)))
                items.append((186, wire.byte(w.get("dhcp", 0))))
                items.append((156, wire.ipv4(w.get("ip") or "0.0.0.0")))
                items.append((176, wire.ipv4(w.get("mask") or "0.0.0.0")))
                items.append((166, wire.ipv4(w.get("gateway") or "0.0.0.0")))
        return items

    # --- disks --------------------------------------------------------------

    def disks(self):
        return self.desc.get("disks") or {}

    def drive_items(self):
        disks = self.disks()
        drives = disks.get("drives") or []
        items = []
        count = disks.get("count")
        if count is None:
            count = sum(1 for d in drives if d and d.get("model") not in (None, "", "--"))
        items.append((37, wire.text(str(count))))
        for i, drive in enumerate(drives[:len(DRIVE_NAME_TAGS)]):
            if not drive:
                continue
            if drive.get("model") is not None:
                items.append((DRIVE_NAME_TAGS[i], wire.text(drive["model"])))
            if drive.get("capacity") is not None:
                items.append((DRIVE_DETAIL_TAGS[i], wire.text(drive["capacity"])))
        return items

    def disk_percent(self, now=None):
        """Progress of the disk setup: 0 until it starts to build, then rising to
        100 over `setup_seconds` (or stopping at `stall_at`)."""
        disks = self.disks()
        if disks.get("percent") is not None:
            return int(disks["percent"])
        job = self.runtime["disk_setup"]
        if job is None:
            return int(disks.get("idle_percent", 0))
        now = time.time() if now is None else now
        elapsed = now - job["started"] - float(disks.get("setup_delay_s", 1))
        if elapsed < 0:
            return 0
        duration = max(float(disks.get("setup_seconds", 10)), 0.001)
        percent = min(100, 1 + int(99 * elapsed / duration))
        if disks.get("stall_at") is not None:
            percent = min(percent, int(disks["stall_at"]))
        return percent

    def disk_status(self, now=None):
        """The eight disk status values: 0 volume ready, 1 disk without volume,
        2 volume being built, 255 empty slot (unless the fleet gives them)."""
        disks = self.disks()
        job = self.runtime["disk_setup"]
        drives = disks.get("drives") or []
        installed = [bool(d and d.get("model") not in (None, "", "--")) for d in drives[:8]]
        installed += [False] * (8 - len(installed))
        if job is None:
            if disks.get("status") is not None:
                return [int(v) for v in disks["status"]][:8]
            ready = 0 if disks.get("volume", True) else 1
            return [ready if ok else 255 for ok in installed]
        now = time.time() if now is None else now
        done_at = (job["started"] + float(disks.get("setup_delay_s", 1))
                   + float(disks.get("setup_seconds", 10)) + float(disks.get("finish_seconds", 2)))
        finished = now >= done_at and disks.get("stall_at") is None
        return [(0 if finished else 2) if ok else 255 for ok in installed]

    # --- configuration reply (command 2) ------------------------------------

    def clock(self, now=None):
        now = time.time() if now is None else now
        return time.gmtime(now + float((self.desc.get("time") or {}).get("offset_s", 0)))

    def config_items(self):
        disc = self.details_view()
        cfg = self.desc.get("config") or {}
        t = self.desc.get("time") or {}
        items = []
        for key, tag in (("name", 1), ("internal_model", 41), ("display_model", 73)):
            if disc.get(key) is not None:
                items.append((tag, encode_value(disc[key], wire.text)))
        if disc.get("initialized") is not None:
            items.append((32, encode_value(disc["initialized"], wire.byte)))
        clock = self.clock()
        items.append((3, wire.text(time.strftime("%m%d%Y", clock))))
        items.append((4, wire.text(time.strftime("%H%M%S", clock))))
        if t.get("zone_text") is not None:
            items.append((33, wire.text(t["zone_text"])))
        items.append((42, wire.text("1" if t.get("ntp") else "0")))
        if t.get("ntp_server") is not None:
            items.append((49, wire.text(t["ntp_server"])))
        if t.get("value561") is not None:
            items.append((561, wire.int32(t["value561"])))
        if self.desc.get("codepage") is not None:
            items.append((35, wire.text(str(self.desc["codepage"]))))
        items += self.network_items(for_details=False)
        disks = self.disks()
        if disks.get("bays") is not None:
            items.append((13, wire.int32(disks["bays"])))
        items += self.drive_items()
        return finish_items(items, cfg)

    def details_items(self):
        view = self.details_view()
        section = self.desc.get("details") or {}
        items = self._identity_items(view, NETWORK_KEYS)
        items += self.network_items(for_details=True)
        items += self.drive_items()
        if view.get("serial") is not None:
            items.append((76, wire.text(view["serial"])))
        return finish_items(items, section)

    def time_zone_items(self):
        t = self.desc.get("time") or {}
        zones = t.get("zones")
        if zones is None:
            zones = DEFAULT_ZONES
        items = [(565, wire.ext_text(z)) for z in zones]
        items.append((566, wire.int32(t.get("zone_index", 0))))
        return items

    # --- upload write progress (command 34) ---------------------------------

    def status_value(self, now=None):
        up = self.desc.get("upload") or {}
        if up.get("status_value") is not None:
            return int(up["status_value"])
        done = [u for u in self.runtime["uploads"] if u.get("state") == "complete"]
        if not done:
            return int(up.get("idle_status", 0))
        now = time.time() if now is None else now
        elapsed = now - done[-1]["completed_at"]
        duration = max(float(up.get("write_seconds", 3)), 0.001)
        percent = min(100, int(100 * elapsed / duration))
        if up.get("stall_at") is not None:
            percent = min(percent, int(up["stall_at"]))
        if up.get("fail_at") is not None and percent >= int(up["fail_at"]):
            return -1
        return percent

    def take_uploaded_image(self):
        """On a restart after a complete upload: the server now runs the image's
        version and build (announced when it is back), unless its `upload`
        says `keep_version`. The version text "a.b.rest" becomes the 8-byte
        tag-2 form: nibbles a and b, 0xfe, then "rest" in six bytes."""
        up = self.desc.get("upload") or {}
        done = [u for u in self.runtime["uploads"]
                if u.get("state") == "complete" and not u.get("applied")]
        if not done or up.get("keep_version") or self.after_restart().get("old_build"):
            return
        upload = done[-1]
        upload["applied"] = True
        image = upload.get("image")
        if not image:
            return
        parts = image["version"].split(".", 2)
        try:
            major, minor = int(parts[0]), int(parts[1])
        except (ValueError, IndexError):
            return
        if not (0 <= major < 16 and 0 <= minor < 16):
            return
        rest = (parts[2] if len(parts) > 2 else "").encode("latin-1")[:6].ljust(6, b"\0")
        disc = self.desc.setdefault("discovery", {})
        disc["version_hex"] = (bytes([(major << 4) | minor, 0xFE]) + rest).hex()
        if image["build"]:
            disc["build"] = image["build"]
        self.runtime["firmware_applied"] = image
        self.changed()
