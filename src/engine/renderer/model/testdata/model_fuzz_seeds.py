#!/usr/bin/python3
"""Runs a model or skin fuzz target briefly from the models and skins of the game data.

    model_fuzz_seeds.py md3|skin FUZZER

The seeds are the MD3 files (the smaller half, to keep runs short) or the .skin files of
both installed game data packages; they go into a scratch folder that the fuzzer also uses
as its corpus, removed afterwards.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

PACKAGES = ["/usr/share/games/openarena/baseoa/pak6-patch085.pk3",
            "/usr/share/games/openarena/baseoa/pak6-patch088.pk3"]


def main():
    kind, fuzzer = sys.argv[1], sys.argv[2]
    extension = ".md3" if kind == "md3" else ".skin"
    corpus = tempfile.mkdtemp(prefix=kind + "-fuzz-")
    try:
        members = []
        for package in PACKAGES:
            with zipfile.ZipFile(package) as pak:
                members += [(info.file_size, package, info.filename) for info in pak.infolist()
                            if info.filename.lower().endswith(extension)]
        members.sort()
        if kind == "md3":
            members = members[:len(members) // 2]
        for count, (_, package, name) in enumerate(members):
            with zipfile.ZipFile(package) as pak, open(os.path.join(corpus, "seed%d" % count), "wb") as seed:
                seed.write(pak.read(name))
        subprocess.run([fuzzer, corpus, "-seed=1", "-runs=3000", "-max_total_time=30", "-rss_limit_mb=2048",
                        "-max_len=%d" % (1048576 if kind == "md3" else 65536)], check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(corpus)


if __name__ == "__main__":
    main()
