#!/usr/bin/env python3
"""Writes the seed records of the processor-queue fuzz target.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte ('Queu' is stored as the bytes "ueuQ").
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def trns(kind, number, muted=0, frame=(0.0, 0.0, -1.0, -1.0), sources=(), targets=(), data=b""):
    out = tag("Trns") + struct.pack("<Iiii", 1, kind, number, muted)
    out += struct.pack("<ffff", *frame)
    out += struct.pack("<I", len(sources)) + b"".join(struct.pack("<i", s) for s in sources)
    out += struct.pack("<I", len(targets)) + b"".join(struct.pack("<i", t) for t in targets)
    return out + data


def queu(queue_id, modules):
    out = tag("Queu") + struct.pack("<Ii", 1, queue_id) + struct.pack("<I", len(modules))
    for number, record in modules:
        out += struct.pack("<I", number) + record
    return out


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("empty.queu", queu(7, []))
write("adder.queu", queu(2, [(2, trns(2, 2, sources=(1, 0, 3)))]))
write(
    "adder_splitter.queu",
    queu(4, [(2, trns(2, 2, sources=(1, 3))),
             (3, trns(3, 3, muted=1, frame=(10.0, 20.0, 310.0, 220.0), targets=(5, 6, 0)))]),
)
write("splitter_alone.queu", queu(-1, [(3, trns(3, 3, targets=(9,)))]))
