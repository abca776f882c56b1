#!/usr/bin/env python3
"""Writes the processor-queue fuzz seeds of the spectral filters: Filter
(class 5), Octave Filter (11), Resonance CC (15) and Filter CC (22).

The records are built with the pieces of seed_records beside this script.
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import cc, fenv, ftve, mcrv, mpar, queu, tag, trns, write  # noqa: E402


def keyframe(mapping, position, points, randomized=0, count=0):
    """A keyframe whose curve has its (unused) randomisation fields set."""
    return fenv(mapping, position, mcrv(points, randomized, count, amount=0.1, seeds=(1, 2)))


def timeline_filter(record_tag, third, parameter_name, keyframes, value, controllers=()):
    out = tag(record_tag) + struct.pack("<IiQI", 1, third, 0, 1)
    return out + mpar(parameter_name, value, [cc(c) for c in controllers]) + ftve(keyframes)


def filter_cc(filter_type, mapping, curve_type, frequency, bandwidth, curve):
    out = tag("FilC") + struct.pack("<IIIIII", 1, filter_type, mapping, curve_type, 0, 0)
    return out + mpar("Frequency", frequency, [cc(74)]) + mpar("Bandwidth", bandwidth) + mpar(
        "Curve", curve)


def resonance_cc(mapping, curve_type, centre, gain, bandwidth, curve):
    out = tag("ResC") + struct.pack("<IIIII", 1, mapping, curve_type, 0, 0)
    return (out + mpar("Center Frequency", centre) + mpar("Gain", gain, [cc(1)])
            + mpar("Resonator Bandwidth", bandwidth) + mpar("Curve", curve))


# A drawn low-pass over Hertz moving to a notch over harmonics, then an
# octave curve with a randomised keyframe.
drawn = timeline_filter(
    "Filt", 64, "Filter Timeline",
    [keyframe(0, 0.0, [(0.0, 1.0, 1.0, 0), (1000.0, 1.0, 1.0, 0), (1500.0, 0.0, 1.0, 1)]),
     keyframe(0, 1.0, [(0.0, 1.0, 1.0, 0), (2000.0, 0.25, 2.0, 2), (4000.0, 1.0, 1.0, 0)])],
    37.5, (80,))
octave = timeline_filter(
    "OFlt", 0, "Octave Filter Timeline",
    [keyframe(3, 0.0, [(1.0, 1.0, 1.0, 0), (2.0, 1.0, 1.0, 0)]),
     keyframe(3, 0.5, [(1.0, 0.2, 1.0, 3), (1.5, 1.2, 0.5, 6), (2.0, 0.2, 1.0, 0)], 1, 40)],
    0.0)
write("timeline_filters.queu", queu(6, [(5, trns(0, 5, drawn)), (11, trns(0, 11, octave))]))

write(
    "parametric_filters.queu",
    queu(8, [(22, trns(0, 22, filter_cc(2, 0, 2, 1100.0, 900.0, 0.3))),
             (15, trns(0, 15, resonance_cc(3, 1, 6.0, -12.5, 3.0, 0.2)))]),
)
