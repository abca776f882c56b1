"""The record pieces the processor-queue seed scripts (make_*_seeds.py beside
this module) build their seeds from.

The records are built from their published layouts with struct, not by the
code under test: little-endian, tags as 32-bit integers whose first character
is the most significant byte ('Queu' is stored as the bytes "ueuQ"). The
scripts import this module from their own folder, so each runs from anywhere
and writes into ProcessorQueueFuzz/ beside them.
"""
import os
import struct

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ProcessorQueueFuzz")

# A straight transfer curve from (0, 0) to (1, 1): (x, y, curvature, type).
LINE = [(0.0, 0.0, 1.0, 0), (1.0, 1.0, 1.0, 0)]


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def trns(kind, number, data=b"", muted=0, frame=(0.0, 0.0, -1.0, -1.0), sources=(), targets=()):
    """A module's 'Trns' record, version 1, followed by its module preset."""
    out = tag("Trns") + struct.pack("<Iiii", 1, kind, number, muted)
    out += struct.pack("<ffff", *frame)
    out += struct.pack("<I", len(sources)) + b"".join(struct.pack("<i", s) for s in sources)
    out += struct.pack("<I", len(targets)) + b"".join(struct.pack("<i", t) for t in targets)
    return out + data


def queu(queue_id, modules):
    """A 'Queu' record, version 1, of (class number, 'Trns' record) pairs."""
    out = tag("Queu") + struct.pack("<Ii", 1, queue_id) + struct.pack("<I", len(modules))
    for number, record in modules:
        out += struct.pack("<I", number) + record
    return out


def mcrv(points, randomized=0, count=0, density=1, amount=1.0, damping=0.0, seeds=(0, 0)):
    """A curve 'Mcrv', version 1: (x, y, curvature, type) points, then the
    randomisation: flag, count, density, amount, damping, two seed words."""
    out = tag("Mcrv") + struct.pack("<ii", 1, len(points))
    out += b"".join(struct.pack("<fffi", *p) for p in points)
    return out + struct.pack("<iiiffQQ", randomized, count, density, amount, damping, *seeds)


def assignment(controller, channel=-1, minimum=0.0, maximum=100.0, mode=0, curve=None):
    """A controller assignment of an 'MPar' record, enabled; mode 0 adds, 1
    replaces. The transfer curve is a straight line unless given."""
    out = struct.pack("<BiBBff", controller, channel, 0, mode, minimum, maximum)
    return out + (curve if curve is not None else mcrv(LINE))


def cc(controller):
    """The replacing control-change assignment the filter and shaper seeds
    give their parameters: any channel, 0 to 100, a straight line whose
    (unused) randomisation fields are set."""
    return assignment(controller, mode=1, curve=mcrv(LINE, amount=0.1, seeds=(1, 2)))


def mpar(name, value, assignments=()):
    """A parameter record 'MPar', version 3: name, value and assignments
    (records from assignment() or cc())."""
    out = tag("MPar") + struct.pack("<I", 3) + name.encode("ascii") + b"\0"
    return out + struct.pack("<fI", value, len(assignments)) + b"".join(assignments)


def fenv(mapping, position, curve):
    """A timeline keyframe 'FEnv', version 1, holding its 'Mcrv' curve."""
    return tag("FEnv") + struct.pack("<iifI", 1, mapping, position, 0) + curve


def ftve(keyframes):
    """A timeline 'FTVE', version 1, of 'FEnv' keyframes."""
    out = tag("FTVE") + struct.pack("<iIfIi", 1, 0, 0.0, 0, len(keyframes))
    return out + b"".join(keyframes)


def data_long(value):
    """A 'Data' record of a 32-bit integer."""
    return tag("Data") + tag("LONG") + struct.pack("<i", value)


def data_float(value):
    """A 'Data' record of a 32-bit float."""
    return tag("Data") + tag("FLOT") + struct.pack("<f", value)


def write(name, data):
    os.makedirs(FOLDER, exist_ok=True)
    with open(os.path.join(FOLDER, name), "wb") as f:
        f.write(data)
