"""What a simulated server does with each request: credential check, effect on
its description and run-time state, and the reply items."""

import calendar
import time

from . import wire

# Requests that carry the administrator credentials (items 11 and 10);
# command 20 carries the current ones in 51 and 52 instead.
CREDENTIAL_COMMANDS = {2, 3, 17, 18, 19, 21, 22, 23, 24, 25, 27, 33, 34, 41, 44, 45, 200}


class Reply:
    """A reply to send: header status, item 255 (None leaves it out), further
    items, and an action to run once it has been sent."""

    def __init__(self, items=(), status=0, r255=0, after=None, note=None):
        self.items = list(items)
        self.status = status
        self.r255 = r255
        self.after = after
        self.note = note
        self.drop = False       # applied, but the reply is lost on the way
        self.malformed = None   # "short" or "bad_item": the reply is sent broken


def credentials_ok(server, req, user_tag=11, password_tag=10):
    creds = server.desc.get("credentials")
    if not creds or server.behaviour().get("check_credentials", True) is False:
        return True
    return (req.text(user_tag) == creds.get("user")
            and req.text(password_tag) == creds.get("password"))


def refusal(cmd):
    # The credential check reports a refusal in the header status alone.
    if cmd == 3:
        return Reply(status=1, r255=None, note="credentials refused")
    return Reply(status=1, r255=-2, note="credentials refused")


def remember(server, cmd, **values):
    server.runtime["last_request"][str(cmd)] = values


# --- handlers -----------------------------------------------------------------

def on_discovery(peer, server, req):
    return Reply(server.discovery_items(), r255=None)


def on_read_config(peer, server, req):
    return Reply(server.config_items(), r255=None)


def on_check_login(peer, server, req):
    return Reply(r255=None)


def on_details(peer, server, req):
    return Reply(server.details_items(), r255=None)


def on_host_name(peer, server, req):
    server.runtime["host_name"] = req.text(5)
    return Reply()


def on_flag_or_disk_info(peer, server, req):
    if 32 in req:
        value = req.int(32) if len(req.raw(32)) >= 4 else req.byte(32)
        server.runtime["flag18"] = value
        if value == 1:
            server.desc["discovery"]["initialized"] = 1
            server.changed()
        return Reply()
    disks = server.disks()
    block = b"".join(wire.int32(v) for v in server.disk_status())
    if disks.get("block_hex") is not None:
        block = bytes.fromhex(disks["block_hex"])
    percent = server.disk_percent()
    if disks.get("percent_via", "item255") == "status":
        return Reply([(37, block)], status=percent & 0xFFFF, r255=None)
    return Reply([(37, block)], r255=percent)


def on_set_name(peer, server, req):
    name = req.text(1)
    remember(server, 19, name=name)
    if name is not None:
        server.desc["discovery"]["name"] = name
        if "name" in (server.desc.get("details") or {}):
            server.desc["details"]["name"] = name
        server.changed()
    return Reply()


def on_change_account(peer, server, req):
    if not credentials_ok(server, req, 51, 52):
        return refusal(20)
    user, password = req.text(11), req.text(10)
    remember(server, 20, user=user, password=password)
    server.desc["credentials"] = {"user": user, "password": password}
    if "admin_user" in server.desc["discovery"]:
        server.desc["discovery"]["admin_user"] = user
        server.changed()
    return Reply()


def on_set_time(peer, server, req):
    t = server.desc.setdefault("time", {})
    zone = req.int(33)
    ntp_text = req.text(42)
    date, clock = req.text(3), req.text(4)
    remember(server, 21, zone_index=zone, date=date, time=clock, ntp=ntp_text,
             ntp_server=req.text(49))
    if zone is not None:
        t["zone_index"] = zone
        zones = t.get("zones")
        if zones and 0 <= zone < len(zones):
            t["zone_text"] = zones[zone]
    t["ntp"] = ntp_text == "TRUE"
    if 49 in req:
        t["ntp_server"] = req.text(49)
    if date and clock and len(date) >= 8 and len(clock) >= 6:
        try:
            wanted = time.strptime(date[:8] + clock[:6], "%m%d%Y%H%M%S")
            t["offset_s"] = int(calendar.timegm(wanted) - time.time())
            t["date"], t["time"] = date, clock
        except ValueError:
            return Reply(r255=-1, note="bad date or time")
    return Reply()


