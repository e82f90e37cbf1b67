"""End-to-end scenarios of the quick setup wizard (run by scenarios.py).

setup_wizard: a server that awaits its set-up is found; "Set Up Now", the
  welcome notice and the login lead into the wizard, whose pages are filled
  from the keyboard (name, password, time, code page, fixed address, RAID-1,
  firmware image); the run completes, and the server's state equals the plan;
  the list then shows it set up under its new name and address.
setup_wizard_disk_refused: the same pages against a server that refuses the
  disk setup (the first step of the run): the "Operation failed..." question
  comes, closing it ends the run on the failure text, and nothing after the
  disk setup reaches the server.

The server has a firmware page (its model is not exactly NX-238); the run's
fixed pauses (the upload port's 25 s settle above all) make the first
scenario last about 80 s.
"""

import os
import re
import time

from e2e_lib import Failure, server

MAC = "00-1B-2C-E2-00-0E"
NEW_NAME = "NAS-Wiz"
NEW_IP = "10.41.7.77"
PASSWORD = "n3w-Secret"
SET_UP_QUESTION = r"^A new server was found: NAS-Fresh .*\n+It has not been set up yet\."
ERASE_WARNING = r"^All the data on the disk drives will be erased\."
DONE = r"^The quick configuration of the server completed successfully\.$"
NOT_DONE = r"^The quick configuration of the server did not complete\.$"


def fresh_server():
    """A two-bay server that has not been set up, with two disks."""
    drive = {"model": "WD20EFRX", "capacity": "2000 GB"}
    return server(14, mac=MAC, ip="10.41.7.14",
                  discovery={"name": "NAS-Fresh", "mac1": MAC, "initialized": 0,
                             "model": "NX-246", "display_model": "NX-246",
                             "internal_model": "NX-238", "version_hex": "4203",
                             "protocol_version": 50331648},
                  agent=1061,
                  network={"layout": "classic", "dns_mode": 0, "dns": ["10.41.0.1", "0.0.0.0"],
                           "interfaces": [{"mac": MAC, "dhcp": 1, "ip": None,
                                           "mask": "255.255.0.0", "gateway": "10.41.0.1"}]},
                  disks={"bays": 2, "volume": False, "setup_delay_s": 0, "setup_seconds": 2,
                         "finish_seconds": 1, "drives": [drive, drive]},
                  upload={"write_seconds": 1})


def firmware_image(folder):
    """A small image whose trailer names the server's model."""
    def field(text, n):
        return text.encode()[:n].ljust(n, b"\0")
    data = (b"i" * 200000 + field("zemnas", 10) + field("NX-246", 16) + field("4.2.3", 16)
            + field("20160301", 16) + field("XYZ123", 6) + b"\x7f" * 10)
    path = os.path.join(folder, "fw.img")
    with open(path, "wb") as f:
        f.write(data)
    return path


# The pages in their order (as the program traces them).
(PG_WELCOME, PG_NAME, PG_PASSWORD, PG_TIME, PG_CODEPAGE, PG_NETWORK, PG_DISKS, PG_FIRMWARE,
 PG_CONFIRM, PG_RUN, PG_FINISH) = (
    5004, 5007, 5008, 5009, 5014, 5010, 5012, 5018, 5016, 5017, 5005)
WIZARD = "^Quick Setup Wizard"


class Wizard:
    """The wizard's window, driven from the keyboard and read through the bus."""

    def __init__(self, s, app, since):
        self.s, self.app, self.since = s, app, since
        self.acc = s.window(app, WIZARD, 15, look="wizard")
        self.wid = s.wait_window(WIZARD, 5, pid=app.pid)
        self.page(PG_WELCOME, "welcome", 15)

    def page(self, page_id, label, timeout=10):
        """Waits until the page is shown, then checks its controls' names."""
        i, _, _ = self.app.wait_line(r"wizard page %d:" % page_id, timeout, self.since)
        self.since = i + 1
        self.s.look("wizard, %s page" % label, self.acc)
        self.s.screenshot(label)

    def keys(self, *keys):
        self.s.keys_to(self.wid, *keys)

    def next(self, page_id, label):
        """Alt+N, then the next page."""
        self.keys("alt+n")
        self.page(page_id, label)

    def field(self, name):
        return self.s.control(self.acc, "text", name)

    def shows(self, pattern, timeout=10):
        return self.s.wait_shows(self.acc, pattern, timeout)


