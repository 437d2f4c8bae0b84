#!/usr/bin/env python3
"""What a drawn map must look like, for the renderer's live map tests.

Written from the file formats and the maths alone, never from the engine's code: it reads a BSP
map, casts rays through sampled pixel centres of fixed views and says, per sample, what the
view's depth and colour must be there; then it compares a read-back view with that.

The map (a version 46 BSP): lump 0 the entity text, 1 the shaders (64-byte name, two int32),
7 the models (bounds, first surface, surface count, ...), 10 the vertices (44 bytes: position,
texture st, lightmap st, normal, colour), 11 the indexes, 13 the surfaces (104 bytes: shader,
fog, type, first vertex, vertex count, first index, index count, lightmap number, ...) and 14
the lightmaps (128 x 128 RGB bytes each). Only the planar faces (type 1) and triangle soups
(type 3) of the world model are cast against; back faces (the eye behind the side the vertex
normals face) are culled.

The views: from each info_player_deathmatch, in the order of the entity text, the eye 26 above
its origin and the yaw its "angle"; then the first point pitched up 30 and down 30 degrees
(pitch positive looks down). 640 x 480, fovX 90, fovY 73.74; a sample every 8th pixel in x and
y from the top-left pixel, its ray through the pixel's centre.

A sample's values: hit or not, eye depth (along the view's forward axis), the hit point, the
shader, T the shader's texture there (Pillow-decoded; mip levels made by 2 x 2 boxes; the level
from the pixel's texture footprint, measured through the rays one pixel to either side; bilinear
with wrapping), L the lightmap there (bilinear, clamped at the edges) and two masks: "kept",
on a shader without a script and no depth step of 2 % to any of the four neighbours one pixel
away, and "same", all four neighbours on the sample's shader too.

The comparison reads a view as the engine reads it back from its framebuffer: window depth in
0..1 and RGB(A) bytes, bottom row first (a screenshot PNG is top row first). Depth: the eye depth
through the view's projection (near, and far or none for the infinite one) within 1 unit + 0.2 %
of the ray's on 99 % of kept samples, and the point unprojected from it within the same of the
hit. Colour, on kept samples whose neighbours share the shader: each channel within 0.1 of s x T
(mode "texture"), of s x T x L (mode "lightmap"), or within 0.12 of min(s x T x L, 1) (mode
"clamped") on 90 %, s one scale per view fitted by least squares and at least 0.25.

  map_reference.py views                       per view: "INDEX X Y Z PITCH YAW"
  map_reference.py figures [VIEW...]           per view hits, script-less and kept counts and the
                                               time taken, then the totals
  map_reference.py compare VIEW MODE DEPTH COLOUR NEAR FAR
                                               DEPTH raw float32 window depths, 640 x 480, bottom
                                               row first (or "-"), COLOUR raw RGBA bytes the same
                                               way or a PNG (or "-"), FAR "inf" for the infinite
                                               projection; prints the statistics, exits 1 on a
                                               failed check
  map_reference.py selfcheck                   the figures of two views and the comparison fed
                                               its own picture and spoiled ones
  map_reference.py figurecheck                 the figures of the 13 points against those first
                                               counted (through the blocks' centres)

Options: --map PACKAGE::MEMBER (default oa_bases3 in pak6-patch088), --model (adds forklift.md3's
frame 0 at (3160, -448, 16) turned 90 degrees, the view from the eighth point shows it),
--block-centres (rays through the blocks' centres instead of the sampled pixels' centres).
"""

import io
import math
import os
import re
import struct
import sys
import time
import zipfile

import numpy as np
from PIL import Image

BASEOA = "/usr/share/games/openarena/baseoa"
# Searched in this order for scripts and images: the newer patch first.
PACKAGES = ["pak6-patch088.pk3", "pak6-patch085.pk3", "pak4-textures.pk3"]
DEFAULT_MAP = os.path.join(BASEOA, "pak6-patch088.pk3") + "::maps/oa_bases3.bsp"
MODEL = ("models/map/forklift.md3", (3160.0, -448.0, 16.0), 90.0)

WIDTH, HEIGHT = 640, 480
FOV_X, FOV_Y = 90.0, 73.74
STEP = 8
EYE_HEIGHT = 26.0
PITCHES = (-30.0, 30.0)
LIGHTMAP_SIZE = 128
DEPTH_STEP = 0.02

