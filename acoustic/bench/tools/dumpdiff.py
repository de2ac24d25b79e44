#!/usr/bin/env python3
"""Compares two path dumps (acoustic_pathcheck dump) value by value.

usage: dumpdiff.py OLD NEW

Prints per scene the number of values that differ and the largest relative difference
|new - old| / max(|old|, |new|) over every band of every leg, height and variation; lines whose
status or key differs are counted apart. Exits 1 when the dumps do not line up or a value
differs by more than the bound (--bound, 1e-9 unless given).
"""
import argparse
import sys


def read(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--bound", type=float, default=1e-9)
    args = parser.parse_args()
    old = read(args.old)
    new = read(args.new)
    if len(old) != len(new):
        print(f"line counts differ: {len(old)} / {len(new)}")
        return 1
    scenes = {}
    order = []
    failed = False
    for a, b in zip(old, new):
        scene = a[0]
        if scene not in scenes:
            scenes[scene] = {"values": 0, "differ": 0, "largest": 0.0, "keys": 0}
            order.append(scene)
        entry = scenes[scene]
        # name, variation, status, leg, height, then the bands
        if a[:5] != b[:5] or len(a) != len(b):
            entry["keys"] += 1
            failed = True
            continue
        for x, y in zip(a[5:], b[5:]):
            entry["values"] += 1
            if x == y:
                continue
            entry["differ"] += 1
            u = float.fromhex(x)
            v = float.fromhex(y)
            scale = max(abs(u), abs(v))
            relative = abs(u - v) / scale if scale > 0 else float("inf")
            if not relative <= entry["largest"]:
                entry["largest"] = relative
    for scene in order:
        e = scenes[scene]
        print(f"{scene:18s} values {e['values']:6d}  differ {e['differ']:5d}  "
              f"largest relative {e['largest']:.3e}  lines apart {e['keys']}")
        if not e["largest"] <= args.bound:
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