def open_wizard(s, app):
    """From the question after the search to the wizard's welcome page."""
    s.window(app, "^Tormelin$", 15, has=SET_UP_QUESTION, look="set-up question")
    s.screenshot("set-up-now")
    ask = s.wait_window("^Tormelin$", 5, pid=app.pid)
    before = s.windows(pid=app.pid)
    s.keys_to(ask, "alt+s")
    welcome = s.wait_window(None, 10, pid=app.pid, exclude=before)
    s.window(app, "^%s$" % re.escape(s.title(welcome)), 5, look="welcome notice")
    s.screenshot("welcome-notice")
    s.keys_to(welcome, "Return")
    since = len(app.lines)
    s.log_in(app, r"\[NAS-Fresh\]$", "admin", "admin")
    return Wizard(s, app, since)


def fill_pages(s, app, wiz, image):
    """From the welcome page to the start of the run, from the keyboard."""
    wiz.next(PG_NAME, "name")
    # Server name: the field has the focus.
    wiz.keys("ctrl+a")
    s.type(NEW_NAME)
    wiz.shows("^%s$" % NEW_NAME)
    wiz.next(PG_PASSWORD, "password")
    # Password: the "keep" box has the focus.
    wiz.keys("space", "Tab")
    s.type(PASSWORD)
    s.keys("Tab")
    s.type(PASSWORD)
    wiz.next(PG_TIME, "time")
    wiz.next(PG_CODEPAGE, "codepage")
    # Code page: its choice has the focus; one down from the first entry.
    wiz.keys("Down")
    wiz.next(PG_NETWORK, "network")
    # Network: the DHCP choice has the focus.
    wiz.keys("Down", "Tab", "ctrl+a")
    s.type(NEW_IP)
    wiz.shows("^%s$" % re.escape(NEW_IP))
    # Alt+N reaches Next from the address field. Disks: RAID-1 is preselected
    # for two disks.
    wiz.next(PG_DISKS, "disks")
    # Next asks to confirm the erase.
    wiz.keys("alt+n")
    s.window(app, "", 10, has=ERASE_WARNING, look="erase warning")
    s.screenshot("erase-warning")
    s.keys_to(s.wait_window("^Warning$", 5, pid=app.pid), "Return")
    s.wait_no_window("^Warning$", 5, pid=app.pid)
    wiz.page(PG_FIRMWARE, "firmware")
    wiz.keys("ctrl+a")
    s.type(image)
    wiz.shows("^%s$" % re.escape(image))
    wiz.next(PG_CONFIRM, "confirm")
    wiz.next(PG_RUN, "configuring")


def start(s, fleet):
    s.start_peer(fleet)
    image = firmware_image(s.tmp)
    app = s.start_app(trace="discovery,requests,app,layout")
    s.window(app, "^Vumo Pelnix")
    s.wait_search_end(app)
    app.wait_line(r"new row \d+: %s " % MAC, 5)
    wiz = open_wizard(s, app)
    fill_pages(s, app, wiz, image)
    return app, wiz


def setup_wizard(s):
    app, wiz = start(s, [fresh_server()])
    # The run ends with the restart; the server comes back at its new address.
    deadline = time.time() + 90
    while not s.peer_state(MAC)["runtime"].get("restarts"):
        if time.time() > deadline:
            raise Failure("the server was never restarted")
        time.sleep(0.5)
    app.wait_line(r"update row \d+: %s %s .*\[%s\]$" % (MAC, re.escape(NEW_IP), NEW_NAME), 30)
    # Next is offered once the run's last pause is over.
    s.control(wiz.acc, "push button", "Next >", timeout=15)
    wiz.next(PG_FINISH, "complete")
    wiz.shows(DONE)
    before = s.windows(pid=app.pid)
    wiz.keys("alt+f")  # Finish
    s.window_gone(app, WIZARD, 10)
    # What follows the wizard (the share dialog it asks for, the result
    # message) is closed as it comes, until the wizard's result is traced.
    deadline = time.time() + 15
    while not app.matching(r"setup wizard of %s: " % MAC):
        for w in [w for w in s.windows(pid=app.pid) if w not in before]:
            s.screenshot("after-wizard")
            s.keys_to(w, "Escape")
        if time.time() > deadline:
            raise Failure("the wizard's result was not traced")
        time.sleep(0.3)
    app.wait_line(r"setup wizard of %s: 1$" % MAC, 1)
    requests = s.peer_entries(dir="rx", mac=MAC, cmd=21)
    if len(requests) != 1:
        raise Failure("the time was set %d times" % len(requests))
    check_state(s.peer_state(MAC), requests[0]["t"])
    # Welcome to finish, the firmware page included, the configuring page
    # traced again with every row shown.
    check_layout(app, [PG_WELCOME, PG_NAME, PG_PASSWORD, PG_TIME, PG_CODEPAGE, PG_NETWORK,
                       PG_DISKS, PG_FIRMWARE, PG_CONFIRM, PG_RUN, PG_FINISH])


