#!/usr/bin/env python3
"""The installed package's program, run as an unprivileged user.

    PX_PKG_ROOT=SCRATCH PX_PKG_WORK=DIR tools/testnet.sh run --lans 1 -- \\
        python3 tests/package/installed.py installed_package \\
        --bin SCRATCH/usr/lib/pelnix --artifacts artifacts/package

Run by tests/package/run.sh after it installed the .deb into SCRATCH. The
program is started through the launcher SCRATCH/usr/bin/pelnix as user
"nobody" with a private home folder and runtime folder: it must find the
simulated server, keep its lock in the runtime folder, and keep the chosen
language and the wake-on-LAN device in ~/.config/pelnix/ across a restart.
Then the installed pelnix-cli runs as the same user from a folder holding a
planted res/ (another update server, another device under the same name): it
must read the installation's defaults and that user's files, never the planted
ones. run.sh checks afterwards that nothing below SCRATCH/usr changed.
"""

import gzip
import json
import os
import pwd
import re
import socket
import stat
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_lib import App, Failure, Skip, run, server  # noqa: E402

GERMAN = 87  # de_DE in the stored numbering


class User:
    """The unprivileged user's home, runtime folder and environment."""

    def __init__(self, s):
        try:
            pw = pwd.getpwnam("nobody")
        except KeyError:
            raise Skip("no user nobody")
        self.uid, self.gid = pw.pw_uid, pw.pw_gid
        base = os.path.join(os.environ["PX_PKG_WORK"], "user")
        os.makedirs(base, mode=0o755, exist_ok=True)
        self.home = os.path.join(base, "home")
        self.runtime = os.path.join(base, "runtime")
        for d in (self.home, self.runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
            os.chown(d, self.uid, self.gid)
        self.config = os.path.join(self.home, ".config", "pelnix")
        self.launcher = os.path.join(os.environ["PX_PKG_ROOT"], "usr", "bin", "pelnix")
        self.cli = os.path.join(os.environ["PX_PKG_ROOT"], "usr", "bin", "pelnix-cli")

    def env(self, s):
        env = s.env(WXTRACE="discovery,requests,app", PELNIX_LANGUAGE="1", HOME=self.home,
                    XDG_RUNTIME_DIR=self.runtime, TMPDIR=self.runtime, USER="nobody",
                    LOGNAME="nobody")
        env.pop("XDG_CONFIG_HOME", None)  # the default, ~/.config, is what is checked
        return env

    def start(self, s):
        log = os.path.join(s.artifacts, "%s-pelnix%d.log" % (s.name, len(s.apps) + 1))
        if os.path.exists(log):
            os.unlink(log)
        started = time.time()
        proc = subprocess.Popen([self.launcher], cwd="/", env=self.env(s), user=self.uid,
                                group=self.gid, extra_groups=[], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        app = App(proc, log, started)
        s.apps.append(app)
        return app

    def run_cli(self, s, args, cwd, timeout=30):
        """pelnix-cli ARGS as the user from `cwd`; (exit status, stdout, stderr)."""
        r = subprocess.run([self.cli] + args, cwd=cwd, env=self.env(s), user=self.uid,
                           group=self.gid, extra_groups=[], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=timeout)
        with open(os.path.join(s.artifacts, "%s-cli.log" % s.name), "a") as log:
            log.write("$ pelnix-cli %s\nexit %d\n%s%s\n" % (" ".join(args), r.returncode,
                                                            r.stdout, r.stderr))
        return r.returncode, r.stdout, r.stderr

    def file(self, name):
        path = os.path.join(self.config, name)
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            raise Failure("%s was not written" % path)

    def lock_pid(self):
        with open(os.path.join(self.runtime, "PelNix.lock")) as f:
            return int(f.read().strip() or 0)


class Listener:
    """A TCP port on loopback that counts the connections made to it."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.connections = 0
        self.stopped = False
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while not self.stopped:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            self.connections += 1
            conn.close()

    def close(self):
        self.stopped = True
        self.thread.join(2)
        self.sock.close()


PLANTED_MAC = "00-1B-2C-E2-00-99"


def planted_folder(user, target, update_port):
    """A folder an administrator might stand in, whose res/ names another
    update server and another device under the remembered server's name."""
    folder = os.path.join(os.environ["PX_PKG_WORK"], "planted")
    res = os.path.join(folder, "res")
    os.makedirs(res, mode=0o755, exist_ok=True)
    with open(os.path.join(res, "Pelnix.ini"), "w") as f:
        f.write("[Setting]\n[Info]\nUpdate Server=http://127.0.0.1:%d\n"
                "Regional Update Server=http://127.0.0.1:%d\n" % (update_port, update_port))
    name = target["discovery"]["name"]
    with open(os.path.join(res, "WOL.ini"), "w") as f:
        f.write("[WOLInfo]\nCount=1\n[WOL-0]\nSvrName=%s\nSvrIPAddr=10.41.7.99\n"
                "SvrVersion=1.0\nSvrType=NX-238\nSvrModel=NX-238\nSvrMac=1\n"
                "[WOL-0-SvrMac]\n0=%s\n" % (name, PLANTED_MAC))
    for path in (folder, res):
        os.chmod(path, 0o755)
    return folder


def installed_cli(s, user, target):
    """The installed pelnix-cli: the user's files and the installation's
    defaults, never a res/ in the working folder. Every check runs; the
    failures are reported together."""
    problems = []
    listener = Listener()
    try:
        cwd = planted_folder(user, target, listener.port)
        rc, out, err = user.run_cli(s, ["discover", "--json", "--timeout", "3"], cwd)
        try:
            found = [e.get("mac") for e in json.loads(out)]
        except (ValueError, AttributeError):
            found = []
        if rc != 0 or target["mac"] not in found:
            problems.append("pelnix-cli discover did not find the server (exit %d): %s"
                            % (rc, err.strip()))

        rc, out, err = user.run_cli(s, ["wake", target["discovery"]["name"]], cwd)
        woken = []
        if rc == 0:
            try:
                woken = [e.get("mac") for e in s.wait_peer(5, dir="wol")]
            except Failure:
                pass
        if rc != 0 or target["mac"] not in woken or PLANTED_MAC in woken:
            problems.append("pelnix-cli wake %s (exit %d) sent magic packets for %s, expected "
                            "%s from the user's WOL.ini %s"
                            % (target["discovery"]["name"], rc, woken, target["mac"],
                               err.strip()))

        rc, out, err = user.run_cli(s, ["firmware-status", "--timeout", "1"], cwd, timeout=60)
        if listener.connections or "update.pelnix.net" not in err:
            problems.append("pelnix-cli firmware-status (exit %d) did not use the installed "
                            "update servers (%d connection(s) to the working folder's): %s"
                            % (rc, listener.connections, err.strip()))

        # The manual page has a section for every command --help lists.
        rc, out, err = user.run_cli(s, ["--help"], cwd)
        commands = re.findall(r"(?m)^  ([a-z][a-z-]+) ", out.split("Commands:", 1)[-1])
        man_page = os.path.join(os.environ["PX_PKG_ROOT"], "usr", "share", "man", "man1",
                                "pelnix-cli.1.gz")
        with gzip.open(man_page, "rt") as f:
            sections = re.findall(r"(?m)^\.SS ([a-z-]+)", f.read())
        missing = [c for c in commands if c not in sections]
        if not commands or missing:
            problems.append("pelnix-cli.1 has no section for %s (commands %s)"
                            % (missing, commands))

        for program in (user.cli, user.launcher):
            try:
                r = subprocess.run([program, "--version"], cwd=cwd, env=user.env(s),
                                   user=user.uid, group=user.gid, extra_groups=[],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                   timeout=10)
                rc, out = r.returncode, r.stdout
            except subprocess.TimeoutExpired:
                rc, out = -1, "(still running after 10 s; ended)"
            if rc != 0 or "GPL-3.0-or-later" not in out:
                problems.append("%s --version names no licence (exit %d): %s"
                                % (os.path.basename(program), rc, out.strip()))
    finally:
        listener.close()
    if problems:
        raise Failure("the installed command-line tool:\n  " + "\n  ".join(problems))


def installed_package(s):
    user = User(s)
    # Wakeable, but on from the start: a magic packet is logged as "already on".
    target = server(1, behaviour={"wake_on_lan": {"delay_s": 1, "asleep": False}})
    s.start_peer([target])

    # First run: English, finds the server, which joins the device store.
    first = user.start(s)
    main = s.main_window(first)
    if s.wait_search_end(first) != 1:
        raise Failure("the installed program did not list the simulated server")
    if user.lock_pid() != first.pid:
        raise Failure("the lock file in XDG_RUNTIME_DIR does not name the program")
    s.screenshot("found")

    # The next run must get the device from the user's file: no server answers it.
    s.peer.terminate()
    s.peer.wait(5)

    # Help > Language (the last entry) > German (after English); restart: Yes.
    s.keys_to(main, "alt+h")
    time.sleep(0.5)
    s.keys("Up")
    time.sleep(0.3)
    s.keys("Right")
    time.sleep(0.5)
    s.screenshot("language-menu")
    s.keys("Down", "Return")
    # The question box titled "Message": Yes is its default button.
    box = s.wait_window(None, 10, pid=first.pid, exclude=[main])
    time.sleep(0.5)
    s.screenshot("restart-question")
    s.keys_to(box, "Return")
    if first.wait_exit(15) is None:
        raise Failure("the program did not end for its restart")

    # The relaunched program is German and says so on the shared standard error.
    first.wait_line(r"language %d \(de_DE\): installed" % GERMAN, 20)
    second_pid = 0
    deadline = time.time() + 10
    while time.time() < deadline and second_pid in (0, first.pid):
        time.sleep(0.2)
        try:
            second_pid = user.lock_pid()
        except (OSError, ValueError):
            pass
    if second_pid in (0, first.pid):
        raise Failure("no relaunched program took the lock")
    main2 = s.wait_window("^Vumo Pelnix", 15, pid=second_pid)
    # The search's progress dialog carries the same title as the notice.
    progress = s.wait_window("^Tormelin$", 10, pid=second_pid)

    settings = user.file("Pelnix.ini")
    if not re.search(r"(?m)^LanguageId=%d$" % GERMAN, settings):
        raise Failure("the language is not in the user's Pelnix.ini:\n" + settings)
    if "Skip Password Check" not in settings:
        raise Failure("the user's Pelnix.ini was not made from the defaults:\n" + settings)
    if target["mac"] not in user.file("WOL.ini"):
        raise Failure("the device found is not in the user's WOL.ini")
    st = os.stat(user.config)
    if (st.st_uid, stat.S_IMODE(st.st_mode)) != (user.uid, 0o700):
        raise Failure("%s: owner %d mode %o" % (user.config, st.st_uid, stat.S_IMODE(st.st_mode)))
    wol_inode = os.stat(os.path.join(user.config, "WOL.ini")).st_ino

    # Second run: no server answers; the notice is dismissed and the program
    # ended with its Exit button ("&Beenden"), which saves the store.
    notice = s.wait_window("^Tormelin$", 25, pid=second_pid, exclude=[progress])
    s.screenshot("second-run")
    s.keys_to(notice, "Return")
    s.wait_no_window("^Tormelin$", 10, pid=second_pid)
    s.keys_to(main2, "alt+b")
    deadline = time.time() + 10
    while time.time() < deadline and os.path.exists("/proc/%d" % second_pid):
        time.sleep(0.1)
    if os.path.exists("/proc/%d" % second_pid):
        os.kill(second_pid, 9)
        raise Failure("the relaunched program did not end with its Exit button")
    wol = user.file("WOL.ini")
    if target["mac"] not in wol:
        raise Failure("the device was not remembered across the restart:\n" + wol)
    if os.stat(os.path.join(user.config, "WOL.ini")).st_ino == wol_inode:
        raise Failure("the second run did not save the device store")

    s.start_peer([target])
    installed_cli(s, user, target)


if __name__ == "__main__":
    # The program runs as another user: it cannot reach this user's
    # accessibility bus, so its windows are found by their titles.
    sys.exit(run({"installed_package": installed_package}, sys.argv[1:], bus=False))
