#!/usr/bin/env python3
"""Writes the seed records of the partial-set and noise-segment fuzz targets.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte ('Part' is stored as the bytes 74 72 61 50).
Run from anywhere; it writes into PartialsRecordFuzz/ and NoiseSegmentFuzz/
beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEED0 = 0x1969FEB6969FEB24
SEED1 = 0x000BABE2001DEC17


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def nseg(points, partials=100, selected=0):
    out = tag("NSeg") + struct.pack("<iiiiiffi", 1, selected, partials, 0, 0, 0.0, 0.0, len(points))
    for f, a in points:
        out += struct.pack("<ff", f, a)
    return out


def part(triples, segments=(), noise_set=0, base=1.0, version=2, kind=0, harmonic=1,
         harmonics=16, parameter=0.5):
    out = tag("Part") + struct.pack("<iifQQif", version, kind, base, SEED0, SEED1, harmonic, 100.0)
    if version == 2:
        out += struct.pack("<fiiiifff", 0.0, 0, noise_set, 0, 0, 0.0, 0.0, 0.0)
    out += struct.pack("<i", len(segments))
    for s in segments:
        out += s
    if kind != 0:
        # The waveform's description: harmonic count, 4 unused bytes, the
        # parameter, three unused floats, six unused integers.
        out += struct.pack("<iif", harmonics, 0, parameter) + struct.pack("<fff", 0, 0, 0) + struct.pack("<6i", *[0] * 6)
        return out
    out += struct.pack("<i", len(triples))
    for t in triples:
        out += struct.pack("<fff", *t)
    return out


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


band = nseg([(2.0, 0.5), (3.0, 1.0), (6.0, 0.25)], 40)
write("PartialsRecordFuzz", "harmonics.part", part([(k, 1.0 / k, 0.5 if k % 2 else 0.0) for k in range(1, 9)]))
write("PartialsRecordFuzz", "noise_set.part", part([], [band, nseg([(10.0, 0.1), (12.0, 0.1)], 20)], noise_set=1))
write("PartialsRecordFuzz", "custom_base.part", part([(1.0, 0.5, 0.25), (1.0, 0.25, 0.0), (2.0, 0.1, 0.0)], base=220.0, harmonic=0))
write("PartialsRecordFuzz", "version1.part", part([(1.0, 1.0, 0.0)], [band], version=1))
write("PartialsRecordFuzz", "waveform.part", part([], [band], kind=2))
# The oldest records name their waveform; the generators build the partials.
write("PartialsRecordFuzz", "waveform_v1_asymmetric_square.part", part([], [band], version=1, kind=103, harmonics=12, parameter=0.3))
write("PartialsRecordFuzz", "waveform_v1_asymmetric_triangle.part", part([], [], version=1, kind=104, harmonics=24, parameter=3.0))
write("PartialsRecordFuzz", "waveform_v1_semicircle.part", part([], [], version=1, kind=14, harmonics=40))
write("NoiseSegmentFuzz", "band.nseg", band)
write("NoiseSegmentFuzz", "selected.nseg", nseg([(100.0, 0.0), (150.0, 1.0), (150.0, 0.5), (400.0, 0.2)], 500, 1))
write("NoiseSegmentFuzz", "empty.nseg", nseg([], 10))