def rects(text):
    """{name: (x, y, w, h)} of a "name=x,y,w,h name=..." text."""
    out = {}
    for item in text.split():
        name, _, numbers = item.partition("=")
        out[name] = tuple(int(n) for n in numbers.split(","))
    return out


def overlap(a, b):
    return (a[0] < b[0] + b[2] and b[0] < a[0] + a[2]
            and a[1] < b[1] + b[3] and b[1] < a[1] + a[3])


def check_layout(app, pages):
    """Every wizard page the program traced shows its controls inside the
    page and above the button row (Back, Next or Finish, Cancel)."""
    seen = set()
    for _, line in app.lines:
        m = re.search(r"wizard page (\d+): page=(\S+) controls:(.*) buttons:(.*)$", line)
        if not m:
            continue
        page_id = int(m.group(1))
        seen.add(page_id)
        page = rects("page=" + m.group(2))["page"]
        controls, buttons = rects(m.group(3)), rects(m.group(4))
        for name, c in controls.items():
            if not (page[0] <= c[0] and c[0] + c[2] <= page[0] + page[2]
                    and page[1] <= c[1] and c[1] + c[3] <= page[1] + page[3]):
                raise Failure("page %d: %s %s lies outside the page %s" % (page_id, name, c, page))
            for bname, b in buttons.items():
                if overlap(c, b) or c[1] + c[3] > b[1]:
                    raise Failure("page %d: %s %s is not above the %s button %s"
                                  % (page_id, name, c, bname, b))
    missing = set(pages) - seen
    if missing:
        raise Failure("no layout traced for the pages %s" % sorted(missing))


def check_state(state, time_sent_at):
    run = state["runtime"]
    got = {
        "name": state["discovery"]["name"],
        "account": (state["credentials"]["user"], state["credentials"]["password"]),
        "zone": state["time"]["zone_index"],
        "ntp": state["time"]["ntp"],
        "codepage": state["codepage"],
        "address": [(i["dhcp"], i["ip"], i["mask"], i["gateway"])
                    for i in state["network"]["interfaces"]],
        "volume": run.get("disk_setup", {}).get("option"),
        "firmware": [u.get("state") for u in run.get("uploads", [])],
        "set up": (state["discovery"]["initialized"], run.get("flag18")),
        "restarts": len(run.get("restarts", [])),
    }
    want = {
        "name": NEW_NAME,
        "account": ("admin", PASSWORD),
        "zone": 11,  # the preset zone, kept
        "ntp": False,
        "codepage": "936",  # one down from the first entry
        "address": [(0, NEW_IP, "255.255.0.0", "10.41.0.1")],
        "volume": 2,  # RAID-1
        "firmware": ["complete"],
        "set up": (1, 1),
        "restarts": 1,
    }
    if got != want:
        raise Failure("the server's state %s, expected %s" % (got, want))
    # The date and time sent are the workstation's at the moment they were sent.
    sent = time.strptime(state["time"]["date"] + state["time"]["time"], "%m%d%Y%H%M%S")
    if abs(time.mktime(sent) - time_sent_at) > 5:
        raise Failure("the server's clock was set to %s %s"
                      % (state["time"]["date"], state["time"]["time"]))


def setup_wizard_disk_refused(s):
    fleet = [fresh_server()]
    fleet[0]["behaviour"]["commands"] = {"24": {"item255": -1}}
    app, wiz = start(s, fleet)
    # The first step, the disk setup, is refused: the run asks what to do.
    s.window(app, "", 20, has=r"^Operation failed", look="run failure question")
    s.screenshot("question")
    question = s.wait_window(None, 5, pid=app.pid,
                             exclude=s.windows(WIZARD, pid=app.pid)
                             + s.windows("^Vumo Pelnix", pid=app.pid))
    s.keys_to(question, "Escape")  # Cancel
    s.control(wiz.acc, "push button", "Next >")
    wiz.next(PG_FINISH, "aborted")
    wiz.shows(NOT_DONE)
    wiz.keys("alt+f")
    s.window_gone(app, WIZARD, 10)
    # Leaving a failed run with Finish is reported as a failure, not as done.
    app.wait_line(r"setup wizard of %s: -1$" % MAC, 10)
    got = {e["cmd"] for e in s.peer_entries(dir="rx", mac=MAC)}
    if 24 not in got or got & {19, 20, 21, 22, 23, 25, 45}:
        raise Failure("the server received commands %s" % sorted(got))
    state = s.peer_state(MAC)
    if state["discovery"]["name"] != "NAS-Fresh" or state["discovery"]["initialized"] != 0:
        raise Failure("the server changed: %s" % state["discovery"])


SCENARIOS = {
    "setup_wizard": setup_wizard,
    "setup_wizard_disk_refused": setup_wizard_disk_refused,
}
