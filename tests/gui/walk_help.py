"""Help as a user asks for it: Help Topics, How to Use Help, F1 on the
welcome box's, a dialog's and a project page's controls. (Without a window manager the help
window opens over the main window's menu bar: one request per program.)"""

import unittest

import orvgui
import walk_project_sheet as sheet

HELP = "Orvale Pro 95 Help: "


class Help(unittest.TestCase):
    # The project sheet's tabs as the sheet walk finds and shows them.
    tabs = sheet.ProjectSheet.tabs
    show = sheet.ProjectSheet.show

    def setUp(self):
        self.prog = orvgui.start_program(name=self.id().rsplit(".", 1)[-1])

    def tearDown(self):
        self.prog.stop()

    def test_help_topics_shows_the_contents(self):
        p = self.prog
        items = {name: enabled for name, enabled, _ in p.menu_items("Help")}
        self.assertTrue(items["Help Topics"] and items["How to Use Help"], items)
        p.menu("Help", "Help Topics")
        p.wait_window(HELP + "Contents")
        p.screenshot("help_contents")

    def test_how_to_use_help(self):
        self.prog.menu("Help", "How to Use Help")
        self.prog.wait_window(HELP + "How to use Help")

    def test_f1_on_the_welcome_box_tells_about_its_focused_button(self):
        p = self.prog
        p.key("F1", window=p.welcome())
        # The first button, the wizard's, has the focus when the box opens.
        p.wait_window(HELP + "The Orvale Wizard")

    def test_f1_on_the_cd_type_list(self):
        p = self.prog
        p.press("New...", p.welcome())
        dlg = p.wait_window("CD Type")
        # The list has the focus when the dialog opens.
        p.key("F1", window=dlg)
        p.wait_window(HELP + "The CD Type list")
        p.screenshot("help_cd_type_list")

    def test_f1_on_a_general_page_control_shows_its_topic(self):
        p = self.prog
        p.press("New...", p.welcome())
        dlg = p.wait_window("CD Type")
        p.press("OK", dlg)
        p.wait_no_window("CD Type")
        self.show(p, "General")
        box = p.control("Write on the fly (directly to the CD)", p.main_window(), "check box")
        p.click(box)
        orvgui.wait_until(lambda: orvgui.Control(box.acc).focused, what="the focus on write on the fly")
        p.key("F1", window=p.main_window())
        p.wait_window(HELP + "Writing on the fly")
        p.screenshot("help_general_page")


if __name__ == "__main__":
    unittest.main()
