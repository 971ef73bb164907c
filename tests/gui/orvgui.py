"""Drives the real orvpro as a user does and reads its screen from outside.

One session per test process: a private X server (Xvfb), a private D-Bus
session bus with the accessibility bus behind it. Each start_program() gets a
fresh settings folder. Input goes in through xdotool (pointer and keys);
what is on screen comes back through AT-SPI (window titles, controls, texts,
enabled states). Every wait polls with a bound, none sleeps a fixed time.

    import orvgui
    prog = orvgui.start_program()
    prog.menu("File", "New...")
    dlg = prog.wait_window("CD Type")
    prog.press("OK", dlg)
    prog.screenshot("after_new")
    prog.quit()
"""

import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEFAULT_TIMEOUT = 60.0
_POLL = 0.05

_session = None


class GuiError(AssertionError):
    pass


def _env_path(name):
    value = os.environ.get(name)
    if not value:
        raise GuiError(f"{name} is not set; run the walks through ctest (label gui)")
    return value


def out_dir():
    """Folder for screenshots and program logs, below the build folder."""
    d = os.environ.get("ORV_GUI_OUT") or os.path.join(os.getcwd(), "gui_out")
    os.makedirs(d, exist_ok=True)
    return d


def wait_until(fn, timeout=DEFAULT_TIMEOUT, what="condition"):
    """Polls fn until it answers something true; that answer is returned."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = fn()
            if value:
                return value
        except Exception as e:  # the tree changes under us while windows come and go
            last_error = e
        if time.monotonic() > end:
            extra = f" (last error: {last_error!r})" if last_error else ""
            raise GuiError(f"timed out after {timeout:.0f} s waiting for {what}{extra}; "
                           f"screen: {_failure_screenshot()}")
        time.sleep(_POLL)


_failures = 0


def _failure_screenshot():
    global _failures
    if _session is None:
        return "none"
    _failures += 1
    path = os.path.join(out_dir(), f"timeout-{_failures}.png")
    result = subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=30)
    return path if result.returncode == 0 else "not taken"


class _Session:
    """Xvfb and a private session bus, ended when the test process ends."""

    def __init__(self):
        self._procs = []
        r, w = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self._procs.append(xvfb)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise GuiError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        env = dict(os.environ, DISPLAY=self.display)
        wait_until(lambda: subprocess.run(["xdotool", "getdisplaygeometry"], env=env,
                                          capture_output=True).returncode == 0,
                   10, f"the X server {self.display} to take clients")
        # The accessibility bus is started by the session bus and names its
        # socket after the display in the runtime folder: both are the
        # session's own, so walks can run side by side.
        self.runtime = tempfile.mkdtemp(prefix="orvgui-run-")
        os.environ["DISPLAY"] = self.display
        os.environ["XDG_RUNTIME_DIR"] = self.runtime
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._procs.append(bus)
        self.bus_address = bus.stdout.readline().decode().strip()
        if not self.bus_address:
            raise GuiError("the private session bus did not start")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        os.environ.pop("NO_AT_BRIDGE", None)
        os.environ["GTK_THEME"] = "Adwaita"
        atexit.register(self.close)

    def close(self):
        for p in reversed(self._procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        self._procs = []
        shutil.rmtree(self.runtime, ignore_errors=True)


def _atspi():
    global _session
    if _session is None:
        _session = _Session()
    import pyatspi  # after the session's bus address is in the environment
    return pyatspi


def xdotool(*args):
    _atspi()
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if result.returncode != 0:
        raise GuiError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
    return result.stdout


class Control:
    """A snapshot of one accessible object."""

    def __init__(self, acc):
        a = _atspi()
        self.acc = acc
        self.role = acc.getRoleName()
        self.name = acc.name or ""
        states = acc.getState()
        self.enabled = states.contains(a.STATE_SENSITIVE)
        self.showing = states.contains(a.STATE_SHOWING)
        self.checked = states.contains(a.STATE_CHECKED) or states.contains(a.STATE_PRESSED)
        self.focused = states.contains(a.STATE_FOCUSED)
        try:
            t = acc.queryText()
            self.text = t.getText(0, t.characterCount)
        except NotImplementedError:
            self.text = ""

    def __repr__(self):
        flags = "" if self.enabled else " disabled"
        return f"<{self.role} {self.name!r}{flags} {self.text[:40]!r}>"


def _walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    for i in range(acc.childCount):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from _walk(child, depth + 1)


def move_pointer(x, y):
    # --sync waits for the pointer to arrive, and for ever when it is there already.
    here = dict(kv.split(":") for kv in xdotool("getmouselocation").split()[:2])
    if (int(here["x"]), int(here["y"])) != (x, y):
        xdotool("mousemove", "--sync", x, y)


def _centre(acc):
    a = _atspi()
    ext = acc.queryComponent().getExtents(a.DESKTOP_COORDS)
    if ext.width <= 0 or ext.height <= 0:
        raise GuiError(f"{acc.getRoleName()} {acc.name!r} has no area on screen")
    return ext.x + ext.width // 2, ext.y + ext.height // 2


class Program:
    """The running orvpro."""

    def __init__(self, args=(), env=None, config=None, name="orvpro"):
        _atspi()
        program = os.path.join(_env_path("ORV_BIN_DIR"), "orvpro")
        if not os.path.exists(program):
            raise GuiError(f"{program} does not exist")
        self.config = config or tempfile.mkdtemp(prefix="orvgui-config-")
        self._own_config = config is None
        e = dict(os.environ)
        e["XDG_CONFIG_HOME"] = self.config
        e.pop("ORV_SCSI_BUS", None)  # the embedded emulated bus unless a walk names one
        e.update(env or {})
        self.log_path = os.path.join(out_dir(), f"{name}.log")
        self._log = open(self.log_path, "w")
        self.proc = subprocess.Popen([program, *args], env=e, stdout=self._log, stderr=subprocess.STDOUT)
        self._app = None
        atexit.register(self.stop)

    # --- the process ------------------------------------------------------

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self._log.closed:
            self._log.close()
        if self._own_config:
            shutil.rmtree(self.config, ignore_errors=True)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.proc.poll() is not None, timeout, "the program to end")
        return self.proc.returncode

    def log(self):
        self._log.flush()
        with open(self.log_path) as f:
            return f.read()

    def quit(self):
        """File > Exit, answering No to a prompt to save; the exit code."""
        if self.running():
            self.menu("File", "Exit")
            end = time.monotonic() + DEFAULT_TIMEOUT
            while self.proc.poll() is None and time.monotonic() < end:
                box = self.find_window(lambda c: c.role in ("alert", "dialog") and
                                       any(b.name == "No" for b in self.controls(c.acc, "push button")))
                if box:
                    self.press("No", box)
                time.sleep(_POLL)
        return self.wait_exit()

    # --- windows ----------------------------------------------------------

    def app(self):
        a = _atspi()

        def find():
            if not self.running():
                raise GuiError("the program ended:\n" + self.log()[-3000:])
            desktop = a.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == self.proc.pid:
                    return app
            return None
        if self._app is None:
            self._app = wait_until(find, what="the program on the accessibility bus")
        return self._app

    def windows(self):
        """Top-level windows on screen, as Controls."""
        result = []
        app = self.app()
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None:
                c = Control(w)
                if c.showing:
                    result.append(c)
        return result

    def find_window(self, match):
        for w in self.windows():
            if match(w):
                return w
        return None

    def wait_window(self, title, timeout=DEFAULT_TIMEOUT):
        """The shown top-level window whose title matches (a string is a full match, else a regex)."""
        rx = title if hasattr(title, "fullmatch") else re.compile(re.escape(title))
        return wait_until(lambda: self.find_window(lambda w: rx.fullmatch(w.name)), timeout,
                          f"a window titled {title!r}; shown: {[w.name for w in self._safe_windows()]}")

    def wait_no_window(self, title, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not self.find_window(lambda w: w.name == title), timeout,
                   f"the window {title!r} to close")

    def _safe_windows(self):
        try:
            return self.windows()
        except Exception:
            return []

    def main_window(self):
        rx = re.compile(r"(.* - )?Orvale Pro 95")
        return wait_until(lambda: self.find_window(lambda w: w.role == "frame" and rx.fullmatch(w.name)),
                          what=f"the main window; shown: {[w.name for w in self._safe_windows()]}")

    def settled(self, timeout=30):
        def ready():
            shown = self.windows()
            if any(w.role in ("alert", "dialog") for w in shown):
                return True
            main = [w for w in shown if w.role == "frame" and re.fullmatch(r"(.* - )?Orvale Pro 95", w.name)]
            splash = any(w.name == "About Orvale Pro 95" for w in shown)
            return bool(main) and main[0].enabled and not splash
        wait_until(ready, timeout, "the start-up to end")

    def welcome(self):
        """The welcome box, shown while no project is open."""
        return wait_until(lambda: self.find_window(lambda w: "Welcome to Orvale Pro..." in self.texts(w)),
                          what="the welcome box")

    def wait_message(self, timeout=DEFAULT_TIMEOUT):
        """The message box on screen: (window, its texts)."""
        def find():
            for w in self.windows():
                if w.role in ("alert", "dialog"):
                    return w
            return None
        box = wait_until(find, timeout, "a message box")
        return box, self.texts(box)

    def title(self):
        return self.main_window().name

    def wait_title(self, title, timeout=DEFAULT_TIMEOUT):
        return wait_until(lambda: self.find_window(lambda w: w.name == title), timeout,
                          f"the main window titled {title!r}; shown: {[w.name for w in self._safe_windows()]}")

    def controls(self, window=None, role=None):
        """Every control inside a window (default: the main window)."""
        root = (window or self.main_window())
        root = root.acc if isinstance(root, Control) else root
        found = []
        for acc in _walk(root):
            if acc is root:
                continue
            try:
                c = Control(acc)
            except Exception:
                continue
            if role is None or c.role == role:
                found.append(c)
        return found

    def control(self, name, window=None, role=None, timeout=DEFAULT_TIMEOUT):
        def find():
            for c in self.controls(window, role):
                if c.name == name and c.showing:
                    return c
            return None
        return wait_until(find, timeout, f"a control {name!r}")

    def texts(self, window=None):
        """The labels' texts of a window, in tree order."""
        return [c.text or c.name for c in self.controls(window) if c.role == "label"]

    # --- input ------------------------------------------------------------

    def click(self, control):
        x, y = _centre(control.acc if isinstance(control, Control) else control)
        move_pointer(x, y)
        xdotool("click", "1")

    def press(self, button, window=None):
        """Clicks a push button of a window by its name."""
        def enabled():
            c = self.control(button, window, "push button")
            return c if c.enabled else None
        self.click(wait_until(enabled, what=f"the button {button!r} enabled"))

    def key(self, *keys, window=None):
        """Key strokes (xdotool names: ctrl+n, Return, Right) into a window, focused first."""
        target = window or self.active_window()
        self.focus(target)
        xdotool("key", "--delay", "30", *keys)

    def type(self, text, window=None):
        target = window or self.active_window()
        self.focus(target)
        xdotool("type", "--delay", "10", text)

    def active_window(self):
        """The top-level window that holds the keyboard: the last one shown."""
        shown = self.windows()
        if not shown:
            raise GuiError("no window is shown")
        return shown[-1]

    def focus(self, window):
        # Without a window manager the keyboard follows the pointer: rest it
        # inside the window, then give the X window that is the same place
        # and size the input focus.
        a = _atspi()
        ext = window.acc.queryComponent().getExtents(a.DESKTOP_COORDS)
        move_pointer(*_centre(window.acc))
        best, best_error = None, None
        for wid in xdotool("search", "--onlyvisible", "--pid", self.proc.pid).split():
            g = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).split())
            error = (abs(int(g["X"]) - ext.x) + abs(int(g["Y"]) - ext.y) +
                     abs(int(g["WIDTH"]) - ext.width) + abs(int(g["HEIGHT"]) - ext.height))
            if best is None or error < best_error:
                best, best_error = wid, error
        if best is None:
            raise GuiError(f"no X window for {window!r}")
        xdotool("windowfocus", best)

    # --- menus ------------------------------------------------------------

    def _menu_bar(self):
        bars = self.controls(self.main_window(), "menu bar")
        if not bars:
            raise GuiError("the main window has no menu bar")
        return bars[0].acc

    def _open_menu(self, title):
        bar = self._menu_bar()
        for i in range(bar.childCount):
            m = bar.getChildAtIndex(i)
            if m.name == title:
                self.click(m)
                wait_until(lambda: any(Control(m.getChildAtIndex(j)).showing for j in range(m.childCount)),
                           what=f"the {title} menu to open")
                return m
        raise GuiError(f"no menu {title!r}")

    def menu_items(self, title):
        """Opens a menu, reads its items as (name, enabled, checked) and closes it again."""
        m = self._open_menu(title)
        time.sleep(0)  # the program updates the items while the menu opens
        items = wait_until(lambda: self._read_items(m), what=f"the {title} menu's items")
        xdotool("key", "Escape")
        wait_until(lambda: not any(Control(m.getChildAtIndex(j)).showing for j in range(m.childCount)),
                   what=f"the {title} menu to close")
        return items

    @staticmethod
    def _read_items(menu):
        items = []
        for j in range(menu.childCount):
            c = Control(menu.getChildAtIndex(j))
            if c.role != "separator":
                items.append((c.name, c.enabled, c.checked))
        return items

    def menu_enabled(self, title, item):
        for name, enabled, _ in self.menu_items(title):
            if name == item:
                return enabled
        raise GuiError(f"no item {item!r} in the {title} menu")

    def menu(self, title, item):
        """Chooses a menu command with the pointer, as a user does."""
        m = self._open_menu(title)
        for j in range(m.childCount):
            acc = m.getChildAtIndex(j)
            if acc.name == item:
                c = wait_until(lambda: (lambda c: c if c.showing else None)(Control(acc)),
                               what=f"{title} > {item} on screen")
                if not c.enabled:
                    xdotool("key", "Escape")
                    raise GuiError(f"{title} > {item} is disabled")
                self.click(c)
                return
        xdotool("key", "Escape")
        raise GuiError(f"no item {item!r} in the {title} menu")

    # --- the status bar and the toolbar ------------------------------------

    def status_bar(self):
        """The status bar's panes, as the program names them for screen readers."""
        for c in self.controls(self.main_window(), "status bar"):
            return c.name.split(" | ")
        raise GuiError("the main window has no status bar")

    def tool_buttons(self):
        return {c.name: c.enabled for c in self.controls(self.main_window())
                if c.role in ("push button", "toggle button") and
                c.acc.parent is not None and c.acc.parent.parent is not None and
                c.acc.parent.parent.getRoleName() == "tool bar"}

    # --- pictures -----------------------------------------------------------

    def screenshot(self, name):
        """The whole screen as NAME.png in the output folder; its path."""
        path = os.path.join(out_dir(), name + ".png")
        subprocess.run(["import", "-window", "root", path], check=True, capture_output=True, timeout=30)
        return path