DEPTH_UNITS, DEPTH_FRACTION, DEPTH_SHARE = 1.0, 0.002, 0.99
COLOUR_TOLERANCE, CLAMPED_TOLERANCE, COLOUR_SHARE = 0.1, 0.12, 0.90
MINIMUM_SCALE = 0.25


# --- Files ---------------------------------------------------------------------------------

class Packages:
    """The packages' members, the first package holding a name winning."""

    def __init__(self, folder=BASEOA, names=PACKAGES):
        self.archives = [zipfile.ZipFile(os.path.join(folder, name)) for name in names]
        self.members = {}
        for archive in self.archives:
            for member in archive.namelist():
                self.members.setdefault(member.lower(), (archive, member))

    def read(self, name):
        found = self.members.get(name.lower())
        return found[0].read(found[1]) if found else None

    def script_names(self):
        """Every shader name a script under scripts/ defines."""
        names = set()
        for key, (archive, member) in self.members.items():
            if key.startswith("scripts/") and key.endswith(".shader"):
                names |= shader_names(archive.read(member).decode("latin-1"))
        return names

    def image(self, name):
        """The shader's image as float RGB rows, top row first, or None."""
        base = re.sub(r"\.(tga|jpg|png)$", "", name, flags=re.I)
        for extension in (".tga", ".jpg", ".png"):
            data = self.read(base + extension)
            if data is not None:
                picture = Image.open(io.BytesIO(data)).convert("RGB")
                return np.asarray(picture, dtype=np.float64) / 255.0
        return None


def shader_names(text):
    """The names a shader script defines: the words standing before a brace at depth 0."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    names, depth, previous = set(), 0, None
    for token in re.findall(r'"[^"]*"|[{}]|[^\s{}"]+', text):
        if token == "{":
            if depth == 0 and previous is not None:
                names.add(previous.strip('"').lower())
            depth += 1
        elif token == "}":
            depth = max(0, depth - 1)
        previous = token
    return names


def read_source(source):
    if "::" in source:
        package, member = source.split("::", 1)
        with zipfile.ZipFile(package) as archive:
            return archive.read(member)
    with open(source, "rb") as stream:
        return stream.read()


class Map:
    def __init__(self, data):
        if data[:4] != b"IBSP" or struct.unpack_from("<i", data, 4)[0] != 46:
            raise ValueError("not a version 46 BSP")
        self.data = data
        self.entities = parse_entities(self.lump(0).split(b"\0")[0].decode("latin-1"))
        shaders = self.lump(1)
        self.shaders = [shaders[i:i + 64].split(b"\0")[0].decode("latin-1").lower()
                        for i in range(0, len(shaders) - 71, 72)]
        vertices = np.frombuffer(self.lump(10), dtype=np.dtype([
            ("xyz", "<f4", 3), ("st", "<f4", 2), ("lightmap", "<f4", 2), ("normal", "<f4", 3),
            ("colour", "u1", 4)]))
        self.vertices = vertices
        self.indexes = np.frombuffer(self.lump(11), dtype="<i4")
        self.surfaces = np.frombuffer(self.lump(13), dtype=np.dtype([
            ("shader", "<i4"), ("fog", "<i4"), ("type", "<i4"), ("firstVertex", "<i4"),
            ("vertices", "<i4"), ("firstIndex", "<i4"), ("indexes", "<i4"), ("lightmap", "<i4"),
            ("rest", "u1", 104 - 32)]))
        lightmaps = self.lump(14)
        count = len(lightmaps) // (LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3)
        self.lightmaps = np.frombuffer(lightmaps[:count * LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3], dtype="u1") \
            .reshape(count, LIGHTMAP_SIZE, LIGHTMAP_SIZE, 3).astype(np.float64) / 255.0
        first, number = struct.unpack_from("<ii", self.lump(7), 24)
        self.world_surfaces = range(first, first + number)

    def lump(self, number):
        offset, length = struct.unpack_from("<ii", self.data, 8 + 8 * number)
        return self.data[offset:offset + length]

    def triangles(self):
        """The world model's faces as triangles: corners, st, lightmap st, normal, shader, lightmap."""
        corners, st, lightmap_st, normals, shaders, lightmaps = [], [], [], [], [], []
        for number in self.world_surfaces:
            surface = self.surfaces[number]
            if surface["type"] not in (1, 3):
                continue
            first = surface["firstIndex"]
            index = self.indexes[first:first + surface["indexes"]].reshape(-1, 3) + surface["firstVertex"]
            vertices = self.vertices[index]
            corners.append(vertices["xyz"])
            st.append(vertices["st"])
            lightmap_st.append(vertices["lightmap"])
            normals.append(vertices["normal"].sum(axis=1))
            shaders.append(np.full(len(index), surface["shader"]))
            lightmaps.append(np.full(len(index), surface["lightmap"]))
        return Triangles(np.concatenate(corners), np.concatenate(st), np.concatenate(lightmap_st),
                         np.concatenate(normals), np.concatenate(shaders), np.concatenate(lightmaps))


