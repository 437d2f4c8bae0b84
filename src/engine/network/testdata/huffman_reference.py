#!/usr/bin/env python3
"""A second, deliberately plain coder for packed messages and whole-packet Huffman coding.

It works bit by bit on Python lists, with nodes as indices into parallel arrays, so that it
shares no shortcut with the engine's coder (no code tables, no word-sized bit reads). The
engine's tests feed it a command file and compare its answers with their own, byte for byte.
Only the byte counts of the static trees are shared: both read the one list,
../HuffmanFrequencies.inc, so that no copy of it can differ.

Usage: huffman_reference.py COMMANDS OUTPUT
Each command line gives one answer line:
  C <hex>                   whole packet -> packet after compression of bytes 12 on
  D <maxsize> <hex>         whole packet -> packet after decompression (buffer of maxsize bytes)
  W <bits>:<value> ...      packed writes into a fresh 32768-byte message -> hex of the used bytes
  R <hex> <bits> ...        packed reads from a message holding exactly these bytes -> values
"""

import os
import sys

sys.setrecursionlimit(100000)

FREQUENCY_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'HuffmanFrequencies.inc')


def read_frequencies(path):
    """The byte counts of the static trees, from the one list the engine also builds from:
    comment lines start with //, every count is a decimal number followed by a comma."""
    counts = []
    with open(path) as listing:
        for number, line in enumerate(listing, 1):
            text = line.strip()
            if not text or text.startswith('//'):
                continue
            if not text.endswith(','):
                raise ValueError('%s:%d: a count must end with a comma' % (path, number))
            for word in text[:-1].split(','):
                word = word.strip()
                if not word.isdigit():
                    raise ValueError('%s:%d: not a count: %r' % (path, number, word))
                counts.append(int(word))
    if len(counts) != 256:
        raise ValueError('%s: %d counts instead of 256' % (path, len(counts)))
    return counts


FREQUENCIES = read_frequencies(FREQUENCY_FILE)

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
