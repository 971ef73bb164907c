"""The engine cannot start because the bus file is broken: one message box
holds the stored message about the SCSI interface and, below it, the
library's own reason (file, line, what is wrong); OK ends the program."""

import unittest

import orvgui

STORED = ("SCSI initialization failed. In order to run this program you must have "
          "WNHBLX32.DLL installed and started. (Code 220-11-00-00)")


class BrokenBusFile(unittest.TestCase):
    def test_the_box_shows_the_message_and_the_reason_below_it(self):
        bus = orvgui.bus_file(self, "[bus]\nadapters = 1\n[drive]\n")
        p = orvgui.start_program(env={"ORV_SCSI_BUS": bus}, name="broken_bus")
        self.addCleanup(p.stop)
        box, texts = p.wait_message()
        p.screenshot("broken_bus")
        shown = "\n".join(texts)
        self.assertIn(STORED + "\n" + f"{bus}:3: unknown section [drive]", shown)
        p.press("OK", box)
        p.wait_exit()


if __name__ == "__main__":
    unittest.main()
