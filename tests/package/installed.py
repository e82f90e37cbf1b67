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
run.sh checks afterwards that nothing below SCRATCH/usr changed.
"""

import os
import pwd
import re
import stat
import subprocess
import sys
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


def installed_package(s):
    user = User(s)
    target = server(1)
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
    s.point_at(main, 500, 450)
    s.keys("alt+h")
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
    x, y, w, h = s.geometry(box)
    s.point_at(box, w // 2, h // 2)
    s.keys("Return")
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
    s.point_at(notice)
    s.keys("Return")
    s.wait_no_window("^Tormelin$", 10, pid=second_pid)
    s.point_at(main2, 500, 450)
    s.keys("alt+b")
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


if __name__ == "__main__":
    sys.exit(run({"installed_package": installed_package}, sys.argv[1:]))
