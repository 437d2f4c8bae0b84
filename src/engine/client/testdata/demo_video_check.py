#!/usr/bin/env python3
"""Reads two captures of the same demo frames, one motion-JPEG and one uncompressed, with
ffprobe, ffmpeg, Pillow and avi_reader.py beside this script, and prints one finding a line:

    demo_video_check.py MJPEG.avi RAW.avi

  "<codec> <width>x<height> <rate> frames <N> read <N> index <N>" per file, from ffprobe
      (frames counted by decoding) and the file's idx1 entries, the codec "rawvideo bgr24"
      for uncompressed frames
  "raw decoded exactly" when every frame ffmpeg decodes from the uncompressed file is the
      file's own rows (bottom row first, blue green red, rows padded to 4 bytes)
  "psnr above 30" when each JPEG frame, decoded by Pillow, is within a PSNR of 30 dB of the
      uncompressed frame of the same number, else the worst frame and its PSNR
  "frames change" when no uncompressed frame equals the one before it
"""

import io
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "avi_reader.py")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_frames,nb_read_frames", "-of",
                          "default=nw=1", path], check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def chunks(path, folder):
    """The frame chunks' bytes in order, and the count of index entries."""
    out = subprocess.run([sys.executable, READER, path, folder], check=True, capture_output=True,
                         text=True).stdout
    if "error=" in out:
        sys.exit("avi_reader: " + out)
    frames = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            frames.append(f.read())
    return frames, out.count("\nindex=") - out.count("\nindex=none")


def describe(info, index):
    codec = info["codec_name"] + (" " + info["pix_fmt"] if info["codec_name"] == "rawvideo" else "")
    print("%s %sx%s %s frames %s read %s index %d" % (
        codec, info["width"], info["height"], info["r_frame_rate"], info["nb_frames"], info["nb_read_frames"], index))


def stored_rows(frame, width, height):
    """An uncompressed chunk as RGB rows, top row first."""
    stride = (width * 3 + 3) & ~3
    rows = np.frombuffer(frame, dtype=np.uint8).reshape(height, stride)[:, :width * 3]
    return rows.reshape(height, width, 3)[::-1, :, ::-1]


def psnr(a, b):
    error = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if error == 0 else 10 * np.log10(255.0 ** 2 / error)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    mjpeg_path, raw_path = sys.argv[1:]
    with tempfile.TemporaryDirectory() as scratch:
        os.mkdir(os.path.join(scratch, "jpeg"))
        os.mkdir(os.path.join(scratch, "raw"))
        jpegs, jpeg_index = chunks(mjpeg_path, os.path.join(scratch, "jpeg"))
        raws, raw_index = chunks(raw_path, os.path.join(scratch, "raw"))
    jpeg_info, raw_info = probe(mjpeg_path), probe(raw_path)
    describe(jpeg_info, jpeg_index)
    describe(raw_info, raw_index)

    width, height = int(raw_info["width"]), int(raw_info["height"])
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", raw_path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                             check=True, capture_output=True).stdout
    decoded = np.frombuffer(decoded, dtype=np.uint8).reshape(-1, height, width, 3)
    reference = [stored_rows(frame, width, height) for frame in raws]
    exact = len(decoded) == len(reference) and all(np.array_equal(a, b) for a, b in zip(decoded, reference))
    print("raw decoded exactly" if exact else "raw decoded differently")

    scores = [psnr(np.asarray(Image.open(io.BytesIO(jpeg)).convert("RGB")), raw)
              for jpeg, raw in zip(jpegs, reference)]
    worst = min(range(len(scores)), key=scores.__getitem__) if scores else -1
    if scores and len(jpegs) == len(reference) and scores[worst] >= 30.0:
        print("psnr above 30")
    else:
        print("psnr of frame %d: %s, of %d and %d frames" % (worst, scores[worst:worst + 1], len(jpegs), len(raws)))

    still = [n for n in range(1, len(reference)) if np.array_equal(reference[n], reference[n - 1])]
    print("frames change" if reference and not still else "still at frames %s" % still[:5])


if __name__ == "__main__":
    main()
