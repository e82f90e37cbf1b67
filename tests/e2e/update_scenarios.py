"""End-to-end scenarios about the update servers (run by scenarios.py).

A private update site (nginx in the LAN namespace, HTTPS with a CA made for
the run) serves the firmware and software catalogues and a zipped image; the
scratch copy of the installation names it in res/Pelnix.ini.

firmware_auto_update: the start-up check marks both servers' rows; Firmware
  Update in automatic mode downloads the image over HTTPS, unpacks it and
  updates both servers, which restart and announce the new version.
firmware_plain_http: an image address over plain http on another host fails
  (the rows and the summary say so, nothing reaches the servers) until the
  settings allow plain http images.
firmware_close_refused: closing the main window while both servers write
  their image is refused with the dialog's message; both finish, the batch's
  record lists them, and afterwards the window closes as usual.
program_update_check: Help > Check for Update against a newer and against
  the same version: the two layouts and their version texts.
"""

import hashlib
import io
import json
import os
import re
import subprocess
import time
import zipfile

from e2e_lib import Failure, Skip, atspi, extents, find_table, server, wait_rows

SITE_IP = os.environ.get("PX_LAN1_IP", "10.41.0.2")
PLAIN_IP = "10.41.0.3"  # a host that is not an update server
TLS_PORT = 8443
PLAIN_PORT = 8080
MODEL = "NX-256"
TRACE = "discovery,requests,app,updates"
STATUS_COLUMN = "Status"  # of the firmware table
NEWER_BUTTONS = ["OK", "Cancel"]
LATEST_BUTTONS = ["OK"]
CLOSE_REFUSED = r"^The servers are writing the new firmware now, which must not be interrupted\."


def image_bytes(size, model=MODEL, version="4.2.4", build="20170101"):
    """An image whose 74-byte trailer names model, version and build."""
    body = bytes((i * 7919 >> 3) & 0xFF for i in range(size - 74))
    trailer = bytearray(74)
    for offset, text in ((0, b"zemnas"), (10, model.encode()), (26, version.encode()),
                         (42, build.encode())):
        trailer[offset:offset + len(text)] = text
    return body + bytes(trailer)


def firmware_catalogue(url):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<docRoot><storage><model>"
            "<productName>Storage</productName><modelName>%s</modelName>"
            "<internalModelName>%s</internalModelName><firmware><version>4.2.4</version>"
            "<buildNumber>20170101</buildNumber><severity>1</severity>"
            "<pubDate>2017-01-01</pubDate><downloadURL>%s</downloadURL></firmware>"
            "</model></storage></docRoot>\n" % (MODEL, MODEL, url))


def software_catalogue(version, build):
    return ("<docRoot><utility><application><applicationName>Pelnix</applicationName>"
            "<productName>Pelnix</productName><platform><platformName>Linux</platformName>"
            "<software><version>%s</version><buildNumber>%s</buildNumber>"
            "<releaseDate>2017-01-01</releaseDate>"
            "<downloadURL>https://%s:%d/pelnix.tar.gz</downloadURL></software>"
            "</platform></application></utility></docRoot>\n" % (version, build, SITE_IP, TLS_PORT))


