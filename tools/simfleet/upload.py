"""The firmware upload port of a simulated server: a TCP listener on the
server's address that takes a 4-byte big-endian length, then that many image
bytes, and answers with an acknowledgement byte."""

import hashlib
import socket
import struct
import time
import zlib

CHUNK = 1 << 20
TRAILER = 74


def read_trailer(tail):
    """Model, version and build of an image from its last 74 bytes, or None
    when they do not begin with the "zemnas" signature."""
    if len(tail) < TRAILER or not bytes(tail[:6]) == b"zemnas":
        return None

    def text(a, b):
        return bytes(tail[a:b]).split(b"\0", 1)[0].decode("latin-1")
    return {"model": text(10, 26), "version": text(26, 42), "build": text(42, 58)}


class Checksum:
    def __init__(self, kind):
        self.kind = kind
        self._sha = hashlib.sha256() if kind == "sha256" else None
        self._crc = 0

    def update(self, data):
        if self._sha is not None:
            self._sha.update(data)
        elif self.kind == "crc32":
            self._crc = zlib.crc32(data, self._crc)

    def value(self):
        if self._sha is not None:
            return self._sha.hexdigest()
        if self.kind == "crc32":
            return "%08x" % self._crc
        return None


class UploadConnection:
    """One accepted connection; driven by the peer's event loop."""

    def __init__(self, peer, server, sock, remote, local):
        self.peer = peer
        self.server = server
        self.sock = sock
        self.remote = remote
        self.local = local
        self.buf = bytearray(CHUNK)
        self.view = memoryview(self.buf)
        self.prefix = bytearray()
        self.tail = bytearray()  # the last TRAILER image bytes seen
        self.closed = False
        self.acked = False
        cfg = self.config()
        self.checksum = Checksum(cfg.get("checksum", "sha256"))
        self.record = {
            "peer": "%s:%d" % remote, "local": "%s:%d" % local, "state": "receiving",
            "expected": None, "received": 0, "excess": 0, "checksum_kind": self.checksum.kind,
            "checksum": None, "started": time.time(), "completed_at": None, "acks": [],
        }
        server.runtime["uploads"].append(self.record)
        peer.log_tcp(server, remote, local, "accept")

    def config(self):
        return self.server.desc.get("upload") or {}

    def on_readable(self):
        try:
            n = self.sock.recv_into(self.buf)
        except (BlockingIOError, InterruptedError):
            return
        except OSError as err:
            self.finish("error: %s" % err)
            return
        if n == 0:
            self.finish(None)
            return
        data = self.view[:n]
        rec = self.record
        if rec["expected"] is None:
            need = 4 - len(self.prefix)
            self.prefix += data[:need]
            data = data[need:]
            if len(self.prefix) < 4:
                return
            rec["expected"] = int.from_bytes(self.prefix, "big")
            self.peer.log_tcp(self.server, self.remote, self.local, "length %d" % rec["expected"],
                              length=rec["expected"])
        if rec["state"] == "receiving":
            take = min(len(data), rec["expected"] - rec["received"])
            limit = self.reset_limit()
            if limit is not None and rec["received"] + take >= limit:
                take = max(0, limit - rec["received"])
                if take:
                    self.checksum.update(data[:take])
                    rec["received"] += take
                self.reset()
                return
            if take:
                self.checksum.update(data[:take])
                self.tail += data[max(0, take - TRAILER):take]
                del self.tail[:-TRAILER]
                rec["received"] += take
            rec["excess"] += len(data) - take
            if rec["received"] == rec["expected"]:
                self.complete()
        else:
            rec["excess"] += len(data)

    def reset_limit(self):
        """`upload.reset_after_bytes`: the connection is reset once that many
        image bytes have arrived (0: as soon as the length has; the image's
        length: instead of the acknowledgement), for the first `reset_times`
        connections (all when not given)."""
        cfg = self.config()
        limit = cfg.get("reset_after_bytes")
        if limit is None:
            return None
        times = cfg.get("reset_times")
        if times is not None and self.server.runtime.get("upload_resets", 0) >= int(times):
            return None
        return int(limit)

    def reset(self):
        rec = self.record
        rec["state"] = "reset"
        rec["checksum"] = self.checksum.value()
        self.server.runtime["upload_resets"] = self.server.runtime.get("upload_resets", 0) + 1
        self.peer.log_tcp(self.server, self.remote, self.local,
                          "reset after %d of %s bytes" % (rec["received"], rec["expected"]))
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.close()

    def complete(self):
        rec = self.record
        rec["state"] = "complete"
        rec["completed_at"] = time.time()
        rec["checksum"] = self.checksum.value()
        rec["image"] = read_trailer(self.tail)
        self.peer.log_tcp(self.server, self.remote, self.local,
                          "complete %d bytes checksum %s" % (rec["received"], rec["checksum"]),
                          length=rec["received"])
        cfg = self.config()
        delay = float(cfg.get("ack_delay_ms", 0)) / 1000.0
        self.peer.schedule(delay, self.send_first_ack)

    def send_first_ack(self):
        if self.closed:
            return
        cfg = self.config()
        ack = cfg.get("ack", "0")
        if ack is None:
            self.end_output()
            return
        if ack == "hold":
            return  # keeps the connection open and says nothing
        self.send_ack(ack)
        if ack == "2":
            delay = float(cfg.get("second_ack_delay_ms", 1000)) / 1000.0
            self.peer.schedule(delay, self.send_second_ack)
        else:
            self.end_output()

    def send_second_ack(self):
        if self.closed:
            return
        second = self.config().get("second_ack", "1")
        if second is not None:
            self.send_ack(second)
        self.end_output()

    def send_ack(self, ack):
        raw = ack.encode("latin-1")[:1] if isinstance(ack, str) else bytes((int(ack) & 0xFF,))
        self.record["acks"].append(raw.decode("latin-1"))
        self.peer.log_tcp(self.server, self.remote, self.local, "ack 0x%02x" % raw[0])
        self.peer.flush_log()
        try:
            self.sock.setblocking(True)
            self.sock.settimeout(2.0)
            self.sock.sendall(raw)
            self.sock.setblocking(False)
        except OSError as err:
            self.peer.log_tcp(self.server, self.remote, self.local, "ack failed: %s" % err)

    def end_output(self):
        # Half-close: the program reads the acknowledgement, then closes its end.
        self.acked = True
        try:
            self.sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def finish(self, error):
        if self.closed:
            return
        rec = self.record
        if rec["state"] == "receiving":
            rec["state"] = "short" if error is None else "error"
            rec["checksum"] = self.checksum.value()
        self.peer.log_tcp(self.server, self.remote, self.local,
                          error or "closed (%s, %d of %s bytes)" % (rec["state"], rec["received"],
                                                                   rec["expected"]))
        self.close()

    def close(self):
        if self.closed:
            return
        self.closed = True
        self.peer.unregister(self.sock)
        try:
            self.sock.close()
        except OSError:
            pass
        self.view.release()
