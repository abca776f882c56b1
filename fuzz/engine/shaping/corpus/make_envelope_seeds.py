#!/usr/bin/env python3
"""Writes the seed records of the spectral-envelope fuzz targets.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte ('FEnv' is stored as the bytes "vnEF").
Run from anywhere; it writes into FreqEnvelopeFuzz/ and FreqEnvelopeArrayFuzz/
beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def mcrv(points, randomized=0, count=0, density=1, amount=1.0, damping=0.0, seeds=(0, 0)):
    out = tag("Mcrv") + struct.pack("<ii", 1, len(points))
    for x, y, z, kind in points:
        out += struct.pack("<fffi", x, y, z, kind)
    out += struct.pack("<iiiffQQ", randomized, count, density, amount, damping, *seeds)
    return out


def fenv(mapping, position, selected, curve):
    return tag("FEnv") + struct.pack("<Iifi", 1, mapping, position, selected) + curve


def ftve(keyframes):
    out = tag("FTVE") + struct.pack("<IIfIi", 1, 0, 0.0, 0, len(keyframes))
    for k in keyframes:
        out += k
    return out


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


flat = fenv(3, 0.0, 1, mcrv([(0.0, 1.0, 1.0, 1)]))
slope = fenv(0, 0.5, 0, mcrv([(20.0, 1.0, 1.0, 0), (2000.0, 0.5, 2.0, 6), (20000.0, 0.0, 1.0, 0)]))
noisy = fenv(0, 1.0, 0, mcrv([(20.0, 0.2, 1.0, 2), (8000.0, 0.9, 1.0, 4), (20000.0, 0.1, 1.0, 0)],
                             randomized=1, count=21, density=1000, amount=0.3, damping=0.5,
                             seeds=(0x0123456789ABCDEF, 0x0FEDCBA987654321)))
peaks = fenv(3, 0.25, 0, mcrv([(1.0, 0.0, 1.0, 3), (4.0, 1.0, 0.5, 5), (4.0, 0.2, 1.0, 1), (16.0, 0.0, 1.0, 0)]))

write("FreqEnvelopeFuzz", "flat.fenv", flat)
write("FreqEnvelopeFuzz", "slope.fenv", slope)
write("FreqEnvelopeFuzz", "noisy.fenv", noisy)
write("FreqEnvelopeArrayFuzz", "single.ftve", ftve([flat]))
write("FreqEnvelopeArrayFuzz", "timeline.ftve", ftve([flat, peaks, slope, noisy]))
write("FreqEnvelopeArrayFuzz", "matching.ftve", ftve([slope, noisy]))
write("FreqEnvelopeArrayFuzz", "empty.ftve", ftve([]))
