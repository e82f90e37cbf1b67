"""Helpers for driving the real Pelnix program inside the test network.

Runs inside the workstation namespace of tools/testnet.sh (the PX_* variables
must be set) and a private session bus (dbus-run-session), with Debian's
/usr/bin/python3 for python3-pyatspi. A Session owns a private virtual
display with its accessibility bus, the simulated servers (tools/peer.py in
the LAN namespace), a private temporary directory (which also holds the
single-instance lock file) and every program it started; it stops all of
them when it is closed.

Windows are found and read through the accessibility bus (tests/a11y/atspi.py):
by title and by the texts they show, controls by role and name. Keys go to a
window found by its title (xdotool, never a screen position). Every window a
scenario finds is walked for focusable controls without a name, and its tree
is kept under the artifacts folder.
"""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "a11y"))
import atspi  # noqa: E402

# Windows whose focusable controls without a name are reported but do not yet
# fail a scenario: window label (as the scenarios name it) -> why.
KNOWN_UNNAMED = {}


class Failure(Exception):
    """A check of a scenario did not hold."""


class Skip(Exception):
    """Something this machine lacks; the scenario is skipped."""


def server(index, **overrides):
    """One simulated server on LAN 1: set up, new protocol, admin/admin, quick restart."""
    mac = "00-1B-2C-E2-00-%02X" % index
    entry = {
        "mac": mac,
        "ip": "10.41.7.%d" % index,
        "reply_to": "broadcast",
        "credentials": {"user": "admin", "password": "admin"},
        "discovery": {
            "name": "E2E-NAS-%d" % index,
            "version_hex": "42fe300000000000",
            "product_line": "Storage",
            "admin_user": "admin",
            "mac1": mac,
            "initialized": 1,
            "model": "NX-238",
            "internal_model": "NX-238",
            "display_model": "NX-238",
            "build": "20160101",
            "web_port": 80,
            "nic_count": 1,
            "ftp_port": 21,
            "protocol_version": 0x3010000,
            "cloud_name": "",
            "region": 1000,
        },
        "behaviour": {"restart_seconds": 2},
    }
    for key, value in overrides.items():
        if isinstance(value, dict) and isinstance(entry.get(key), dict):
            entry[key].update(value)
        else:
            entry[key] = value
    return entry


def item_text(item):
    """Decodes a text item of a peer log entry (UTF-8 up to the first NUL)."""
    raw = bytes.fromhex(item["hex"])
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


def find_table(window, timeout=10):
    """The first table of a window."""
    return atspi.wait_for(lambda: (atspi.find_all(window, "table")
                                   + atspi.find_all(window, "tree table")), timeout,
                          "a table in %r" % window.name)[0]


def wait_rows(table, condition, timeout, what):
    """The table's rows as {column title: cell text} once condition(rows) holds."""
    def read():
        table.clear_cache()  # the reader keeps cell names it has seen
        columns = atspi.table_columns(table)
        rows = [dict(zip(columns, row)) for row in atspi.table_rows(table)]
        return rows if condition(rows) else None
    try:
        return atspi.wait_for(read, timeout, what)
    except atspi.NotFound as e:
        raise Failure("%s (the table shows %s)" % (e, atspi.table_rows(table)))


