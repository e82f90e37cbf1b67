"""Datagram format spoken by the storage servers: a 16-byte little-endian header
followed by tagged items (plain: tag, length, value; extended: 202, length,
4-byte tag, inner length, value)."""

import socket
import struct

HEADER_LEN = 16
EXTENDED_MARK = 202
CLIENT_ORIGIN = b"Cl"
MAX_PLAIN_VALUE = 255
MAX_EXTENDED_VALUE = 250  # outer length n + 5 must fit one byte


class Header:
    __slots__ = ("mac", "origin", "seq", "cmd", "status", "agent")

    def __init__(self, mac, origin, seq, cmd, status, agent):
        self.mac = mac
        self.origin = origin
        self.seq = seq
        self.cmd = cmd
        self.status = status
        self.agent = agent


def parse_header(data):
    """Header of a datagram, or None when it is shorter than a header."""
    if len(data) < HEADER_LEN:
        return None
    seq, cmd, status, agent = struct.unpack_from("<HHHH", data, 8)
    return Header(bytes(data[0:6]), bytes(data[6:8]), seq, cmd, status, agent)


def build_header(mac, origin, seq, cmd, status, agent):
    return (bytes(mac[:6]).ljust(6, b"\0") + bytes(origin[:2]).ljust(2, b"\0")
            + struct.pack("<HHHH", seq & 0xFFFF, cmd & 0xFFFF, status & 0xFFFF, agent & 0xFFFF))


def parse_items(data, start=HEADER_LEN):
    """All items as (tag, value bytes); extended items carry their extended tag.
    Stops at the first item whose length points past the end."""
    items = []
    pos = start
    n = len(data)
    while pos + 2 <= n:
        tag = data[pos]
        length = data[pos + 1]
        end = pos + 2 + length
        if end > n:
            break
        if tag == EXTENDED_MARK and length >= 5:
            ext_tag = struct.unpack_from("<I", data, pos + 2)[0]
            inner = data[pos + 6]
            value = bytes(data[pos + 7:pos + 7 + min(inner, length - 5)])
            items.append((ext_tag, value))
        else:
            items.append((tag, bytes(data[pos + 2:end])))
        pos = end
    return items


def encode_item(tag, value):
    """One item; tags above 255 (and 202 itself when forced) become extended."""
    value = bytes(value)
    if tag > 255:
        value = value[:MAX_EXTENDED_VALUE]
        return bytes((EXTENDED_MARK, len(value) + 5)) + struct.pack("<I", tag) + bytes((len(value),)) + value
    value = value[:MAX_PLAIN_VALUE]
    return bytes((tag, len(value))) + value


def encode_items(items):
    return b"".join(encode_item(tag, value) for tag, value in items)


# Value encoders -------------------------------------------------------------

def text(value, limit=MAX_PLAIN_VALUE):
    """Text value: the bytes and one NUL, cut to fit `limit` bytes."""
    raw = value if isinstance(value, bytes) else str(value).encode("utf-8")
    return raw[:limit - 1] + b"\0"


def ext_text(value):
    return text(value, MAX_EXTENDED_VALUE)


def int32(value):
    return struct.pack("<I", int(value) & 0xFFFFFFFF)


def byte(value):
    return bytes((int(value) & 0xFF,))


def mac_bytes(value):
    """MAC text ("00-1B-2C-00-00-01", ':' or no separator, any case) as 6 bytes."""
    digits = str(value).replace("-", "").replace(":", "").replace(".", "")
    if len(digits) != 12:
        raise ValueError("bad MAC address: %r" % (value,))
    return bytes.fromhex(digits)


def mac8(value):
    return mac_bytes(value) + b"\0\0"


def mac_text(raw):
    return "-".join("%02X" % b for b in raw[:6])


def ipv4(value):
    return socket.inet_aton(str(value))


def ipv4_text(raw):
    return socket.inet_ntoa(bytes(raw[:4]).ljust(4, b"\0"))


# Value decoders for request items ------------------------------------------

def dec_text(raw):
    if raw is None:
        return None
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


def dec_int(raw):
    if raw is None:
        return None
    raw = bytes(raw[:4]).ljust(4, b"\0")
    return struct.unpack("<i", raw)[0]


def dec_byte(raw):
    if not raw:
        return None
    return raw[0]


def dec_ipv4(raw):
    if raw is None or len(raw) < 4:
        return None
    return ipv4_text(raw)


class ItemView:
    """Request items, first match wins (as the program's own reader does)."""

    def __init__(self, items):
        self._items = items
        self._first = {}
        for tag, value in items:
            self._first.setdefault(tag, value)

    def __contains__(self, tag):
        return tag in self._first

    def raw(self, tag):
        return self._first.get(tag)

    def text(self, tag):
        return dec_text(self._first.get(tag))

    def int(self, tag):
        return dec_int(self._first.get(tag))

    def byte(self, tag):
        return dec_byte(self._first.get(tag))

    def ip(self, tag):
        return dec_ipv4(self._first.get(tag))

    def all(self, tag):
        return [value for t, value in self._items if t == tag]

    def tags(self):
        return [tag for tag, _ in self._items]
