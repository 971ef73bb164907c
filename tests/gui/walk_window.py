"""Where the main window opens: a stored position it can be seen at is
used, a damaged one is not."""

import os
import tempfile
import shutil
import unittest

import orvgui


def settings_with_position(position):
    config = tempfile.mkdtemp(prefix="orvgui-config-")
    os.makedirs(os.path.join(config, "orvpro"))
    with open(os.path.join(config, "orvpro", "settings.ini"), "w") as f:
        f.write("[HKEY_CURRENT_USER\\Software\\Velnor\\Orvale Pro 95]\n")
        f.write(f'Position="{position}"\n')
    return config


class MainWindowPlace(unittest.TestCase):
    def extents(self, position):
        config = settings_with_position(position)
        self.addCleanup(shutil.rmtree, config, True)
        prog = orvgui.start_program(config=config, name="place")
        try:
            a = orvgui._atspi()
            e = prog.main_window().acc.queryComponent().getExtents(a.DESKTOP_COORDS)
            return e.x, e.y, e.width, e.height
        finally:
            prog.stop()

    def test_a_position_on_the_screen_is_used(self):
        # left, right, top, bottom
        x, y, w, h = self.extents("100,900,60,660")
        self.assertEqual((x, y, w, h), (100, 60, 800, 600))

    def test_a_damaged_position_puts_the_window_on_the_screen(self):
        for position in ("-30000,-29200,-31073,-30473", "500,500,400,400", "5000,5800,4000,4600"):
            with self.subTest(position=position):
                x, y, w, h = self.extents(position)
                self.assertTrue(0 <= x < 1280 and 0 <= y < 1024 and w > 100 and h > 100, (x, y, w, h))


if __name__ == "__main__":
    unittest.main()