def bus_file(test, text):
    """Writes TEXT as a bus file in a folder of its own that the test case
    removes at its end; the file's path (for ORV_SCSI_BUS)."""
    folder = tempfile.mkdtemp(prefix="orvgui-bus-")
    test.addCleanup(shutil.rmtree, folder, True)
    path = os.path.join(folder, "bus.conf")
    with open(path, "w") as f:
        f.write(text)
    return path


def start_program(*args, env=None, config=None, name="orvpro"):
    """Starts orvpro and waits until its start-up is over: the splash and
    the first scan's wait box are gone, and the main window takes input
    (or a message box asks something)."""
    prog = Program(args, env=env, config=config, name=name)
    prog.settled()
    return prog


def _traced(cls):
    """With ORV_GUI_TRACE=1 each driver call and its time go to stderr."""
    if not os.environ.get("ORV_GUI_TRACE"):
        return cls
    import functools
    for attr, fn in list(vars(cls).items()):
        if callable(fn) and not attr.startswith("_"):
            def wrap(fn=fn, attr=attr):
                @functools.wraps(fn)
                def inner(*a, **k):
                    t = time.monotonic()
                    try:
                        return fn(*a, **k)
                    finally:
                        print(f"orvgui: {attr}{a[1:]!r} {time.monotonic() - t:.2f} s", file=sys.stderr, flush=True)
                return inner
            setattr(cls, attr, wrap())
    return cls


Program = _traced(Program)
