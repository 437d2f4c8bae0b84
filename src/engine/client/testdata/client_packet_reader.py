"""Reads a client's packed packets for the client's tests, written from the packet layout.

Each input line is the hexadecimal packed part of one client packet (behind the channel's
sequence and qport). The answer is one line of items separated by blanks:
  id=N ack=N rel=N            the server id, the last server message, the last server command
  cmd=N:HEX                   opcode 4: a reliable command's number and its text in hex
  move=OP:T,A0,A1,A2,F,R,U,B0,B1,V,V2,D/...   opcode 2 or 3 with each usercmd decoded
  bits=N                      after a move: the bits that the usercmds took before coding
  eof                         opcode 5
  bad=OP                      any other opcode (reading stops)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'network', 'testdata'))
import entity_delta_reference  # noqa: E402
import huffman_reference  # noqa: E402

# Angles, the three moves, the two button bytes, the two cgame values, doubleTap.
WIDTHS = [16, 16, 16, 8, 8, 8, 8, 8, 8, 8, 3]


def signed(value, width):
    value &= (1 << width) - 1
    return value - (1 << width) if value >> (width - 1) else value


def read_string(stream):
    out = bytearray()
    while True:
        c = stream.read(8)
        if c in (0, 0xFF) or len(out) >= 1023:
            return bytes(out)
        out.append(c)


def read_moves(stream, count):
    before = [0] * 12
    commands = []
    bits = 0
    for _ in range(count):
        now = list(before)
        if stream.read(1):
            now[0] = before[0] + stream.read(8)
            bits += 9
        else:
            now[0] = signed(stream.read(32), 32)
            bits += 33
        bits += 1
        if stream.read(1):
            for i, width in enumerate(WIDTHS):
                bits += 1
                if stream.read(1):
                    now[1 + i] = stream.read(width)
                    bits += width
        commands.append(now)
        before = now
    shown = []
    for c in commands:
        values = c[:1] + c[1:4] + [signed(v, 8) for v in c[4:7]] + c[7:]
        shown.append(','.join(str(v) for v in values))
    return '/'.join(shown), bits


def read_packet(packed, body):
    stream = entity_delta_reference.Stream(packed, body)
    items = ['id=%d' % signed(stream.read(32), 32), 'ack=%d' % signed(stream.read(32), 32),
             'rel=%d' % signed(stream.read(32), 32)]
    while True:
        op = stream.read(8)
        if op == 4:
            number = signed(stream.read(32), 32)
            items.append('cmd=%d:%s' % (number, read_string(stream).hex()))
        elif op in (2, 3):
            moves, bits = read_moves(stream, stream.read(8))
            items.append('move=%d:%s' % (op, moves))
            items.append('bits=%d' % bits)
        elif op == 5:
            items.append('eof')
            return items
        else:
            items.append('bad=%d' % op)
            return items


def main():
    packed = huffman_reference.Packed()
    for line in sys.stdin:
        print(' '.join(read_packet(packed, bytes.fromhex(line.strip()))), flush=True)


if __name__ == '__main__':
    main()
