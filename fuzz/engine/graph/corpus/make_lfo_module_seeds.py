#!/usr/bin/env python3
"""Writes seed records of the Tremolo, Vibrato, Tremolo CC and Vibrato CC
modules for the processor-queue fuzz target.

The records are built with the pieces of seed_records beside this script.
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import assignment, fenv, ftve, mcrv, mpar, queu, tag, trns, write  # noqa: E402


def keyframe(points, mapping=0, position=0.0):
    return fenv(mapping, position, mcrv(points))


def tremolo_or_vibrato(name, shape, rate_keyframes, depth_keyframes, phase):
    out = tag(name) + struct.pack("<II", 1, 200)
    out += struct.pack("<QIQ", 0, 0, 0) + struct.pack("<II", 1, shape)
    out += struct.pack("<I", 1) + mpar("LFO Rate Timeline", 0.0)
    out += struct.pack("<I", 1) + mpar("LFO Depth Timeline", 25.0, [assignment(1)])
    return out + ftve(rate_keyframes) + ftve(depth_keyframes) + phase


def controlled(name, trigger, shape, rate_name, rate, depth_name, depth):
    out = tag(name) + struct.pack("<III", 1, trigger, shape)
    return out + mpar(rate_name, rate) + mpar(depth_name, depth, [assignment(74)])


# Curve type 1 is exponential connecting (Reset's constants), 0 exponential.
tremolo = tremolo_or_vibrato(
    "Trem", 4,
    [keyframe([(0.0, 4.0, 1.0, 1)])],
    [keyframe([(0.0, 0.2, 1.0, 1)]),
     keyframe([(0.0, 0.1, 1.0, 1), (3000.0, 0.4, 2.0, 0)], position=1.0)],
    keyframe([(0.0, 0.0, 1.0, 1), (10.0, 0.5, 1.0, 0)], mapping=3))
vibrato = tremolo_or_vibrato(
    "Vibr", 0,
    [keyframe([(0.0, 6.0, 1.0, 1), (5.0, 3.0, 1.0, 0)], mapping=3)],
    [keyframe([(0.0, 0.01, 1.0, 1)])],
    keyframe([(0.0, 0.25, 1.0, 1)]))
tremolo_cc = controlled("TrmC", 2, 7, "Tremolo Rate", 2.5, "Tremolo Depth", 30.0)
vibrato_cc = controlled("VibC", 0, 0, "Vibrato Rate", 0.0, "Vibrato Depth", 50.0)

write("tremolo_vibrato.queu", queu(3, [(6, trns(0, 6, tremolo)), (7, trns(0, 7, vibrato))]))
write("tremolo_vibrato_cc.queu",
      queu(5, [(17, trns(0, 17, tremolo_cc)), (18, trns(0, 18, vibrato_cc))]))
