#!/usr/bin/python3
"""Runs the ROQ decoder's fuzz target briefly over videos that make_roq.py writes.

    roq_fuzz_seeds.py FUZZER

The seeds go into a scratch folder that the fuzzer also uses as its corpus, removed afterwards.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_roq  # noqa: E402


def main():
    fuzzer = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="roq-fuzz-")
    try:
        for index, (width, height, frames) in enumerate(((16, 16, 2), (32, 16, 3), (64, 48, 2))):
            with open(os.path.join(folder, f"seed{index}.roq"), "wb") as out:
                out.write(make_roq.write_video(width, height, frames, index))
        result = subprocess.run([fuzzer, "-seed=1", "-runs=20000", "-max_total_time=20", "-rss_limit_mb=1024", folder])
        sys.exit(result.returncode)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