def on_set_language(peer, server, req):
    value = req.text(35)
    remember(server, 22, text=value)
    server.desc["codepage"] = value
    return Reply()


def _iface_from(req, dhcp_tag, ip_tag, mask_tag, gw_tag):
    dhcp = req.byte(dhcp_tag)
    iface = {"dhcp": 1 if dhcp == 1 else 0}
    if dhcp == 2 or ip_tag in req:
        iface["ip"] = req.ip(ip_tag) or "0.0.0.0"
        iface["mask"] = req.ip(mask_tag) or "0.0.0.0"
        iface["gateway"] = req.ip(gw_tag) or "0.0.0.0"
    return iface, dhcp


def _decode_record(raw):
    raw = raw.ljust(48, b"\0")
    members = list(raw[26:26 + min(raw[25], 8)])
    return {"name": raw[0:17].split(b"\0", 1)[0].decode("latin-1"),
            "mac": wire.mac_text(raw[17:23]), "flag23": raw[23], "bond_mode": raw[24],
            "members": members, "dhcp": raw[34], "ip": wire.ipv4_text(raw[35:39]),
            "mask": wire.ipv4_text(raw[39:43]), "gateway": wire.ipv4_text(raw[43:47]),
            "trunk_group": raw[47], "unused": raw[0] == 0}


def on_set_network(peer, server, req):
    net = server.network()
    old = net.get("interfaces") or []
    if 400 in req and req.int(400) == 1:
        form = "records"
        count = req.int(401) or 0
        ifaces = [_decode_record(req.raw(402 + i) or b"") for i in range(count)]
        for iface, prev in zip(ifaces, old):
            if "extra" in prev:
                iface["extra"] = prev["extra"]
        net["record_mode"] = req.int(453)
        net["layout"] = "records"
    elif 71 in req:
        form = "multi"
        net["mode"] = req.int(71)
        if 74 in req:
            net["group"] = req.int(74)
        ifaces = []
        tags = [(8, 5, 7, 6), (26, 23, 25, 24)]
        for n in range(3, 9):
            tags.append((178 + n - 1, 148 + n - 1, 168 + n - 1, 158 + n - 1))
        for i, (d, a, m, g) in enumerate(tags):
            if d not in req:
                break
            iface, _ = _iface_from(req, d, a, m, g)
            ifaces.append(iface)
    else:
        form = "single"
        iface, _ = _iface_from(req, 8, 5, 7, 6)
        ifaces = [iface] if 8 in req else []
    if 75 in req:
        net["value75"] = req.int(75)
    if 452 in req:
        net["dns_mode"] = req.int(452)
    if 43 in req or 44 in req:
        net["dns"] = [req.ip(43) or "0.0.0.0", req.ip(44) or "0.0.0.0"]
    # Keep what the request does not carry (MAC addresses, further values).
    merged = []
    for i, iface in enumerate(ifaces):
        base = dict(old[i]) if i < len(old) else {}
        base.update(iface)
        merged.append(base)
    if form == "records" or len(merged) >= len(old):
        net["interfaces"] = merged
    else:
        net["interfaces"] = merged + [dict(o) for o in old[len(merged):]]
    net["last_form"] = form
    remember(server, 23, form=form, interfaces=[dict(i) for i in ifaces],
             dns_mode=req.int(452), dns=[req.ip(43), req.ip(44)], mode=req.int(71),
             group=req.int(74), value75=req.int(75), record_mode=req.int(453))
    # A fixed address of the first interface becomes reachable at once, so the
    # upload connection can still find the server.
    # After the next restart it answers from that address.
    first = net["interfaces"][0] if net["interfaces"] else {}
    ip = first.get("ip")
    if ip and ip not in ("0.0.0.0", "255.255.255.255") and ip != server.ip and not first.get("dhcp"):
        peer.add_server_address(server, ip)
        server.runtime["pending_ip"] = ip
    return Reply()


def on_setup_disks(peer, server, req):
    option = req.int(34)
    remember(server, 24, option=option)
    server.runtime["disk_setup"] = {"option": option, "started": time.time()}
    return Reply()


def on_restart(peer, server, req):
    if 50 in req and req.int(50) == 1:
        server.runtime["shutdowns"] += 1
        return Reply(after=lambda: peer.power_off(server), note="shutting down")
    flag = req.int(32) if 32 in req else None
    server.runtime["restarts"].append({"t": time.time(), "flag32": flag})
    seconds = float(server.behaviour().get("restart_seconds", 5))
    return Reply(after=lambda: peer.reboot(server, seconds), note="restarting")


