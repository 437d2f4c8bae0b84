#!/usr/bin/env python3
"""Level 0 of one built-in image, as raw RGBA bytes on standard output (the faces of a cube
map, the slices of a volume one after another), worked out from the images' formulas with
numpy and libc's rand, independently of the engine's code.

usage: builtin_images_reference.py NAME
"""
import ctypes
import sys

import numpy as np


def filled(width, height, rgba, layers=1):
    return np.tile(np.array(rgba, dtype=np.uint8), (layers, height, width, 1))


def default_image():
    image = np.full((128, 128, 4), 32, dtype=np.uint8)
    image[0, :] = image[-1, :] = image[:, 0] = image[:, -1] = 255
    return image


def quadratic():
    a = np.abs((np.arange(128) + 0.5) / 64.0 - 1.0)
    v = np.clip(np.trunc(((a - 1.0 / 128.0) * (a - 2.0078125) + 1.0) * 255.0), 0, 255).astype(np.uint8)
    return np.repeat(np.tile(v, (128, 1))[:, :, None], 4, axis=2)


def random_normals():
    libc = ctypes.CDLL("libc.so.6")
    libc.srand(1001)
    # The noise tables draw two values for each of their 256 entries first.
    for _ in range(512):
        libc.rand()
    r = np.array([libc.rand() for _ in range(128 * 128)], dtype=np.int64)
    f = (r & 0x7FFF) * 3.051851e-05
    v = np.stack([np.cos(2 * np.pi * f), np.sin(2 * np.pi * f), f], axis=1)
    v /= np.linalg.norm(v, axis=1)[:, None]
    rgb = np.trunc(v * 127.0 + 128.0).astype(np.uint8)
    alpha = np.full((rgb.shape[0], 1), 255, dtype=np.uint8)
    return np.concatenate([rgb, alpha], axis=1).reshape(128, 128, 4)


def fog():
    fog_table = np.sqrt(np.arange(256) / 255.0)
    t = ((np.arange(32) + 0.5) / 32)[:, None]
    s = ((np.arange(256) + 0.5) / 256)[None, :]
    s, t = np.broadcast_arrays(s, t)
    outside = (s < 1.0 / 512) | (t < 1.0 / 32)
    s = s - 1.0 / 512
    s = np.where(t < 31.0 / 32, s * (t - 1.0 / 32) * 16.0 / 15.0, s)
    s = np.minimum(s * 8.0, 1.0)
    index = np.clip(np.trunc(s * 255.0).astype(int), 0, 255)
    alpha = np.where(outside, 0, np.trunc(fog_table[index] * 255.0)).astype(np.uint8)
    image = np.full((32, 256, 4), 255, dtype=np.uint8)
    image[:, :, 3] = alpha
    return image


def color_grade():
    b, g, r = np.meshgrid(np.arange(16), np.arange(16), np.arange(16), indexing="ij")
    table = np.stack([17 * r, 17 * g, 17 * b, np.full_like(r, 255)], axis=3).astype(np.uint8)
    return np.concatenate([table] * 4, axis=0)


IMAGES = {
    "_default": default_image,
    "_white": lambda: filled(8, 8, (255, 255, 255, 255)),
    "_black": lambda: filled(8, 8, (0, 0, 0, 0)),
    "_red": lambda: filled(8, 8, (255, 0, 0, 255)),
    "_green": lambda: filled(8, 8, (0, 255, 0, 255)),
    "_blue": lambda: filled(8, 8, (0, 0, 255, 255)),
    "_flat": lambda: filled(8, 8, (128, 128, 255, 255)),
    "_cinematic": lambda: filled(1, 1, (128, 128, 255, 255)),
    "_quadratic": quadratic,
    "_randomNormals": random_normals,
    "_fog": fog,
    "_noFalloff": lambda: filled(8, 8, (255, 255, 255, 255)),
    "_blackCube": lambda: filled(32, 32, (0, 0, 0, 255), layers=6),
    "_whiteCube": lambda: filled(32, 32, (255, 255, 255, 255), layers=6),
    "_colorGrade": color_grade,
}

if __name__ == "__main__":
    sys.stdout.buffer.write(np.ascontiguousarray(IMAGES[sys.argv[1]]()).tobytes())
