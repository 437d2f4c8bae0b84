#!/usr/bin/python3
"""Reference frames of 2-D pictures, written from the description of the picture commands and
of the generic 2-D program, not from the renderer.

    pictures_reference.py SCENE OUT
    pictures_reference.py compare SCENE PNG

SCENE holds one command a line, in drawing order:
    window W H                  window size in pixels
    image NAME SOURCE WRAP      SOURCE "white" or PACKAGE:MEMBER (decoded with Pillow);
                                WRAP "repeat" or "clamp"
    color R G B A               the 2-D colour, as floats
    clip L T R B                clip region for stretched pictures, 0 0 0 0 for none
    scissor X Y W H             GL window coordinates (y up)
    stretch NAME X Y W H S1 T1 S2 T2
    rotated NAME X Y W H S1 T1 S2 T2 ANGLE
    gradient NAME X Y W H S1 T1 S2 T2 R G B A
    poly NAME N  X Y S T R G B A (N times, colour bytes)
    indexed NAME TX TY N  X Y S T R G B A (N times)  M  I (M times)

Writes OUT.rgba (RGBA bytes, top row first), OUT.label (one byte a pixel: 0 where no
drawing command reached, else the 1-based number of the last drawing command that did) and
OUT.edge (1 where a pixel centre lies within 0.05 px of a picture's outline, where the fill
rule of the rasteriser decides and the reference does not).

Pixels are sampled at their centres; coordinates have y down from the window's top, as the 2-D
projection sets them. Texels are filtered bilinearly with the image's wrap, multiplied by the
vertex colour, and blended by source alpha over what the window holds.

compare renders SCENE and prints, for each label from 0 to the last drawing command's, a line
"LABEL PIXELS WORST": the pixels of PNG (a picture of the whole window) compared away from the
outlines and the largest difference of red, green or blue among them.
"""

import io
import math
import sys
import zipfile

import numpy as np
from PIL import Image


def load_image(source):
    if source == "white":
        return np.ones((8, 8, 4))
    package, member = source.rsplit(":", 1)
    with zipfile.ZipFile(package) as archive:
        image = Image.open(io.BytesIO(archive.read(member))).convert("RGBA")
    return np.asarray(image, dtype=np.float64) / 255.0


def colour_byte(value):
    # The 2-D colour is each float times 255, truncated.
    return float(int(float(value) * 255)) / 255.0


def sample(texels, wrap, s, t):
    height, width = texels.shape[:2]
    u = s * width - 0.5
    v = t * height - 0.5
    u0 = np.floor(u)
    v0 = np.floor(v)
    fu = (u - u0)[:, None]
    fv = (v - v0)[:, None]
    u0 = u0.astype(np.int64)
    v0 = v0.astype(np.int64)

    def wrapped(i, size):
        return np.mod(i, size) if wrap == "repeat" else np.clip(i, 0, size - 1)

    x0, x1 = wrapped(u0, width), wrapped(u0 + 1, width)
    y0, y1 = wrapped(v0, height), wrapped(v0 + 1, height)
    top = texels[y0, x0] * (1 - fu) + texels[y0, x1] * fu
    bottom = texels[y1, x0] * (1 - fu) + texels[y1, x1] * fu
    return top * (1 - fv) + bottom * fv


