#!/usr/bin/env python3
"""The light the forward pass adds to the floor of the light-test map, cast with numpy from
the map's geometry, the attenuation images of the package and the lighting law alone.

  forward_lighting_reference.py PAK XY Z WIDTH HEIGHT FOVX FOVY EYE LIGHT RADIUS COLOUR SCALE
                                HALFLAMBERT MODE PIXELS

PAK is the package folder and XY, Z the names of the light's attenuation images in it.
EYE is "x,y,z" of the camera, which looks straight down (below). LIGHT is "x,y,z" of an
omni light, or "sun:x,y,z" the unit direction towards a directional light, which has no
attenuation images (RADIUS, XY and Z are then not read). COLOUR
"r,g,b" (clamped to [0, 1]), SCALE the light's intensity, of which the size counts.
HALFLAMBERT 1 squares the half-Lambert term. MODE "add" compares the window with the light alone over a black floor,
"invert" with a white floor darkened by the light, "none" with an untouched black floor.
PIXELS is the window read back, RGBA bytes, bottom row first.

The camera: forward (0, 0, -1), left (0, 1, 0), up (1, 0, 0); pixel (i, j) of the window
(j from the bottom) looks along forward + left (1 - 2 (i + 0.5) / W) tan(fovx / 2) +
up (2 (j + 0.5) / H - 1) tan(fovy / 2).

The light's attenuation coordinates of a point p: (s, t, r) = 0.5 + 0.5 (p - light) / radius;
the XY image is sampled at (s, t) and the Z image at (r, 0.5), bilinearly with the edges
clamped, texel row 0 at t = 0. The floor's normal is +z and its texture white. A floor pixel
is kept when its ray reaches the floor before the box, and more than 3 pixels from the box's
outline. Prints "kept N within M worst W" and exits 1 unless 99 % of the kept pixels lie
within 3/255 in red, green and blue.
"""

import sys

import numpy as np
from PIL import Image

FLOOR = 512.0
BOX = 32.0
MARGIN = 3


def vec(text):
    return np.array([float(v) for v in text.split(",")])


def bilinear(image, u, v):
    """image[rows, columns] sampled at texture coordinates (u, v), edges clamped."""
    rows, columns = image.shape
    x = np.clip(u * columns - 0.5, 0, columns - 1)
    y = np.clip(v * rows - 0.5, 0, rows - 1)
    x0 = np.floor(x).astype(int)
    y0 = np.floor(y).astype(int)
    x1 = np.minimum(x0 + 1, columns - 1)
    y1 = np.minimum(y0 + 1, rows - 1)
    fx = x - x0
    fy = y - y0
    top = image[y0, x0] * (1 - fx) + image[y0, x1] * fx
    bottom = image[y1, x0] * (1 - fx) + image[y1, x1] * fx
    return top * (1 - fy) + bottom * fy


def grey(path):
    return np.asarray(Image.open(path).convert("L"), dtype=np.float64) / 255.0


def box_hit(origin, direction):
    """Per ray, the distance at which it enters the box, inf when it misses."""
    lo = np.array([-BOX, -BOX, 0.0])
    hi = np.array([BOX, BOX, 2 * BOX])
    with np.errstate(divide="ignore", invalid="ignore"):
        t0 = (lo - origin) / direction
        t1 = (hi - origin) / direction
    near = np.nanmax(np.minimum(t0, t1), axis=-1)
    far = np.nanmin(np.maximum(t0, t1), axis=-1)
    return np.where((near <= far) & (far > 0), near, np.inf)


def main(argv):
    pak, xy_name, z_name = argv[1], argv[2], argv[3]
    width, height = int(argv[4]), int(argv[5])
    fovx, fovy = np.radians(float(argv[6])), np.radians(float(argv[7]))
    sun = argv[9].startswith("sun:")
    eye, light = vec(argv[8]), vec(argv[9][4:] if sun else argv[9])
    radius = float(argv[10])
    colour = np.clip(vec(argv[11]), 0, 1)
    scale = abs(float(argv[12]))
    half_lambert = argv[13] == "1"
    mode = argv[14]
    pixels = np.fromfile(argv[15], dtype=np.uint8).reshape(height, width, 4)[..., :3].astype(np.float64)

    i = (np.arange(width) + 0.5) / width
    j = (np.arange(height) + 0.5) / height
    jj, ii = np.meshgrid(j, i, indexing="ij")
    forward, left, up = np.array([0, 0, -1.0]), np.array([0, 1.0, 0]), np.array([1.0, 0, 0])
    direction = (forward + left * ((1 - 2 * ii) * np.tan(fovx / 2))[..., None]
                 + up * ((2 * jj - 1) * np.tan(fovy / 2))[..., None])
    t_floor = -eye[2] / direction[..., 2]
    point = eye + direction * t_floor[..., None]
    on_floor = (np.abs(point[..., 0]) <= FLOOR) & (np.abs(point[..., 1]) <= FLOOR)
    box = box_hit(eye, direction) < t_floor
    near_box = box.copy()
    for dy in range(-MARGIN, MARGIN + 1):
        for dx in range(-MARGIN, MARGIN + 1):
            near_box |= np.roll(np.roll(box, dy, axis=0), dx, axis=1)
    kept = on_floor & ~near_box

    if sun:
        attenuation = np.ones(point.shape[:-1])
        n_dot_l = np.full(point.shape[:-1], light[2])
    else:
        local = (point - light) / radius
        s, t, r = (0.5 + 0.5 * local[..., k] for k in range(3))
        attenuation = (bilinear(grey(pak + "/" + xy_name), s, t)
                       * bilinear(grey(pak + "/" + z_name), r, np.full_like(r, 0.5)))
        to_light = light - point
        n_dot_l = to_light[..., 2] / np.linalg.norm(to_light, axis=-1)
    lambert = ((n_dot_l + 1) / 2) ** 2 if half_lambert else np.maximum(n_dot_l, 0)
    contribution = np.clip(colour * (attenuation * lambert * scale)[..., None], 0, 1) * 255
    if mode == "add":
        expected = contribution
    elif mode == "invert":
        expected = 255 - contribution
    else:
        expected = np.zeros_like(contribution)

    error = np.abs(pixels - expected).max(axis=-1)[kept]
    within = int((error <= 3).sum())
    print("kept %d within %d worst %.1f" % (error.size, within, error.max() if error.size else 0))
    return 0 if error.size and within >= 0.99 * error.size else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
