"""Disc Info and Tools as a user meets it: the sheet opened from the menu on
an emulated recorder holding a disc made by genisoimage and sox, its tracks
listed, a track read to a Wave file and one to an image (checked by soxi,
sox and isoinfo), the data track compared with its image; CD File History
asking for its file."""

import os
import shutil
import subprocess
import tempfile
import unittest

import orvgui

RECORDER = "Philips CDD-2000 (0,3,0)"
SHEET = "Orvale Pro 95"


def run(*args, cwd=None):
    return subprocess.run(args, cwd=cwd, check=True, capture_output=True, text=True).stdout


class DiscTools(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvgui-disc-tools-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        f = self.folder
        tree = os.path.join(f, "tree")
        os.makedirs(os.path.join(tree, "DOCS"))
        with open(os.path.join(tree, "README.TXT"), "w") as out:
            out.write("a recorded disc\n")
        with open(os.path.join(tree, "DOCS", "BIG.BIN"), "wb") as out:
            out.write(bytes((i * 7) % 251 for i in range(400000)))
        run("genisoimage", "-quiet", "-V", "WALKDISC", "-o", "data.iso", "tree", cwd=f)
        # 300 sectors of a tone: 588 frames a sector.
        run("sox", "-D", "-r", "44100", "-c", "2", "-n", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
            "tone.raw", "synth", str(300 * 588) + "s", "sine", "440", cwd=f)
        with open(os.path.join(f, "disc.cue"), "w") as out:
            out.write('FILE "data.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n'
                      'FILE "tone.raw" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n')
        bus = os.path.join(f, "bus.conf")
        with open(bus, "w") as out:
            out.write(f"[device]\ntarget = 3\ntype = recorder\nfamily = philips\nmodel = cdd2000\n"
                      f"medium = {os.path.join(f, 'disc.cue')}\nsave = {os.path.join(f, 'saved.orvmedium')}\n")
        self.prog = orvgui.start_program(env={"ORV_SCSI_BUS": bus}, name="disc_tools")
        orvgui.wait_until(lambda: self.prog.status_bar()[-1] == RECORDER, what="the recorder selected")

    def tearDown(self):
        if getattr(self, "prog", None):
            self.prog.stop()

    def cells(self, window):
        return [c.name for c in self.prog.controls(window, "table cell")]

    def choose_row(self, sheet, mode):
        """Clicks the list row whose mode column reads `mode`."""
        cell = next(c for c in self.prog.controls(sheet, "table cell") if c.name == mode)
        self.prog.click(cell)

    def window_saying(self, text):
        p = self.prog
        return orvgui.wait_until(
            lambda: next((w for w in p.windows() if any(text in t for t in p.texts(w))), None),
            what=f"a window saying {text!r}")

    def type_into(self, window, text):
        p = self.prog
        field = next(c for c in p.controls(window) if c.role == "text" and c.showing)
        p.click(field)
        p.key("ctrl+a", window=window)
        p.type(text, window=window)
        orvgui.wait_until(lambda: orvgui.Control(field.acc).text == text, what=f"{text!r} typed")

    def read_track(self, sheet, mode, name):
        p = self.prog
        self.choose_row(sheet, mode)
        p.press("Read Track...", sheet)
        dlg = p.wait_window("Track Read")
        self.assertIn("File name:", p.texts(dlg))
        path = os.path.join(self.folder, name)
        self.type_into(dlg, path)
        p.screenshot("track_read_" + name.replace(".", "_"))
        p.press("Read", dlg)
        p.wait_no_window("Track Read")
        orvgui.wait_until(lambda: not p.find_window(lambda w: w.name == "CD-Reading in Progress"),
                          what="the read to end")
        orvgui.wait_until(lambda: os.path.exists(path), what=name)
        return path

    def test_the_sheet_lists_the_disc_reads_and_compares_its_tracks(self):
        p = self.prog
        self.assertTrue(p.menu_enabled("CD-Writer", "Disc Info and Tools"))
        p.menu("CD-Writer", "Disc Info and Tools")
        sheet = p.wait_window(SHEET)
        orvgui.wait_until(lambda: "CD-ROM (Mode1)" in self.cells(sheet), what="the tracks listed")
        p.screenshot("disc_info")
        texts = p.texts(sheet)
        for label, value in (("Disc Type:", "CD-DA or CD-ROM"), ("Sessions:", "1"), ("Tracks:", "2"),
                             ("Writability:", "Non-recordable")):
            self.assertEqual(texts[texts.index(label) + 1], value)
        cells = self.cells(sheet)
        self.assertEqual(cells[:5], ["01", "01", "CD-ROM (Mode1)", "000000", cells[4]])
        self.assertEqual(cells[5:8], ["", "02", "Audio"])

        # The audio track to a Wave file: CD audio, the disc's samples.
        wave = self.read_track(sheet, "Audio", "track2.wav")
        self.assertEqual(run("soxi", "-c", wave).strip(), "2")
        self.assertEqual(run("soxi", "-r", wave).strip(), "44100")
        self.assertEqual(run("soxi", "-b", wave).strip(), "16")
        self.assertEqual(run("soxi", "-s", wave).strip(), str(300 * 588))
        samples = os.path.join(self.folder, "track2.raw")
        run("sox", wave, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", samples)
        with open(samples, "rb") as a, open(os.path.join(self.folder, "tone.raw"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the Wave file's samples differ from the disc's")

        # The data track to an image: the ISO itself.
        image = self.read_track(sheet, "CD-ROM (Mode1)", "track1.iso")
        with open(image, "rb") as a, open(os.path.join(self.folder, "data.iso"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the image differs from the disc's track")
        self.assertIn("Volume id: WALKDISC", run("isoinfo", "-d", "-i", image))
        self.assertIn("/DOCS/BIG.BIN", run("isoinfo", "-f", "-i", image))

        # Track Information of the data track.
        self.choose_row(sheet, "CD-ROM (Mode1)")
        p.press("Track Info...", sheet)
        info = p.wait_window("Track Information")
        texts = p.texts(info)
        self.assertEqual(texts[texts.index("Data Content:") + 1], "ISO 9660")
        self.assertTrue(texts[texts.index("Volume Name:") + 1].startswith("WALKDISC"))
        self.assertEqual(texts[texts.index("Status:") + 1], "Complete")
        p.screenshot("track_info")
        p.press("OK", info)
        p.wait_no_window("Track Information")

        # Compare Track: equal to the image read, then to a copy with one
        # sector changed.
        changed = os.path.join(self.folder, "changed.iso")
        with open(image, "rb") as f:
            data = bytearray(f.read())
        data[200 * 2048 + 7] ^= 0xFF
        with open(changed, "wb") as f:
            f.write(data)
        self.choose_row(sheet, "CD-ROM (Mode1)")
        for source, answer, shot in ((image, "Track successfully compared.", "compared"),
                                     (changed, "Verify failed at sector", "compare_mismatch")):
            p.press("Compare Track...", sheet)
            dlg = p.wait_window("Track Compare")
            self.type_into(dlg, source)
            p.press("Compare", dlg)
            box = self.window_saying(answer)
            p.screenshot(shot)
            if source == changed:
                # Cancel in the mismatch box, then the error; the compare
                # dialog stays for another try.
                p.press("Cancel", box)
                box = self.window_saying(answer)
                p.press("OK", box)
                p.press("Cancel", p.wait_window("Track Compare"))
            else:
                p.press("OK", box)
            p.wait_no_window("Track Compare")

        p.press("OK", sheet)
        p.wait_no_window(SHEET)

        # CD File History asks for the file with its Select dialog first.
        self.assertTrue(p.menu_enabled("CD-Writer", "CD File History..."))
        p.menu("CD-Writer", "CD File History...")
        select = p.wait_window("Select")
        p.screenshot("history_select")
        p.press("Cancel", select)
        p.wait_no_window("Select")
        self.assertFalse(p.find_window(lambda w: w.name == "CD File History"))
        self.assertEqual(p.quit(), 0)


if __name__ == "__main__":
    unittest.main()
