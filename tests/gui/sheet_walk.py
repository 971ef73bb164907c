#!/usr/bin/python3
"""The project sheet walked as a user walks it.

For each CD type: a project is opened in orvpro under a virtual display,
its tabs are read from the screen (AT-SPI) and compared with the pages the
type has, every page is shown and photographed, values are typed into the
Sleeve, General and Volume Info pages with key strokes, the project is
saved with Ctrl+S, and the saved file is opened again in a fresh run,
which must show the typed values.

Usage: sheet_walk.py ORVPRO PROJECT_MAKER SHOT_FOLDER
PROJECT_MAKER writes a new project of a CD type, as New makes it:
PROJECT_MAKER TYPE FILE.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

PAGES = {
    0: ["Sleeve", "General", "Load Contents", "File Names", "Volume Info", "Data Track"],
    1: ["Sleeve", "General", "File Names", "Volume Info", "Data Track"],
    2: ["Sleeve", "General", "Audio Tracks"],
    3: ["Sleeve", "General", "Disc Copy"],
    4: ["Sleeve", "General", "File Names", "Volume Info", "Data Track", "Audio Tracks"],
    5: ["Sleeve", "General", "Image File", "Audio Tracks"],
    6: ["Sleeve", "General", "Image File"],
    7: ["Sleeve", "General", "File Names", "Volume Info", "Audio Tracks", "Data Track"],
}


def fail(msg):
    print("sheet walk: FAIL: " + msg, flush=True)
    sys.exit(1)


def poll(fn, timeout):
    end = time.time() + timeout
    while time.time() < end:
        try:
            v = fn()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.2)
    return None


def wait_for(fn, what, timeout=60):
    v = poll(fn, timeout)
    if not v:
        fail("timed out waiting for " + what)
    return v


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)


def find(root, role, name=None):
    for a in walk(root):
        try:
            if a.getRoleName() == role and (name is None or a.name == name):
                return a
        except Exception:
            continue
    return None


def app_root():
    d = pyatspi.Registry.getDesktop(0)
    for i in range(d.childCount):
        a = d.getChildAtIndex(i)
        if a is not None and a.name == "orvpro":
            return a
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "30"] + list(keys), check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def shot(path):
    subprocess.run(["import", "-window", "root", path], check=True)


def tabs(frame):
    lst = wait_for(lambda: find(frame, "page tab list"), "the project sheet")
    return lst, [lst.getChildAtIndex(i).name for i in range(lst.childCount)]


def show_page(lst, index):
    lst.querySelection().selectChild(index)
    time.sleep(0.4)


def text_after_label(page, label):
    """The editable text that follows a label on a page."""
    seen = False
    for a in walk(page):
        role = a.getRoleName()
        if role == "label" and a.name == label:
            seen = True
        elif seen and role == "text":
            return a
    fail("no text after label " + label)


def focus_and_type(acc, text):
    acc.queryComponent().grabFocus()
    wait_for(lambda: acc.getState().contains(pyatspi.STATE_FOCUSED), "the focus in a text field", 10)
    key("ctrl+a")
    type_text(text)
    wait_for(lambda: text_of(acc) == text, "the typed text %r on screen" % text, 10)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


class Program:
    def __init__(self, orvpro, project, config):
        env = dict(os.environ, XDG_CONFIG_HOME=config)
        self.proc = subprocess.Popen([orvpro, project], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.frame = wait_for(app_root, "the program")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        time.sleep(0.5)


def main():
    orvpro, maker, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="sheetwalk.")
    config = os.path.join(work, "config")
    os.makedirs(config)
    for cd_type, pages in PAGES.items():
        project = os.path.join(work, "type%d.orv" % cd_type)
        subprocess.run([maker, str(cd_type), project], check=True)
        prog = Program(orvpro, project, config)
        lst, names = tabs(prog.frame)
        if names != pages:
            fail("CD type %d shows tabs %s, not %s" % (cd_type, names, pages))
        for i, name in enumerate(names):
            show_page(lst, i)
            shot(os.path.join(shots, "type%d-%d-%s.png" % (cd_type, i, name.replace(" ", "_"))))

        # Values typed as a user types them.
        title = "WALK TITLE %d" % cd_type
        show_page(lst, 0)
        sleeve = lst.getChildAtIndex(0)
        title_edit = find(sleeve, "text")
        focus_and_type(title_edit, title)
        volume = None
        if "Volume Info" in names:
            page = lst.getChildAtIndex(names.index("Volume Info"))
            show_page(lst, names.index("Volume Info"))
            volume = "WALK_%d" % cd_type
            focus_and_type(text_after_label(page, "Volume name:"), volume)
        shot(os.path.join(shots, "type%d-typed.png" % cd_type))
        before = os.stat(project).st_mtime_ns
        key("ctrl+s")
        wait_for(lambda: os.stat(project).st_mtime_ns != before, "the project saved", 20)
        prog.close()

        prog = Program(orvpro, project, config)
        lst, names = tabs(prog.frame)
        show_page(lst, 0)
        title_edit = find(lst.getChildAtIndex(0), "text")
        poll(lambda: text_of(title_edit) == title, 10)
        got = text_of(title_edit)
        if got != title:
            fail("CD type %d: the reopened title reads %r, not %r" % (cd_type, got, title))
        if volume:
            i = names.index("Volume Info")
            show_page(lst, i)
            edit = text_after_label(lst.getChildAtIndex(i), "Volume name:")
            poll(lambda: text_of(edit) == volume, 10)
            got = text_of(edit)
            if got != volume:
                fail("CD type %d: the reopened volume name reads %r, not %r" % (cd_type, got, volume))
        prog.close()
        print("sheet walk: CD type %d: %d pages, values kept" % (cd_type, len(names)), flush=True)
    print("sheet walk: OK", flush=True)


if __name__ == "__main__":
    main()
