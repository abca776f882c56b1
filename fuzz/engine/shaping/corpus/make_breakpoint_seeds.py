#!/usr/bin/env python3
"""Writes the seed records of the breakpoint-timeline fuzz targets.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte ('PBrk' is stored as the bytes 6B 72 42 50).
Run from anywhere; it writes into PartialBreakpointArrayFuzz/ and
PartialBreakpointArrayOptionsFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEED0 = 0x1969FEB6969FEB24
SEED1 = 0x000BABE2001DEC17


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def nseg(points, partials):
    out = tag("NSeg") + struct.pack("<iiiiiffi", 1, 0, partials, 0, 0, 0.0, 0.0, len(points))
    for f, a in points:
        out += struct.pack("<ff", f, a)
    return out


def part(triples, position, flag=0, segments=(), noise_set=0):
    out = tag("Part") + struct.pack("<iifQQif", 2, 0, 1.0, SEED0, SEED1, 1, 100.0)
    out += struct.pack("<fiiiifff", position, flag, noise_set, 0, 0, 0.0, 0.0, 0.0)
    out += struct.pack("<i", len(segments))
    for s in segments:
        out += s
    out += struct.pack("<i", len(triples))
    for t in triples:
        out += struct.pack("<fff", *t)
    return out


def pbrk(kind, distance, breakpoints):
    out = tag("PBrk") + struct.pack("<iifii", 1, kind, distance, 0, len(breakpoints))
    for b in breakpoints:
        out += b
    return out


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


A = "PartialBreakpointArrayFuzz"
write(A, "two_keyframes.pbrk", pbrk(1, 0.05, [
    part([(100.0, 1.0, 0.25), (200.0, 0.5, 0.0)], 0.0, 1),
    part([(104.0, 0.5, 0.75), (300.0, 0.8, 0.0)], 1.0),
]))
write(A, "three_keyframes.pbrk", pbrk(0, 0.08, [
    part([(k, 1.0 / k, 0.0) for k in range(1, 9)], 0.0, 1),
    part([(k * 1.03, 0.5 / k, 0.5) for k in range(1, 6)], 0.5),
    part([(k * 2.0, 0.25, 0.0) for k in range(1, 9)], 1.0),
]))
write(A, "noise.pbrk", pbrk(0, 0.05, [
    part([], 0.0, 1, [nseg([(2.0, 0.5), (6.0, 0.25)], 20)], noise_set=1),
    part([], 0.5, 0, [nseg([(3.0, 0.1), (4.0, 0.2)], 10), nseg([(8.0, 0.3), (9.0, 0.3)], 5)], noise_set=1),
    part([], 1.0, 0, [nseg([(2.5, 1.0), (7.0, 0.0)], 30)], noise_set=1),
]))
write(A, "single.pbrk", pbrk(1, 0.05, [part([(1.0, 1.0, 0.0), (2.0, 0.5, 0.5)], 0.0, 1)]))
write(A, "empty.pbrk", pbrk(1, 0.05, []))

B = "PartialBreakpointArrayOptionsFuzz"
write(B, "advanced.pbro", tag("PBro") + struct.pack("<iifi", 1, 1, 0.05, 0))
write(B, "simple.pbro", tag("PBro") + struct.pack("<iifi", 1, 0, 0.1, 0))
