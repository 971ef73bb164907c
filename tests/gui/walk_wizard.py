"""The project wizard as a user goes through it: File > Orvale Wizard, each
page of an audio CD and of a data CD, Finish, the write onto the emulated
recorder, and the disc the recorder saved read back from outside (its
medium file read here, the audio split by bchunk, the data tree extracted
by osirrox and listed by isoinfo)."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave

import orvgui

RECORDER = "Philips CDD-2000 (0,3,0)"
WIZARD = "Orvale Wizard"
RAW = 2352


def read_medium(path):
    """The emulator's medium file: its tracks (number, mode, start, end) and
    its recorded sectors by address, read from the documented layout."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"ORVMEDIA", data[:8]
    _, _, sessions, tracks, pma, _, runs, _ = struct.unpack_from("<IIHHHHII", data, 8)
    at = 32 + 16 + sessions * 8
    track_list = []
    for _ in range(tracks):
        number, _, mode, _, _ = struct.unpack_from("<BBBBB", data, at)
        _, start, end = struct.unpack_from("<iii", data, at + 8)
        track_list.append((number, mode, start, end))
        at += 32
    at += pma * 12
    sectors = {}
    for _ in range(runs):
        first, count = struct.unpack_from("<iI", data, at)
        at += 8
        for i in range(count):
            sectors[first + i] = data[at:at + RAW]
            at += RAW
    return track_list, sectors


def flat_image(sectors, path):
    """The user data of the Mode 1 sectors, each at its address x 2,048."""
    with open(path, "wb") as f:
        for address in sorted(a for a in sectors if a >= 0):
            raw = sectors[address]
            if raw[:12] == b"\x00" + b"\xff" * 10 + b"\x00" and raw[15] == 1:
                f.seek(address * 2048)
                f.write(raw[16:16 + 2048])


