#!/usr/bin/python3
"""Writes the small fonts the font tests need into a folder.

usage: make_test_fonts.py <folder>

- bitmap.bdf: a bitmap font of one glyph ('A'), 8 pixels high: a face FreeType opens that has
  no outlines, and a size other than its one strike.
- boxes.ttf: 1024 units per em, so at 16 pixels one pixel is 64 units. Rectangles at the pen:
  'A' 506 x 10 pixels and 'C' 10 x 507, the largest that fit a 512-wide glyph page with its
  margins; 'B' 507 x 10 and 'D' 10 x 508, one pixel too many; U+FFFD 10 x 10.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

BDF = """STARTFONT 2.1
FONT -test-fixture-medium-r-normal--8-80-72-72-c-80-iso10646-1
SIZE 8 72 72
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 5
PIXEL_SIZE 8
FONT_ASCENT 8
FONT_DESCENT 0
CHARSET_REGISTRY "ISO10646"
CHARSET_ENCODING "1"
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
18
24
42
42
7E
42
42
00
ENDCHAR
ENDFONT
"""

PIXEL = 64
BOXES = {  # name: (code point, width, height) in pixels
    "uniFFFD": (0xFFFD, 10, 10),
    "A": (0x41, 506, 10),
    "B": (0x42, 507, 10),
    "C": (0x43, 10, 507),
    "D": (0x44, 10, 508),
}


def box(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, height))
    pen.lineTo((width, height))
    pen.lineTo((width, 0))
    pen.closePath()
    return pen.glyph()


def boxes_font(path):
    names = [".notdef"] + list(BOXES)
    builder = FontBuilder(16 * PIXEL, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({code: name for name, (code, _, _) in BOXES.items()})
    glyphs = {".notdef": box(PIXEL, PIXEL)}
    metrics = {".notdef": (2 * PIXEL, 0)}
    for name, (_, width, height) in BOXES.items():
        glyphs[name] = box(width * PIXEL, height * PIXEL)
        metrics[name] = ((width + 1) * PIXEL, 0)
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=14 * PIXEL, descent=-2 * PIXEL)
    builder.setupNameTable({"familyName": "Boxes", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=14 * PIXEL, sTypoDescender=-2 * PIXEL, usWinAscent=14 * PIXEL, usWinDescent=2 * PIXEL)
    builder.setupPost()
    builder.save(path)


def main() -> int:
    folder = sys.argv[1]
    with open(os.path.join(folder, "bitmap.bdf"), "w") as f:
        f.write(BDF)
    boxes_font(os.path.join(folder, "boxes.ttf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
