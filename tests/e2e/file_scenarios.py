"""End-to-end scenarios about local files and signals (run by scenarios.py).

planted_files: the program starts, searches and ends normally in a folder
whose files were planted or damaged the worst ways at once.
sigterm_saves: SIGTERM ends the program the way closing its window does.
"""

import os
import re
import shutil
import signal
import subprocess

from e2e_lib import Failure, Skip, server

VICTIM = "victim: must stay as it is\n"
CATALOGUE_WARNING = r"Rori_VED\.mo"  # named in the warning whatever its language


def _german_catalogue_with_bad_format(bindir, workdir):
    """Pelnix.mo whose "%d servers found" translation converts other arguments."""
    po = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "Lang",
                      "de_DE", "Pelnix.po")
    with open(po, encoding="utf-8") as f:
        text = f.read()
    text, n = re.subn(r'(msgid_plural "%d servers found"\n)msgstr\[0\] "[^"]*"\nmsgstr\[1\] "[^"]*"',
                      r'\1msgstr[0] "%s Server%n gefunden"\nmsgstr[1] "%s Server%n gefunden"', text)
    if n != 1:
        raise Failure("could not plant the bad translation into a copy of Pelnix.po")
    bad = os.path.join(workdir, "bad.po")
    with open(bad, "w", encoding="utf-8") as f:
        f.write(text)
    mo = os.path.join(bindir, "res", "Lang", "de_DE", "Pelnix.mo")
    subprocess.run(["msgfmt", "-o", mo, bad], check=True)


def planted_files(s):
    """FIFO store, linked settings, links at the temporary names, a truncated and a
    format-changing catalogue: the window shows, the search ends, nothing is overwritten."""
    if not shutil.which("msgfmt"):
        raise Skip("msgfmt is not installed")
    bindir = s.copy_bin("bin-planted")
    res = os.path.join(bindir, "res")
    victim = os.path.join(s.tmp, "victim.txt")
    with open(victim, "w") as f:
        f.write(VICTIM)
    # The settings live elsewhere; res/Pelnix.ini is a link to them (German chosen).
    real_ini = os.path.join(s.tmp, "settings-real.ini")
    with open(os.path.join(res, "Pelnix.ini")) as f:
        text = f.read()
    text = re.sub(r"(?m)^LanguageId=.*\n", "", text)
    text = re.sub(r"(?m)^\[Info\]\s*$", "[Info]\nLanguageId=87", text, count=1)
    if "LanguageId=87" not in text:
        text += "\n[Info]\nLanguageId=87\n"
    with open(real_ini, "w") as f:
        f.write(text)
    os.unlink(os.path.join(res, "Pelnix.ini"))
    os.symlink(real_ini, os.path.join(res, "Pelnix.ini"))
    for name in ("WOL.ini", "Pelnix.ini"):
        os.symlink(victim, os.path.join(res, name + ".tmp"))
    if os.path.exists(os.path.join(res, "WOL.ini")):
        os.unlink(os.path.join(res, "WOL.ini"))
    os.mkfifo(os.path.join(res, "WOL.ini"))
    rori = os.path.join(res, "Lang", "de_DE", "Rori_VED.mo")
    with open(rori, "rb") as f:
        head = f.read(40)
    with open(rori, "wb") as f:
        f.write(head)  # header kept, tables cut off
    _german_catalogue_with_bad_format(bindir, s.tmp)

    s.start_peer([server(1), server(2)])
    app = s.start_app(bindir=bindir, PELNIX_LANGUAGE="1", **s.german_locpath())
    main = s.window(app, "^Vumo Pelnix", 20)
    s.screenshot("window")
    count = s.wait_search_end(app)
    if count != 2:
        raise Failure("%d servers listed, expected 2" % count)
    app.wait_line(r"translation of .* has other conversions", 5)
    # The damaged catalogue is reported once in a warning box.
    warning = s.window(app, r"^(?!Vumo Pelnix)", 5, has=CATALOGUE_WARNING,
                       look="catalogue warning")
    print("e2e: warning box titled %r" % warning.name)
    if app.proc.poll() is not None:
        raise Failure("the program ended after the search (status %s)" % app.proc.returncode)
    s.screenshot("after-search")
    main_wid = s.main_window(app)
    box = s.wait_window(None, 5, pid=app.pid, exclude=[main_wid])
    s.keys_to(box, "Return")
    s.wait_no_window(None, 5, pid=app.pid, exclude=[main_wid])
    # The translation with other conversions is not used; the original is.
    s.wait_shows(main, "^2 servers found$")
    s.menu(app, "alt+s", "b")  # "&Server" > "&Beenden" (Servers > Exit)
    if app.wait_exit(15) is None:
        raise Failure("the program did not end on Exit")
    with open(victim) as f:
        if f.read() != VICTIM:
            raise Failure("the file behind a planted link was overwritten")
    if not os.path.islink(os.path.join(res, "Pelnix.ini")):
        raise Failure("the linked settings file was replaced")
    import stat
    if not stat.S_ISFIFO(os.lstat(os.path.join(res, "WOL.ini")).st_mode):
        raise Failure("the FIFO in the store's place was replaced")


def sigterm_saves(s):
    """SIGTERM to the running program, in the middle of a search: the store is
    saved, the lock file removed."""
    bindir = s.copy_bin("bin-sigterm")
    store = os.path.join(bindir, "res", "WOL.ini")
    if os.path.exists(store):
        os.unlink(store)
    target = server(1)
    s.start_peer([target])
    app = s.start_app(bindir=bindir)
    s.window(app, "^Vumo Pelnix")
    # Sent while the search's progress dialog is still open (the search lasts
    # 8 s): the dialog is ended first, then the window closes.
    app.wait_line(r"new row 0: %s" % target["mac"], 10)
    s.window(app, "^Tormelin$", 5, has=r"^Please wait\.\.\.$")
    lock = os.path.join(s.tmp, "PelNix.lock")
    if not os.path.exists(lock):
        raise Failure("no lock file while the program runs")
    s.screenshot("searching")
    app.proc.send_signal(signal.SIGTERM)
    status = app.wait_exit(15)
    if status is None:
        raise Failure("the program did not end on SIGTERM")
    app.wait_line(r"signal 15: closing the main window", 1)
    if status != 0:
        raise Failure("the program ended with status %s" % status)
    if os.path.exists(lock):
        raise Failure("the lock file was left behind")
    with open(store) as f:
        text = f.read()
    if target["mac"] not in text:
        raise Failure("the device found by this run was not saved:\n%s" % text)


SCENARIOS = {
    "planted_files": planted_files,
    "sigterm_saves": sigterm_saves,
}
