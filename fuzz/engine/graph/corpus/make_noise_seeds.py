#!/usr/bin/env python3
"""Writes the processor-queue fuzz seeds of the noise sources: Noise (class
23, 'Nois' records) and Noise Editor (class 32, 'NseP' records, with and
without a timeline).

The records are built with the pieces of seed_records beside this script.
Run from anywhere; it writes into ProcessorQueueFuzz/ beside this script.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the seeds
from seed_records import mpar, queu, tag, trns, write  # noqa: E402


def nois(mapping, noise_type, count, bend_disabled, randomize, centre, width, amplitude):
    out = tag("Nois") + struct.pack("<Iiiibb", 1, mapping, noise_type, count, bend_disabled, randomize)
    out += struct.pack("<BBfI", 0, 0, 0.0, 3)
    return out + mpar("Center Frequency", centre) + mpar("Bandwidth", width) + mpar("Amplitude", amplitude)


def segment(count, points):
    out = tag("NSeg") + struct.pack("<iiiiiffi", 1, 0, count, 0, 0, 0.0, 0.0, len(points))
    return out + b"".join(struct.pack("<ff", f, a) for f, a in points)


def noise_part(position, flag, segments):
    """A 'Part' record, version 2, of a noise set listing its segments only."""
    out = tag("Part") + struct.pack("<iif", 2, 0, 1.0)
    out += struct.pack("<QQ", 0x1969FEB6969FEB24, 0x000BABE2001DEC17)
    out += struct.pack("<iffii", 1, 100.0, position, flag, 1)
    out += struct.pack("<iifff", 0, 0, 0.0, 0.0, 0.0)
    out += struct.pack("<i", len(segments)) + b"".join(segments)
    return out + struct.pack("<i", 0)


def nsep_header(bend, fixed, fundamental, timeline):
    out = tag("NseP") + struct.pack("<Iiif", 1, bend, fixed, fundamental)
    return out + struct.pack("<BBifi", 0, 0, 0, 0.0, timeline)


write("noise.queu", queu(11, [(23, trns(1, 23, nois(3, 1, 300, 0, 1, 12.0, 8.0, 0.4))),
                              (23, trns(1, 23, nois(0, 2, 2000, 1, 0, 2000.0, 1500.0, 0.2)))]))

band = segment(40, [(2.0, 0.1), (6.0, 0.05)])
write("noise_editor.queu",
      queu(12, [(32, trns(1, 32, nsep_header(1, 1, 1000.0, 0) + noise_part(0.0, 0, [band])))]))
timeline = tag("PBrk") + struct.pack("<iifii", 1, 0, 0.05, 0, 2)
timeline += noise_part(0.0, 1, [band]) + noise_part(1.0, 1, [segment(20, [(3.0, 0.1), (5.0, 0.1)])])
write("noise_editor_timeline.queu",
      queu(13, [(32, trns(1, 32, nsep_header(0, 0, 440.0, 1) + struct.pack("<i", 1) + timeline
                        + mpar("Noise Timeline", 40.0)))]))