class Frame:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.colour = np.zeros((height, width, 4))
        self.label = np.zeros((height, width), dtype=np.uint8)
        self.edge = np.zeros((height, width), dtype=np.uint8)
        # GL window coordinates: x from 0, y from the bottom row.
        self.scissor = (0, 0, width, height)

    def draw(self, label, texels, wrap, vertices, triangles):
        """vertices: rows x, y, s, t, r, g, b, a (colour 0 to 1); triangles: index triples.
        The triangles of one command do not overlap, so each pixel is drawn once: where
        two of them share an edge through a pixel centre, both give it the same value."""
        vertices = np.asarray(vertices, dtype=np.float64)
        done = np.zeros((self.height, self.width), dtype=bool)
        sx, sy, sw, sh = self.scissor
        # The scissor's rows in top-down order.
        row_low = max(self.height - (sy + sh), 0)
        row_high = min(self.height - sy, self.height)
        edges = {}
        for triangle in triangles:
            for a, b in ((0, 1), (1, 2), (2, 0)):
                key = tuple(sorted((triangle[a], triangle[b])))
                edges[key] = edges.get(key, 0) + 1
            p = vertices[list(triangle)]
            x_low = max(int(math.floor(p[:, 0].min())), sx, 0)
            x_high = min(int(math.ceil(p[:, 0].max())) + 1, sx + sw, self.width)
            y_low = max(int(math.floor(p[:, 1].min())), row_low)
            y_high = min(int(math.ceil(p[:, 1].max())) + 1, row_high)
            if x_low >= x_high or y_low >= y_high:
                continue
            ys, xs = np.mgrid[y_low:y_high, x_low:x_high]
            cx = xs.ravel() + 0.5
            cy = ys.ravel() + 0.5
            (x0, y0), (x1, y1), (x2, y2) = p[0, :2], p[1, :2], p[2, :2]
            area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
            if area == 0:
                continue
            w0 = ((x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy)) / area
            w1 = ((x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy)) / area
            w2 = 1 - w0 - w1
            inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
            inside &= ~done[ys.ravel(), xs.ravel()]
            if not inside.any():
                continue
            weights = np.stack([w0[inside], w1[inside], w2[inside]], axis=1)
            values = weights @ p[:, 2:]
            px, py = xs.ravel()[inside], ys.ravel()[inside]
            source = sample(texels, wrap, values[:, 0], values[:, 1]) * values[:, 2:6]
            alpha = source[:, 3:4]
            self.colour[py, px] = source * alpha + self.colour[py, px] * (1 - alpha)
            self.label[py, px] = label
            done[py, px] = True
        # The outline: edges of one triangle alone.
        for (a, b), count in edges.items():
            if count == 1:
                self.mark_edge(vertices[a, :2], vertices[b, :2])

    def mark_edge(self, start, end):
        x_low = max(int(math.floor(min(start[0], end[0]))) - 1, 0)
        x_high = min(int(math.ceil(max(start[0], end[0]))) + 1, self.width)
        y_low = max(int(math.floor(min(start[1], end[1]))) - 1, 0)
        y_high = min(int(math.ceil(max(start[1], end[1]))) + 1, self.height)
        if x_low >= x_high or y_low >= y_high:
            return
        ys, xs = np.mgrid[y_low:y_high, x_low:x_high]
        centre = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], axis=1)
        direction = end - start
        length2 = direction @ direction
        along = np.clip((centre - start) @ direction / length2, 0, 1) if length2 else np.zeros(len(centre))
        distance = np.linalg.norm(centre - (start + along[:, None] * direction), axis=1)
        near = distance <= 0.05
        self.edge[ys.ravel()[near], xs.ravel()[near]] = 1


def quad(x, y, w, h, s1, t1, s2, t2, colours):
    return [[x, y, s1, t1, *colours[0]], [x + w, y, s2, t1, *colours[1]],
            [x + w, y + h, s2, t2, *colours[2]], [x, y + h, s1, t2, *colours[3]]]


QUAD_TRIANGLES = [(3, 0, 2), (2, 0, 1)]


def clip_axis(position, size, c1, c2, low, high):
    start, end = position, position + size
    new_c1, new_c2 = c1, c2
    if low > start:
        new_c1 = c1 + (low - start) / size * (c2 - c1)
        start = low
    if high < end:
        new_c2 = c2 - (end - high) / size * (c2 - c1)
        end = high
    return start, end - start, new_c1, new_c2


def poly_vertices(words, count, tx=0.0, ty=0.0):
    rows = []
    for i in range(count):
        x, y, s, t, r, g, b, a = (float(w) for w in words[i * 8:i * 8 + 8])
        rows.append([x + tx, y + ty, s, t, r / 255, g / 255, b / 255, a / 255])
    return rows


