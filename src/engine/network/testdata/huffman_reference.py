#!/usr/bin/env python3
"""A second, deliberately plain coder for packed messages and whole-packet Huffman coding.

It works bit by bit on Python lists, with nodes as indices into parallel arrays, so that it
shares no shortcut with the engine's coder (no code tables, no word-sized bit reads). The
engine's tests feed it a command file and compare its answers with their own, byte for byte.

Usage: huffman_reference.py COMMANDS OUTPUT
Each command line gives one answer line:
  C <hex>                   whole packet -> packet after compression of bytes 12 on
  D <maxsize> <hex>         whole packet -> packet after decompression (buffer of maxsize bytes)
  W <bits>:<value> ...      packed writes into a fresh 32768-byte message -> hex of the used bytes
  R <hex> <bits> ...        packed reads from a message holding exactly these bytes -> values
"""

import sys

sys.setrecursionlimit(100000)

FREQUENCIES = [
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
]

NONE = -1
ESCAPE = 256
INTERNAL = 257
CAPACITY = 768


class Tree:
    """An adaptive tree: parallel arrays of node fields; blocks share a cell naming their leader."""

    def __init__(self):
        self.left = [NONE] * CAPACITY
        self.right = [NONE] * CAPACITY
        self.up = [NONE] * CAPACITY
        self.nxt = [NONE] * CAPACITY
        self.prv = [NONE] * CAPACITY
        self.cell = [NONE] * CAPACITY
        self.weight = [0] * CAPACITY
        self.symbol = [0] * CAPACITY
        self.leader = []          # leader held by each cell
        self.spare_cells = []     # released cells, last released first
        self.count = 1
        self.symbol[0] = ESCAPE
        self.root = 0
        self.head = 0
        self.leaf = [NONE] * 257
        self.leaf[ESCAPE] = 0

    def new_cell(self, holder):
        if self.spare_cells:
            c = self.spare_cells.pop()
            self.leader[c] = holder
        else:
            c = len(self.leader)
            assert c < CAPACITY, "out of cells"
            self.leader.append(holder)
        return c

    def place_after_head(self, x):
        after = self.nxt[self.head]
        self.nxt[x] = after
        if after != NONE:
            self.prv[after] = x
            if self.weight[after] == 1:
                self.cell[x] = self.cell[after]
            else:
                self.cell[x] = self.new_cell(x)
        else:
            self.cell[x] = self.new_cell(x)
        self.nxt[self.head] = x
        self.prv[x] = self.head

    def add(self, v):
        if self.leaf[v] != NONE:
            self.bump(self.leaf[v])
            return
        new_leaf = self.count
        inner = self.count + 1
        self.count += 2
        assert self.count <= CAPACITY
        self.symbol[new_leaf] = v
        self.weight[new_leaf] = 1
        self.symbol[inner] = INTERNAL
        self.weight[inner] = 1
        self.place_after_head(inner)
        self.place_after_head(new_leaf)
        esc = self.leaf[ESCAPE]
        old_parent = self.up[esc]
        if old_parent == NONE:
            self.root = inner
        elif self.left[old_parent] == esc:
            self.left[old_parent] = inner
        else:
            self.right[old_parent] = inner
        self.right[inner] = new_leaf
        self.left[inner] = esc
        self.up[inner] = old_parent
        self.up[new_leaf] = inner
        self.up[esc] = inner
        self.leaf[v] = new_leaf
        if old_parent != NONE:
            self.bump(old_parent)

    def exchange_in_tree(self, a, b):
        pa, pb = self.up[a], self.up[b]
        side_a = None if pa == NONE else ('L' if self.left[pa] == a else 'R')
        side_b = None if pb == NONE else ('L' if self.left[pb] == b else 'R')
        for parent, side, newcomer in ((pa, side_a, b), (pb, side_b, a)):
            if side is None:
                self.root = newcomer
            elif side == 'L':
                self.left[parent] = newcomer
            else:
                self.right[parent] = newcomer
        self.up[a], self.up[b] = pb, pa

    def exchange_in_list(self, a, b):
        # Rebuild the neighbourhood from an explicit ordering of the affected run.
        if self.nxt[b] == a:
            a, b = b, a
        if self.nxt[a] == b:
            before, after = self.prv[a], self.nxt[b]
            order = [before, b, a, after]
        else:
            order = None
        if order is not None:
            for i in range(1, 3):
                self.prv[order[i]] = order[i - 1]
                self.nxt[order[i]] = order[i + 1]
            if before != NONE:
                self.nxt[before] = b
            if after != NONE:
                self.prv[after] = a
            return
        an, ap, bn, bp = self.nxt[a], self.prv[a], self.nxt[b], self.prv[b]
        self.nxt[a], self.prv[a], self.nxt[b], self.prv[b] = bn, bp, an, ap
        for node in (a, b):
            if self.nxt[node] != NONE:
                self.prv[self.nxt[node]] = node
            if self.prv[node] != NONE:
                self.nxt[self.prv[node]] = node

    def bump(self, node):
        if node == NONE:
            return
        w = self.weight
        follower = self.nxt[node]
        if follower != NONE and w[follower] == w[node]:
            k = self.leader[self.cell[node]]
            if k != self.up[node]:
                self.exchange_in_tree(node, k)
            self.exchange_in_list(node, k)
        before = self.prv[node]
        if before != NONE and w[before] == w[node]:
            self.leader[self.cell[node]] = before
        else:
            self.leader[self.cell[node]] = NONE
            self.spare_cells.append(self.cell[node])
        w[node] += 1
        follower = self.nxt[node]
        if follower != NONE and w[follower] == w[node]:
            self.cell[node] = self.cell[follower]
        else:
            self.cell[node] = self.new_cell(node)
        parent = self.up[node]
        if parent != NONE:
            self.bump(parent)
            if self.prv[node] == parent:
                self.exchange_in_list(node, parent)
                if self.leader[self.cell[node]] == node:
                    self.leader[self.cell[node]] = parent

    def path(self, node):
        """Code bits of a node, root first."""
        bits = []
        while self.up[node] != NONE:
            p = self.up[node]
            bits.append(1 if self.right[p] == node else 0)
            node = p
        bits.reverse()
        return bits

    def code(self, v):
        if self.leaf[v] != NONE:
            return self.path(self.leaf[v])
        return self.path(self.leaf[ESCAPE]) + [(v >> s) & 1 for s in range(7, -1, -1)]

    def decode(self, reader):
        node = self.root
        while node != NONE and self.symbol[node] == INTERNAL:
            node = self.right[node] if reader.bit() else self.left[node]
        return 0 if node == NONE else self.symbol[node]


