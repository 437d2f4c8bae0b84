#!/usr/bin/env python3
"""Writes ROQ videos for the video player's tests, with the frames a plain decoder of the
format makes of them.

    make_roq.py OUT.roq FRAMES.rgba WIDTH HEIGHT FRAMES SEED

OUT.roq gets the file header (84 10 FF FF FF FF 1E 00), the quad info and, per frame, a
codebook and a quad-vector chunk; over the frames every 8 x 8 and 4 x 4 code is used, with
motion arguments that are not zero. FRAMES.rgba gets the decoded frames, RGBA, one after
another. The decoder here is the reference: it shares nothing with the writer but the format.
"""

import random
import struct
import sys


def chunk(chunk_id, argument, data):
    return struct.pack("<HIH", chunk_id, len(data), argument) + data


# ---------------------------------------------------------------- the writer


class Codes:
    """Packs two-bit codes in 16-bit flag words, eight a word from the top bits down, with
    the argument bytes of each code after the word that holds it, in order."""

    def __init__(self):
        self.out = bytearray()
        self.flag_at = None
        self.count = 0

    def code(self, value, *arguments):
        if self.count % 8 == 0:
            self.flag_at = len(self.out)
            self.out += b"\0\0"
        word = struct.unpack_from("<H", self.out, self.flag_at)[0]
        word |= value << (2 * (7 - self.count % 8))
        struct.pack_into("<H", self.out, self.flag_at, word)
        self.count += 1
        self.out += bytes(arguments)


def motion_byte(rng, x, y, size, mx, my, width, height):
    """A motion byte whose source block lies inside the frame."""
    choices = []
    for m in range(256):
        dx = 8 - (m >> 4) - mx
        dy = 8 - (m & 15) - my
        if 0 <= x + dx <= width - size and 0 <= y + dy <= height - size:
            choices.append(m)
    return rng.choice(choices)


def write_frame_chunks(rng, width, height, first):
    count2 = 256
    count4 = 256
    cells2 = bytes(rng.randrange(256) for _ in range(6 * count2))
    cells4 = bytes(rng.randrange(count2) for _ in range(4 * count4))
    codebook = chunk(0x1002, 0, cells2 + cells4)

    mx, my = (0, 0) if first else (rng.randrange(-3, 4), rng.randrange(-3, 4))
    codes = Codes()
    for by in range(0, height, 16):
        for bx in range(0, width, 16):
            for qx, qy in ((0, 0), (8, 0), (0, 8), (8, 8)):
                x, y = bx + qx, by + qy
                code = 2 if first else rng.randrange(4)
                if code == 0:
                    codes.code(0)
                elif code == 1:
                    codes.code(1, motion_byte(rng, x, y, 8, mx, my, width, height))
                elif code == 2:
                    codes.code(2, rng.randrange(count4))
                else:
                    codes.code(3)
                    for sx, sy in ((0, 0), (4, 0), (0, 4), (4, 4)):
                        sub = rng.randrange(4)
                        if sub == 0:
                            codes.code(0)
                        elif sub == 1:
                            codes.code(1, motion_byte(rng, x + sx, y + sy, 4, mx, my, width, height))
                        elif sub == 2:
                            codes.code(2, rng.randrange(count4))
                        else:
                            codes.code(3, *(rng.randrange(count2) for _ in range(4)))
    argument = ((mx & 0xFF) << 8) | (my & 0xFF)
    return codebook + chunk(0x1011, argument, bytes(codes.out))


def write_video(width, height, frames, seed):
    rng = random.Random(seed)
    out = bytearray(b"\x84\x10\xff\xff\xff\xff\x1e\x00")
    out += chunk(0x1001, 0, struct.pack("<HHHH", width, height, 8, 4))
    for frame in range(frames):
        out += write_frame_chunks(rng, width, height, frame == 0)
    return bytes(out)


# ---------------------------------------------------------------- the model decoder


def trunc(value):
    return int(value)


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def yuv_tables():
    y, u_blue, v_red, u_green, v_green = [], [], [], [], []
    for j in range(256):
        x = float(2 * j - 255)
        y.append((j << 6) | (j >> 2))
        u_blue.append(trunc(f32(f32(x * f32(57.204)) + 32.0)))
        v_red.append(trunc(f32(f32(x * f32(45.364)) + 32.0)))
        u_green.append(trunc(f32(x * f32(-11.51248))))
        v_green.append(trunc(f32(f32(x * f32(-23.35248)) + 32.0)))
    return y, u_blue, v_red, u_green, v_green


