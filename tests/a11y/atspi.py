"""Drives a program through the desktop's accessibility bus (AT-SPI).

Needs Debian's python3-pyatspi (run with /usr/bin/python3) and a session bus
of its own (dbus-run-session). `AccessibilityBus` starts the bus launcher on
a display; the functions below find controls by role and name, press
buttons, type, read texts and table cells, and wait for windows by title.
Every wait is a condition with a time limit.
"""

import os
import re
import shutil
import subprocess
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class BusUnavailable(Exception):
    """The accessibility bus cannot run here (the caller skips)."""


class NotFound(Exception):
    """A control or window did not appear within its time limit."""


def wait_for(condition, timeout, what, step=0.1):
    """Calls condition until it returns something true; returns that."""
    deadline = time.time() + timeout
    while True:
        try:
            value = condition()
        except Exception:  # a window going away while it is being read
            value = None
        if value:
            return value
        if time.time() > deadline:
            raise NotFound("%s not seen within %ss" % (what, timeout))
        time.sleep(step)


class AccessibilityBus:
    """The AT-SPI bus launcher on the caller's private session bus."""

    def __init__(self, display):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise BusUnavailable("no session bus (run under dbus-run-session)")
        if not os.access(LAUNCHER, os.X_OK) or not shutil.which("dbus-send"):
            raise BusUnavailable("at-spi2-core or dbus-send is not installed")
        try:
            import pyatspi  # noqa: F401
        except ImportError:
            raise BusUnavailable("python3-pyatspi is not installed (or not this python)")
        env = dict(os.environ, DISPLAY=display)
        env.pop("NO_AT_BRIDGE", None)
        self.proc = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(self._answers, 10, "the accessibility bus")
        except NotFound as e:
            self.close()
            raise BusUnavailable(str(e))
        import pyatspi

        self.registry = pyatspi.Registry

    def _answers(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                           capture_output=True, text=True, timeout=5)
        return r.returncode == 0 and "unix:" in r.stdout

    def applications(self):
        """{process id: accessible root} of the programs on the bus."""
        desktop = self.registry.getDesktop(0)
        found = {}
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None:
                    found[app.get_process_id()] = app
            except Exception:  # a program going away while it is read
                continue
        return found

    def application(self, pid, timeout=15):
        """The accessible root of the program with this process id."""
        return wait_for(lambda: self.applications().get(pid), timeout,
                        "the program (pid %d) on the accessibility bus" % pid)

    def wait_gone(self, pid, timeout=10):
        """Waits until the registry has let go of a program that ended."""
        wait_for(lambda: pid not in self.applications(), timeout,
                 "the registry letting go of pid %d" % pid)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


# ---- the tree -----------------------------------------------------------------

def children(acc):
    out = []
    for i in range(acc.childCount):
        try:
            c = acc.getChildAtIndex(i)
        except Exception:
            continue
        if c is not None:
            out.append(c)
    return out


def is_table(acc):
    return acc.getRoleName() in ("table", "tree table")


def walk(acc, into_tables=False):
    """The accessible and everything below it, depth first. Cells of tables are
    left out unless asked for (read them with table_rows)."""
    yield acc
    if is_table(acc) and not into_tables:
        return
    for c in children(acc):
        yield from walk(c, into_tables)


def state_names(acc):
    import pyatspi

    states = acc.getState()
    named = {pyatspi.STATE_FOCUSABLE: "focusable", pyatspi.STATE_FOCUSED: "focused",
             pyatspi.STATE_ENABLED: "enabled", pyatspi.STATE_SHOWING: "showing",
             pyatspi.STATE_CHECKED: "checked", pyatspi.STATE_SELECTED: "selected"}
    return [n for s, n in named.items() if states.contains(s)]


def matches(acc, role=None, name=None):
    """role: a role name ("push button"); name: an exact text or a compiled
    regular expression; mnemonic marks are not part of accessible names."""
    if role is not None and acc.getRoleName() != role:
        return False
    if name is None:
        return True
    if isinstance(name, re.Pattern):
        return bool(name.search(acc.name or ""))
    return (acc.name or "") == name


def find_all(root, role=None, name=None, showing=True):
    import pyatspi

    out = []
    for acc in walk(root):
        if matches(acc, role, name) and (
                not showing or acc.getState().contains(pyatspi.STATE_SHOWING)):
            out.append(acc)
    return out


def find(root, role=None, name=None, timeout=10, showing=True):
    """The first control of this role and name (only a showing one unless
    told otherwise: the items of a closed menu are not showing), waiting for it."""
    def look():
        found = find_all(root, role, name, showing)
        return found[0] if found else None
    return wait_for(look, timeout, "a %s named %r" % (role or "control", name))