class BitWriter:
    def __init__(self, buffer, position=0):
        self.buffer = buffer
        self.position = position

    def bit(self, b):
        byte, shift = divmod(self.position, 8)
        if shift == 0:
            self.buffer[byte] = 0
        if b:
            self.buffer[byte] |= 1 << shift
        self.position += 1


class BitReader:
    def __init__(self, data, limit, position=0):
        self.data = data
        self.limit = limit  # bytes that may be read; the rest reads as 0
        self.position = position

    def bit(self):
        byte, shift = divmod(self.position, 8)
        self.position += 1
        if byte >= self.limit or byte >= len(self.data):
            return 0
        return (self.data[byte] >> shift) & 1


def compress(packet):
    n = len(packet) - 12
    if n <= 0:
        return bytes(packet)
    out = bytearray(65536)
    out[0] = (n // 256) % 256
    out[1] = n % 256
    writer = BitWriter(out, 16)
    tree = Tree()
    for b in packet[12:]:
        for bit in tree.code(b):
            writer.bit(bit)
        tree.add(b)
    writer.position += 8
    return bytes(packet[:12]) + bytes(out[:writer.position // 8])


def decompress(packet, maxsize):
    n = len(packet) - 12
    if n <= 0:
        return bytes(packet)
    body = packet[12:]
    limit = maxsize - 12
    byte12 = body[0] if limit > 0 else 0
    byte13 = body[1] if limit > 1 and len(body) > 1 else 0
    count = min(byte12 * 256 + byte13, maxsize - 12)
    reader = BitReader(body, limit, 16)
    tree = Tree()
    out = bytearray(count)
    for j in range(count):
        if reader.position // 8 > n:
            break
        symbol = tree.decode(reader)
        if symbol == ESCAPE:
            symbol = 0
            for _ in range(8):
                symbol = symbol * 2 + reader.bit()
        out[j] = symbol
        tree.add(symbol)
    return bytes(packet[:12]) + bytes(out)


class Packed:
    """The fixed code of packed messages: one tree grown from the frequency table."""

    def __init__(self):
        tree = Tree()
        for v in range(256):
            for _ in range(FREQUENCIES[v]):
                tree.add(v)
        self.tree = tree
        self.codes = [tree.code(v) for v in range(256)]

    def write(self, writes):
        buffer = bytearray(32768)
        writer = BitWriter(buffer)
        used = 0
        for bits, value in writes:
            if 32768 - used < 32:
                continue
            assert bits != 0 and -31 <= bits <= 32
            width = abs(bits)
            value &= (1 << width) - 1
            raw = width % 8
            for _ in range(raw):
                writer.bit(value & 1)
                value >>= 1
            for _ in range(width // 8):
                for bit in self.codes[value & 255]:
                    writer.bit(bit)
                value >>= 8
            used = writer.position // 8 + 1
        return bytes(buffer[:used])

    def read(self, data, widths):
        reader = BitReader(data, len(data))
        values = []
        for bits in widths:
            width = abs(bits)
            raw = width % 8
            value = 0
            for i in range(raw):
                value |= reader.bit() << i
            for shift in range(raw, width, 8):
                value |= self.tree.decode(reader) << shift
            value &= 0xFFFFFFFF
            if bits < 0 and (value >> (width - 1)) & 1:
                value |= (0xFFFFFFFF << width) & 0xFFFFFFFF
            if value >= 1 << 31:
                value -= 1 << 32
            values.append(value)
        return values


def main():
    packed = None
    answers = []
    with open(sys.argv[1]) as commands:
        for line in commands:
            words = line.split()
            if not words:
                continue
            kind = words[0]
            if kind == 'C':
                answers.append(compress(bytes.fromhex(words[1])).hex())
            elif kind == 'D':
                answers.append(decompress(bytes.fromhex(words[2]), int(words[1])).hex())
            elif kind in ('W', 'R'):
                packed = packed or Packed()
                if kind == 'W':
                    writes = [tuple(int(x) for x in w.split(':')) for w in words[1:]]
                    answers.append(packed.write(writes).hex())
                else:
                    widths = [int(x) for x in words[2:]]
                    answers.append(' '.join(str(v) for v in packed.read(bytes.fromhex(words[1]), widths)))
            else:
                raise SystemExit('unknown command ' + kind)
    with open(sys.argv[2], 'w') as output:
        output.write('\n'.join(answers) + '\n')


if __name__ == '__main__':
    main()
