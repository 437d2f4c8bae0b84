#!/usr/bin/python3
"""Runs a font fuzz target briefly over seeds of its format.

    font_fuzz_seeds.py fonts|glyphfiles FUZZER

fonts: a real font (DejaVu Sans Mono) and the test fonts of make_test_fonts.py, each behind the
five bytes of size and code point the target reads first.
glyphfiles: glyph files of the accepted lengths. The seeds go into a scratch folder that the
fuzzer also uses as its corpus, removed afterwards.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def font_seeds(folder):
    subprocess.run([sys.executable, os.path.join(HERE, "make_test_fonts.py"), folder], check=True)
    fonts = [os.path.join(folder, "boxes.ttf"), os.path.join(folder, "bitmap.bdf"),
             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"]
    for index, path in enumerate(fonts):
        with open(path, "rb") as f:
            data = f.read()
        with open(os.path.join(folder, f"font{index}"), "wb") as f:
            f.write(bytes([16, 0x41, 0x04, 0, 0]) + data)


def glyph_file_seeds(folder):
    for length in (20485, 20548):
        records = b"".join(struct.pack("<7i4fi32s", 12, 11, -64, 8, 9, 8, 12, 0.0, 0.0, 0.015625, 0.046875, 0,
                                       b"fonts/seed_0_0_16.png") for _ in range(256))
        data = records + struct.pack("<f", 4.0)
        data += b"fonts/seed".ljust(length - len(data), b"\0")
        with open(os.path.join(folder, f"glyphs{length}.dat"), "wb") as f:
            f.write(data)


def main():
    kind, fuzzer = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="seeds-")
    try:
        font_seeds(folder) if kind == "fonts" else glyph_file_seeds(folder)
        result = subprocess.run([fuzzer, "-seed=1", "-runs=2000", "-max_total_time=20", "-rss_limit_mb=2048", folder])
        sys.exit(result.returncode)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
