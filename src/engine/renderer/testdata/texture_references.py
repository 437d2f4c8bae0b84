#!/usr/bin/python3
"""References for the texture upload tests, written from the file formats and the maths.

    texture_references.py decode-pak PAK INDEX
        Decodes every JPEG and TGA of a package with Pillow and writes one line per image:
        path, width, height, CRC-32 of its RGBA bytes (top row first), 1 when some alpha is
        below 255, else 0; tab-separated.
"""

import io
import sys
import zipfile
import zlib

from PIL import Image


def decode_pak(pak, index):
    with zipfile.ZipFile(pak) as archive, open(index, "w") as out:
        for info in archive.infolist():
            name = info.filename
            if not name.lower().endswith((".jpg", ".tga")):
                continue
            image = Image.open(io.BytesIO(archive.read(info)))
            rgba = image.convert("RGBA").tobytes()
            translucent = 1 if min(rgba[3::4]) < 255 else 0
            out.write(f"{name}\t{image.width}\t{image.height}\t{zlib.crc32(rgba)}\t{translucent}\n")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "decode-pak":
        decode_pak(sys.argv[2], sys.argv[3])
    else:
        sys.exit(f"unknown command {command}")
