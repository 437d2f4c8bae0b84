#!/usr/bin/python3
# The compaction of one view-frame's surface commands worked out with numpy from the
# read-back buffers. Batch b is the pair {material's global id, material's first batch} at
# words 2b and 2b + 1 of the batch block; its 64 commands {enabled, count, firstIndex,
# baseInstance} are commands 64b to 64b + 63 of the view-frame's copy. The counter of
# material m in view-frame vf (word m + 64 vf) must count m's enabled commands, and the
# culled commands (20-byte indirect draws) from command (first batch x 64 + the copy's
# offset) on must be, as a set, {count, 1, firstIndex, 0, baseInstance} of those commands.
# Every other counter keeps what it had before.
# Usage: world_compaction_reference.py commands.u32 batches.u32 batch-count counters-before.u32
#        counters.u32 culled.u32 view-frame
import sys
from collections import Counter

import numpy as np


def main():
    commands = np.fromfile(sys.argv[1], dtype='<u4').reshape(-1, 4)
    batch_count = int(sys.argv[3])
    batches = np.fromfile(sys.argv[2], dtype='<u4')[:2 * batch_count].reshape(-1, 2)
    before = np.fromfile(sys.argv[4], dtype='<u4')
    counters = np.fromfile(sys.argv[5], dtype='<u4')
    culled = np.fromfile(sys.argv[6], dtype='<u4').reshape(-1, 5)
    view_frame = int(sys.argv[7])
    per_copy = batch_count * 64
    offset = per_copy * view_frame
    copy = commands[offset:offset + per_copy]

    expected_counters = before.copy()
    expected_counters[64 * view_frame:64 * (view_frame + 1)] = 0
    drawn, first_batch = {}, {}
    for batch, (material, first) in enumerate(batches):
        if first_batch.setdefault(material, first) != first:
            print(f"batch {batch}: material {material} starts at batch {first}, not {first_batch[material]}")
            return 1
        for command in copy[64 * batch:64 * (batch + 1)]:
            if command[0]:
                expected_counters[material + 64 * view_frame] += 1
                drawn.setdefault(material, Counter())[(command[1], 1, command[2], 0, command[3])] += 1
    if not np.array_equal(counters, expected_counters):
        word = np.flatnonzero(counters != expected_counters)[0]
        print(f"counter {word}: {counters[word]} != {expected_counters[word]}")
        return 1
    for material, first in first_batch.items():
        count = counters[material + 64 * view_frame]
        start = offset + first * 64
        got = Counter(tuple(int(v) for v in row) for row in culled[start:start + count])
        want = Counter({tuple(int(v) for v in key): n for key, n in drawn.get(material, Counter()).items()})
        if got != want:
            print(f"material {material}: compacted {sorted(got.elements())[:4]}... != {sorted(want.elements())[:4]}...")
            return 1
    total = sum(int(counters[m + 64 * view_frame]) for m in first_batch)
    print(f"{total} of {int((copy[:, 1] > 0).sum())} commands enabled over {len(first_batch)} materials")
    return 0


sys.exit(main())
