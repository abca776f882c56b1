#!/usr/bin/env python3
"""Writes seed records of the FM source and the Detune module for the
processor-queue fuzz target.

The records are built with the pieces of seed_records beside this script.
The FM record carries the tag of the Waveforms source ('Wave'); the class
number around it tells them apart. Run from anywhere; it writes into
ProcessorQueueFuzz/ beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import assignment, mpar, queu, tag, trns, write  # noqa: E402


def fm(budget, ratio, index):
    out = tag("Wave") + struct.pack("<III", 1, budget, 2)
    return out + mpar("Ratio (Fc/Fm)", ratio) + mpar("Index", index, [assignment(1, -1, 0.1, 50.0)])


def detune(version, mode, factors, levels, amount, mix):
    out = tag("Supr") + struct.pack("<III", version, len(factors), mode)
    out += struct.pack("<%df" % len(factors), *factors)
    if version >= 3:
        out += struct.pack("<%df" % len(levels), *levels)
    out += mpar("Detune", amount) + mpar("Mix", mix, [assignment(74)])
    if version == 1:
        out += mpar("Position", 25.0)
    return out


factors = [1.0199122, 0.98047644, 1.0621654, 0.93711561, 1.1074524, 0.88997686]
write("fm_detune.queu",
      queu(2, [(36, trns(1, 36, fm(200, 4.0, 2.0))),
               (19, trns(0, 19, detune(3, 2, factors, [1.0, 0.5, 1.0, 0.75, 1.0, 0.25],
                                         32.0, 100.0)))]))
write("detune_v1.queu",
      queu(3, [(19, trns(0, 19, detune(1, 1, factors[:3], [], 80.0, 50.0)))]))
# Nine oscillators: more than the module's tables hold; must be refused.
write("detune_nine_oscillators.queu",
      queu(4, [(19, trns(0, 19, detune(3, 0, factors + [1.16, 0.83, 1.3],
                                         [1.0] * 9, 50.0, 50.0)))]))