class Wizard(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvgui-wizard-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.saved = os.path.join(self.folder, "recorder.orvmedium")
        bus = os.path.join(self.folder, "bus.conf")
        with open(bus, "w") as f:
            f.write(f"[device]\ntarget = 3\ntype = recorder\nfamily = philips\nsave = {self.saved}\n")
        # A home folder of the walk's own, which the folder tree lists last
        # among its places.
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        self.prog = orvgui.start_program(env={"ORV_SCSI_BUS": bus, "HOME": self.home},
                                         name=self.id().rsplit(".", 1)[-1])
        orvgui.wait_until(lambda: self.prog.status_bar()[-1] == RECORDER, what="the recorder selected")

    def tearDown(self):
        self.prog.stop()

    def open_wizard(self):
        p = self.prog
        p.menu("File", "Orvale Wizard...")
        return p.wait_window(WIZARD)

    def page_shows(self, wiz, text):
        p = self.prog
        # The page wraps its texts into lines.
        return orvgui.wait_until(lambda: any(text in " ".join(t.split()) for t in p.texts(wiz)) or None,
                                 what=f"a page saying {text!r}")

    def button(self, wiz, name):
        return self.prog.control(name, wiz, "push button")

    def finish_and_write(self, wiz):
        """Finish, then every question of the write answered with OK or Yes,
        until the write reports its outcome."""
        p = self.prog
        p.press("Finish", wiz)
        p.wait_no_window(WIZARD, timeout=60)
        while True:
            box, texts = p.wait_message(timeout=120)
            names = [c.name for c in p.controls(box, "push button")]
            if any("Write successfully completed." in t for t in texts):
                p.screenshot("written")
                p.press("OK", box)
                return
            go = [n for n in ("OK", "Yes") if n in names]
            self.assertTrue(go, (names, texts))
            p.press(go[0], box)

    def test_audio_cd_of_a_wave_file(self):
        p = self.prog
        song = os.path.join(self.folder, "song.wav")
        subprocess.run(["sox", "-D", "-r", "44100", "-c", "2", "-n", "-b", "16", "-e", "signed-integer", song,
                        "synth", "3", "sine", "440"], check=True)
        wiz = self.open_wizard()
        self.page_shows(wiz, "Select Audio CD if you want to make a CD containing music.")
        p.screenshot("page1")
        self.assertTrue(self.button(wiz, "Next >").enabled)
        self.assertFalse(self.button(wiz, "< Back").enabled)
        p.press("Next >", wiz)

        self.page_shows(wiz, "Create a list of the tracks that you want to record.")
        orvgui.wait_until(lambda: not self.button(wiz, "Next >").enabled or None, what="Next off without tracks")
        p.press("Add Wave...", wiz)
        dlg = p.wait_window("Add Wave")
        self.assertIn("Add Wave", [c.name for c in p.controls(dlg, "push button")])
        p.type(song, window=dlg)
        p.press("Add Wave", dlg)
        p.wait_no_window("Add Wave")
        orvgui.wait_until(lambda: self.button(wiz, "Next >").enabled or None, what="Next with a track")
        self.assertTrue(any(t == "1" for t in p.texts(wiz)), p.texts(wiz))  # total tracks
        p.screenshot("page5")
        p.press("Next >", wiz)

        self.page_shows(wiz, "Select Close the Session if you will not be adding any more tracks")
        p.screenshot("page6")
        p.press("Next >", wiz)
        self.page_shows(wiz, "All the information to write this CD has been collected.")
        p.screenshot("page4_audio")
        self.finish_and_write(wiz)

        # The disc: one audio track holding the samples of the file.
        orvgui.wait_until(lambda: os.path.exists(self.saved) or None, what="the recorder's saved disc")
        self.assertEqual(p.quit(), 0)
        tracks, sectors = read_medium(self.saved)
        self.assertEqual(len(tracks), 1, tracks)
        number, mode, start, end = tracks[0]
        audio = b"".join(sectors.get(a, b"\0" * RAW) for a in range(start, end))
        with wave.open(song) as w:
            samples = w.readframes(w.getnframes())
        self.assertEqual(audio[:len(samples)], samples)

    def holiday(self):
        tree = os.path.join(self.home, "Holiday")
        os.makedirs(os.path.join(tree, "day1"))
        with open(os.path.join(tree, "notes.txt"), "w") as f:
            f.write("written through the wizard\n")
        with open(os.path.join(tree, "day1", "photo.dat"), "wb") as f:
            f.write(os.urandom(300000))
        return tree

    def data_pages(self, shots):
        """Pages 1, 2 and 3 of a data CD of the home folder's one folder,
        without a test; the wizard, on its last page."""
        p = self.prog
        wiz = self.open_wizard()
        p.click(p.control("Data CD", wiz, "radio button"))
        p.press("Next >", wiz)
        self.page_shows(wiz, "Select the directories and files you would like to copy to the CD")
        p.control("Files/dirs. to write on the CD", wiz)
        self.pick_home_folder(wiz)
        p.press("Add", wiz)
        orvgui.wait_until(lambda: self.button(wiz, "Next >").enabled or None, what="Next with an item")
        self.assertIn("Total files:", p.texts(wiz))
        if shots:
            p.screenshot("page2")
        p.press("Next >", wiz)
        self.page_shows(wiz, "Why test before writing?")
        if shots:
            p.screenshot("page3")
        p.click(p.control("Do not perform the test", wiz, "radio button"))
        p.press("Next >", wiz)
        self.page_shows(wiz, "All the information to write this CD has been collected.")
        return wiz

    def test_data_cd_of_a_folder(self):
        p = self.prog
        tree = self.holiday()
        wiz = self.data_pages(shots=True)
        p.screenshot("page4_data")
        self.finish_and_write(wiz)

        orvgui.wait_until(lambda: os.path.exists(self.saved) or None, what="the recorder's saved disc")
        self.assertEqual(p.quit(), 0)
        tracks, sectors = read_medium(self.saved)
        self.assertEqual(len(tracks), 1, tracks)
        iso = os.path.join(self.folder, "disc.iso")
        flat_image(sectors, iso)
        out = os.path.join(self.folder, "out")
        subprocess.run(["osirrox", "-indev", iso, "-extract", "/", out], check=True, capture_output=True)
        # The item is placed on the CD under its own path.
        found = subprocess.run(["find", out], capture_output=True, text=True).stdout
        self.assertEqual(subprocess.run(["diff", "-r", tree, out + tree]).returncode, 0, found)
        listing = subprocess.run(["isoinfo", "-J", "-f", "-i", iso], check=True, capture_output=True,
                                 text=True).stdout
        self.assertIn(tree + "/day1/photo.dat", listing)

    def test_placed_in_the_project_for_later(self):
        p = self.prog
        self.holiday()
        wiz = self.data_pages(shots=False)
        p.click(p.control("Place me in the CD Project, I’ll write the CD later", wiz, "radio button"))
        p.press("Finish", wiz)
        p.wait_no_window(WIZARD)
        # The project sheet of a multisession CD-ROM, nothing written.
        tabs = orvgui.wait_until(lambda: [t.name for t in p.controls(p.main_window(), "page tab")] or None,
                                 what="the project sheet")
        self.assertEqual(tabs, ["Sleeve", "General", "Load Contents", "File Names", "Volume Info", "Data Track"])
        p.screenshot("placed")
        self.assertFalse(os.path.exists(self.saved))
        self.assertEqual(p.quit(), 0)

    def pick_home_folder(self, wiz):
        """In the folder tree, the one folder of the home folder, with the keys
        a user would press: the last place under "My Computer", open it, its
        first folder."""
        p = self.prog
        p.click(p.control("Folder tree", wiz))
        p.key("Home", "End", "Right", "Right", window=wiz)
        orvgui.wait_until(lambda: self.button(wiz, "Add").enabled or None, what="Add for the folder")


if __name__ == "__main__":
    unittest.main()
