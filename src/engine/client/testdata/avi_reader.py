#!/usr/bin/env python3
"""Reads an AVI capture by the layout of our capture files and prints what it holds, one
"name=value" line each, for the capture tests:

    avi_reader.py FILE [FRAMES_DIR]

The fixed 224-byte header comes first (every field by its offset), then the frame chunks of
the movi list ("chunk=OFFSET SIZE PADBYTE" per chunk), then the index chunk ("index=FLAGS
OFFSET SIZE" per entry). With FRAMES_DIR each frame's bytes are also written there as
NNNN.bin. Anything that does not fit the layout ends the output with "error=...".
"""

import os
import struct
import sys

# offset, size, name; codes are printed as text, the rest as little-endian integers
HEADER = [
    (0, "4s", "riff"), (4, "I", "riffSize"), (8, "4s", "aviCode"), (12, "4s", "hdrlList"),
    (16, "I", "hdrlSize"), (20, "4s", "hdrlCode"), (24, "4s", "avihCode"), (28, "I", "avihSize"),
    (32, "I", "microSecPerFrame"), (36, "I", "maxBytesPerSec"), (40, "I", "paddingGranularity"),
    (44, "I", "flags"), (48, "I", "totalFrames"), (52, "I", "initialFrames"), (56, "I", "streams"),
    (60, "I", "suggestedBufferSize"), (64, "I", "width"), (68, "I", "height"),
    (72, "16s", "reserved"), (88, "4s", "strlList"), (92, "I", "strlSize"), (96, "4s", "strlCode"),
    (100, "4s", "strhCode"), (104, "I", "strhSize"), (108, "4s", "streamType"), (112, "4s", "handler"),
    (116, "I", "streamFlags"), (120, "H", "priority"), (122, "H", "language"),
    (124, "I", "streamInitialFrames"), (128, "I", "scale"), (132, "I", "rate"), (136, "I", "start"),
    (140, "I", "length"), (144, "I", "streamBufferSize"), (148, "i", "quality"), (152, "I", "sampleSize"),
    (156, "H", "frameLeft"), (158, "H", "frameTop"), (160, "H", "frameRight"), (162, "H", "frameBottom"),
    (164, "4s", "strfCode"), (168, "I", "strfSize"), (172, "I", "bitmapSize"), (176, "I", "bitmapWidth"),
    (180, "i", "bitmapHeight"), (184, "H", "planes"), (186, "H", "bitCount"), (188, "4s", "compression"),
    (192, "I", "imageSize"), (196, "I", "xPelsPerMeter"), (200, "I", "yPelsPerMeter"),
    (204, "I", "coloursUsed"), (208, "I", "coloursImportant"), (212, "4s", "moviList"),
    (216, "I", "moviSize"), (220, "4s", "moviCode"),
]


def text(value):
    if isinstance(value, bytes):
        if value.strip(b"\0") == b"":
            return "0"
        return value.decode("latin-1")
    return str(value)


def main():
    data = open(sys.argv[1], "rb").read()
    frames_dir = sys.argv[2] if len(sys.argv) > 2 else None
    print("fileSize=%d" % len(data))
    if len(data) < 224:
        print("error=shorter than the header")
        return
    for offset, layout, name in HEADER:
        print("%s=%s" % (name, text(struct.unpack_from("<" + layout, data, offset)[0])))
    at = 224
    frame = 0
    while at + 8 <= len(data) and data[at:at + 4] == b"00dc":
        size = struct.unpack_from("<I", data, at + 4)[0]
        if at + 8 + size > len(data):
            print("error=frame past the end")
            return
        pad = ""
        if size & 1:
            pad = " %d" % data[at + 8 + size]
        print("chunk=%d %d%s" % (at, size, pad))
        if frames_dir:
            with open(os.path.join(frames_dir, "%04d.bin" % frame), "wb") as out:
                out.write(data[at + 8:at + 8 + size])
        frame += 1
        at += 8 + size + (size & 1)
    if at == len(data):
        print("index=none")
        return
    if data[at:at + 4] != b"idx1":
        print("error=no index after the frames")
        return
    size = struct.unpack_from("<I", data, at + 4)[0]
    print("indexAt=%d" % at)
    print("indexSize=%d" % size)
    for entry in range(at + 8, at + 8 + size, 16):
        code, flags, offset, length = struct.unpack_from("<4sIII", data, entry)
        print("index=%s %d %d %d" % (code.decode("latin-1"), flags, offset, length))
    if at + 8 + size != len(data):
        print("error=bytes after the index")


if __name__ == "__main__":
    main()