def parse_entities(text):
    entities = []
    for block in re.findall(r"\{([^{}]*)\}", text):
        entities.append({key.lower(): value for key, value in re.findall(r'"([^"]*)"\s*"([^"]*)"', block)})
    return entities


class Triangles:
    def __init__(self, corners, st, lightmap_st, normals, shaders, lightmaps):
        self.corners = np.asarray(corners, dtype=np.float64)
        self.st = np.asarray(st, dtype=np.float64)
        self.lightmap_st = np.asarray(lightmap_st, dtype=np.float64)
        self.shaders = np.asarray(shaders)
        self.lightmaps = np.asarray(lightmaps)
        e1 = self.corners[:, 1] - self.corners[:, 0]
        e2 = self.corners[:, 2] - self.corners[:, 0]
        normal = np.cross(e1, e2)
        # The side the vertex normals face is the front, whatever the winding.
        flip = np.einsum("ij,ij->i", normal, np.asarray(normals, dtype=np.float64)) < 0
        self.normal = np.where(flip[:, None], -normal, normal)

    def extend(self, other):
        return Triangles(*(np.concatenate([a, b]) for a, b in (
            (self.corners, other.corners), (self.st, other.st), (self.lightmap_st, other.lightmap_st),
            (self.normal, other.normal), (self.shaders, other.shaders), (self.lightmaps, other.lightmaps))))


def model_triangles(packages, shader_number, name=MODEL[0], origin=MODEL[1], yaw=MODEL[2]):
    """Frame 0 of an MD3 (int16 positions in 1/64 units), turned by yaw about z and moved to origin."""
    data = packages.read(name)
    if data is None or data[:4] != b"IDP3":
        raise ValueError("no MD3 model " + name)
    surface_count = struct.unpack_from("<i", data, 84)[0]
    offset = struct.unpack_from("<i", data, 100)[0]
    turn = math.radians(yaw)
    rotation = np.array([[math.cos(turn), -math.sin(turn), 0], [math.sin(turn), math.cos(turn), 0], [0, 0, 1]])
    parts, shaders = [], []
    for _ in range(surface_count):
        (frames, _, vertex_count, triangle_count, offset_triangles, offset_shaders, offset_st, offset_xyz,
         offset_end) = struct.unpack_from("<9i", data, offset + 72)
        shader = data[offset + offset_shaders:offset + offset_shaders + 64].split(b"\0")[0].decode("latin-1")
        index = np.frombuffer(data, "<i4", 3 * triangle_count, offset + offset_triangles).reshape(-1, 3)
        st = np.frombuffer(data, "<f4", 2 * vertex_count, offset + offset_st).reshape(-1, 2)
        packed = np.frombuffer(data, "<i2", 4 * vertex_count, offset + offset_xyz).reshape(-1, 4)
        xyz = packed[:, :3].astype(np.float64) / 64.0 @ rotation.T + np.asarray(origin)
        latitude = (packed[:, 3].astype(np.uint16) >> 8) * (2 * math.pi / 255)
        longitude = (packed[:, 3].astype(np.uint16) & 255) * (2 * math.pi / 255)
        normal = np.stack([np.cos(latitude) * np.sin(longitude), np.sin(latitude) * np.sin(longitude),
                           np.cos(longitude)], axis=1) @ rotation.T
        parts.append((xyz[index], st[index], normal[index].sum(axis=1)))
        shaders.append(shader.lower())
        offset += offset_end
    triangles = Triangles(np.concatenate([p[0] for p in parts]), np.concatenate([p[1] for p in parts]),
                          np.zeros((sum(len(p[0]) for p in parts), 3, 2)), np.concatenate([p[2] for p in parts]),
                          np.concatenate([np.full(len(p[0]), shader_number + i) for i, p in enumerate(parts)]),
                          np.full(sum(len(p[0]) for p in parts), -1))
    return triangles, shaders