def windows(app):
    """The program's top-level windows that are shown (frames and dialogs)."""
    import pyatspi

    # The reader's cache of the application's children misses windows opened
    # since the last look.
    app.clear_cache()
    return [w for w in children(app) if w.getState().contains(pyatspi.STATE_SHOWING)
            or w.getState().contains(pyatspi.STATE_VISIBLE)]


def wait_window(app, title, timeout=15):
    """A shown top-level window whose title matches the regular expression."""
    rx = re.compile(title)

    def look():
        for w in windows(app):
            if rx.search(w.name or ""):
                return w
        return None
    try:
        return wait_for(look, timeout, "a window titled /%s/" % title)
    except NotFound as e:
        seen = ["[%s] %r %s" % (w.getRoleName(), w.name, state_names(w)) for w in children(app)]
        raise NotFound("%s (windows: %s)" % (e, "; ".join(seen)))


def wait_window_gone(app, title, timeout=15):
    rx = re.compile(title)
    wait_for(lambda: not any(rx.search(w.name or "") for w in windows(app)), timeout,
             "the end of the window titled /%s/" % title)


# ---- acting -------------------------------------------------------------------

def press(acc):
    """Presses a button (its first action: "click")."""
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            action.doAction(i)
            return
    action.doAction(0)


def press_focus(acc):
    """Gives the control the keyboard focus."""
    acc.queryComponent().grabFocus()


def type_text(acc, text):
    """Types text into an editable field at its end."""
    editable = acc.queryEditableText()
    length = acc.queryText().characterCount
    editable.insertText(length, text, len(text))


def set_text(acc, text):
    acc.queryEditableText().setTextContents(text)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


TEXT_ROLES = ("label", "text", "paragraph", "static", "heading")


def texts(window):
    """What a window shows as text, in tree order: the names of its labels and
    the contents of its text fields (password fields left out)."""
    import pyatspi

    out = []
    for acc in walk(window):
        if not acc.getState().contains(pyatspi.STATE_SHOWING):
            continue
        role = acc.getRoleName()
        if role not in TEXT_ROLES:
            continue
        value = acc.name or ""
        if role != "label":
            try:
                value = text_of(acc) or value
            except NotImplementedError:
                pass
        if value.strip():
            out.append(value)
    return out


def table_columns(acc):
    t = acc.queryTable()
    out = []
    for c in range(t.nColumns):
        header = t.getColumnHeader(c)
        out.append(header.name if header is not None else t.getColumnDescription(c))
    return out


def cell_text(cell):
    """A cell's text: its name, or for a cell of several parts (a picture
    beside a text) the names of its parts."""
    if cell is None:
        return ""
    if cell.name:
        return cell.name
    return " ".join(c.name for c in children(cell) if c.name)


def cell_parts(cell):
    """The (role, name) of each part of a cell made of parts (a picture
    beside a text); empty for a plain cell."""
    return [(c.getRoleName(), c.name or "") for c in children(cell)] if cell is not None else []


def table_cell(acc, row, column):
    return acc.queryTable().getAccessibleAt(row, column)


def table_rows(acc):
    """The texts of every cell, row by row, as the table shows them."""
    t = acc.queryTable()
    rows = []
    for r in range(t.nRows):
        row = []
        for c in range(t.nColumns):
            row.append(cell_text(t.getAccessibleAt(r, c)))
        rows.append(row)
    return rows


def wait_table_rows(acc, condition, timeout, what):
    return wait_for(lambda: (lambda rows: rows if condition(rows) else None)(table_rows(acc)),
                    timeout, what)


# ---- checks -------------------------------------------------------------------

def unnamed_focusable(window):
    """Shown focusable controls without an accessible name, as (role, path)
    pairs. Table cells are named by their texts and are not visited."""
    import pyatspi

    found = []

    def visit(acc, path):
        states = acc.getState()
        if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING) \
                and not (acc.name or "").strip() and acc.getRoleName() not in ("frame", "dialog"):
            found.append((acc.getRoleName(), path))
        if is_table(acc):
            return
        for i, c in enumerate(children(acc)):
            visit(c, "%s/%d:%s" % (path, i, c.getRoleName()))

    visit(window, window.getRoleName())
    return found


def dump(acc, depth=0, cells=3):
    """The tree as indented lines "[role] 'name' (states)"; tables show their
    column headers and the first rows."""
    line = "%s[%s] %r" % ("  " * depth, acc.getRoleName(), acc.name or "")
    states = state_names(acc)
    if states:
        line += " (%s)" % ", ".join(states)
    lines = [line]
    if is_table(acc):
        try:
            lines.append("%s  columns: %s" % ("  " * depth, table_columns(acc)))
            for row in table_rows(acc)[:cells]:
                lines.append("%s  row: %s" % ("  " * depth, row))
        except NotImplementedError:
            pass
        return lines
    for c in children(acc):
        lines.extend(dump(c, depth + 1, cells))
    return lines
