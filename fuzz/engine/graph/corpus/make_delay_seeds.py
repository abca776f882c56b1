#!/usr/bin/env python3
"""Writes the seeds of the processor-queue fuzz target for the Delay module.

Each seed is a 'Queu' record holding one module whose 'Trns' record carries
the module-preset record ('Dlay' version 1: the delay as a 32-bit float,
seconds, or minus quarter notes), built from the published layout with
struct, not by the code under test: little-endian, tags as 32-bit integers
whose first character is the most significant byte ('Dlay' is stored as
"yalD"). The Partial Viewer writes no module preset; its seed is the bare
'Trns' record. Run from anywhere; it writes into ProcessorQueueFuzz/ beside
this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

PARTIAL_VIEWER, DELAY = 8, 24


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def trns(kind, number, data):
    out = tag("Trns") + struct.pack("<Iiii", 1, kind, number, 0)
    out += struct.pack("<ffff", 0.0, 0.0, -1.0, -1.0)
    out += struct.pack("<II", 0, 0)  # no sources, no targets
    return out + data


def queu(queue_id, modules):
    out = tag("Queu") + struct.pack("<Ii", 1, queue_id) + struct.pack("<I", len(modules))
    for number, record in modules:
        out += struct.pack("<I", number) + record
    return out


def delay(value):
    return tag("Dlay") + struct.pack("<If", 1, value)


def write(name, data):
    folder = os.path.join(HERE, "ProcessorQueueFuzz")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("delay.queu", queu(9, [(DELAY, trns(0, DELAY, delay(0.25)))]))
write("delay_quarter_notes_viewer.queu",
      queu(10, [(DELAY, trns(0, DELAY, delay(-1.5))),
                (PARTIAL_VIEWER, trns(0, PARTIAL_VIEWER, b""))]))
