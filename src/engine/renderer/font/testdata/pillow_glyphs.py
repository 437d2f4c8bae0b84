#!/usr/bin/python3
"""Glyph records and coverage as Pillow's FreeType draws a font, for the font tests.

usage: pillow_glyphs.py boxes|canvas <font file> <pixel size> <code point>...

Each glyph is drawn alone on a square canvas of 4 x size + 16 pixels, the pen on the baseline at
(2 x size + 8, 2 x size + 8). One line per code point:
- boxes: "<code point> <height> <top> <bottom> <pitch> <xSkip> <coverage>", the coverage as hex,
  rows x pitch bytes, top row first. The bitmap box is the glyph's ink box widened by one pixel
  on every side, with its width rounded up to a multiple of 4; its bottom is in 64ths of a
  pixel, the way FreeType's fixed point counts. Exact for fonts whose outlines lie on the pixel
  grid, where the ink box is the outline's box.
- canvas: "<code point> <canvas as hex>", rows top first: for grey fonts, whose faint edge
  pixels can leave the ink box smaller than the outline's.
"""
import sys

from PIL import Image, ImageDraw, ImageFont


def main() -> int:
    mode, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # The basic layout takes FreeType's own (grid-fitted) advances, not a shaper's.
    font = ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.BASIC)
    for word in sys.argv[4:]:
        code_point = int(word, 0)
        char = chr(code_point)
        # Drawn on a canvas far larger than the glyph, pen at (origin, origin) on the baseline.
        origin = 2 * size + 8
        canvas = Image.new("L", (4 * size + 16, 4 * size + 16), 0)
        # The mask drawn as ImageDraw.text draws it, without its reading of "\n" as a line break.
        mask, offset = font.getmask2(char, mode="L", anchor="ls")
        ImageDraw.Draw(canvas).draw.draw_bitmap((origin + offset[0], origin + offset[1]), mask, 255)
        if mode == "canvas":
            print(code_point, canvas.tobytes().hex())
            continue
        ink = canvas.getbbox()
        if ink is None:
            x0 = x1 = y0 = y1 = 0  # no outline: an empty box at the pen
        else:
            x0, y0, x1, y1 = ink[0] - origin, origin - ink[3], ink[2] - origin, origin - ink[1]
        left, right = x0 - 1, x1 + 1
        bottom, top = y0 - 1, y1 + 1
        width, rows = right - left, top - bottom
        pitch = (width + 3) // 4 * 4
        coverage = bytearray(rows * pitch)
        for row in range(rows):
            for column in range(width):
                coverage[row * pitch + column] = canvas.getpixel((origin + left + column, origin - top + row))
        advance = int(round(font.getlength(char) * 64))
        print(code_point, rows, y1 + 1, bottom * 64, pitch, (advance >> 6) + 1, coverage.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
