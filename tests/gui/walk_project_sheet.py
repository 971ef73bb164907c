"""The project sheet of each CD type, as a user meets it: a project made
through New, its tabs as its type has them, every page shown and
photographed, values typed into the Sleeve, Volume Info and Image File pages,
Save As, and the file opened again showing the same values. The Image File
page names an image made by genisoimage and shows what the engine finds."""

import os
import subprocess
import tempfile
import unittest

import orvgui
from project_file import read_header
import walk_new_project as new_project
from walk_new_project import APP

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


class ProjectSheet(unittest.TestCase):
    # The way New is walked, and Save As, as the New walk does them.
    setUp = new_project.NewProject.setUp
    tearDown = new_project.NewProject.tearDown
    choose_type = new_project.NewProject.choose_type
    save_as = new_project.NewProject.save_as

    def tabs(self, prog):
        """The sheet's page tabs, as Controls, in order."""
        return orvgui.wait_until(lambda: prog.controls(prog.main_window(), "page tab"), what="the project sheet")

    def show(self, prog, name):
        """Clicks a page's tab; the page, once it is the one shown."""
        tab = next(t for t in self.tabs(prog) if t.name == name)
        prog.click(tab)
        return orvgui.wait_until(
            lambda: (lambda t: t if t.acc.getState().contains(orvgui._atspi().STATE_SELECTED) else None)(
                next(t for t in self.tabs(prog) if t.name == name)),
            what=f"the {name} page")

    def field_after(self, prog, page, label):
        """The text field that follows a label on a page."""
        seen = False
        for c in prog.controls(page):
            if c.role == "label" and c.name == label:
                seen = True
            elif seen and c.role == "text":
                return c
        raise orvgui.GuiError(f"no field after {label!r}")

    def type_into(self, prog, field, text):
        prog.click(field)
        prog.key("ctrl+a", window=prog.main_window())
        prog.type(text, window=prog.main_window())
        orvgui.wait_until(lambda: orvgui.Control(field.acc).text == text, what=f"{text!r} typed")

    def test_each_cd_types_sheet_keeps_what_is_typed(self):
        p = self.prog
        image = os.path.join(self.folder, "walk.iso")
        tree = tempfile.mkdtemp(prefix="orvgui-tree-")
        with open(os.path.join(tree, "a.txt"), "w") as f:
            f.write("walk")
        subprocess.run(["genisoimage", "-quiet", "-V", "WALKIMAGE", "-o", image, tree], check=True)
        p.press("New...", p.welcome())
        for cd_type, pages in PAGES.items():
            if cd_type:
                p.menu("File", "New...")
            self.choose_type(cd_type)
            p.wait_title(f"Untitled - {APP}")
            names = [t.name for t in self.tabs(p)]
            self.assertEqual(names, pages, f"CD type {cd_type}")
            for i, name in enumerate(names):
                self.show(p, name)
                p.screenshot(f"type{cd_type}_{i}_{name.replace(' ', '_')}")

            title = f"WALK TITLE {cd_type}"
            sleeve = self.show(p, "Sleeve")
            self.type_into(p, next(c for c in p.controls(sleeve) if c.role == "text"), title)
            volume = None
            if "Volume Info" in names:
                volume = f"WALK_{cd_type}"
                page = self.show(p, "Volume Info")
                self.type_into(p, self.field_after(p, page, "Volume name:"), volume)
            if "Image File" in names:
                page = self.show(p, "Image File")
                self.type_into(p, self.field_after(p, page, "Image file name:"), image)
                p.press("Refresh", p.main_window())
                for shown in ("CD-ROM (Mode1)", "WALKIMAGE"):
                    orvgui.wait_until(lambda: shown in p.texts(page), what=f"{shown} on the Image File page")
                p.screenshot(f"type{cd_type}_image_detected")

            path = os.path.join(self.folder, f"sheet{cd_type}.orv")
            self.save_as(path)
            p.wait_title(f"sheet{cd_type}.orv - {APP}")
            header = orvgui.wait_until(lambda: os.path.exists(path) and read_header(path), what=path)
            self.assertEqual(header["sleeve_title"], title)
            self.assertEqual(header["cd_type"], cd_type)

            again = orvgui.start_program(path, config=p.config, name=f"reopen{cd_type}")
            try:
                again.wait_title(f"sheet{cd_type}.orv - {APP}", timeout=30)
                self.assertEqual([t.name for t in self.tabs(again)], pages)
                sleeve = self.show(again, "Sleeve")
                field = next(c for c in again.controls(sleeve) if c.role == "text")
                self.assertEqual(field.text, title)
                if volume:
                    page = self.show(again, "Volume Info")
                    self.assertEqual(self.field_after(again, page, "Volume name:").text, volume)
                if "Image File" in names:
                    page = self.show(again, "Image File")
                    self.assertEqual(self.field_after(again, page, "Image file name:").text, image)
                    # Shown again, the page detects the file at once.
                    orvgui.wait_until(lambda: "WALKIMAGE" in again.texts(page), what="the image detected again")
                self.assertEqual(again.quit(), 0)
            finally:
                again.stop()
        self.assertEqual(p.quit(), 0)

if __name__ == "__main__":
    unittest.main()