class UpdateSite:
    """nginx in the LAN namespace: HTTPS on SITE_IP, plain HTTP on PLAIN_IP."""

    def __init__(self, s):
        for tool in ("nginx", "openssl"):
            if not any(os.access(os.path.join(d, tool), os.X_OK)
                       for d in ("/usr/sbin", "/usr/bin", "/sbin", "/bin")):
                raise Skip("%s is not installed" % tool)
        self.s = s
        self.dir = os.path.join(s.tmp, "site")
        self.root = os.path.join(self.dir, "root")
        os.makedirs(os.path.join(self.root, "Storage", "RU"))
        self.ca = os.path.join(self.dir, "ca.pem")
        self.image = image_bytes(1024 * 1024 + 333)
        self.proc = None

    def _openssl(self, *args):
        r = subprocess.run(["openssl"] + list(args), capture_output=True, text=True)
        if r.returncode != 0:
            raise Failure("openssl %s: %s" % (args[0], r.stderr.strip()))

    def make_certificates(self):
        d = self.dir
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        self._openssl("req", "-x509", *ec, "-subj", "/CN=Pelnix E2E CA", "-days", "2",
                      "-keyout", d + "/ca.key", "-out", self.ca,
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self._openssl("req", "-new", *ec, "-subj", "/CN=%s" % SITE_IP,
                      "-keyout", d + "/site.key", "-out", d + "/site.csr")
        with open(d + "/site.ext", "w") as f:
            f.write("subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n" % SITE_IP)
        self._openssl("x509", "-req", "-in", d + "/site.csr", "-CA", self.ca, "-CAkey",
                      d + "/ca.key", "-CAcreateserial", "-days", "2", "-out", d + "/site.pem",
                      "-extfile", d + "/site.ext")

    def publish(self, image_url, software=("1.1.1", "0")):
        with zipfile.ZipFile(os.path.join(self.root, "Storage", "fw.zip"), "w") as z:
            z.writestr("fw.img", self.image)
        self.write("FirmwareRelease.xml", firmware_catalogue(image_url))
        self.write("Storage/RU/FirmwareRelease.xml", firmware_catalogue(image_url))
        self.write("SoftwareRelease.xml", software_catalogue(*software))

    def write(self, path, text):
        with open(os.path.join(self.root, path), "w") as f:
            f.write(text)

    def start(self):
        ns = os.environ["PX_NS_LAN1"]
        subprocess.run(["ip", "-n", ns, "addr", "add", PLAIN_IP + "/16", "dev", "lan1"],
                       check=True)
        d = self.dir
        conf = os.path.join(d, "nginx.conf")
        with open(conf, "w") as f:
            f.write("daemon off;\nmaster_process off;\nworker_processes 1;\nuser root;\n"
                    "pid %(d)s/nginx.pid;\nerror_log %(d)s/error.log warn;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n  access_log %(d)s/access.log;\n"
                    "  default_type application/octet-stream;\n"
                    "  client_body_temp_path %(d)s/body;\n  proxy_temp_path %(d)s/proxy;\n"
                    "  fastcgi_temp_path %(d)s/fastcgi;\n  uwsgi_temp_path %(d)s/uwsgi;\n"
                    "  scgi_temp_path %(d)s/scgi;\n"
                    "  server { listen %(site)s:%(tls)d ssl; ssl_certificate %(d)s/site.pem;\n"
                    "    ssl_certificate_key %(d)s/site.key; root %(root)s; }\n"
                    "  server { listen %(plain)s:%(http)d; root %(root)s; }\n}\n"
                    % {"d": d, "site": SITE_IP, "tls": TLS_PORT, "plain": PLAIN_IP,
                       "http": PLAIN_PORT, "root": self.root})
        nginx = "/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else "nginx"
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", ns, nginx, "-p", d + "/", "-c", conf, "-e", d + "/error.log"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(d, "nginx.out"), "w"))
        self.s.extra_procs.append(self.proc)
        import socket
        deadline = time.time() + 10
        for host, port in ((SITE_IP, TLS_PORT), (PLAIN_IP, PLAIN_PORT)):
            while True:
                try:
                    socket.create_connection((host, port), 0.5).close()
                    break
                except OSError:
                    if time.time() > deadline or self.proc.poll() is not None:
                        raise Failure("nginx did not come up: %s"
                                      % open(os.path.join(d, "nginx.out")).read())
                    time.sleep(0.1)

    def requests(self, pattern):
        """Lines of nginx's access log matching pattern."""
        try:
            with open(os.path.join(self.dir, "access.log")) as f:
                return [line for line in f if re.search(pattern, line)]
        except FileNotFoundError:
            return []


def point_at_site(bindir, site, allow_plain=False):
    """Names the update site in the copied installation's res/Pelnix.ini."""
    ini = os.path.join(bindir, "res", "Pelnix.ini")
    with open(ini) as f:
        text = f.read()
    keys = {"Update Server": "%s:%d" % (SITE_IP, TLS_PORT),
            "Regional Update Server": "%s:%d" % (SITE_IP, TLS_PORT),
            "Trusted Certificates": site.ca,
            "Allow Plain HTTP Images": "1" if allow_plain else "0"}
    for key in keys:
        text = re.sub(r"(?m)^%s=.*\n" % re.escape(key), "", text)
    lines = "".join("%s=%s\n" % kv for kv in keys.items())
    text, n = re.subn(r"(?m)^\[Info\]\s*\n", lambda m: "[Info]\n" + lines, text, count=1)
    if n != 1:
        text += "\n[Info]\n" + lines
    os.unlink(ini)  # the copy may share the file with the installation
    with open(ini, "w") as f:
        f.write(text)


def fleet(write_seconds=0.3):
    """Two set-up servers of one model, running 4.2.3, quick to write and restart."""
    return [server(i, upload={"write_seconds": write_seconds},
                   behaviour={"restart_seconds": 1},
                   discovery={"model": MODEL, "internal_model": MODEL, "display_model": MODEL,
                              "version_hex": "42fe330000000000", "region": 0})
            for i in (1, 2)]


def open_firmware_dialog(s, app):
    """Tools > Firmware Update with the login; returns (dialog, X window, its table)."""
    dialog, wid = s.dialog_after_login(app, ("alt+t", "f"), r"\[E2E-NAS-[0-9]\]$",
                                       "^Firmware Update$", look="firmware update dialog")
    return dialog, wid, find_table(dialog)


def checked_rows(table):
    """The rows whose check mark (the first column) is set."""
    t = table.queryTable()
    return [r for r in range(t.nRows)
            if "checked" in atspi.state_names(t.getAccessibleAt(r, 0))]


def start_automatic(s, app, dialog, wid, table, count):
    """Automatic mode (Alt+A), then Start (Alt+S) once it is offered."""
    s.keys_to(wid, "alt+a")
    s.control(dialog, "push button", "Start")
    if s.windows("^Warning$", pid=app.pid):
        raise Failure("automatic mode found no catalogue entry")
    rows = wait_rows(table, lambda r: len(r) == count, 5, "a row per server")
    try:
        atspi.wait_for(lambda: checked_rows(table) == list(range(count)), 5,
                       "every server checked for the update")
    except atspi.NotFound as e:
        raise Failure("%s (checked rows %s)" % (e, checked_rows(table)))
    s.wait_shows(dialog, r"^Firmware Model: %s, Version: 4\.2\.4" % MODEL)
    s.look("firmware update dialog, automatic mode", dialog)
    s.keys("alt+s")
    return rows


def run_firmware_update(s, app, label):
    """Tools > Firmware Update, login, automatic mode, Start; returns the summary."""
    dialog, wid, table = open_firmware_dialog(s, app)
    start_automatic(s, app, dialog, wid, table, 2)
    _, _, m = app.wait_line(r"firmware update summary: (.*)$", 30)
    close_after_summary(s, app, dialog, wid, table, label, m.group(1))
    return m.group(1)


def close_after_summary(s, app, dialog, wid, table, label, summary):
    """Checks the summary box and the rows, confirms the box with Return and
    closes the firmware dialog with Escape once it offers Close."""
    first = summary.split(" ", 3)[:3]
    s.window(app, "", 5, has="^" + re.escape(" ".join(first)), look="summary box")
    s.screenshot(label + "-summary")
    s.keys_to(s.wait_window("^Result$", 5, pid=app.pid), "Return")
    s.wait_no_window("^Result$", 5, pid=app.pid)
    done = summary.startswith("System update operation finished")
    rows = wait_rows(table, lambda r: all(row.get(STATUS_COLUMN) for row in r), 5,
                     "a result in every row")
    # The progress bar reads as its percentage: all of it once updated.
    if any(row.get(STATUS_COLUMN) != ("Finished." if done else "Failed.")
           or done != bool(re.search("\u2192 4\\.2\\.4", row.get("Version", "")))
           or not re.fullmatch("100%" if done else r"\d{1,3}%", row.get("Progress", ""))
           for row in rows):
        raise Failure("after %r the rows show %s" % (summary, rows))
    s.screenshot(label + "-rows")
    # Every other control is disabled now; Close (the former Cancel) is
    # offered, and Escape ends the dialog as it would.
    s.control(dialog, "push button", "Close")
    if "enabled" in atspi.state_names(s.control(dialog, "push button", "Start", enabled=None)):
        raise Failure("Start is still offered after the update")
    s.keys_to(wid, "Escape")
    s.window_gone(app, "^Firmware Update$", 5)


def start_with_site(s, bindir, servers):
    app = s.start_app(bindir=bindir, trace=TRACE)
    s.window(app, "^Vumo Pelnix")
    if s.wait_search_end(app) != len(servers):
        raise Failure("not every server was listed")
    return app


def wait_statuses(app, count, text, timeout=10):
    """Waits until rows 0..count-1 last reported the given firmware status."""
    deadline = time.time() + timeout
    while True:
        last = {}
        for _, m in app.matching(r"status of row (\d+): (.*)$"):
            last[int(m.group(1))] = m.group(2)
        if all(last.get(i) == text for i in range(count)):
            return
        if time.time() > deadline:
            raise Failure("row statuses %s, expected %s" % (last, text))
        time.sleep(0.2)


def check_updated(s, servers, image):
    digest = hashlib.sha256(image).hexdigest()
    for entry in servers:
        state = s.peer_state(entry["mac"])
        runtime = state["runtime"]
        uploads = [u for u in runtime.get("uploads", []) if u.get("state") == "complete"]
        if len(uploads) != 1 or uploads[0].get("checksum") != digest:
            raise Failure("%s received %s" % (entry["mac"], runtime.get("uploads")))
        if len(runtime.get("restarts", [])) != 1:
            raise Failure("%s restarted %s" % (entry["mac"], runtime.get("restarts")))
        if not state["discovery"]["version_hex"].startswith("42fe34"):
            raise Failure("%s runs %s" % (entry["mac"], state["discovery"]["version_hex"]))
        s.wait_peer(5, dir="tx", cmd=1, note="boot announce", server=entry["mac"])


def firmware_setup(s, image_url, write_seconds=0.3):
    """The update site offering image_url, the two servers, the program
    started from a copy of the installation that uses the site."""
    site = UpdateSite(s)
    site.make_certificates()
    site.publish(image_url)
    site.start()
    bindir = s.copy_bin("bin-update")
    point_at_site(bindir, site)
    servers = fleet(write_seconds)
    s.start_peer(servers)
    app = start_with_site(s, bindir, servers)
    return site, bindir, servers, app


def firmware_auto_update(s):
    site, bindir, servers, app = firmware_setup(
        s, "https://%s:%d/Storage/fw.zip" % (SITE_IP, TLS_PORT))
    # The start-up check fetched both catalogues over HTTPS.
    for path in (r"GET /FirmwareRelease\.xml ", r"GET /Storage/RU/FirmwareRelease\.xml "):
        if not site.requests(path + r".* 200 "):
            raise Failure("the update site was not asked for %s" % path)
    wait_statuses(app, 2, "(Update available)")
    check_main_versions(s, app, "4.2.3 (20160101)")
    s.screenshot("status")
    summary = run_firmware_update(s, app, "https")
    if not summary.startswith("System update operation finished successfully."):
        raise Failure("summary: %s" % summary)
    for entry in servers:
        name = entry["discovery"]["name"]
        if not re.search(r"%s: 4\.2\.3\S* \(20160101\) \u2192 4\.2\.4\S* \(20170101\)" % name,
                         summary):
            raise Failure("the summary lacks the version change of %s: %s" % (name, summary))
    if len(site.requests(r"GET /Storage/fw\.zip .* 200 ")) != 1:
        raise Failure("the image was not downloaded once: %s" % site.requests("fw.zip"))
    app.wait_line(r"firmware downloaded to \S*/fw\.zip$", 1)
    check_updated(s, servers, site.image)
    # The rows follow the servers' new version: nothing to update any more.
    wait_statuses(app, 2, "(Up-to-date)", timeout=15)
    check_main_versions(s, app, "4.2.4 (20170101)")
    s.screenshot("after")


def firmware_plain_http(s):
    site, bindir, servers, app = firmware_setup(
        s, "http://%s:%d/Storage/fw.zip" % (PLAIN_IP, PLAIN_PORT))
    wait_statuses(app, 2, "(Update available)")
    summary = run_firmware_update(s, app, "refused")
    if not summary.startswith("System update failed."):
        raise Failure("a refused image gave the summary: %s" % summary)
    app.wait_line(r"firmware download produced no file: ", 1)
    if site.requests("fw.zip"):
        raise Failure("the plain http image was fetched: %s" % site.requests("fw.zip"))
    if any(s.peer_state(e["mac"])["runtime"].get("uploads") for e in servers):
        raise Failure("a server received an upload without an image")
    main_close(s, app)

    point_at_site(bindir, site, allow_plain=True)
    app = start_with_site(s, bindir, servers)
    summary = run_firmware_update(s, app, "allowed")
    if not summary.startswith("System update operation finished successfully."):
        raise Failure("summary with plain http allowed: %s" % summary)
    if len(site.requests(r"GET /Storage/fw\.zip .* 200 ")) != 1:
        raise Failure("the image was not fetched over plain http once")
    check_updated(s, servers, site.image)


def firmware_close_refused(s):
    site, bindir, servers, app = firmware_setup(
        s, "https://%s:%d/Storage/fw.zip" % (SITE_IP, TLS_PORT), write_seconds=8)
    dialog, wid, table = open_firmware_dialog(s, app)
    start_automatic(s, app, dialog, wid, table, 2)
    # Once a server has the whole image it writes it (8 s here).
    deadline = time.time() + 30
    while not all(any(u.get("state") == "complete"
                      for u in s.peer_state(e["mac"])["runtime"].get("uploads", []))
                  for e in servers):
        if time.time() > deadline:
            raise Failure("the servers did not receive their image")
        time.sleep(0.2)
    # The dialog's tick has seen the write begin once it no longer offers Cancel.
    s.control(dialog, "push button", "Cancel", enabled=False)
    main = s.main_window(app)
    s.close_window(main)
    app.wait_line(r"close refused: the servers are writing", 5)
    s.window(app, "", 5, has=CLOSE_REFUSED, look="close refused warning")
    s.screenshot("refused")
    if main not in s.windows(pid=app.pid) or not s.windows("^Firmware Update$", pid=app.pid):
        raise Failure("a window went away although the close was refused")
    s.keys_to(s.wait_window("^Warning$", 5, pid=app.pid), "Return")
    s.wait_no_window("^Warning$", 5, pid=app.pid)
    _, _, m = app.wait_line(r"firmware update summary: (.*)$", 40)
    if not m.group(1).startswith("System update operation finished successfully."):
        raise Failure("summary: %s" % m.group(1))
    check_updated(s, servers, site.image)
    # The record of the batch, beside res/ in this portable copy.
    _, _, r = app.wait_line(r"update report written to (\S+)$", 2)
    if os.path.dirname(r.group(1)) != os.path.join(bindir, "res", "updates"):
        raise Failure("the report went to %s" % r.group(1))
    with open(r.group(1), encoding="utf-8") as f:
        lines = [json.loads(line) for line in f]
    if sorted(line["mac"] for line in lines) != sorted(e["mac"] for e in servers) or \
            any(line["result_text"] != "Finished." or line["version_after"] != "4.2.4"
                for line in lines):
        raise Failure("report: %s" % lines)
    close_after_summary(s, app, dialog, wid, table, "close", m.group(1))
    # Without a write the window closes as it always did.
    s.close_window(main)
    if app.wait_exit(15) is None:
        raise Failure("the program did not end when its window was closed")


def main_close(s, app):
    s.menu(app, "alt+s", "x")
    if app.wait_exit(15) is None:
        raise Failure("the program did not end on Exit")


def check_main_versions(s, app, version):
    """Every row of the main window's table shows the firmware version (read
    after the name of the status picture beside it, if any)."""
    table = find_table(s.window(app, "^Vumo Pelnix"))
    shown = re.compile(r"(\([^)]*\) )?" + re.escape(version))
    wait_rows(table, lambda r: r and all(shown.match(row.get("Version", "")) for row in r),
              10, "version %s in every row of the server table" % version)


def check_for_update(s, app, label, version, buttons):
    """Help > Check for Update...: the dialog names the version and offers
    the buttons; returns (traced text, dialog, X window)."""
    since = len(app.lines)
    s.menu(app, "alt+h", "u")
    _, _, m = app.wait_line(r"program update dialog: (.*)$", 15, since)
    dialog = s.window(app, "^Tormelin$", 5, has=re.escape(version),
                      look="program update dialog (%s)" % label)
    shown = [b.name for b in atspi.find_all(dialog, "push button")]
    if shown != buttons:
        raise Failure("the %s layout offers %s, expected %s" % (label, shown, buttons))
    s.screenshot(label)
    return m.group(1), dialog, s.wait_window("^Tormelin$", 5, pid=app.pid)


def program_update_check(s):
    site = UpdateSite(s)
    site.make_certificates()
    site.publish("https://%s:%d/Storage/fw.zip" % (SITE_IP, TLS_PORT), software=("1.2.0", "101"))
    site.start()
    bindir = s.copy_bin("bin-check")
    point_at_site(bindir, site)
    s.start_peer([server(1)])
    app = s.start_app(bindir=bindir, trace=TRACE)
    s.window(app, "^Vumo Pelnix")
    s.wait_search_end(app)

    text, newer, wid = check_for_update(s, app, "newer", "1.2.0.101", NEWER_BUTTONS)
    if text != "newer version, release 1.2.0.101":
        raise Failure("against 1.2.0.101 the dialog showed: %s" % text)
    _, _, newer_w, newer_h = extents(newer)
    s.keys_to(wid, "Escape")  # Cancel: no browser
    s.window_gone(app, "^Tormelin$", 5)

    site.write("SoftwareRelease.xml", software_catalogue("1.1.1", "0"))
    text, same, wid = check_for_update(s, app, "latest", "1.1.1.0", LATEST_BUTTONS)
    if text != "latest version, release 1.1.1.0":
        raise Failure("against the same version the dialog showed: %s" % text)
    _, _, same_w, same_h = extents(same)
    # The newer layout adds the long download hint and a second button.
    if not newer_w > same_w + 100:
        raise Failure("layouts %dx%d (newer) and %dx%d (latest)"
                      % (newer_w, newer_h, same_w, same_h))
    s.keys_to(wid, "Return")
    s.window_gone(app, "^Tormelin$", 5)
    if len(site.requests(r"GET /SoftwareRelease\.xml .* 200 ")) != 2:
        raise Failure("the software catalogue was not fetched twice over HTTPS")


SCENARIOS = {
    "firmware_auto_update": firmware_auto_update,
    "firmware_plain_http": firmware_plain_http,
    "firmware_close_refused": firmware_close_refused,
    "program_update_check": program_update_check,
}

