#!/usr/bin/env python3
"""Writes the processor-queue fuzz seeds of the parameter-driven partial
shapers: PWM (class 9), Inharmonicity (10), Pitch Bend CC (16), Harmonizer
(28, both record versions) and Compressor (31, both versions read).

The records are built with the pieces of seed_records beside this script.
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import cc, data_long, mpar, queu, tag, trns, write  # noqa: E402


def record(record_tag, version, fields=b""):
    return tag(record_tag) + struct.pack("<I", version) + fields


pitch_bend = record("PBnd", 1, mpar("Pitch Bend Range", 7.0) + mpar("Pitch Bend", -33.5, [cc(1)]))
pwm = record("PWM_", 1, struct.pack("<i", 2) + mpar("PWM Duty Cycle", 12.5, [cc(74)]))
inharmonicity = record("InHa", 1, struct.pack("<i", 1) + mpar("Inharmonicity", 2.5))
harmonizer = record("Hrmn", 2, mpar("Amount", 75.0, [cc(11)]) + data_long(4))
harmonizer_v1 = record("Hrmn", 1, mpar("Amount", 30.0))
compressor = record("Cmpr", 1, mpar("Compression", -42.5))
compressor_v2 = record("Cmpr", 2, mpar("Compression", 80.0, [cc(7)]))

write("partial_shapers.queu",
      queu(9, [(16, trns(0, 16, pitch_bend)), (9, trns(0, 9, pwm)),
               (10, trns(0, 10, inharmonicity)), (28, trns(0, 28, harmonizer)),
               (31, trns(0, 31, compressor))]))
write("partial_shapers_older.queu",
      queu(10, [(28, trns(0, 28, harmonizer_v1)), (31, trns(0, 31, compressor_v2))]))
