#!/usr/bin/env python3
"""Zips a package source folder into a .kzp, with fixed timestamps so builds are reproducible."""
import os
import sys
import zipfile

def main() -> int:
    if len(sys.argv) != 3:
        print("usage: make-package.py <source folder> <output .kzp>", file=sys.stderr)
        return 2
    source, output = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    tmp = output + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as archive:
        for root, dirs, files in os.walk(source):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                member = os.path.relpath(path, source).replace(os.sep, "/")
                info = zipfile.ZipInfo(member, date_time=(2024, 10, 15, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                with open(path, "rb") as f:
                    archive.writestr(info, f.read())
    os.replace(tmp, output)
    return 0

if __name__ == "__main__":
    sys.exit(main())
