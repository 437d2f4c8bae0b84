#!/usr/bin/python3
"""Runs a material-script fuzz target briefly from the scripts of the game data.

    script_fuzz_seeds.py FUZZER

The seeds are the material scripts of both installed game data packages (for the expression
target the lines of those scripts that hold expressions, and a few expressions of our own);
they go into a scratch folder that the fuzzer also uses as its corpus, removed afterwards.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

PACKAGES = ["/usr/share/games/openarena/baseoa/pak6-patch085.pk3",
            "/usr/share/games/openarena/baseoa/pak6-patch088.pk3"]
EXPRESSIONS = [b"( 2 * 3 ) - 1", b"time * 2 + 1", b"-time", b"1 - -2", b"ramp[time * 0.5] - 1",
               b"steps[ parm0 ] >= 0.5 && sound || 7 % 3", b"( 1 + 2", b"1 ) )"]


def main():
    fuzzer = sys.argv[1]
    expressions = "Expression" in os.path.basename(fuzzer)
    corpus = tempfile.mkdtemp(prefix="script-fuzz-")
    try:
        count = 0
        for package in PACKAGES:
            with zipfile.ZipFile(package) as pak:
                for info in pak.infolist():
                    if not info.filename.lower().endswith(".shader"):
                        continue
                    data = pak.read(info)
                    if expressions:
                        lines = [line.split(None, 1)[1] for line in data.splitlines()
                                 if re.match(rb"\s*(if|rgb|red|green|blue|alpha|alphaTest|normalIntensity)\b", line, re.I)
                                 and len(line.split(None, 1)) == 2]
                        data = b"\n".join(lines)
                    if data:
                        count += 1
                        with open(os.path.join(corpus, "seed%d" % count), "wb") as seed:
                            seed.write(data)
        for expression in EXPRESSIONS:
            count += 1
            with open(os.path.join(corpus, "seed%d" % count), "wb") as seed:
                seed.write(expression)
        subprocess.run([fuzzer, corpus, "-seed=1", "-runs=3000", "-max_total_time=30", "-rss_limit_mb=2048",
                        "-max_len=65536"], check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(corpus)


if __name__ == "__main__":
    main()
