"""The CD deck as a user meets it: opened from the View menu, an emulated
reader's audio disc played, paused, stepped through and ejected, with the
position the reader's sub-channel reports; and the project's Wave file
played as a compilation on SDL's disk driver, which keeps what was played."""

import os
import shutil
import subprocess
import tempfile
import unittest

import orvgui
import walk_new_project as new_project

DECK = "Orvale Deck"


def tone(folder, name, hertz, seconds):
    """CD audio samples from sox: 44.1 kHz, 16-bit little-endian stereo."""
    path = os.path.join(folder, name)
    subprocess.run(["sox", "-D", "-r", "44100", "-c", "2", "-n", "-b", "16", "-e", "signed-integer", "-L",
                    "-t", "raw", path, "synth", str(seconds), "sine", str(hertz)], check=True)
    return path


def audio_disc(folder, name, tracks):
    """A .bin/.cue audio disc of sox tones, one (hertz, seconds) per track; the cue's path."""
    start, lines = 0, [f'FILE "{name}.bin" BINARY']
    with open(os.path.join(folder, name + ".bin"), "wb") as out:
        for n, (hz, seconds) in enumerate(tracks, 1):
            with open(tone(folder, f"{name}{n}.raw", hz, seconds), "rb") as f:
                out.write(f.read())
            lines += [f"  TRACK {n:02d} AUDIO", f"    INDEX 01 {start // 60:02d}:{start % 60:02d}:00"]
            start += seconds
    cue = os.path.join(folder, name + ".cue")
    with open(cue, "w") as f:
        f.write("\n".join(lines) + "\n")
    return cue


