"""The recorder as a user meets it: the scan's wait box at start-up and for
Select CD-Writer, the recorder in the status bar, Eject / Tray reaching the
emulated recorder."""

import os
import shutil
import subprocess
import tempfile
import unittest

import orvgui

RECORDER = "Philips CDD-2000 (0,3,0)"


class Recorder(unittest.TestCase):
    def tearDown(self):
        if getattr(self, "prog", None):
            self.prog.stop()

    def wait_box_showing(self, text):
        """A window without a frame of its own whose text is `text`."""
        p = self.prog
        return orvgui.wait_until(
            lambda: next((w for w in p.windows() if text in p.texts(w)), None),
            what=f"a wait box saying {text!r}")

    def test_the_scan_shows_its_box_then_names_and_selects_the_recorder(self):
        self.prog = p = orvgui.Program(name="scan")
        box = self.wait_box_showing(RECORDER)
        p.screenshot("scan_box")
        orvgui.wait_until(lambda: box.acc.getState().contains(orvgui._atspi().STATE_SHOWING) is False or
                          not p.find_window(lambda w: RECORDER in p.texts(w)), what="the wait box to go")
        orvgui.wait_until(lambda: p.status_bar() == ["Ready", RECORDER], what="the recorder in the status bar")
        items = {name: enabled for name, enabled, _ in p.menu_items("CD-Writer")}
        self.assertTrue(items["Select CD-Writer..."])
        self.assertTrue(items["Eject / Tray"], items)
        # The scan again, on request; the window stays answerable meanwhile.
        p.menu("CD-Writer", "Select CD-Writer...")
        self.wait_box_showing(RECORDER)
        orvgui.wait_until(lambda: not p.find_window(lambda w: RECORDER in p.texts(w)), what="the box to go")
        self.assertEqual(p.status_bar(), ["Ready", RECORDER])
        self.assertEqual(p.quit(), 0)

    def test_eject_moves_the_recorders_disc_out(self):
        folder = tempfile.mkdtemp(prefix="orvgui-eject-")
        self.addCleanup(shutil.rmtree, folder, True)
        tree = os.path.join(folder, "tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "README.TXT"), "w") as f:
            f.write("a recorded disc\n")
        iso = os.path.join(folder, "disc.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", iso, tree], check=True)
        saved = os.path.join(folder, "recorder.orvmedium")
        bus = os.path.join(folder, "bus.conf")
        with open(bus, "w") as f:
            f.write(f"[device]\ntarget = 3\ntype = recorder\nfamily = philips\nmedium = {iso}\nsave = {saved}\n")
        self.prog = p = orvgui.start_program(env={"ORV_SCSI_BUS": bus}, name="eject")
        orvgui.wait_until(lambda: p.status_bar()[-1] == RECORDER, what="the recorder selected")
        self.assertFalse(os.path.exists(os.path.join(folder, "recorder-1.orvmedium")))
        self.assertTrue(p.tool_buttons()["Eject / Tray"])
        p.menu("CD-Writer", "Eject / Tray")
        # The recorder keeps the disc that left it as a file of its own.
        ejected = os.path.join(folder, "recorder-1.orvmedium")
        orvgui.wait_until(lambda: os.path.exists(ejected), what="the ejected disc")
        self.assertEqual(p.quit(), 0)

    def test_without_a_recorder_eject_is_off(self):
        bus = orvgui.bus_file(self, "[device]\ntarget = 5\ntype = reader\n")
        self.prog = p = orvgui.Program(env={"ORV_SCSI_BUS": bus}, name="no_recorder")
        box, texts = p.wait_message(timeout=30)
        self.assertIn("No compatible CD-Writer devices found on SCSI bus.", texts)
        p.press("OK", box)
        orvgui.wait_until(lambda: p.status_bar()[-1].strip() == "No driver selected", what="no recorder")
        self.assertFalse(p.menu_enabled("CD-Writer", "Eject / Tray"))
        self.assertFalse(p.tool_buttons()["Eject / Tray"])
        self.assertEqual(p.quit(), 0)


if __name__ == "__main__":
    unittest.main()
