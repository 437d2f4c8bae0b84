#!/usr/bin/env python3
"""Writes float lightmaps in the ".hdr" variant that map compilers leave next to a map.

The variant: a text header whose format line reads "FORMAT=32-bit_rle_rgbe" and whose size
line "-Y W +X H" ends it (W is the image width, H its height), then W x H pixels of three
little-endian 32-bit floats (red, green, blue) each, not run-length coded. The values are in
file units, where 255 is full light. (A Radiance file from an image tool is not this.)

  make_hdr.py OUT W H R G B [--format LINE] [--size LINE] [--cut N]
      every pixel (R, G, B); --format and --size replace those header lines, --cut leaves the
      last N bytes of the pixel data out
"""

import argparse
import struct


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("width", type=int)
    parser.add_argument("height", type=int)
    parser.add_argument("rgb", type=float, nargs=3)
    parser.add_argument("--format", default="FORMAT=32-bit_rle_rgbe")
    parser.add_argument("--size")
    parser.add_argument("--cut", type=int, default=0)
    args = parser.parse_args()
    size = args.size if args.size is not None else "-Y %d +X %d" % (args.width, args.height)
    header = "#?RADIANCE\n%s\n\n%s\n" % (args.format, size)
    pixels = struct.pack("<3f", *args.rgb) * (args.width * args.height)
    if args.cut:
        pixels = pixels[:-args.cut]
    with open(args.out, "wb") as stream:
        stream.write(header.encode("ascii") + pixels)


if __name__ == "__main__":
    main()