class Deck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvgui-deck-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def tearDown(self):
        if getattr(self, "prog", None):
            self.prog.stop()

    def open_deck(self):
        p = self.prog
        p.menu("View", "CD Deck")
        deck = p.wait_window(DECK)
        self.assertTrue(dict((n, c) for n, _, c in p.menu_items("View"))["CD Deck"], "the menu item is checked")
        return deck

    def display(self, deck):
        """What the display shows: "TT  MM:SS" (empty while it is dark)."""
        for c in self.prog.controls(deck, "label"):
            name = c.name or ""
            if len(name) == 9 and name[2:4] == "  " and name[6] == ":":
                return name
        return ""

    def button(self, deck, name):
        return self.prog.control(name, deck, "push button")

    def wait_display(self, deck, test, what):
        return orvgui.wait_until(lambda: (lambda d: d if d and test(d) else None)(self.display(deck)), what=what)

    def test_plays_pauses_steps_and_ejects_the_readers_disc(self):
        # Tracks of 20, 8 and 12 seconds on a reader at target 1; the
        # recorder at target 3 with a blank disc.
        cue = audio_disc(self.folder, "audio", [(440, 20), (660, 8), (880, 12)])
        bus = orvgui.bus_file(self, f"[device]\ntarget = 1\ntype = reader\nmedium = {cue}\nplay_step = 75\n"
                                    "[device]\ntarget = 3\ntype = recorder\nfamily = philips\n")
        self.prog = p = orvgui.start_program(env={"ORV_SCSI_BUS": bus}, name="deck_cd")
        # An Audio CD project takes the tracks Add Track sends.
        p.press("New...", p.welcome())
        self.choose_type(2)
        tabs = orvgui.wait_until(lambda: p.controls(p.main_window(), "page tab"), what="the project sheet")
        p.click(next(t for t in tabs if t.name == "Audio Tracks"))
        deck = self.open_deck()
        texts = orvgui.wait_until(lambda: (lambda t: t if "03  00:40" in t else None)(p.texts(deck)),
                                  what="the disc's total")
        self.assertIn("Unspecified Artist", texts)
        self.assertEqual(self.wait_display(deck, lambda d: True, "the display lit"), "01  00:00")
        p.screenshot("deck_stopped")

        # Play: the position comes from the reader's sub-channel.
        p.press("Play", deck)
        self.wait_display(deck, lambda d: d.startswith("01") and d != "01  00:00", "the position moving")
        orvgui.wait_until(lambda: not self.button(deck, "Play").enabled, what="Play off while playing")
        p.screenshot("deck_playing")

        p.press("Pause", deck)
        orvgui.wait_until(lambda: self.button(deck, "Play").enabled, what="Play on while paused")
        paused = self.display(deck)
        p.screenshot("deck_paused")
        p.press("Pause", deck)  # goes on
        orvgui.wait_until(lambda: not self.button(deck, "Play").enabled, what="playing again")
        self.wait_display(deck, lambda d: d > paused, "the position moving on")

        p.press("Next Track", deck)
        self.wait_display(deck, lambda d: d.startswith("02"), "track 2")
        # Track 2 (8 seconds) goes to the project's list, which counts it.
        p.press("Add Track", deck)
        orvgui.wait_until(lambda: (lambda t: t[t.index("Total time:") + 1] == "0:08" and
                                   t[t.index("Total tracks:") + 1] == "1")(p.texts(p.main_window())),
                          what="the added track in the project's totals")
        p.press("Previous Track", deck)  # within its first 3 seconds: the track before
        self.wait_display(deck, lambda d: d.startswith("01"), "back to track 1")
        p.press("Skip Forwards", deck)
        self.wait_display(deck, lambda d: d.startswith("01") and d >= "01  00:10", "10 seconds on")

        p.press("Eject / Tray", deck)
        orvgui.wait_until(lambda: "00  00:00" in p.texts(deck), what="the tray out: no tracks")
        p.screenshot("deck_ejected")
        p.press("Eject / Tray", deck)
        orvgui.wait_until(lambda: "03  00:40" in p.texts(deck), what="the disc back in")

        # Read Track To Hard Disk: the current track, 1, into a Wave file
        # whose samples are the disc's.
        orvgui.wait_until(lambda: self.button(deck, "Read Track To Hard Disk...").enabled, what="Read Track on")
        p.press("Read Track To Hard Disk...", deck)
        dlg = p.wait_window("Save As")
        wav = os.path.join(self.folder, "track1.wav")
        p.type(wav, window=dlg)
        p.press("Save", dlg)
        p.wait_no_window("Save As")
        with open(os.path.join(self.folder, "audio1.raw"), "rb") as f:
            want = f.read()

        def samples():
            if not os.path.exists(wav):
                return None
            r = subprocess.run(["sox", wav, "-t", "raw", "-"], capture_output=True)
            return r.returncode == 0 and r.stdout == want or None
        orvgui.wait_until(samples, timeout=90, what="the track's samples in the Wave file")
        info = subprocess.run(["soxi", wav], capture_output=True, text=True, check=True).stdout
        self.assertIn("Channels       : 2", info)
        self.assertIn("Sample Rate    : 44100", info)
        orvgui.wait_until(lambda: self.button(deck, "Read Track To Hard Disk...").enabled, what="the deck back")

        p.press("Close", deck)
        p.wait_no_window(DECK)
        self.assertFalse(dict((n, c) for n, _, c in p.menu_items("View"))["CD Deck"], "unchecked once closed")
        self.assertEqual(p.quit(), 0)

    choose_type = new_project.NewProject.choose_type

    def test_plays_the_cd_writers_disc_through_the_engine(self):
        # The recorder itself holds the audio disc: the deck plays it with the
        # engine's audio exports and follows the recorder's sub-channel.
        cue = audio_disc(self.folder, "writer", [(330, 15), (550, 10)])
        saved = os.path.join(self.folder, "recorder.orvmedium")
        bus = orvgui.bus_file(self, f"[device]\ntarget = 3\ntype = recorder\nfamily = philips\n"
                                    f"medium = {cue}\nsave = {saved}\n")
        self.prog = p = orvgui.start_program(env={"ORV_SCSI_BUS": bus}, name="deck_writer")
        deck = self.open_deck()
        orvgui.wait_until(lambda: "02  00:25" in p.texts(deck), what="the recorder's disc")
        self.assertEqual(self.wait_display(deck, lambda d: True, "the display lit"), "01  00:00")
        p.press("Play", deck)
        self.wait_display(deck, lambda d: d.startswith("01") and d != "01  00:00", "the position moving")
        p.screenshot("deck_writer_playing")
        p.press("Pause", deck)
        orvgui.wait_until(lambda: self.button(deck, "Play").enabled, what="paused")
        p.press("Stop", deck)
        self.wait_display(deck, lambda d: d == "01  00:00", "stopped at the track's start")
        p.press("Close", deck)
        p.wait_no_window(DECK)
        self.assertEqual(p.quit(), 0)

    def test_plays_the_projects_wave_file_as_a_compilation(self):
        # A tone that never reaches silence, so that what SDL's disk driver
        # wrote while nothing played can be told from what was played; long
        # enough that a loaded machine's slow reads of the deck still find it
        # playing after the resume.
        wave = os.path.join(self.folder, "tone.wav")
        subprocess.run(["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", wave,
                        "synth", "20", "sine", "440", "vol", "0.3", "dcshift", "0.5"], check=True)
        reference = os.path.join(self.folder, "tone.raw")
        subprocess.run(["sox", wave, "-t", "raw", reference], check=True)
        played = os.path.join(self.folder, "played.raw")
        self.prog = p = orvgui.start_program(
            env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": played}, name="deck_wave")
        p.press("New...", p.welcome())
        self.choose_type(2)  # Audio CD
        # The Wave file comes in by Paste, as from a file manager.
        tabs = orvgui.wait_until(lambda: p.controls(p.main_window(), "page tab"), what="the project sheet")
        p.click(next(t for t in tabs if t.name == "Audio Tracks"))
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "text/uri-list"],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (clip.terminate(), clip.wait()))
        clip.stdin.write(f"file://{wave}\r\n".encode())
        clip.stdin.close()
        orvgui.wait_until(lambda: p.menu_enabled("Edit", "Paste"), what="Paste on")
        p.menu("Edit", "Paste")

        deck = self.open_deck()
        p.click(p.control("Compilation", deck, "radio button"))
        texts = orvgui.wait_until(lambda: (lambda t: t if "01  00:20" in t else None)(p.texts(deck)),
                                  what="the compilation's total")
        self.assertIn("01 <00:20> - tone.wav", [c.name for c in p.controls(deck, "menu item")] + texts)
        self.wait_display(deck, lambda d: d == "01  00:00", "the first item shown")
        p.press("Play", deck)
        self.wait_display(deck, lambda d: d >= "01  00:01", "the Wave file playing")
        p.screenshot("deck_compilation")
        p.press("Pause", deck)
        orvgui.wait_until(lambda: self.button(deck, "Play").enabled, what="paused")
        p.press("Pause", deck)
        # At its end the item stops, and Play is on again.
        orvgui.wait_until(lambda: not self.button(deck, "Play").enabled, what="playing again")
        orvgui.wait_until(lambda: self.button(deck, "Play").enabled, timeout=90, what="the end of the item")
        p.press("Close", deck)
        p.wait_no_window(DECK)

        with open(reference, "rb") as f:
            want = f.read()
        with open(played, "rb") as f:
            got = f.read()
        frames = [got[i:i + 4] for i in range(0, len(got) - 3, 4)]
        heard = b"".join(fr for fr in frames if fr != b"\0\0\0\0")
        self.assertEqual(len(heard), len(want))
        self.assertTrue(heard == want, "the played samples differ from the file's")
        p.quit()


if __name__ == "__main__":
    unittest.main()