def on_open_upload_port(peer, server, req, cmd):
    if cmd == 41:
        port, arg = req.int(53), req.int(103)
    else:
        text = req.text(53)
        try:
            port = int(text) if text is not None else None
        except ValueError:
            port = None
        arg = None
    server.runtime["upload_port_requests"].append({"cmd": cmd, "port": port, "arg": arg})
    if port is None or port < 0 or port > 65535:
        return Reply(r255=-1, note="bad upload port")
    if port == 0:
        peer.close_upload_port(server)
        server.runtime["upload_port"] = None
        return Reply()
    if not peer.open_upload_port(server, port):
        return Reply(r255=-1, note="cannot listen on %d" % port)
    server.runtime["upload_port"] = {"port": port, "cmd": cmd, "arg": arg}
    return Reply()


def on_set_address(peer, server, req):
    addr = req.text(5)
    remember(server, 33, address=addr)
    try:
        wire.ipv4(addr)
    except (OSError, TypeError):
        return Reply(r255=-1, note="bad address")
    peer.move_server(server, addr)
    return Reply()


def on_status_value(peer, server, req):
    return Reply(r255=server.status_value())


def on_get_address(peer, server, req):
    return Reply([(5, wire.ipv4(server.ip))])


def on_time_zones(peer, server, req):
    return Reply(server.time_zone_items())


def on_remote_command(peer, server, req):
    line = req.text(200)
    server.runtime["remote_commands"].append(line)
    return Reply()


HANDLERS = {
    1: on_discovery,
    2: on_read_config,
    3: on_check_login,
    5: on_details,
    17: on_host_name,
    18: on_flag_or_disk_info,
    19: on_set_name,
    20: on_change_account,
    21: on_set_time,
    22: on_set_language,
    23: on_set_network,
    24: on_setup_disks,
    25: on_restart,
    27: lambda p, s, r: on_open_upload_port(p, s, r, 27),
    45: lambda p, s, r: on_open_upload_port(p, s, r, 45),
    41: lambda p, s, r: on_open_upload_port(p, s, r, 41),
    33: on_set_address,
    34: on_status_value,
    35: on_get_address,
    44: on_time_zones,
    200: on_remote_command,
}


def answer(peer, server, hdr, req, arrival):
    """The reply of `server` to one request, or (None, note) for silence."""
    cmd = hdr.cmd
    beh = server.behaviour()
    cfg = server.command_config(cmd)
    if server.runtime["power"] != "on":
        return None, "server is %s" % server.runtime["power"]
    # The overrides hold for `times` arrivals (all when absent) counted from
    # arrival `after_n` (1) on.
    override = server.command_applies(cmd, arrival, cfg.get("times"))
    if beh.get("silent") or (override and cfg.get("silent")):
        return None, "silent"
    first = int(cfg.get("answer_from_try", beh.get("answer_from_try", 1)) or 1)
    if arrival < first:
        return None, "arrival %d ignored (answers from %d)" % (arrival, first)
    handler = HANDLERS.get(cmd)
    if handler is None and not cfg:
        return None, "unknown command"
    failing = override and ((cfg.get("status") or 0) != 0
                            or ("item255" in cfg and cfg["item255"] not in (0, None)))
    apply = cfg.get("apply", not failing)
    if cmd in CREDENTIAL_COMMANDS and not credentials_ok(server, req):
        reply = refusal(cmd)
        server.runtime["refused"][str(cmd)] = server.runtime["refused"].get(str(cmd), 0) + 1
    elif handler is None or not apply:
        reply = Reply(note="not applied")
    else:
        reply = handler(peer, server, req)
    if override:
        if "status" in cfg:
            reply.status = int(cfg["status"])
        if "item255" in cfg:
            reply.r255 = cfg["item255"]
        if cfg.get("extra_items"):
            reply.items += [(int(e["tag"]), bytes.fromhex(e.get("hex", ""))) for e in cfg["extra_items"]]
        if cfg.get("omit_tags"):
            omit = set(cfg["omit_tags"])
            reply.items = [(t, v) for t, v in reply.items if t not in omit]
        drop = cfg.get("drop_reply", False)
        if drop is True or (not isinstance(drop, bool)
                            and server.command_applies(cmd, arrival, int(drop or 0))):
            reply.drop = True
    return reply, reply.note