def extents(acc):
    """(x, y, width, height) of an accessible on the screen."""
    import pyatspi

    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class App:
    """A running Pelnix process with its standard error collected by line."""

    def __init__(self, proc, log_path, started):
        self.proc = proc
        self.started = started  # time.time() just before the process was created
        self.root = None  # its accessible root, once looked up
        self.lines = []  # (epoch seconds, text)
        self._cond = threading.Condition()
        self._log = open(log_path, "a", encoding="utf-8")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    @property
    def pid(self):
        return self.proc.pid

    def _read(self):
        for raw in iter(self.proc.stderr.readline, b""):
            text = raw.decode("utf-8", "replace").rstrip("\n")
            now = time.time()
            self._log.write("%.3f %s\n" % (now - self.started, text))
            self._log.flush()
            with self._cond:
                self.lines.append((now, text))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def wait_line(self, pattern, timeout, since=0):
        """Waits for a stderr line matching pattern; returns (index, time, match)."""
        rx = re.compile(pattern)
        deadline = time.time() + timeout
        i = since
        with self._cond:
            while True:
                while i < len(self.lines):
                    m = rx.search(self.lines[i][1])
                    if m:
                        return i, self.lines[i][0], m
                    i += 1
                left = deadline - time.time()
                if left <= 0:
                    raise Failure("no program output matching /%s/ within %ss" % (pattern, timeout))
                if self.proc.poll() is not None and not self._reader.is_alive():
                    raise Failure("the program ended (status %s) before /%s/"
                                  % (self.proc.returncode, pattern))
                self._cond.wait(min(left, 0.2))

    def matching(self, pattern):
        rx = re.compile(pattern)
        with self._cond:
            return [(t, rx.search(s)) for t, s in self.lines if rx.search(s)]

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            if self.wait_exit(3) is None:
                self.proc.kill()
                self.proc.wait(5)
        self._reader.join(2)
        self._log.close()


class NameCheck:
    """Collects the focusable controls without a name of every window a
    scenario looks at (while each is shown); windows listed in KNOWN_UNNAMED
    are reported only."""

    def __init__(self):
        self.report, self.failures, self.windows = [], [], []

    def look(self, label, window):
        found = atspi.unnamed_focusable(window)
        self.windows.append(label)
        for role, path in found:
            self.report.append("%s: [%s] %s" % (label, role, path))
        if found and label not in KNOWN_UNNAMED:
            self.failures.append("%s: %s" % (label, ", ".join("[%s] %s" % f for f in found)))

    def finish(self, s):
        s.save("unnamed", ["windows looked at: %s" % ", ".join(self.windows)]
               + (self.report or ["(no unnamed focusable control)"]))
        if self.report:
            print("\n".join(self.report))
        if self.failures:
            raise Failure("focusable controls without a name: " + "; ".join(self.failures))


