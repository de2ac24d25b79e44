#!/usr/bin/python3
# Writes the pipe fuzz target's seeds: well-formed packet streams (fixed and variable packets, jobs
# cut over several packets and interleaved, a packet with a data offset) as a peer sends them.
import struct
import sys

def header(kind, job, sub, total, seq, pos, length=0, offset=0, command=0):
    words = struct.pack('<6I', kind, job, sub, total, seq, pos)
    if kind == 0xBEEF:
        words += struct.pack('<I', length | offset << 16 | command << 24)
    return words

def variable(job, sub, total, seq, pos, data, length=None, offset=0):
    length = length or max(128, 28 + offset + len(data))
    packet = header(0xBEEF, job, sub, total, seq, pos, length, offset) + bytes(offset) + data
    return packet + bytes(length - len(packet))

def fixed(job, sub, total, seq, pos, data):
    packet = header(0xDEAD, job, sub, total, seq, pos) + data
    return packet + bytes(1400 - len(packet))

out = sys.argv[1] if len(sys.argv) > 1 else '.'
seeds = {
    'one_variable': variable(1, 0, 10, 1, 0, b'0123456789'),
    'one_fixed': fixed(1, 0, 10, 1, 0, b'0123456789'),
    'cut_variable': variable(2, 1, 300, 1, 0, bytes(range(100)), 128) +
                    variable(2, 1, 300, 2, 100, bytes(range(200)), 228),
    'interleaved': variable(1, 0, 150, 1, 0, b'a' * 100) + variable(2, 0, 40, 2, 0, b'b' * 40) +
                   variable(1, 0, 150, 3, 100, b'c' * 50),
    'offset': variable(3, 0, 20, 1, 0, b'x' * 20, 128, 8),
    'fixed_long': fixed(4, 2, 3000, 1, 0, b'y' * 1376) + fixed(4, 2, 3000, 2, 1376, b'z' * 1376) +
                  fixed(4, 2, 3000, 3, 2752, b'w' * 248),
}
for name, data in seeds.items():
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)
