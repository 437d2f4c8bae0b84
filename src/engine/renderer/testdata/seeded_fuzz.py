#!/usr/bin/python3
"""Runs an image reader's fuzz target briefly over seeds of its format.

    seeded_fuzz.py KIND FUZZER

KIND is TGA, DDS, KTX, PNG, JPG, WEBP or HDR (the float lightmaps of maps). The seeds are small real files (the game data's
TGAs and JPEGs) and files made by the image tools; they go into a scratch folder that the
fuzzer also uses as its corpus, removed afterwards.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
GAME_DATA = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3"


def smallest_members(extension, count):
    with zipfile.ZipFile(GAME_DATA) as pak:
        members = sorted((info for info in pak.infolist() if info.filename.lower().endswith(extension)),
                         key=lambda info: info.file_size)
        return [pak.read(info) for info in members[:count]]


def sample_images():
    rng = random.Random(11)
    rgba = Image.new("RGBA", (16, 16))
    rgba.putdata([(rng.randrange(256), x * 16, y * 16, 255 if x < 8 else y * 16) for y in range(16) for x in range(16)])
    return rgba


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def make_seeds(kind, folder):
    image = sample_images()
    image.save(os.path.join(folder, "source.png"))
    os.chdir(folder)
    if kind == "TGA":
        for index, data in enumerate(smallest_members(".tga", 12)):
            open(f"game{index}.tga", "wb").write(data)
        image.save("rle_top.tga", compression="tga_rle", orientation=1)
        image.convert("RGB").save("rgb.tga")
        image.convert("L").save("grey.tga")
    elif kind in ("DDS", "KTX"):
        run("/usr/bin/convert", "source.png", "-define", "dds:compression=dxt1", "dxt1.dds")
        run("/usr/bin/convert", "source.png", "-define", "dds:compression=dxt5", "dxt5.dds")
        run("/usr/bin/convert", "source.png", "-define", "dds:compression=none", "-define", "dds:mipmaps=0", "argb.dds")
        for bc in ("bc2", "bc4", "bc5"):
            run("nvcompress", "-" + bc, "source.png", bc + ".dds")
        if kind == "KTX":
            writer = [sys.executable, os.path.join(HERE, "make_ktx.py")]
            run(*writer, "dxt1.ktx", "dxt1.dds")
            run(*writer, "bc5_swapped.ktx", "bc5.dds", "--swap", "--kv", "a=b")
            run(*writer, "rgba.ktx", "source.png")
            run(*writer, "cube.ktx", *["dxt5.dds"] * 6)
            for name in os.listdir("."):
                if name.endswith(".dds"):
                    os.remove(name)
    elif kind == "PNG":
        image.convert("RGB").save("rgb.png")
        grey = image.convert("L")
        grey.save("grey_trns.png", transparency=7)
        image.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=8).save("palette.png", transparency=b"\0\x80")
        image.convert("1").save("bits1.png")
        run("/usr/bin/convert", "source.png", "-interlace", "PNG", "PNG64:interlaced16.png")
    elif kind == "JPG":
        for index, data in enumerate(smallest_members(".jpg", 12)):
            open(f"game{index}.jpg", "wb").write(data)
        image.convert("RGB").save("source.ppm")
        run("cjpeg", "-outfile", "baseline.jpg", "source.ppm")
        run("jpegtran", "-progressive", "-outfile", "progressive.jpg", "baseline.jpg")
        run("cjpeg", "-grayscale", "-outfile", "grey.jpg", "source.ppm")
        os.remove("source.ppm")
    elif kind == "WEBP":
        run("cwebp", "-quiet", "-q", "70", "source.png", "-o", "lossy.webp")
        run("cwebp", "-quiet", "-lossless", "source.png", "-o", "lossless.webp")
    elif kind == "HDR":
        writer = [sys.executable, os.path.join(HERE, "make_hdr.py")]
        run(*writer, "plain.hdr", "3", "2", "510", "255", "0")
        run(*writer, "no_format.hdr", "2", "2", "1", "2", "3", "--format", "FORMAT=32+bit_rle_rgbe")
        run(*writer, "bad_size.hdr", "2", "2", "1", "2", "3", "--size", "-Y 2 *X 2\n-Y 2 +X 2")
        run(*writer, "short.hdr", "4", "4", "1e9", "-1", "0", "--cut", "5")
    else:
        sys.exit(f"unknown kind {kind}")
    if kind != "PNG":
        os.remove("source.png")


def main():
    kind, fuzzer = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="seeds-")
    try:
        make_seeds(kind, folder)
        result = subprocess.run([fuzzer, "-seed=1", "-runs=20000", "-max_total_time=20", "-rss_limit_mb=1024", folder])
        sys.exit(result.returncode)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