class Session:
    """One scenario's display, accessibility bus, simulated servers, temporary
    directory and programs."""

    def __init__(self, name, bindir, artifacts):
        for var in ("PX_NS_LAN1", "PX_PEER"):
            if not os.environ.get(var):
                raise Skip("not inside the test network (%s unset)" % var)
        for tool in ("Xvfb", "xdotool", "xdpyinfo"):
            if not shutil.which(tool):
                raise Skip("%s is not installed" % tool)
        self.name = name
        self.bindir = os.path.abspath(bindir)
        if not os.access(os.path.join(self.bindir, "Pelnix"), os.X_OK):
            raise Failure("no program at %s/Pelnix" % self.bindir)
        self.artifacts = os.path.abspath(artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        for old in os.listdir(self.artifacts):  # this scenario's earlier run
            if old.startswith(name + "-"):
                os.unlink(os.path.join(self.artifacts, old))
        self.tmp = tempfile.mkdtemp(prefix="pelnix-e2e-%s." % name)
        self.display = None
        self.xvfb = None
        self.peer = None
        self.peer_log = os.path.join(self.tmp, "peer.jsonl")
        self.apps = []
        self.extra_procs = []  # other helpers a scenario started (stopped first)
        self.bus = None
        self.names = NameCheck()
        self._shots = 0
        self._started = 0  # programs started, for their log names

    # ---- display -----------------------------------------------------------

    def start_display(self, bus=True):
        """Starts Xvfb on a free display; it names the display once it listens.
        bus: also start the display's accessibility bus (needs a session bus)."""
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x800x24", "-noreset",
             "-nolisten", "tcp"],
            pass_fds=(wfd,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.tmp, "xvfb.log"), "w"))
        os.close(wfd)
        number = b""
        deadline = time.time() + 10
        while not number.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([rfd], [], [], 0.2)
            if ready:
                chunk = os.read(rfd, 16)
                if not chunk:
                    break
                number += chunk
        os.close(rfd)
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        if not bus:
            return
        try:
            self.bus = atspi.AccessibilityBus(self.display)
        except atspi.BusUnavailable as e:
            raise Skip(str(e))

    def env(self, **extra):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, TMPDIR=self.tmp)
        for key in ("NO_AT_BRIDGE", "TMP", "TEMP", "PELNIX_LANGUAGE", "PELNIX_NETWORK_DEVICE_MAP", "Restart",
                    "WXTRACE", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "LOCPATH",
                    "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"):
            env.pop(key, None)
        env["LANG"] = "C.UTF-8"  # an English desktop unless a scenario says otherwise
        env.update(extra)
        return env

    def x(self, *args, timeout=10, check=True):
        """Runs an X client (xdotool, xprop, ...) on the session's display."""
        try:
            r = subprocess.run(list(args), env=self.env(), capture_output=True, text=True,
                               timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %ss" % (" ".join(args), timeout))
        if check and r.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def windows(self, name=None, pid=None):
        """Visible windows whose title matches the regular expression name
        and/or that belong to process pid."""
        # --all: the conditions must all hold (xdotool's default is "any").
        args = ["xdotool", "search", "--all", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", str(pid)]
        if name is not None:
            args += ["--name", name]
        out = self.x(*args, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, name, timeout, pid=None, exclude=(), titles=None):
        """Waits for a visible window; titles, when given, lists the exact
        titles accepted (name is then ignored)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = [w for w in self.windows(None if titles else name, pid) if w not in exclude]
            if titles is not None:
                found = [w for w in found if self.title(w) in titles]
            if found:
                return found[0]
            time.sleep(0.1)
        raise Failure("no window titled %s within %ss" % (titles or "/%s/" % name, timeout))

    def wait_no_window(self, name, timeout, pid=None, exclude=()):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not [w for w in self.windows(name, pid) if w not in exclude]:
                return
            time.sleep(0.1)
        raise Failure("window /%s/ still shown after %ss" % (name, timeout))

    def title(self, wid):
        return self.x("xdotool", "getwindowname", str(wid), check=False).rstrip("\n")

    def close_window(self, wid):
        """Asks a window to close as a window manager's close box would."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xclose.py")
        self.x(sys.executable, script, str(wid))

    def keys_to(self, wid, *keys, delay_ms=60):
        """Types keys into a window: without a window manager keys go to the
        window that has the input focus, so it gets it first."""
        self.x("xdotool", "windowfocus", "--sync", str(wid))
        self.keys(*keys, delay_ms=delay_ms)

    def press_by_key(self, wid, button, key="space"):
        """Presses a button from the keyboard: the bus moves the focus to it
        (as Tab would), the key presses it."""
        self.x("xdotool", "windowfocus", "--sync", str(wid))
        atspi.press_focus(button)
        self.wait_state(button, "focused")
        self.keys(key)

    def keys(self, *keys, delay_ms=60):
        """Keys into the window that has the input focus."""
        self.x("xdotool", "key", "--delay", str(delay_ms), *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "30", "--", text)

    # ---- the accessibility bus -------------------------------------------------

    def root(self, app):
        """The program's accessible root."""
        if app.root is None:
            app.root = self.bus.application(app.pid)
        return app.root

    def window(self, app, title, timeout=15, has=None, look=None):
        """The shown window titled /title/ (and showing a text matching /has/,
        when given). Its tree is kept and its focusable controls without a name
        are noted under the label look (by default its title)."""
        rx = re.compile(has) if has else None

        def shows():
            for w in atspi.windows(self.root(app)):
                if re.search(title, w.name or "") and (
                        rx is None or any(rx.search(t) for t in atspi.texts(w))):
                    return w
            return None
        try:
            w = atspi.wait_for(shows, timeout, "a window titled /%s/%s"
                               % (title, " showing /%s/" % has if has else ""))
        except atspi.NotFound as e:
            seen = ["%r %s" % (w.name, atspi.texts(w)[:6]) for w in atspi.windows(self.root(app))]
            raise Failure("%s (shown: %s)" % (e, "; ".join(seen)))
        self.look(look or "window %r" % w.name, w)
        return w

    def window_gone(self, app, title, timeout=10):
        try:
            atspi.wait_window_gone(self.root(app), title, timeout)
        except atspi.NotFound as e:
            raise Failure(str(e))

    def control(self, window, role, name, timeout=10, enabled=True):
        """A showing control of this role and name; enabled unless told otherwise."""
        try:
            acc = atspi.find(window, role, name, timeout)
            if enabled is not None:
                atspi.wait_for(lambda: ("enabled" in atspi.state_names(acc)) == enabled, timeout,
                               "%s %r %s" % (role, name, "enabled" if enabled else "disabled"))
        except atspi.NotFound as e:
            raise Failure("%s in %r" % (e, window.name))
        return acc

    def wait_state(self, acc, state, timeout=5):
        """Waits until the control has the state ("checked", "selected", ...)."""
        try:
            atspi.wait_for(lambda: state in atspi.state_names(acc), timeout,
                           "%s %r %s" % (acc.getRoleName(), acc.name, state))
        except atspi.NotFound as e:
            raise Failure(str(e))

    def wait_shows(self, window, pattern, timeout=10):
        """Waits until the window shows a text matching /pattern/; returns it."""
        rx = re.compile(pattern)
        try:
            return atspi.wait_for(lambda: next((t for t in atspi.texts(window) if rx.search(t)),
                                               None), timeout,
                                  "a text /%s/ in %r" % (pattern, window.name))
        except atspi.NotFound as e:
            raise Failure("%s (it shows %s)" % (e, atspi.texts(window)))

    def look(self, label, window):
        """Keeps the window's tree and notes its focusable controls without a
        name (a window that closes while it is read is left out)."""
        try:
            tree = atspi.dump(window, cells=100)
            self.names.look(label, window)
        except Exception as e:  # the window went away
            print("e2e: %s not looked at: %s" % (label, e))
            return
        self.save("tree-" + re.sub(r"\W+", "-", label).strip("-"), tree)

    def save(self, label, lines):
        path = os.path.join(self.artifacts, "%s-%s.txt" % (self.name, label))
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def log_in(self, app, title, user, password, shot=None):
        """Fills the administrator login dialog titled /title/ from the
        keyboard, checks what it shows and confirms it with Return."""
        login = self.window(app, title, 10, look="login dialog")
        wid = self.wait_window(title, 10, pid=app.pid)
        # The password field has the focus; the name field comes before it.
        self.keys_to(wid, "shift+Tab", "ctrl+a")
        self.type(user)
        self.keys("Tab", "ctrl+a")
        self.type(password)
        name_field = self.control(login, "text", "Name")
        secret = self.control(login, "password text", "Password")
        self.control(login, "push button", "OK")
        try:
            atspi.wait_for(lambda: atspi.text_of(name_field) == user
                           and len(atspi.text_of(secret)) == len(password), 5, "the typed login")
        except atspi.NotFound:
            raise Failure("the login dialog shows %r and %d character(s) of password"
                          % (atspi.text_of(name_field), len(atspi.text_of(secret))))
        if atspi.text_of(secret) == password:
            raise Failure("the login dialog shows the password")
        if shot:
            self.screenshot(shot)
        self.keys("Return")
        self.window_gone(app, title)

    def menu(self, app, *keys):
        """A menu command chosen with its mnemonics in the main window."""
        self.keys_to(self.main_window(app), *keys)

    def dialog_after_login(self, app, menu_keys, login_title, dialog_title, look=None):
        """A menu command on the selected row that asks for the login
        (admin/admin): waits for its dialog; returns (accessible, X window)."""
        self.menu(app, *menu_keys)
        self.log_in(app, login_title, "admin", "admin")
        dialog = self.window(app, dialog_title, 15, look=look)
        return dialog, self.wait_window(dialog_title, 5, pid=app.pid)

    def screenshot(self, label):
        """Keeps an image of the whole screen under artifacts/e2e/."""
        if not shutil.which("import"):
            return None
        self._shots += 1
        path = os.path.join(self.artifacts, "%s-%02d-%s.png" % (self.name, self._shots, label))
        subprocess.run(["import", "-window", "root", path], env=self.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        return path

    # ---- simulated servers ---------------------------------------------------

    def start_peer(self, servers, **top):
        fleet = dict(top)
        fleet["servers"] = servers
        path = os.path.join(self.tmp, "fleet.json")
        with open(path, "w") as f:
            json.dump(fleet, f)
        ready = os.path.join(self.tmp, "peer.ready")
        self.peer_control = os.path.join(self.tmp, "peer.sock")
        if os.path.exists(ready):  # left by an earlier peer of this session
            os.unlink(ready)
        self.peer = subprocess.Popen(
            ["ip", "netns", "exec", os.environ["PX_NS_LAN1"], sys.executable,
             os.environ["PX_PEER"], "--fleet", path, "--log", self.peer_log, "--ready", ready,
             "--control", self.peer_control, "--iface", "lan1"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.tmp, "peer.out"), "w"))
        deadline = time.time() + 15
        while not os.path.exists(ready):
            if self.peer.poll() is not None or time.time() > deadline:
                raise Failure("the simulated servers did not start: "
                              + open(os.path.join(self.tmp, "peer.out")).read())
            time.sleep(0.05)

    def peer_op(self, op):
        """Sends one control operation to the simulated servers; returns the answer."""
        import socket

        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
            c.settimeout(10)
            c.connect(self.peer_control)
            c.sendall((json.dumps(op) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = c.recv(65536)
                if not chunk:
                    break
                data += chunk
        answer = json.loads(data)
        if not answer.get("ok"):
            raise Failure("peer control %s: %s" % (op, answer.get("error")))
        return answer

    def peer_state(self, mac):
        return self.peer_op({"op": "state", "mac": mac})

    def peer_entries(self, **match):
        """Entries of the peer log whose fields equal the given values."""
        out = []
        try:
            with open(self.peer_log) as f:
                for line in f:
                    try:
                        e = json.loads(line)
                    except ValueError:
                        continue  # a line still being written
                    if all(e.get(k) == v for k, v in match.items()):
                        out.append(e)
        except FileNotFoundError:
            pass
        return out

    def wait_peer(self, timeout, count=1, **match):
        deadline = time.time() + timeout
        while True:
            found = self.peer_entries(**match)
            if len(found) >= count:
                return found
            if time.time() > deadline:
                raise Failure("the simulated servers saw %d of %d datagram(s) %s within %ss"
                              % (len(found), count, match, timeout))
            time.sleep(0.1)

    # ---- the program ----------------------------------------------------------

    def start_app(self, bindir=None, trace="discovery,requests,app", **env):
        """Starts Pelnix from its installation folder (cwd = the folder of res/)."""
        bindir = bindir or self.bindir
        # A program registering while the registry still lets go of one that
        # ended can miss its registration ("Couldn't register with
        # accessibility bus"): the registry is let finish first.
        for ended in [a for a in self.apps if a.proc.poll() is not None]:
            try:
                self.bus.wait_gone(ended.pid)
            except atspi.NotFound as e:
                raise Failure(str(e))
        # Numbered by start: a program stopped and forgotten keeps its log.
        self._started += 1
        log = os.path.join(self.artifacts, "%s-pelnix%d.log" % (self.name, self._started))
        if os.path.exists(log):
            os.unlink(log)
        started = time.time()
        proc = subprocess.Popen(["./Pelnix"], cwd=bindir, env=self.env(WXTRACE=trace, **env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        app = App(proc, log, started)
        self.apps.append(app)
        return app

    def copy_bin(self, name):
        """A private copy of the installation folder, for changing its res/."""
        target = os.path.join(self.tmp, name)
        shutil.copytree(self.bindir, target, symlinks=True)
        return target

    def german_locpath(self):
        """Environment for a German C library locale: none when the system
        has one, else LOCPATH to one compiled into the session's folder."""
        have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
        if any(n.lower().replace("-", "") in ("de_de.utf8", "de_de") for n in have):
            return {}
        if not shutil.which("localedef"):
            raise Skip("no German locale and no localedef to build one")
        path = os.path.join(self.tmp, "locale")
        os.makedirs(path)
        r = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                            os.path.join(path, "de_DE.UTF-8")], capture_output=True, text=True)
        if r.returncode not in (0, 1) or not os.path.isdir(os.path.join(path, "de_DE.UTF-8")):
            raise Skip("could not build a German locale: %s" % r.stderr.strip())
        return {"LOCPATH": path}

    def main_window(self, app, timeout=15):
        return self.wait_window("^Vumo Pelnix", timeout, pid=app.pid)

    def wait_search_end(self, app, timeout=20, since=0):
        """Waits for the end of the search; returns the number of servers listed."""
        _, _, m = app.wait_line(r"search ended with (\d+) server", timeout, since)
        return int(m.group(1))

    def close(self):
        for app in self.apps:
            try:
                app.stop()
            except Exception as e:  # keep stopping the others
                print("e2e: stopping pid %d: %s" % (app.pid, e), file=sys.stderr)
        for proc in self.extra_procs + [self.peer, self.xvfb]:
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)
        if os.path.exists(self.peer_log):
            shutil.copy(self.peer_log, os.path.join(self.artifacts, "%s-peer.jsonl" % self.name))
        shutil.rmtree(self.tmp, ignore_errors=True)
        if self.bus:
            self.bus.close()


def run(scenarios, argv, bus=True):
    """Command line of a scenario file: NAME --bin DIR --artifacts DIR.
    bus=False: the scenarios find windows by title only (xdotool), without
    the accessibility bus (a program run as another user cannot reach the
    bus of this one)."""
    import argparse

    p = argparse.ArgumentParser()
    p.add_argument("scenario", choices=sorted(scenarios))
    p.add_argument("--bin", required=True, help="installation folder (Pelnix and res/)")
    p.add_argument("--artifacts", required=True, help="folder for screenshots and logs")
    p.add_argument("--timeout", type=float, default=120, help="whole scenario, seconds")
    a = p.parse_args(argv)

    def expire(signum, frame):
        raise Failure("scenario took longer than %ss" % a.timeout)

    signal.signal(signal.SIGALRM, expire)
    signal.alarm(int(a.timeout))
    session = None
    t0 = time.time()
    try:
        session = Session(a.scenario, a.bin, a.artifacts)
        session.start_display(bus)
        try:
            scenarios[a.scenario](session)
        except atspi.NotFound as e:  # a control that did not appear in time
            raise Failure(str(e))
        session.names.finish(session)
        status = 0
        print("PASS %s (%.1f s)" % (a.scenario, time.time() - t0))
    except Skip as e:
        print("SKIP: %s" % e)
        status = 77
    except Failure as e:
        if session and session.display:
            session.screenshot("failure")
            with open(os.path.join(session.artifacts, "%s-windows.txt" % a.scenario), "w") as f:
                f.write(session.x("xwininfo", "-root", "-tree", check=False))
        print("FAIL %s: %s" % (a.scenario, e))
        status = 1
    finally:
        signal.alarm(0)
        if session:
            session.close()
    return status
