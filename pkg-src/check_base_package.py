#!/usr/bin/python3
"""Checks the built base package for what the client's start reads from it.

usage: check_base_package.py <package> <unifont.otf it was made from>
"""
import io
import sys
import zipfile

from PIL import Image


def main() -> int:
    package, unifont = sys.argv[1:]
    failures = []
    with zipfile.ZipFile(package) as archive:
        names = set(archive.namelist())
        for name in ("default.cfg", "fonts/unifont.ttf", "fonts/unifont.copyright",
                     "gfx/2d/bigchars.png", "white.png", "console.png"):
            if name not in names:
                failures.append(f"{name} is missing")
        if failures:
            print("\n".join(failures))
            return 1
        with open(unifont, "rb") as f:
            if archive.read("fonts/unifont.ttf") != f.read():
                failures.append("fonts/unifont.ttf differs from " + unifont)
        if b"GPL-2+" not in archive.read("fonts/unifont.copyright"):
            failures.append("fonts/unifont.copyright does not name the GPL-2+")
        pictures = {name: Image.open(io.BytesIO(archive.read(path))).convert("RGBA")
                    for name, path in (("bigchars", "gfx/2d/bigchars.png"), ("white", "white.png"),
                                       ("console", "console.png"))}
    if pictures["bigchars"].size != (128, 256):
        failures.append(f"bigchars is {pictures['bigchars'].size}, not 128 x 256")
    if pictures["white"].size != (8, 8) or pictures["white"].getextrema() != ((255, 255),) * 4:
        failures.append("white is not 8 x 8 opaque white")
    if pictures["console"].getextrema()[3] != (255, 255):
        failures.append("console is not opaque")
    # Cell n of the bitmap font: its 8 x 16 texels, alpha only.
    def cell(n):
        x, y = (n % 16) * 8, (n // 16) * 16
        return pictures["bigchars"].crop((x, y, x + 8, y + 16)).getchannel("A")
    for n in list(range(1, 0x20)) + list(range(0x7F, 0xA0)):
        if cell(n).getextrema() != (0, 0):
            failures.append(f"control code cell {n} is not blank")
    for n in (0, ord("A"), ord("~"), 0xE9):
        if cell(n).getextrema() != (0, 255):
            failures.append(f"cell {n} holds no glyph")
    print("\n".join(failures) if failures else "the base package holds the font and the pictures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
