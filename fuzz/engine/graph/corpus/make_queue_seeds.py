#!/usr/bin/env python3
"""Writes the seed records of the processor-queue fuzz target: queues of
connected modules, the Partial Editor and the harmonic level modules.

The pieces come from seed_records beside this script (the published layouts,
packed with struct). Run from anywhere; it writes into ProcessorQueueFuzz/
beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import mpar, queu, tag, trns, write  # noqa: E402


write("empty.queu", queu(7, []))
write("adder.queu", queu(2, [(2, trns(2, 2, sources=(1, 0, 3)))]))
write(
    "adder_splitter.queu",
    queu(4, [(2, trns(2, 2, sources=(1, 3))),
             (3, trns(3, 3, muted=1, frame=(10.0, 20.0, 310.0, 220.0), targets=(5, 6, 0)))]),
)
write("splitter_alone.queu", queu(-1, [(3, trns(3, 3, targets=(9,)))]))


# --- Partial Editor (class 1): 'SrcP' records ------------------------------------------


def part_record(position, partials, phase=0.0):
    """A 'Part' record, version 2, of a harmonic set listing (frequency, amplitude)."""
    out = tag("Part") + struct.pack("<iif", 2, 0, 1.0)
    out += struct.pack("<QQ", 0x0123456789ABCDEF, 0x0FEDCBA987654321)
    out += struct.pack("<iffii", 1, 100.0, position, 1, 0)
    out += struct.pack("<iifff", 0, 0, 0.0, 0.0, 0.0)
    out += struct.pack("<ii", 0, len(partials))
    return out + b"".join(struct.pack("<fff", f, a, phase) for f, a in partials)


def srcp_v2(octave, active, keyframes, parameter_value):
    out = tag("SrcP") + struct.pack("<IbbBIi", 2, 1, octave, 0, 1, active)
    out += tag("PBrk") + struct.pack("<iifii", 1, 1, 0.05, 0, len(keyframes))
    out += b"".join(part_record(p, partials) for p, partials in keyframes)
    out += tag("MPar") + struct.pack("<I", 3) + b"Source Partials Timeline\0"
    return out + struct.pack("<fI", parameter_value, 0)


def srcp_v1(octave, partials):
    return tag("SrcP") + struct.pack("<IbbB", 1, 1, octave, 0) + part_record(0.0, partials)


write(
    "partial_editor_timeline.queu",
    queu(3, [(1, trns(1, 1, data=srcp_v2(-2, 1, [(0.0, [(1.0, 1.0), (3.0, 0.5)]),
                                                  (1.0, [(2.0, 0.8)])], 25.0)))]),
)
write("partial_editor_v1.queu", queu(5, [(1, trns(1, 1, muted=1, data=srcp_v1(3, [(1.0, 1.0)])))]))


# --- Harmonic level modules (classes 12, 13, 14): 'OFlC', 'HarS', 'EvOd' -----------------


def levels_record(name, mode, levels):
    """Tag, version 1, the mode (absent for None), the level count, the levels."""
    out = tag(name) + struct.pack("<I", 1)
    if mode is not None:
        out += struct.pack("<I", mode)
    out += struct.pack("<I", len(levels))
    return out + b"".join(mpar(n, v) for n, v in levels)


OCTAVE_LEVELS = [("Level 1x (Octave)", 1.0), ("Level 3/2x", 0.5), ("Level 5/4x, 7/4x", 2.0),
                 ("Level 9/8x, 11/8x...", 0.0), ("All Other Levels", 4.0)]
SETTER_LEVELS = [("Level %dx" % h, 0.25 * i) for i, h in enumerate([1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32])]
SETTER_LEVELS.append(("All Other Levels", 1.5))
EVEN_ODD_LEVELS = [("Even Harmonics", 0.0), ("Odd Harmonics", 1.0), ("Other Partials", 3.5)]

write("octave_filter_cc.queu", queu(12, [(12, trns(0, 12, data=levels_record("OFlC", None, OCTAVE_LEVELS)))]))
write(
    "harmonic_modifier_even_odd.queu",
    queu(13, [(13, trns(0, 13, data=levels_record("HarS", 1, SETTER_LEVELS))),
              (14, trns(0, 14, muted=1, data=levels_record("EvOd", 7, EVEN_ODD_LEVELS)))]),
)
