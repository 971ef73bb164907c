"""An independent reader of the fields of a saved project that the walks check.

Written from the file layout (little-endian, framework strings), not from
the program's code."""

import struct


class _Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("the project file ends early")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def text(self):
        n = self.u8()
        if n == 0xFF:
            n = self.u16()
            if n == 0xFFFF:
                n = self.u32()
        return self.take(n).decode("latin-1")


def read_header(path):
    """Magic, version, sleeve title and CD type of a project file."""
    with open(path, "rb") as f:
        r = _Reader(f.read())
    magic = r.take(4)
    if magic != b"VROi":
        raise ValueError(f"not a project: magic {magic!r}")
    version = r.take(4)[::-1].decode("latin-1")
    title = None
    if version == "PR02":
        title = r.text()
        r.text(), r.text()                      # background and sleeve bitmaps
        for _ in range(2):                      # title and list fonts
            r.take(5 * 4 + 8)
            r.text()
        r.take(4 * 4 + 3 * 2)                   # colours, sizes, lines, borders, style
        r.text()                                # custom list
        r.take(5 * 2)
        r.text()                                # earlier sessions
        r.take(2 + 4)
    cd_type = r.i32()
    return {"version": version, "sleeve_title": title, "cd_type": cd_type}
