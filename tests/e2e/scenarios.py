#!/usr/bin/env python3
"""End-to-end scenarios: the real Pelnix program against simulated servers.

    tools/testnet.sh run --lans 1 -- dbus-run-session -- /usr/bin/python3 \\
        tests/e2e/scenarios.py NAME --bin BUILD/bin --artifacts artifacts/e2e

tests/e2e/run.sh does the same with the checks that decide whether this
machine can run it. Every scenario starts its own display, accessibility bus
and servers, checks what the windows show through the bus and completes them
from the keyboard, keeps window trees, screenshots and the program's trace
output under the artifacts folder, and ends on its own.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_lib import atspi  # noqa: E402
from e2e_lib import Failure, find_table, item_text, run, server, wait_rows  # noqa: E402
import file_scenarios  # noqa: E402
import update_scenarios  # noqa: E402
import wizard_scenarios  # noqa: E402

RESTART_QUESTION = r"Restart the server now\?$"
NO_SERVER_TEXT = r"^No server was found on the local network\.$"


def check_server_rows(s, main, fleet):
    """The main window's table shows a row per server: its name and address
    in the row of its MAC address."""
    table = find_table(main)
    rows = wait_rows(table, lambda r: len(r) == len(fleet), 10, "a row per server")
    by_mac = {r.get("MAC Address"): r for r in rows}
    for entry in fleet:
        row = by_mac.get(entry["mac"])
        if row is None or row.get("Name") != entry["discovery"]["name"] \
                or row.get("IP Address") != entry["ip"] or not row.get("Version"):
            raise Failure("the row of %s shows %s" % (entry["mac"], row))
    return rows


def servers_appear(s):
    """Every server of the LAN gets its row, the peer sees the discovery."""
    fleet = [server(1), server(2, reply_to="unicast"),
             server(3, discovery={"name": "E2E-Old", "tag255": 0, "omit_tags": [201]})]
    s.start_peer(fleet)
    app = s.start_app()
    main = s.window(app, "^Vumo Pelnix")
    # The discovery request: 16 bytes, command 1, all-zero MAC, from the workstation.
    s.wait_peer(10, count=3, dir="rx", cmd=1, mac="00-00-00-00-00-00")
    got = s.peer_entries(dir="rx", cmd=1)
    if any(not e["src"].startswith(os.environ["PX_WS_IP1"] + ":") for e in got):
        raise Failure("discovery from an unexpected sender: %s" % [e["src"] for e in got])
    count = s.wait_search_end(app)
    rows = {m.group(1): m.group(2) for _, m in app.matching(r"new row \d+: (\S+) (\S+)")}
    want = {e["mac"]: e["ip"] for e in fleet}
    if rows != want or count != len(fleet):
        raise Failure("rows %s (count %d), expected %s" % (rows, count, want))
    check_server_rows(s, main, fleet)
    s.wait_shows(main, "^3 servers found$")
    s.window_gone(app, "^Tormelin$")  # the search's progress dialog
    for button in ("Connect", "Configure", "Details", "Refresh"):
        s.control(main, "push button", button)
    s.look("main window", main)
    s.screenshot("servers")


def no_server_notice(s):
    """A search without answers ends with the no-server notice, once."""
    s.start_peer([])
    app = s.start_app()
    s.window(app, "^Vumo Pelnix")
    # The search's progress dialog carries the same title as the notice.
    s.window(app, "^Tormelin$", 5, has=r"^Please wait\.\.\.$", look="search progress")
    progress = s.wait_window("^Tormelin$", 5, pid=app.pid)
    s.wait_peer(10, count=3, dir="rx", cmd=1)
    if s.wait_search_end(app) != 0:
        raise Failure("rows listed without servers")
    notice = s.window(app, "^Tormelin$", 5, has=NO_SERVER_TEXT, look="no-server notice")
    s.control(notice, "push button", "OK")
    s.screenshot("notice")
    s.keys_to(s.wait_window("^Tormelin$", 5, pid=app.pid, exclude=[progress]), "Return")
    s.window_gone(app, "^Tormelin$", 5)
    # Watched for a while: the notice must not come back.
    try:
        s.window(app, "^Tormelin$", 1.5)
        raise Failure("the notice came back")
    except Failure as e:
        if "came back" in str(e):
            raise
    if app.proc.poll() is not None:
        raise Failure("the program ended with the notice")


def second_instance(s):
    """A second start shows "PelNix is already running..." and ends."""
    # A lock file naming a live process that is not Pelnix must not block the start.
    sleeper = subprocess.Popen(["sleep", "60"])
    try:
        lock = os.path.join(s.tmp, "PelNix.lock")
        with open(lock, "w") as f:
            f.write(str(sleeper.pid))
        s.start_peer([server(1)])
        first = s.start_app()
        s.window(first, "^Vumo Pelnix")
    finally:
        sleeper.kill()
        sleeper.wait()
    with open(lock) as f:
        if f.read().strip() != str(first.pid):
            raise Failure("the lock file does not name the running instance")
    second = s.start_app()
    s.window(second, "^Message$", 10, has=r"^PelNix is already running\.\.\.$",
             look="already-running box")
    _, _, m = second.wait_line(r"instance (\d+) is running", 5)
    if int(m.group(1)) != first.pid:
        raise Failure("the second instance found process %s running" % m.group(1))
    if any(re.search("^Vumo Pelnix", w.name or "") for w in atspi.windows(s.root(second))):
        raise Failure("the second instance opened a main window")
    s.keys_to(s.wait_window(None, 5, pid=second.pid, titles=("Message",)), "Return")
    status = second.wait_exit(10)
    if status != 0:
        raise Failure("the second instance ended with %s" % status)
    if first.proc.poll() is not None or not s.windows("^Vumo Pelnix", pid=first.pid):
        raise Failure("the first instance did not survive the second start")
    with open(lock) as f:
        if f.read().strip() != str(first.pid):
            raise Failure("the second instance changed the lock file")


def restart_from_menu(s):
    """Tools > Restart Server logs in (command 3), restarts (25), says so."""
    user, password = "e2e-admin", "S3cret pass"
    target = server(1, credentials={"user": user, "password": password})
    s.start_peer([target])
    app = s.start_app()
    s.window(app, "^Vumo Pelnix")
    s.wait_search_end(app)
    # After a search the first row is selected; it is the only server.
    s.menu(app, "alt+t", "r")
    s.log_in(app, r"\[E2E-NAS-1\]$", user, password, shot="login")
    login_rx = s.wait_peer(10, dir="rx", cmd=3, mac=target["mac"])[0]
    items = {i["tag"]: item_text(i) for i in login_rx["items"]}
    if items.get(11) != user or items.get(10) != password:
        raise Failure("command 3 carried %s" % items)
    # Each answer comes at once and must end its wait at once.
    took_reply(s, app, 3, target["mac"])
    restart_rx = s.wait_peer(10, dir="rx", cmd=25, mac=target["mac"])[0]
    if restart_rx["n"] < login_rx["n"]:
        raise Failure("command 25 came before the login")
    took_reply(s, app, 25, target["mac"])
    # The server is back 2 s later and announces itself, which ends the wait.
    announce = s.wait_peer(10, dir="tx", cmd=1, note="boot announce")[0]
    _, seen, _ = app.wait_line(r"restart of %s: 1$" % target["mac"], 10)
    print("e2e: restart reported %.2f s after the server came back" % (seen - announce["t"]))
    # A message box is named on the bus by its kind ("Information"), not its title.
    s.window(app, "", 10, has="^The system is rebooting, please wait for a while\\.$",
             look="restart box")
    s.screenshot("rebooting")
    s.keys_to(s.wait_window("^E2E-NAS-1$", 5, pid=app.pid), "Return")
    s.wait_no_window("^E2E-NAS-1$", 5, pid=app.pid)
    state = s.peer_state(target["mac"])
    if len(state["runtime"].get("restarts", [])) != 1:
        raise Failure("the server counted restarts %s" % state["runtime"].get("restarts"))


def german_start(s):
    """With PELNIX_LANGUAGE set, the stored German language is used."""
    bindir = s.copy_bin("bin-de")
    ini = os.path.join(bindir, "res", "Pelnix.ini")
    with open(ini) as f:
        text = f.read()
    # 87 is German (de_DE) in the stored numbering.
    text = re.sub(r"(?m)^LanguageId=.*\n", "", text)
    text = re.sub(r"(?m)^\[Info\]\s*$", "[Info]\nLanguageId=87", text, count=1)
    if "LanguageId=87" not in text:
        text += "\n[Info]\nLanguageId=87\n"
    with open(ini, "w") as f:
        f.write(text)
    target = server(1)
    s.start_peer([target])
    app = s.start_app(bindir=bindir, PELNIX_LANGUAGE="1", **s.german_locpath())
    app.wait_line(r"language 87 \(de_DE\): installed", 10)
    main = s.window(app, "^Vumo Pelnix")
    s.wait_search_end(app)
    s.look("main window (German)", main)
    s.wait_shows(main, "^1 Server gefunden$")
    for button in ("Verbinden", "Konfigurieren", "Details", "Aktualisieren", "Beenden"):
        s.control(main, "push button", button)
    columns = atspi.table_columns(find_table(main))
    if "IP-Adresse" not in columns or "MAC-Adresse" not in columns:
        raise Failure("the server table's columns are %s" % columns)
    s.screenshot("main")
    # Servers > Details on the selected (only) row: "&Server" > "&Details...".
    s.menu(app, "alt+s", "d")
    title = "^Serverdetails - %s$" % target["discovery"]["name"]
    details = s.window(app, title, 10, look="details dialog (German)")
    rows = wait_rows(find_table(details), lambda r: len(r) > 3, 10, "the detail rows")
    facts = {r.get("Status"): r.get("Wert") for r in rows}
    want = {"Servername": target["discovery"]["name"], "MAC-Adresse": target["mac"],
            "IP-Adresse": target["ip"]}
    if any(facts.get(k) != v for k, v in want.items()):
        raise Failure("the German details show %s, expected among them %s" % (rows, want))
    s.control(details, "push button", "Schließen")
    s.screenshot("details")
    s.keys_to(s.wait_window(title, 5, pid=app.pid), "Escape")
    s.window_gone(app, "^Serverdetails", 5)
    # The Help menu ("&Hilfe") with its Language ("Sprache") submenu.
    s.menu(app, "alt+h")
    s.control(main, "menu", "Sprache")
    s.screenshot("help-menu")
    s.keys("Escape")


def configure_server(s):
    """Settings > Configure Server: a new name and a fixed address, OK, Yes to
    the restart: commands 19, 23 and 25 reach the server, which comes back at
    its new address under its new name."""
    target = server(1, network={
        "layout": "classic", "dns_mode": 0, "dns": ["0.0.0.0", "0.0.0.0"],
        "interfaces": [{"mac": "00-1B-2C-E2-00-01", "dhcp": 1, "ip": None,
                        "mask": "255.255.0.0", "gateway": "10.41.0.1"}]})
    s.start_peer([target])
    app = s.start_app()
    s.window(app, "^Vumo Pelnix")
    s.wait_search_end(app)
    dialog, wid = s.dialog_after_login(app, ("alt+e", "c"), r"\[E2E-NAS-1\]$",
                                       "^Server Configuration - E2E-NAS-1$",
                                       look="configuration dialog")
    # Its pages are filled from the server's answers; the name field has the focus.
    s.wait_shows(dialog, "^E2E-NAS-1$")
    s.keys_to(wid, "ctrl+a")
    s.type("E2E-NEW")
    s.wait_shows(dialog, "^E2E-NEW$")
    s.screenshot("name")
    # The network tab is the last one; its DHCP choice has the focus.
    s.keys("ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down")
    s.wait_state(s.control(dialog, "page tab", "Network Settings"), "selected")
    s.look("configuration dialog, network page", dialog)
    s.keys("Down")
    s.wait_state(s.control(dialog, "radio button", "Use the following IP address:"), "checked")
    s.keys("Tab", "ctrl+a")
    s.type("10.41.7.9")
    s.wait_shows(dialog, r"^10\.41\.7\.9$")
    s.screenshot("network")
    s.keys("Return")
    s.window(app, "", 20, has=RESTART_QUESTION, look="restart question")
    s.screenshot("restart-question")
    s.keys_to(s.wait_window("^Warning$", 5, pid=app.pid), "Return")
    s.wait_peer(20, dir="rx", cmd=25, mac=target["mac"])
    got = [e for e in s.peer_entries(dir="rx") if e["cmd"] not in (1, 2, 3, 44)]
    if [e["cmd"] for e in got][:3] != [19, 23, 25]:
        raise Failure("the server received %s" % [e["cmd"] for e in got])
    name = {i["tag"]: i["hex"] for i in got[0]["items"]}
    if bytes.fromhex(name.get(1, "")) != b"E2E-NEW\0":
        raise Failure("command 19 carried %s" % got[0]["items"])
    net = [(i["tag"], i["hex"]) for i in got[1]["items"]]
    want = [(8, "02"), (5, "0a290709"), (7, "ffff0000"), (6, "0a290001"), (452, "00000000"),
            (43, "00000000"), (44, "00000000"), (11, "61646d696e00"), (10, "61646d696e00")]
    if net != want:
        raise Failure("command 23 carried %s" % net)
    # The server comes back at its new address; the row follows it.
    app.wait_line(r"update row 0: %s 10\.41\.7\.9 " % target["mac"], 30)
    s.window_gone(app, "^Server Configuration", 15)
    state = s.peer_state(target["mac"])
    if state["ip"] != "10.41.7.9" or state["discovery"]["name"] != "E2E-NEW":
        raise Failure("the server is now %s %s" % (state["ip"], state["discovery"]["name"]))
    target.update(ip="10.41.7.9")
    target["discovery"]["name"] = "E2E-NEW"
    check_server_rows(s, s.window(app, "^Vumo Pelnix"), [target])
    s.screenshot("after")


def took_reply(s, app, cmd, mac, limit=2.0):
    """Fails when the program's wait for a request goes on after the answer came.

    The simulated server answers at once; the answer ends the wait."""
    answer = s.wait_peer(10, dir="tx", cmd=cmd, server=mac)[-1]
    pattern = r"command %d to %s: result (-?\d+)" % (cmd, mac)
    try:
        _, seen, m = app.wait_line(pattern, max(0.5, answer["t"] + limit - time.time()))
    except Failure:
        raise Failure("command %d was answered, but the program was still waiting %.1f s later"
                      % (cmd, time.time() - answer["t"]))
    if seen - answer["t"] > limit:
        raise Failure("the program took the answer to command %d only after %.1f s"
                      % (cmd, seen - answer["t"]))
    if m.group(1) != "1":
        raise Failure("command %d ended with result %s" % (cmd, m.group(1)))


SCENARIOS = {
    "servers_appear": servers_appear,
    "no_server_notice": no_server_notice,
    "second_instance": second_instance,
    "restart_from_menu": restart_from_menu,
    "german_start": german_start,
    "configure_server": configure_server,
}

SCENARIOS.update(file_scenarios.SCENARIOS)
SCENARIOS.update(update_scenarios.SCENARIOS)
SCENARIOS.update(wizard_scenarios.SCENARIOS)

if __name__ == "__main__":
    sys.exit(run(SCENARIOS, sys.argv[1:]))