# --- Views ---------------------------------------------------------------------------------

def views(game_map):
    points = []
    for entity in game_map.entities:
        if entity.get("classname") != "info_player_deathmatch":
            continue
        origin = [float(x) for x in entity["origin"].split()]
        points.append(((origin[0], origin[1], origin[2] + EYE_HEIGHT), 0.0, float(entity.get("angle", "0"))))
    first = points[0]
    return points + [(first[0], pitch, first[2]) for pitch in PITCHES]


def axes(pitch, yaw):
    """Forward, left and up of a view (degrees; pitch positive looks down)."""
    p, y = math.radians(pitch), math.radians(yaw)
    forward = np.array([math.cos(p) * math.cos(y), math.cos(p) * math.sin(y), -math.sin(p)])
    left = np.array([-math.sin(y), math.cos(y), 0.0])
    return forward, left, np.cross(forward, left)


def sample_pixels():
    """The sampled pixels (column, row from the top), row by row: the pixel right and below each
    8 x 8 block's centre."""
    rows, columns = np.mgrid[STEP // 2:HEIGHT:STEP, STEP // 2:WIDTH:STEP]
    return columns.ravel(), rows.ravel()


def ray_directions(view, columns, rows, centre):
    """Rays through the points centre right and below pixels' top-left corners, scaled so that
    their forward part is 1 (the ray's t is eye depth)."""
    forward, left, up = axes(view[1], view[2])
    x = (1.0 - 2.0 * (columns + centre) / WIDTH) * math.tan(math.radians(FOV_X) / 2)
    y = (1.0 - 2.0 * (rows + centre) / HEIGHT) * math.tan(math.radians(FOV_Y) / 2)
    return forward[None, :] + x[:, None] * left[None, :] + y[:, None] * up[None, :]


class Caster:
    """Rays from one eye against the triangles facing it."""

    def __init__(self, triangles, eye):
        eye = np.asarray(eye, dtype=np.float64)
        facing = np.einsum("ij,ij->i", triangles.normal, eye[None, :] - triangles.corners[:, 0]) > 0
        self.index = np.nonzero(facing)[0]
        v0 = triangles.corners[self.index, 0]
        e1 = triangles.corners[self.index, 1] - v0
        e2 = triangles.corners[self.index, 2] - v0
        origin = eye[None, :] - v0
        # The ray eye + t d meets the plane at barycentrics u, v: with one eye for every ray each
        # is a linear form in d over det = -d . (e1 x e2).
        self.u_form = np.cross(e2, origin).T
        q = np.cross(origin, e1)
        self.v_form = q.T
        self.t_numerator = np.einsum("ij,ij->i", e2, q)
        self.det_form = -np.cross(e1, e2).T

    def forms(self, directions, triangle=None):
        if triangle is None:
            return directions @ self.det_form, directions @ self.u_form, directions @ self.v_form
        det = np.einsum("ij,ji->i", directions, self.det_form[:, triangle])
        return det, np.einsum("ij,ji->i", directions, self.u_form[:, triangle]), \
            np.einsum("ij,ji->i", directions, self.v_form[:, triangle])

    def cast(self, directions, chunk=1024):
        """Per ray: the nearest triangle (an index into this caster's own, -1 for none), t, u, v."""
        count = len(directions)
        nearest = np.full(count, -1)
        depth = np.full(count, np.inf)
        u_hit, v_hit = np.zeros(count), np.zeros(count)
        for start in range(0, count, chunk):
            part = slice(start, min(count, start + chunk))
            det, u, v = self.forms(directions[part])
            with np.errstate(divide="ignore", invalid="ignore"):
                u, v, t = u / det, v / det, self.t_numerator[None, :] / det
            t = np.where((np.abs(det) > 1e-12) & (u >= 0) & (v >= 0) & (u + v <= 1) & (t > 0), t, np.inf)
            best = np.argmin(t, axis=1)
            rows = np.arange(len(best))
            found = np.isfinite(t[rows, best])
            nearest[part] = np.where(found, best, -1)
            depth[part] = t[rows, best]
            u_hit[part] = u[rows, best]
            v_hit[part] = v[rows, best]
        return nearest, depth, u_hit, v_hit

    def barycentrics(self, directions, triangle):
        """u, v where each ray meets its triangle's plane, inside or outside the triangle."""
        det, u, v = self.forms(directions, triangle)
        return u / det, v / det


def mip_chain(image):
    levels = [image]
    while max(levels[-1].shape[:2]) > 1:
        level = levels[-1]
        if level.shape[0] > 1:
            level = 0.5 * (level[0:level.shape[0] // 2 * 2:2] + level[1::2][:level.shape[0] // 2])
        if level.shape[1] > 1:
            level = 0.5 * (level[:, 0:level.shape[1] // 2 * 2:2] + level[:, 1::2][:, :level.shape[1] // 2])
        levels.append(level)
    return levels


def bilinear(image, s, t, wrap):
    """image sampled at texture coordinates s, t (0..1 across it), wrapping or clamped."""
    height, width = image.shape[:2]
    x, y = s * width - 0.5, t * height - 0.5
    x0, y0 = np.floor(x), np.floor(y)
    fx, fy = (x - x0)[:, None], (y - y0)[:, None]
    x0, y0 = x0.astype(np.int64), y0.astype(np.int64)

    def texel(xs, ys):
        if wrap:
            return image[ys % height, xs % width]
        return image[np.clip(ys, 0, height - 1), np.clip(xs, 0, width - 1)]
    return ((1 - fx) * (1 - fy) * texel(x0, y0) + fx * (1 - fy) * texel(x0 + 1, y0)
            + (1 - fx) * fy * texel(x0, y0 + 1) + fx * fy * texel(x0 + 1, y0 + 1))


class Reference:
    """centre 0.5 casts through the sampled pixels' centres, where a drawn view is read back;
    0 through the blocks' centres, the corner of four pixels (the figures quoted for the map
    were counted so)."""

    def __init__(self, source=DEFAULT_MAP, with_model=False, centre=0.5):
        self.centre = centre
        self.packages = Packages()
        self.map = Map(read_source(source))
        self.triangles = self.map.triangles()
        self.shaders = list(self.map.shaders)
        if with_model:
            model, names = model_triangles(self.packages, len(self.shaders))
            self.triangles = self.triangles.extend(model)
            self.shaders += names
        scripts = self.packages.script_names()
        self.scriptless = np.array([name not in scripts for name in self.shaders] + [False])
        self.images = {}
        self.views = views(self.map)

    def mips(self, shader):
        if shader not in self.images:
            image = self.packages.image(self.shaders[shader])
            self.images[shader] = mip_chain(image) if image is not None else None
        return self.images[shader]

    def view(self, number):
        """The samples of a view, as a dict of arrays (one entry per sample)."""
        view = self.views[number]
        caster = Caster(self.triangles, view[0])
        columns, rows = sample_pixels()
        # The sample's ray and its four neighbours', one pixel to the left, right, up and down.
        offsets = [(0, 0), (-1, 0), (1, 0), (0, -1), (0, 1)]
        directions = [ray_directions(view, columns + dx, rows + dy, self.centre) for dx, dy in offsets]
        hits = [caster.cast(d) for d in directions]
        nearest, depth, u, v = hits[0]
        hit = nearest >= 0
        triangle = caster.index[np.maximum(nearest, 0)]
        shader = np.where(hit, self.triangles.shaders[triangle], -1)
        neighbour_shader = [np.where(h[0] >= 0, self.triangles.shaders[caster.index[np.maximum(h[0], 0)]], -1)
                            for h in hits[1:]]
        with np.errstate(invalid="ignore"):
            steady = np.all([(h[0] >= 0) & (np.abs(h[1] - depth) <= DEPTH_STEP * depth) for h in hits[1:]], axis=0)
        scriptless = hit & self.scriptless[shader]

        weights = np.stack([1 - u - v, u, v], axis=1)[:, :, None]
        st = np.sum(weights * self.triangles.st[triangle], axis=1)
        lightmap_st = np.sum(weights * self.triangles.lightmap_st[triangle], axis=1)
        # The texture footprint: st where the rays one pixel away meet the hit's plane.
        neighbour_st = []
        for d in directions[1:]:
            nu, nv = caster.barycentrics(d, np.maximum(nearest, 0))
            w = np.stack([1 - nu - nv, nu, nv], axis=1)[:, :, None]
            neighbour_st.append(np.sum(w * self.triangles.st[triangle], axis=1))
        ddx = (neighbour_st[1] - neighbour_st[0]) / 2
        ddy = (neighbour_st[3] - neighbour_st[2]) / 2

        texture = np.full((len(hit), 3), np.nan)
        for number_of_shader in np.unique(shader[hit]):
            levels = self.mips(number_of_shader)
            if levels is None:
                continue
            mine = hit & (shader == number_of_shader)
            size = np.array(levels[0].shape[1::-1], dtype=np.float64)
            rho = np.maximum(np.linalg.norm(ddx[mine] * size, axis=1), np.linalg.norm(ddy[mine] * size, axis=1))
            with np.errstate(divide="ignore"):
                lod = np.log2(rho)
            # The nearest level: 0 up to lod 0.5, then the rounded lod, at most the last.
            level = np.clip(np.ceil(lod + 0.5) - 1, 0, len(levels) - 1).astype(int)
            values = np.empty((mine.sum(), 3))
            for k in np.unique(level):
                at = level == k
                values[at] = bilinear(levels[k], st[mine][at, 0], st[mine][at, 1], wrap=True)
            texture[mine] = values

        # A script-less shader without an image draws the default image: nothing to compare with.
        kept = scriptless & np.all(np.isfinite(texture), axis=1) & steady
        same = kept & np.all([s == shader for s in neighbour_shader], axis=0)

        light = np.full((len(hit), 3), np.nan)
        lightmap = np.where(hit, self.triangles.lightmaps[triangle], -1)
        for number_of_lightmap in np.unique(lightmap[(lightmap >= 0) & (lightmap < len(self.map.lightmaps))]):
            mine = lightmap == number_of_lightmap
            light[mine] = bilinear(self.map.lightmaps[number_of_lightmap], lightmap_st[mine, 0],
                                   lightmap_st[mine, 1], wrap=False)

        eye = np.asarray(view[0])
        return {"columns": columns, "rows": rows, "hit": hit, "depth": np.where(hit, depth, np.nan),
                "point": eye[None, :] + depth[:, None] * directions[0], "directions": directions[0],
                "shader": shader, "scriptless": scriptless, "texture": texture, "light": light, "kept": kept, "same": same}


# --- Comparison ----------------------------------------------------------------------------

def eye_depth(window_depth, near, far):
    """Eye depth of window depths through a GL perspective projection (far None: infinite)."""
    ndc = 2.0 * np.asarray(window_depth, dtype=np.float64) - 1.0
    with np.errstate(divide="ignore"):
        if far is None:
            return 2.0 * near / (1.0 - ndc)
        return 2.0 * far * near / ((far + near) - ndc * (far - near))


def at_samples(image, samples, bottom_first):
    rows = HEIGHT - 1 - samples["rows"] if bottom_first else samples["rows"]
    return image[rows, samples["columns"]]


def fitted_scale(colour, model):
    """The least-squares s of colour ~ s x model."""
    return float(np.sum(colour * model) / max(np.sum(model * model), 1e-12))


def clamped_scale(colour, model):
    """The s of colour ~ min(s x model, 1) by least squares, over a fine grid around the plain fit."""
    plain = fitted_scale(colour, model)
    candidates = np.linspace(0.25 * plain, 4.0 * plain, 1501)
    errors = [np.sum((colour - np.minimum(s * model, 1.0)) ** 2) for s in candidates]
    return float(candidates[int(np.argmin(errors))])


def compare(samples, mode, depth=None, colour=None, near=None, far=None, bottom_first=True):
    """The statistics of a read-back view against the samples; each check says whether it passed."""
    results = {}
    kept = samples["kept"]
    if depth is not None:
        measured = eye_depth(at_samples(depth, samples, bottom_first), near, far)[kept]
        expected = samples["depth"][kept]
        allowed = DEPTH_UNITS + DEPTH_FRACTION * expected
        within = np.abs(measured - expected) <= allowed
        point = samples["directions"][kept] * measured[:, None] + (samples["point"][kept]
                                                                   - samples["directions"][kept] * expected[:, None])
        placed = np.linalg.norm(point - samples["point"][kept], axis=1) <= allowed
        results["depth"] = (float(np.mean(within)) if len(within) else 0.0, DEPTH_SHARE)
        results["unprojected"] = (float(np.mean(placed)) if len(placed) else 0.0, DEPTH_SHARE)
    if colour is not None:
        use = samples["same"] & np.all(np.isfinite(samples["texture"]), axis=1)
        model = samples["texture"]
        if mode != "texture":
            use &= np.all(np.isfinite(samples["light"]), axis=1)
            model = samples["texture"] * samples["light"]
        measured = at_samples(colour, samples, bottom_first)[:, :3].astype(np.float64) / 255.0
        measured, model = measured[use], model[use]
        if mode == "clamped":
            scale = clamped_scale(measured, model)
            within = np.all(np.abs(measured - np.minimum(scale * model, 1.0)) <= CLAMPED_TOLERANCE, axis=1)
        else:
            scale = fitted_scale(measured, model)
            within = np.all(np.abs(measured - scale * model) <= COLOUR_TOLERANCE, axis=1)
        results["colour"] = (float(np.mean(within)) if len(within) else 0.0, COLOUR_SHARE)
        # A black picture fits a dark reference with s near 0: a drawn view is never that dim.
        results["scale"] = (scale, MINIMUM_SCALE)
        results["colour samples"] = int(use.sum())
    results["kept"] = int(kept.sum())
    return results


def passed(results):
    return all(value[0] >= value[1] for value in results.values() if isinstance(value, tuple))


def render_reference(samples, mode, near, far, scale=1.0):
    """A full-size read-back as the comparison wants it, each sample's values filling its 8 x 8
    block (every sample hits, as in a closed map)."""
    d = samples["depth"].reshape(HEIGHT // STEP, WIDTH // STEP)
    ndc = ((far + near) - 2.0 * far * near / d) / (far - near) if far is not None else 1.0 - 2.0 * near / d
    model = samples["texture"] if mode == "texture" else samples["texture"] * samples["light"]
    value = np.clip(np.nan_to_num(scale * model), 0.0, 1.0).reshape(HEIGHT // STEP, WIDTH // STEP, 3)
    colour = np.full((HEIGHT // STEP, WIDTH // STEP, 4), 255, dtype=np.uint8)
    colour[..., :3] = np.round(value * 255.0)

    def blocks(image):
        return np.repeat(np.repeat(image, STEP, axis=0), STEP, axis=1)[::-1]
    return blocks((ndc + 1.0) / 2.0).astype(np.float32), blocks(colour)


# --- Commands ------------------------------------------------------------------------------

def figures(reference, numbers):
    totals = np.zeros(6, dtype=np.int64)
    lines, per_view = [], {}
    for number in numbers:
        start = time.monotonic()
        samples = reference.view(number)
        counts = [samples["hit"].size, samples["hit"].sum(), samples["scriptless"].sum(),
                  (samples["scriptless"] & np.all(np.isfinite(samples["texture"]), axis=1)).sum(),
                  samples["kept"].sum(), samples["same"].sum()]
        totals += counts
        per_view[number] = counts
        lines.append("view %d samples %d hit %d scriptless %d imaged %d kept %d same %d seconds %.2f" % (
            number, *counts, time.monotonic() - start))
    lines.append("total samples %d hit %d scriptless %d imaged %d kept %d same %d" % tuple(totals))
    return lines, totals, per_view


def load_view(path, kind):
    if path == "-":
        return None, True
    if path.lower().endswith(".png"):
        return np.asarray(Image.open(path).convert("RGBA")), False
    if kind == "depth":
        return np.fromfile(path, dtype="<f4").reshape(HEIGHT, WIDTH), True
    return np.fromfile(path, dtype=np.uint8).reshape(HEIGHT, WIDTH, 4), True


# The figures first counted for oa_bases3 through the blocks' centres: all samples of the 13
# points hit, so many on script-less faces with an image, so many kept, and the fewest and most
# kept in one view (the fourth and the eighth point's).
QUOTED = {"hit": 62400, "imaged": 40998, "kept": 40572, "fewest": (3, 1774), "most": (7, 4658)}


def figure_failures(block_reference, numbers):
    failures = []
    lines, totals, per_view = figures(block_reference, numbers)
    print("\n".join(lines))
    kept = {number: counts[4] for number, counts in per_view.items()}
    if totals[1] != totals[0]:
        failures.append("%d rays missed the closed map" % (totals[0] - totals[1]))
    for name in ("fewest", "most"):
        number, count = QUOTED[name]
        if number in kept and kept[number] != count:
            failures.append("view %d keeps %d samples, not %d" % (number, kept[number], count))
    if len(numbers) == 13:
        for name, value in (("hit", totals[1]), ("imaged", totals[3]), ("kept", totals[4])):
            if value != QUOTED[name]:
                failures.append("%s %d, not %d" % (name, value, QUOTED[name]))
        if min(kept.values()) != QUOTED["fewest"][1] or max(kept.values()) != QUOTED["most"][1]:
            failures.append("kept per view from %d to %d" % (min(kept.values()), max(kept.values())))
    return failures


def selfcheck(reference, block_reference):
    failures = figure_failures(block_reference, [3, 7])
    samples = reference.view(0)
    near, far = 3.0, 4096.0
    for mode in ("texture", "lightmap", "clamped"):
        depth, colour = render_reference(samples, mode, near, far, scale=0.8 if mode != "clamped" else 2.0)
        own = compare(samples, mode, depth, colour, near, far)
        if not passed(own):
            failures.append("its own %s picture fails: %s" % (mode, own))
        upside_down = compare(samples, mode, None, colour[::-1], near, far)
        if upside_down["colour"][0] >= COLOUR_SHARE:
            failures.append("a %s picture upside down passes: %s" % (mode, upside_down))
    _, unlit = render_reference(samples, "texture", near, far, scale=2.0)
    for mode in ("lightmap", "clamped"):
        if compare(samples, mode, None, unlit, near, far)["colour"][0] >= COLOUR_SHARE:
            failures.append("a picture without its lightmaps passes the %s check" % mode)
    wrong = compare(samples, "texture", np.clip(depth + 0.3 * (1.0 - depth), 0, 1), None, near, far)
    if wrong["depth"][0] >= DEPTH_SHARE:
        failures.append("shifted depths pass: %s" % wrong)
    infinite_depth, _ = render_reference(samples, "texture", near, None)
    if not passed(compare(samples, "texture", infinite_depth, None, near, None)):
        failures.append("the infinite projection's depths fail")
    flipped = compare(samples, "texture", depth, None, near, far, bottom_first=False)
    if flipped["depth"][0] >= DEPTH_SHARE:
        failures.append("a picture read top row first passes as bottom row first")
    print("\n".join(failures) if failures else "selfcheck passed")
    return 1 if failures else 0


def main(argv):
    source = DEFAULT_MAP
    with_model = "--model" in argv
    centre = 0.0 if "--block-centres" in argv else 0.5
    argv = [a for a in argv if a not in ("--model", "--block-centres")]
    if "--map" in argv:
        at = argv.index("--map")
        source = argv[at + 1]
        del argv[at:at + 2]
    if not argv:
        print(__doc__)
        return 2
    reference = Reference(source, with_model, centre)
    command, rest = argv[0], argv[1:]
    if command == "views":
        for number, (eye, pitch, yaw) in enumerate(reference.views):
            print("%d %g %g %g %g %g" % (number, *eye, pitch, yaw))
        return 0
    if command == "figures":
        numbers = [int(x) for x in rest] or range(len(reference.views))
        print("\n".join(figures(reference, numbers)[0]))
        return 0
    if command == "compare":
        number, mode = int(rest[0]), rest[1]
        depth, depth_bottom = load_view(rest[2], "depth")
        colour, colour_bottom = load_view(rest[3], "colour")
        near, far = float(rest[4]), None if rest[5] == "inf" else float(rest[5])
        samples = reference.view(number)
        results = {}
        if depth is not None:
            results.update(compare(samples, mode, depth, None, near, far, depth_bottom))
        if colour is not None:
            results.update(compare(samples, mode, None, colour, near, far, colour_bottom))
        for key, value in results.items():
            print("%s %s" % (key, " ".join(str(v) for v in value) if isinstance(value, tuple) else value))
        print("passed" if passed(results) else "failed")
        return 0 if passed(results) else 1
    if command == "selfcheck":
        return selfcheck(reference, Reference(source, with_model, 0.0))
    if command == "figurecheck":
        failures = figure_failures(Reference(source, with_model, 0.0), list(range(13)))
        print("\n".join(failures) if failures else "figurecheck passed")
        return 1 if failures else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
