"""New projects as a user makes them: the CD Type dialog from each way in,
each of the eight types, Cancel, Save As and opening the file again."""

import os
import shutil
import tempfile
import unittest

import orvgui
from project_file import read_header

APP = "Orvale Pro 95"

# The eight types in the dialog's order: name under the icon, the start of
# the description shown for it.
CD_TYPES = [
    ("Multisession CD-ROM", "Standard data ISO 9660 CD, in CD-ROM (Mode 1) or CD-ROM XA (Mode 2) format. It can be multisession"),
    ("CD-ROM", "Standard data ISO 9660 CD, in CD-ROM (Mode 1) or CD-ROM XA (Mode 2) format. Select this CD type"),
    ("Audio CD", "Audio CD in the Red Book (CD-DA) format."),
    ("CD copy", "Make a complete copy from an existing gold or silver CD"),
    ("Mixed-mode CD", "A CD containing computer data in the first track"),
    ("Mixed-mode CD from image", "This format is equivalent to the previous one (see Mixed-mode CD)"),
    ("CD from an image file", "This format is the same as CD-ROM except that it is written from a previously prepared image file."),
    ("CD Extra mode", "This disc layout is a new more sophisticated type of mixed mode."),
]


def flat(text):
    return " ".join(text.split())


class NewProject(unittest.TestCase):
    def setUp(self):
        self.prog = orvgui.start_program(name=self.id().rsplit(".", 1)[-1])
        self.folder = tempfile.mkdtemp(prefix="orvgui-projects-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def tearDown(self):
        self.prog.stop()

    def choose_type(self, cd_type):
        """In the open CD Type dialog: walk to the type with the keys, check what it shows, OK."""
        p = self.prog
        dlg = p.wait_window("CD Type")
        p.key("Home", window=dlg)
        for _ in range(cd_type):
            p.key("Down", window=dlg)
        name, description = CD_TYPES[cd_type]
        texts = orvgui.wait_until(
            lambda: (lambda t: t if any(flat(x).startswith(description) for x in t) else None)(p.texts(dlg)),
            what=f"the description of {name}")
        frames = [c.name for c in p.controls(dlg) if c.role in ("panel", "frame") and c.name]
        self.assertIn(name, frames, texts)
        p.screenshot(f"cd_type_{cd_type}")
        p.press("OK", dlg)
        p.wait_no_window("CD Type")

    def save_as(self, path):
        p = self.prog
        p.menu("File", "Save As...")
        chooser = p.wait_window("Save As", timeout=30)
        p.key("ctrl+a", window=chooser)
        p.type(path, window=chooser)
        p.key("Return", window=chooser)

    def saved_project(self, cd_type, name):
        """New from the welcome box, the type, Save As under the name; its path."""
        p = self.prog
        p.press("New...", p.welcome())
        self.choose_type(cd_type)
        path = os.path.join(self.folder, name)
        self.save_as(path)
        p.wait_title(f"{name} - {APP}")
        return path

    def test_each_way_in_shows_the_cd_type_dialog_and_each_type_makes_its_project(self):
        p = self.prog
        welcome = p.welcome()
        self.assertFalse(p.menu_enabled("File", "Save As..."), "Save As without a project")
        p.press("New...", welcome)
        # The welcome box, above, then the menu, the key and the toolbar in turn.
        ways_in = [lambda: p.menu("File", "New..."),
                   lambda: p.key("ctrl+n", window=p.main_window()),
                   lambda: p.press("New", p.main_window())]
        for cd_type in range(len(CD_TYPES)):
            if cd_type:
                ways_in[cd_type % 3]()
            dlg = p.wait_window("CD Type")
            roles = {(c.role, c.name) for c in p.controls(dlg)}
            self.assertIn(("push button", "OK"), roles)
            self.assertIn(("push button", "Cancel"), roles)
            self.choose_type(cd_type)
            p.wait_title(f"Untitled - {APP}")
            self.assertTrue(p.menu_enabled("File", "Save As..."))
            path = os.path.join(self.folder, f"type{cd_type}.orv")
            self.save_as(path)
            p.wait_title(f"type{cd_type}.orv - {APP}")
            header = orvgui.wait_until(lambda: os.path.exists(path) and read_header(path), what=path)
            self.assertEqual(header["version"], "PR02")
            self.assertEqual(header["cd_type"], cd_type, CD_TYPES[cd_type][0])
            self.assertEqual(header["sleeve_title"], CD_TYPES[cd_type][0])
        # The dialog opens on the type chosen last.
        p.menu("File", "New...")
        dlg = p.wait_window("CD Type")
        orvgui.wait_until(lambda: any(flat(t).startswith(CD_TYPES[7][1]) for t in p.texts(dlg)),
                          what="the last type preselected")
        p.press("Cancel", dlg)
        p.wait_no_window("CD Type")
        # Cancel: no project, the welcome box is back and Save is off.
        p.wait_title(f"Untitled - {APP}")
        p.welcome()
        self.assertFalse(p.menu_enabled("File", "Save"))
        self.assertEqual(p.quit(), 0)

    def test_a_saved_project_opens_again_under_its_name(self):
        p = self.prog
        path = self.saved_project(2, "songs.orv")
        self.assertEqual(p.quit(), 0)

        again = orvgui.start_program(path, config=p.config, name="reopen")
        try:
            again.wait_title(f"songs.orv - {APP}", timeout=30)
            self.assertTrue(again.menu_enabled("File", "Save"))
            names = [n for n, _, _ in again.menu_items("File")]
            self.assertTrue(any(n.endswith("songs.orv") for n in names), names)
            self.assertEqual(again.quit(), 0)
        finally:
            again.stop()

    def test_a_file_that_is_no_project_leaves_an_untitled_project(self):
        p = self.prog
        path = self.saved_project(1, "data.orv")
        saved = open(path, "rb").read()
        notes = os.path.join(self.folder, "notes.orv")
        with open(notes, "w") as f:
            f.write("these are notes\n")

        p.menu("File", "Open...")
        chooser = p.wait_window("Open", timeout=30)
        p.type(notes, window=chooser)
        p.press("Open", chooser)
        box, texts = p.wait_message()
        self.assertIn(f"The file '{notes}' is not an ORV Project.", texts)
        p.screenshot("not_a_project")
        p.press("OK", box)
        # The fresh project in its place asks for its type, and belongs to no file.
        self.choose_type(0)
        p.wait_title(f"Untitled - {APP}")
        # Save asks for a name instead of writing over the earlier file.
        p.menu("File", "Save")
        p.press("Cancel", p.wait_window("Save As", timeout=30))
        p.wait_no_window("Save As")
        self.assertEqual(open(path, "rb").read(), saved)
        self.assertEqual(open(notes).read(), "these are notes\n")
        self.assertEqual(p.quit(), 0)


if __name__ == "__main__":
    unittest.main()