def render(scene):
    frame = None
    images = {}
    colour = [1.0, 1.0, 1.0, 1.0]
    clip = (0.0, 0.0, 0.0, 0.0)
    label = 0
    for line in scene:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        if command == "window":
            frame = Frame(int(args[0]), int(args[1]))
            continue
        if command == "image":
            images[args[0]] = (load_image(args[1]), args[2])
            continue
        if command == "color":
            colour = [colour_byte(v) for v in args]
            continue
        if command == "clip":
            clip = tuple(float(v) for v in args)
            continue
        if command == "scissor":
            frame.scissor = tuple(int(v) for v in args)
            continue
        label += 1
        texels, wrap = images[args[0]]
        if command in ("stretch", "rotated", "gradient"):
            x, y, w, h, s1, t1, s2, t2 = (float(v) for v in args[1:9])
            if command == "stretch" and clip[2] > clip[0] and clip[3] > clip[1]:
                left, top, right, bottom = clip
                if left >= x + w or right <= x or top >= y + h or y >= bottom:
                    continue
                x, w, s1, s2 = clip_axis(x, w, s1, s2, left, right)
                y, h, t1, t2 = clip_axis(y, h, t1, t2, top, bottom)
            colours = [colour] * 4
            if command == "gradient":
                second = [colour_byte(v) for v in args[9:13]]
                colours = [colour, colour, second, second]
            vertices = quad(x, y, w, h, s1, t1, s2, t2, colours)
            if command == "rotated":
                angle = math.radians(float(args[9]))
                c, s = math.cos(angle), math.sin(angle)
                cx, cy, hw, hh = x + w / 2, y + h / 2, w / 2, h / 2
                corners = [(cx - hw * c - hh * s, cy + hw * s - hh * c),
                           (cx + hw * c - hh * s, cy - hw * s - hh * c),
                           (cx + hw * c + hh * s, cy - hw * s + hh * c),
                           (cx - hw * c + hh * s, cy + hw * s + hh * c)]
                for vertex, corner in zip(vertices, corners):
                    vertex[0], vertex[1] = corner
            frame.draw(label, texels, wrap, vertices, QUAD_TRIANGLES)
        elif command == "poly":
            count = int(args[1])
            vertices = poly_vertices(args[2:], count)
            frame.draw(label, texels, wrap, vertices, [(0, i + 1, i + 2) for i in range(count - 2)])
        elif command == "indexed":
            tx, ty, count = float(args[1]), float(args[2]), int(args[3])
            vertices = poly_vertices(args[4:], count, tx, ty)
            rest = args[4 + count * 8:]
            indexes = [int(v) for v in rest[1:1 + int(rest[0])]]
            frame.draw(label, texels, wrap, vertices,
                       [tuple(indexes[i:i + 3]) for i in range(0, len(indexes) - 2, 3)])
        else:
            sys.exit(f"unknown command {command}")
    return frame


def render_file(scene_path):
    with open(scene_path) as scene:
        lines = scene.read().splitlines()
    frame = render(lines)
    labels = sum(1 for line in lines if line.split()[:1] and line.split()[0] in
                 ("stretch", "rotated", "gradient", "poly", "indexed"))
    return frame, labels


def compare(scene_path, png):
    frame, labels = render_file(scene_path)
    expected = np.clip(np.floor(frame.colour * 255 + 0.5), 0, 255).astype(np.int64)[:, :, :3]
    picture = np.asarray(Image.open(png).convert("RGB"), dtype=np.int64)
    if picture.shape != expected.shape:
        sys.exit(f"the picture is {picture.shape[1]} x {picture.shape[0]}, the window "
                 f"{expected.shape[1]} x {expected.shape[0]}")
    difference = np.abs(picture - expected).max(axis=2)
    for label in range(labels + 1):
        compared = (frame.label == label) & (frame.edge == 0)
        worst = int(difference[compared].max()) if compared.any() else 0
        print(label, int(compared.sum()), worst)


def main():
    if sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
        return
    frame, _ = render_file(sys.argv[1])
    out = sys.argv[2]
    rgba = np.clip(np.floor(frame.colour * 255 + 0.5), 0, 255).astype(np.uint8)
    rgba.tofile(out + ".rgba")
    frame.label.tofile(out + ".label")
    frame.edge.tofile(out + ".edge")


if __name__ == "__main__":
    main()
