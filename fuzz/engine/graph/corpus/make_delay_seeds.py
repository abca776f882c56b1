#!/usr/bin/env python3
"""Writes the seeds of the processor-queue fuzz target for the Delay module.

Each seed is a 'Queu' record holding one module whose 'Trns' record carries
the module-preset record ('Dlay' version 1: the delay as a 32-bit float,
seconds, or minus quarter notes), built with the pieces of seed_records
beside this script. The Partial Viewer writes no module preset; its seed is
the bare 'Trns' record. Run from anywhere; it writes into ProcessorQueueFuzz/
beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import queu, tag, trns, write  # noqa: E402

PARTIAL_VIEWER, DELAY = 8, 24


def delay(value):
    return tag("Dlay") + struct.pack("<If", 1, value)


write("delay.queu", queu(9, [(DELAY, trns(0, DELAY, delay(0.25)))]))
write("delay_quarter_notes_viewer.queu",
      queu(10, [(DELAY, trns(0, DELAY, delay(-1.5))),
                (PARTIAL_VIEWER, trns(0, PARTIAL_VIEWER, b""))]))
