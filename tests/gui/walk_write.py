"""A data CD written as a user writes it: New, CD-ROM, a folder of files
pasted into the Data Track page, the General page's Speed Test, Write!, the test pass, the countdown
question, the real pass on the emulated recorder and the success message.
Before that, a Write! declined at the countdown question leaves the disc
blank, and the next Write! still finds it so.
The disc is then read from outside: the recorder's medium file is turned
into a flat image here, from its documented layout and the CD sector
layout, and isoinfo lists it and osirrox extracts it for a byte compare with
the source folder."""

import filecmp
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

import orvgui
import walk_new_project as new_project
import walk_project_sheet as project_sheet
from walk_new_project import APP

RECORDER = "Philips CDD-2000 (0,3,0)"
RAW = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def bcd(n):
    return (n // 10) << 4 | n % 10


def medium_tracks(path):
    """(number, session, mode, start, end) of each track, and the recorded
    sectors {address: 2,352 raw bytes}, of a recorder's medium file."""
    data = open(path, "rb").read()
    magic, version, _capacity, sessions, tracks, pma, _, runs, _ = struct.unpack_from("<8sIIHHHHII", data, 0)
    if magic != b"ORVMEDIA" or version != 1:
        raise AssertionError(f"{path} is no medium file")
    pos = 32 + 16 + 8 * sessions
    found = []
    for _ in range(tracks):
        number, session, mode, _state, _control = struct.unpack_from("<5B", data, pos)
        _index0, start, end = struct.unpack_from("<iii", data, pos + 8)
        found.append((number, session, mode, start, end))
        pos += 32
    pos += 12 * pma
    sectors = {}
    for _ in range(runs):
        first, count = struct.unpack_from("<iI", data, pos)
        pos += 8
        for k in range(count):
            sectors[first + k] = data[pos + k * RAW:pos + (k + 1) * RAW]
        pos += count * RAW
    return found, sectors


def user_data(address, raw):
    """The 2,048 bytes of a data sector, after checking its sync and its
    header address (minute, second, frame of address + 150 in BCD)."""
    if raw[:12] != SYNC:
        raise AssertionError(f"sector {address}: no sync pattern")
    m, s = divmod((address + 150) // 75, 60)
    if raw[12:15] != bytes([bcd(m), bcd(s), bcd((address + 150) % 75)]):
        raise AssertionError(f"sector {address}: header {raw[12:15].hex()}")
    mode = raw[15]
    if mode == 1:
        return raw[16:16 + 2048]
    if mode == 2 and not raw[18] & 0x20:  # XA Form 1
        return raw[24:24 + 2048]
    raise AssertionError(f"sector {address}: mode {mode} holds no 2,048-byte user data")


def flat_image(medium, out):
    """The first track's user data as an image file; its track record."""
    tracks, sectors = medium_tracks(medium)
    number, session, mode, start, end = tracks[0]
    with open(out, "wb") as f:
        for address in range(start, end):
            if address in sectors:
                f.write(user_data(address, sectors[address]))
    return tracks


class WriteDataCd(unittest.TestCase):
    choose_type = new_project.NewProject.choose_type
    tabs = project_sheet.ProjectSheet.tabs
    show = project_sheet.ProjectSheet.show

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvgui-write-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.source = os.path.join(self.folder, "Source Files")
        rng = random.Random(15)
        # A tree of a few megabytes, so the passes take a while: files of
        # odd lengths, an empty one, a folder in a folder.
        for rel, size in [("README.TXT", 1200), ("empty.dat", 0), ("photos/one.raw", 700001),
                          ("photos/two.raw", 2048 * 300), ("photos/deeper/notes.txt", 4097),
                          ("music/a.bin", 1500000), ("music/b.bin", 999)]:
            path = os.path.join(self.source, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(rng.randbytes(size))
        self.medium = os.path.join(self.folder, "recorder.orvmedium")
        bus = os.path.join(self.folder, "bus.conf")
        with open(bus, "w") as f:
            f.write(f"[device]\ntarget = 3\ntype = recorder\nfamily = philips\nsave = {self.medium}\n")
        self.prog = orvgui.start_program(env={"ORV_SCSI_BUS": bus}, name="write")

    def tearDown(self):
        self.prog.stop()

    def paste_folder(self, path):
        """The folder on the clipboard as a file manager puts it, then Edit > Paste."""
        p = self.prog
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-loops", "5"],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        clip.stdin.write(("file://" + path.replace(" ", "%20") + "\r\n").encode())
        clip.stdin.close()
        self.addCleanup(lambda: clip.poll() is None and clip.kill())
        orvgui.wait_until(lambda: p.menu_enabled("Edit", "Paste"), what="Paste offered for the folder")
        p.menu("Edit", "Paste")

    def window_saying(self, text, timeout=orvgui.DEFAULT_TIMEOUT):
        p = self.prog
        return orvgui.wait_until(lambda: p.find_window(lambda w: any(text in t for t in p.texts(w))),
                                 timeout, f"a window saying {text!r}")

    def wait_test_pass(self):
        """The progress dialog of the test pass."""
        p = self.prog
        box = p.wait_window("CD-Writing in Progress", timeout=120)
        p.screenshot("test_pass")
        return box

    def countdown(self):
        """The question after a test pass that went well."""
        p = self.prog
        self.wait_test_pass()
        box = p.wait_window("Write !", timeout=300)
        self.assertIn("The current selected recording speed is OK.\n\nProceed with writing?", p.texts(box))
        p.screenshot("countdown")
        # The pass is over: its progress dialog is gone.
        self.assertIsNone(p.find_window(lambda w: w.name == "CD-Writing in Progress"))
        return box

    def test_a_folder_is_written_to_a_data_cd_and_reads_back_the_same(self):
        p = self.prog
        orvgui.wait_until(lambda: p.status_bar()[-1] == RECORDER, what="the recorder selected")
        p.press("New...", p.welcome())
        self.choose_type(1)
        p.wait_title(f"Untitled - {APP}")
        self.paste_folder(self.source)
        counted = lambda: "Total files: 7" in " ".join(p.texts(p.main_window()))
        orvgui.wait_until(counted, what="the folder's files counted in the list")
        p.screenshot("data_track")

        # The General page's Speed Test reads the folder and says how fast.
        self.show(p, "General")
        p.press("Speed Test...", p.main_window())
        result = self.window_saying("Speed Test Result", timeout=120)
        self.assertTrue(any("Total scanned files: 7\n" in t and "KB per second:" in t for t in p.texts(result)),
                        p.texts(result))
        p.screenshot("speed_test")
        p.press("OK", result)
        orvgui.wait_until(lambda: p.main_window().enabled, what="the main window back")
        self.show(p, "Data Track")

        # Stopped at the question after the test: nothing reaches the disc,
        # no message, the project stays.
        p.menu("CD-Writer", "Write !")
        p.press("No", self.countdown())
        p.wait_no_window("Write !")
        orvgui.wait_until(lambda: p.main_window().enabled, what="the main window back")
        self.assertFalse(p.find_window(lambda w: w.role == "alert"), "a message after No")
        self.assertFalse(os.path.exists(self.medium), "the test pass reached the disc")
        self.assertTrue(counted(), "the project lost its folder")

        # Again, and written.
        p.menu("CD-Writer", "Write !")
        p.press("Yes", self.countdown())
        done = self.window_saying("Write successfully completed.", timeout=300)
        p.screenshot("written")
        p.press("OK", done)
        self.assertEqual(p.quit(), 0)

        # The recorder may have ejected the disc after writing (it then
        # keeps it under a numbered name).
        ejected = os.path.join(self.folder, "recorder-1.orvmedium")
        medium = ejected if os.path.exists(ejected) else self.medium
        image = os.path.join(self.folder, "disc.iso")
        tracks = flat_image(medium, image)
        self.assertEqual(len(tracks), 1, tracks)
        self.assertEqual(tracks[0][2], 1, "a Mode 1 track")
        listing = subprocess.run(["isoinfo", "-J", "-l", "-i", image], check=True, capture_output=True,
                                 text=True).stdout
        for name in ("README.TXT", "photos", "notes.txt", "a.bin"):
            self.assertIn(name, listing)
        # The folder keeps its place: its destination is its own path.
        out = os.path.join(self.folder, "extracted")
        subprocess.run(["osirrox", "-indev", image, "-extract", "/", out], check=True, capture_output=True)
        self.assertEqual(os.listdir(out), [self.source.split("/")[1]])
        self.assert_same_tree(self.source, out + self.source)

    def assert_same_tree(self, a, b):
        cmp = filecmp.dircmp(a, b)
        self.assertEqual((cmp.left_only, cmp.right_only), ([], []), b)
        for name in cmp.common_files:
            self.assertTrue(filecmp.cmp(os.path.join(a, name), os.path.join(b, name), shallow=False), name)
        for name in cmp.common_dirs:
            self.assert_same_tree(os.path.join(a, name), os.path.join(b, name))


if __name__ == "__main__":
    unittest.main()