TABLES = yuv_tables()


def yuv_to_rgba(y, u, v):
    ty, u_blue, v_red, u_green, v_green = TABLES

    def clamp(c):
        return 0 if c < 0 else 255 if c > 16383 else c >> 6

    luma = ty[y]
    return (clamp(luma + v_red[v]), clamp(luma + u_green[u] + v_green[v]), clamp(luma + u_blue[u]), 255)


def decode(data):
    """The frames of a video, each a bytes object of RGBA rows."""
    assert data[:2] == b"\x84\x10"
    at = 8
    width = height = 0
    cells2 = [None] * 256  # 2 x 2 pixels, row-major
    cells4 = [None] * 256  # 4 x 4 pixels, row-major
    previous = current = None
    frames = []
    while at + 8 <= len(data):
        chunk_id, size_low, size_high, argument = struct.unpack_from("<HHBxH", data, at)
        size = size_low | size_high << 16
        body = data[at + 8:at + 8 + size]
        at += 8 + size
        if chunk_id == 0x1001:
            width, height = struct.unpack_from("<HH", body)
            previous = [(0, 0, 0, 0)] * (width * height)
            current = [(0, 0, 0, 0)] * (width * height)
        elif chunk_id == 0x1002:
            n2 = argument >> 8 or 256
            n4 = 256 if argument == 0 else argument & 0xFF
            for k in range(n2):
                y0, y1, y2, y3, u, v = body[6 * k:6 * k + 6]
                cells2[k] = [yuv_to_rgba(yy, u, v) for yy in (y0, y1, y2, y3)]
            if len(body) > 6 * n2:
                for k in range(n4):
                    a, b, c, d = body[6 * n2 + 4 * k:6 * n2 + 4 * k + 4]
                    cell = [None] * 16
                    for quarter, index in enumerate((a, b, c, d)):
                        ox, oy = (quarter & 1) * 2, (quarter >> 1) * 2
                        for p in range(4):
                            cell[(oy + p // 2) * 4 + ox + p % 2] = cells2[index][p]
                    cells4[k] = cell
        elif chunk_id == 0x1011:
            mx = argument >> 8
            my = argument & 0xFF
            mx -= 256 if mx > 127 else 0
            my -= 256 if my > 127 else 0
            stream = iter(body)
            flags = [0, 0]  # word, codes left

            def code():
                if flags[1] == 0:
                    flags[0] = next(stream) | next(stream) << 8
                    flags[1] = 8
                flags[1] -= 1
                return (flags[0] >> (2 * flags[1])) & 3

            def put(x, y, size, pixel_at):
                for row in range(size):
                    for col in range(size):
                        current[(y + row) * width + x + col] = pixel_at(col, row)

            def move(x, y, size):
                m = next(stream)
                sx = x + 8 - (m >> 4) - mx
                sy = y + 8 - (m & 15) - my
                put(x, y, size, lambda c, r: previous[(sy + r) * width + sx + c])

            for by in range(0, height, 16):
                for bx in range(0, width, 16):
                    for qx, qy in ((0, 0), (8, 0), (0, 8), (8, 8)):
                        x, y = bx + qx, by + qy
                        kind = code()
                        if kind == 1:
                            move(x, y, 8)
                        elif kind == 2:
                            cell = cells4[next(stream)]
                            put(x, y, 8, lambda c, r: cell[(r // 2) * 4 + c // 2])
                        elif kind == 3:
                            for sx, sy in ((0, 0), (4, 0), (0, 4), (4, 4)):
                                sub = code()
                                if sub == 1:
                                    move(x + sx, y + sy, 4)
                                elif sub == 2:
                                    cell = cells4[next(stream)]
                                    put(x + sx, y + sy, 4, lambda c, r: cell[r * 4 + c])
                                elif sub == 3:
                                    for ox, oy in ((0, 0), (2, 0), (0, 2), (2, 2)):
                                        cell = cells2[next(stream)]
                                        put(x + sx + ox, y + sy + oy, 2, lambda c, r: cell[r * 2 + c])
            previous, current = current, previous
            frames.append(bytes(channel for pixel in previous for channel in pixel))
    return frames


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    video_path, frames_path = sys.argv[1], sys.argv[2]
    width, height, count, seed = (int(word) for word in sys.argv[3:])
    video = write_video(width, height, count, seed)
    with open(video_path, "wb") as out:
        out.write(video)
    with open(frames_path, "wb") as out:
        for frame in decode(video):
            out.write(frame)


if __name__ == "__main__":
    main()
