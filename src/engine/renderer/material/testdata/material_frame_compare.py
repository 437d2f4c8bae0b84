#!/usr/bin/python3
"""What a player with a GPU that has all ten material-system extensions gets: aggressor's first
spawn view drawn the ordinary way, then, after "vid_restart" with r_materialSystem 1, drawn by
the material system. Passes when the log names the generated materials, the two screenshots
differ by at most 1/255 on average, and (under apitrace, when it is installed) the last
traced frame made one indirect-count multi-draw per material of the view.

    material_frame_compare.py BUILD_DIR [--trace]

BUILD_DIR is the build folder that `make run` starts from. Llvmpipe lacks bindless textures:
there the log says the extension is missing, and the script stops with that.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", ".."))
GENERATED = re.compile(r"Generated (\d+) materials from (\d+) surfaces")
WROTE = re.compile(r"Wrote (screenshots/\S+\.png)")
MISSING = "missing optional extension GL_ARB_bindless_texture"
# Seconds the game runs before each screenshot, as the map's drawn-view test waits.
SETTLE = 5.0
GUARD = 120.0


def run_words():
    """The words of tools/run-words.txt, comments left out."""
    words = []
    with open(os.path.join(SOURCE_DIR, "tools", "run-words.txt")) as text:
        for line in text:
            if not line.startswith("#"):
                words += line.split()
    return words


class Engine:
    def __init__(self, build, home, trace_file):
        command = [os.path.join(build, "vexmor"), "-homepath", home] + run_words() + [
            "-set", "r_arb_bindless_texture", "1", "-set", "r_materialSystem", "0",
            "-set", "r_mode", "-1", "-set", "r_customwidth", "1280", "-set", "r_customheight", "1024",
            "+map", "aggressor"]
        if trace_file:
            command = ["apitrace", "trace", "--output", trace_file] + command
        self.process = subprocess.Popen(command, cwd=build, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.log = ""
        os.set_blocking(self.process.stdout.fileno(), False)

    def read(self):
        try:
            chunk = os.read(self.process.stdout.fileno(), 65536)
        except BlockingIOError:
            return
        self.log += chunk.decode("utf-8", "replace")

    def wait_for(self, pattern, since=0):
        deadline = time.monotonic() + GUARD
        while time.monotonic() < deadline:
            self.read()
            found = re.compile(pattern).search(self.log, since)
            if found:
                return found
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        sys.exit("no %r in the log:\n%s" % (pattern, self.log[-4000:]))

    def settle(self):
        deadline = time.monotonic() + SETTLE
        while time.monotonic() < deadline:
            self.read()
            time.sleep(0.05)

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def screenshot(self, home, name):
        since = len(self.log)
        self.send("screenshotPNG " + name)
        path = os.path.join(home, self.wait_for(WROTE.pattern, since).group(1))
        # The file is written by the frame's back end; one more settle leaves it whole.
        self.settle()
        return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def multi_draws_of_last_frame(trace_file):
    """Indirect-count multi-draws between the last two buffer swaps of the trace."""
    dump = subprocess.run(["apitrace", "dump", "--color=never", trace_file], capture_output=True, text=True,
                          check=True).stdout.splitlines()
    swaps = [i for i, line in enumerate(dump) if "SwapBuffers" in line or "SwapWindow" in line]
    if len(swaps) < 2:
        sys.exit("the trace holds fewer than two frames")
    frame = dump[swaps[-2] + 1:swaps[-1]]
    return sum(1 for line in frame if "glMultiDrawElementsIndirectCount" in line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--trace", action="store_true", help="run under apitrace and count the multi-draws")
    args = parser.parse_args()
    if args.trace and not shutil.which("apitrace"):
        sys.exit("--trace needs apitrace (Debian package apitrace)")

    home = tempfile.mkdtemp(prefix="material-compare-")
    trace_file = os.path.join(home, "frames.trace") if args.trace else None
    engine = Engine(os.path.abspath(args.build), home, trace_file)
    engine.wait_for("testcgame snapshot ")
    engine.settle()
    ordinary = engine.screenshot(home, "ordinary")

    since = len(engine.log)
    engine.send("set r_materialSystem 1")
    engine.send("vid_restart")
    engine.wait_for("testcgame snapshot ", since)
    engine.read()
    if MISSING in engine.log[since:]:
        engine.send("quit")
        engine.process.wait(GUARD)
        sys.exit("this GPU lacks GL_ARB_bindless_texture: the material system stays off")
    generated = engine.wait_for(GENERATED.pattern, since)
    materials = int(generated.group(1))
    engine.settle()
    drawn = engine.screenshot(home, "materials")
    engine.send("quit")
    engine.process.wait(GUARD)

    failures = []
    if ordinary.shape != drawn.shape:
        failures.append("the screenshots differ in size: %s and %s" % (ordinary.shape, drawn.shape))
    else:
        mean = float(np.abs(ordinary - drawn).mean()) / 255.0
        print("mean difference %.5f (at most %.5f)" % (mean, 1.0 / 255.0))
        if mean > 1.0 / 255.0:
            failures.append("the material system's frame differs from the ordinary one")
    print("%d materials generated from %s surfaces" % (materials, generated.group(2)))
    if trace_file:
        draws = multi_draws_of_last_frame(trace_file)
        # Aggressor has no portal: one view a frame.
        print("%d indirect-count multi-draws in the last frame" % draws)
        if draws != materials:
            failures.append("expected one multi-draw per material of the one view")
    for failure in failures:
        print(failure)
    print("failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
