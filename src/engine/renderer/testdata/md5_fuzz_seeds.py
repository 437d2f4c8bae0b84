#!/usr/bin/python3
"""Runs an MD5 fuzz target briefly from seeds of its format.

    md5_fuzz_seeds.py mesh|anim FUZZER

The mesh seeds are assimp's SimpleCube.md5mesh and the mesh fixtures of make_md5.py, the
animation seeds its animation fixtures; each seed starts with the target's leading option
bytes (bone limit, or start and end frame). They go into a scratch folder that the fuzzer
also uses as its corpus, removed afterwards.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_md5  # noqa: E402

SIMPLE_CUBE = "/usr/share/assimp/models/MD5/SimpleCube.md5mesh"
SKIPPED = {"mesh10000", "anim256_animated"}  # large: the fuzzer's time is better spent on small texts


def main():
    kind, fuzzer = sys.argv[1], sys.argv[2]
    corpus = tempfile.mkdtemp(prefix="md5-fuzz-")
    try:
        seeds = []
        if kind == "mesh":
            with open(SIMPLE_CUBE, "rb") as cube:
                seeds.append(b"\x03" + cube.read())
        for name, write in make_md5.FIXTURES.items():
            text = write()
            if name in SKIPPED or ("numFrames" in text) != (kind == "anim"):
                continue
            prefix = b"\x03" if kind == "mesh" else b"\xfe\x07"
            seeds.append(prefix + text.encode())
        for index, seed in enumerate(seeds):
            with open(os.path.join(corpus, "seed%d" % index), "wb") as out:
                out.write(seed)
        subprocess.run([fuzzer, corpus, "-seed=1", "-runs=5000", "-max_total_time=30", "-rss_limit_mb=2048",
                        "-max_len=65536"], check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(corpus)


if __name__ == "__main__":
    main()
