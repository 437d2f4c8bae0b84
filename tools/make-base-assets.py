#!/usr/bin/python3
"""Makes the files of the base package that come from Debian's packages rather than from the
source tree: the console font and the pictures the client draws with.

usage: make-base-assets.py <unifont.otf> <its copyright file> <output folder>

- fonts/unifont.ttf: the font, copied (FreeType reads a font by its contents, not its
  extension), with its licence beside it as fonts/unifont.copyright.
- gfx/2d/bigchars.png: the bitmap font, 128 x 256 pixels, 16 x 16 cells of 8 x 16, cell n holding
  character n drawn with unifont at 16 pixels, so that each glyph pixel is one texel. White, its
  alpha the glyph; the control codes (U+0000-U+001F, U+007F-U+009F) blank, except cell 0, which
  holds the replacement character U+FFFD.
- white.png: 8 x 8 opaque white, and console.png: a small opaque tile for the console's
  background; at the top, where the client's shaders "white" and "console" look for them.

Run with a Python whose Pillow reads OpenType fonts (Debian's python3-pil).
"""
import os
import shutil
import sys

from PIL import Image, ImageDraw, ImageFont

CELL_WIDTH, CELL_HEIGHT = 8, 16
# unifont's cell: 14 pixels above the baseline, 2 below.
BASELINE = 14


def is_control(code):
    return code < 0x20 or 0x7F <= code <= 0x9F


def bigchars(font_path):
    font = ImageFont.truetype(font_path, CELL_HEIGHT, layout_engine=ImageFont.Layout.BASIC)
    coverage = Image.new("L", (16 * CELL_WIDTH, 16 * CELL_HEIGHT), 0)
    draw = ImageDraw.Draw(coverage)
    for cell in range(256):
        code = 0xFFFD if cell == 0 else cell
        if is_control(code):
            continue
        x, y = (cell % 16) * CELL_WIDTH, (cell // 16) * CELL_HEIGHT
        # The glyph's own mask, drawn at the cell's pen position and kept inside the cell.
        mask, offset = font.getmask2(chr(code), mode="L", anchor="ls")
        glyph = Image.new("L", (CELL_WIDTH, CELL_HEIGHT), 0)
        ImageDraw.Draw(glyph).draw.draw_bitmap((offset[0], BASELINE + offset[1]), mask, 255)
        coverage.paste(glyph, (x, y))
    del draw
    picture = Image.new("RGBA", coverage.size, (255, 255, 255, 0))
    picture.putalpha(coverage)
    return picture


def console_tile():
    # A dark blue-grey with a faint diagonal weave, opaque everywhere.
    tile = Image.new("RGBA", (64, 64))
    tile.putdata([(24 + ((x + y) % 8 == 0) * 6, 28 + ((x - y) % 8 == 0) * 6, 40, 255)
                  for y in range(64) for x in range(64)])
    return tile


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    font_path, copyright_path, output = sys.argv[1:]
    fonts = os.path.join(output, "fonts")
    pictures = os.path.join(output, "gfx", "2d")
    os.makedirs(fonts, exist_ok=True)
    os.makedirs(pictures, exist_ok=True)
    shutil.copyfile(font_path, os.path.join(fonts, "unifont.ttf"))
    shutil.copyfile(copyright_path, os.path.join(fonts, "unifont.copyright"))
    bigchars(font_path).save(os.path.join(pictures, "bigchars.png"))
    Image.new("RGBA", (8, 8), (255, 255, 255, 255)).save(os.path.join(output, "white.png"))
    console_tile().save(os.path.join(output, "console.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
