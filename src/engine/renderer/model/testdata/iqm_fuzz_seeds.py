#!/usr/bin/python3
"""Runs the IQM fuzz target briefly from the real test model and every written fixture.

    iqm_fuzz_seeds.py FUZZER

The seeds go into a scratch folder that the fuzzer also uses as its corpus, removed
afterwards.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import make_iqm  # noqa: E402

REAL_MODEL = "/usr/share/assimp/models/IQM/mrfixit.iqm"


def main():
    fuzzer = sys.argv[1]
    corpus = tempfile.mkdtemp(prefix="iqm-fuzz-")
    try:
        shutil.copy(REAL_MODEL, os.path.join(corpus, "mrfixit.iqm"))
        for variant in make_iqm.VARIANTS:
            with open(os.path.join(corpus, variant + ".iqm"), "wb") as seed:
                seed.write(make_iqm.build(make_iqm.make(variant)))
        subprocess.run([fuzzer, corpus, "-seed=1", "-runs=3000", "-max_total_time=30", "-rss_limit_mb=2048",
                        "-max_len=1048576"], check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(corpus)


if __name__ == "__main__":
    main()
