#!/usr/bin/env python3
"""Compares two PNG images pixel for pixel.

    compare_png.py GOLDEN.png ACTUAL.png

Decodes both with the standard library alone (zlib, struct): 8-bit RGB or
RGBA, non-interlaced, any of the five row filters, every chunk's CRC checked,
so the result does not lean on the encoder that wrote either file. Prints the
first differing pixels and their count and exits 1 when the images differ, 2
when a file cannot be read or decoded, 0 when they are equal.

The golden images tests/tools/SceneRender/primitives.png and containers.png
are made by vaxo-scene itself. After a reviewed change to the drawing
primitives, the containers or a scene, remake them in the repository's root
with the vaxo-scene of a build folder (BUILD/tools/vaxo-scene):

    vaxo-scene primitives tests/tools/SceneRender/primitives.png
    vaxo-scene containers tests/tools/SceneRender/containers.png

and look at the new picture before checking it in.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
SHOWN = 10


class DecodeError(Exception):
    pass


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(path):
    """Returns (width, height, rows) with rows as bytes of RGBA pixels."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != SIGNATURE:
        raise DecodeError("not a PNG file")
    pos = 8
    header = None
    idat = []
    while True:
        if pos + 8 > len(data):
            raise DecodeError("truncated chunk header")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise DecodeError("truncated %r chunk" % kind)
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise DecodeError("bad CRC in %r chunk" % kind)
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise DecodeError("no IHDR chunk")
    width, height, depth, colour, method, filtering, interlace = header
    if depth != 8 or colour not in (2, 6) or method or filtering or interlace:
        raise DecodeError("unsupported format %r" % (header,))
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(b"".join(idat))
    if len(raw) != height * (stride + 1):
        raise DecodeError("image data of %d bytes, %d expected" % (len(raw), height * (stride + 1)))
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 0:
                continue
            elif kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, upper_left)) & 0xFF
            else:
                raise DecodeError("row %d has filter type %d" % (y, kind))
        previous = line
        if channels == 3:
            rgba = bytearray()
            for i in range(0, stride, 3):
                rgba += line[i:i + 3] + b"\xff"
            line = rgba
        rows.append(bytes(line))
    return width, height, rows


def main(argv):
    if len(argv) != 3:
        print("usage: compare_png.py GOLDEN.png ACTUAL.png", file=sys.stderr)
        return 2
    try:
        golden = decode(argv[1])
        actual = decode(argv[2])
    except (OSError, DecodeError, zlib.error) as error:
        print("cannot compare: %s" % error, file=sys.stderr)
        return 2
    if golden[:2] != actual[:2]:
        print("sizes differ: golden %d x %d, actual %d x %d" % (golden[:2] + actual[:2]))
        return 1
    width, height = golden[:2]
    differing = 0
    for y in range(height):
        g_row, a_row = golden[2][y], actual[2][y]
        if g_row == a_row:
            continue
        for x in range(width):
            g, a = g_row[4 * x:4 * x + 4], a_row[4 * x:4 * x + 4]
            if g != a:
                if differing < SHOWN:
                    print("pixel (%d, %d): golden RGBA %s, actual %s" % (x, y, g.hex(), a.hex()))
                differing += 1
    if differing:
        print("%d of %d pixels differ" % (differing, width * height))
        return 1
    print("%d x %d pixels equal" % (width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
