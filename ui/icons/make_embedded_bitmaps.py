#!/usr/bin/env python3
"""Draws the embedded icon images and writes them as EmbeddedBitmaps.inc.

Each image is an 18-byte header of an uncompressed 32-bit true-colour TGA
image followed by width x height pixels, bytes B, G, R, A, top row first.
The 256 x 256 logo is stored as an icon RLE stream (see IconRLE.h), written
by the compressor below, which follows the same steps as RLECompress.

Pictures are made of simple shapes sampled 4 x 4 times per pixel, so their
edges are anti-aliased. Run from anywhere: python3 make_embedded_bitmaps.py
"""
import math
import os

SAMPLES = 4


def image(size, shapes):
    """shapes: list of (test(x, y) -> bool, (r, g, b)), later ones on top."""
    pixels = []
    for py in range(size):
        for px in range(size):
            hits = {}
            total = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    for test, color in reversed(shapes):
                        if test(x, y):
                            hits[color] = hits.get(color, 0) + 1
                            total += 1
                            break
            if total == 0:
                pixels.append((0, 0, 0, 0))
                continue
            color = max(hits, key=hits.get)
            alpha = total * 255 // (SAMPLES * SAMPLES)
            pixels.append((color[0], color[1], color[2], alpha))
    return pixels


def rect(l, t, r, b):
    return lambda x, y: l <= x < r and t <= y < b


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 < radius ** 2


def ring(cx, cy, outer, inner):
    return lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 < outer ** 2


def bar(x1, y1, x2, y2, half):
    """The points within `half` of the segment."""
    def test(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        return (x - x1 - t * dx) ** 2 + (y - y1 - t * dy) ** 2 < half ** 2
    return test


def gear(cx, cy, outer, inner, hole, teeth):
    def test(x, y):
        d = math.hypot(x - cx, y - cy)
        if d < hole:
            return False
        if d < inner:
            return True
        angle = math.atan2(y - cy, x - cx) * teeth / (2 * math.pi)
        return d < outer and (angle - math.floor(angle)) < 0.5
    return test


def header(size):
    return bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  size & 0xFF, size >> 8, size & 0xFF, size >> 8, 32, 0x08])


def tga(size, pixels):
    data = bytearray(header(size))
    for r, g, b, a in pixels:
        data += bytes((b, g, r, a))
    return bytes(data)


def rle_compress(data):
    """The icon RLE stream of data, by the steps of RLECompress."""
    out = bytearray()
    literals = bytearray()
    n = len(data)

    def flush():
        for at in range(0, len(literals), 64):
            chunk = literals[at:at + 64]
            out.append(len(chunk) - 1)
            out.extend(chunk)
        literals.clear()

    at = 0
    while at < n:
        if n - at >= 8 and data[at:at + 4] == data[at + 4:at + 8]:
            flush()
            groups = 2
            while at + 4 * groups + 4 < n and \
                    data[at + 4 * groups:at + 4 * groups + 4] == data[at + 4 * groups - 4:at + 4 * groups]:
                groups += 1
            group = data[at:at + 4]
            at += 4 * groups
            while groups >= 2:
                k = min(groups, 129)
                out.append(0x80 | (k - 2))
                out.extend(group)
                groups -= k
            if groups == 1:
                literals.extend(group)
        elif n - at >= 3 and data[at] == data[at + 1] == data[at + 2]:
            flush()
            count = 3
            while at + count < n and data[at + count] == data[at]:
                count += 1
            value = data[at]
            at += count
            while count >= 3:
                k = min(count, 66)
                out.append(0x40 | (k - 3))
                out.append(value)
                count -= k
            literals.extend(bytes([value]) * count)
        else:
            literals.append(data[at])
            at += 1
    flush()
    return bytes(out)


WHITE = (255, 255, 255)
ORANGE = (0xE0, 0xA0, 0x30)
GREEN = (0x40, 0xB0, 0x60)
BLUE = (0x30, 0x70, 0xD0)

# A signal splitting in two.
SPLIT = image(24, [(bar(2, 12, 11, 12, 1.5), ORANGE), (bar(11, 12, 21, 5, 1.5), ORANGE),
                   (bar(11, 12, 21, 19, 1.5), ORANGE), (disc(11, 12, 2.5), ORANGE)])
# A summing point: a ring around a plus.
ADDER = image(24, [(ring(12, 12, 10, 8), GREEN), (rect(11, 6, 13, 18), GREEN),
                   (rect(6, 11, 18, 13), GREEN)])
# Tinted at use: only the alpha counts.
EDIT = image(24, [(bar(5, 19, 17, 7, 2.5), WHITE), (bar(18, 6, 20, 4, 2.0), WHITE),
                  (rect(3, 20, 8, 22), WHITE)])
PRESETS = image(24, [(disc(5, 6, 1.8), WHITE), (rect(9, 5, 21, 7), WHITE),
                     (disc(5, 12, 1.8), WHITE), (rect(9, 11, 21, 13), WHITE),
                     (disc(5, 18, 1.8), WHITE), (rect(9, 17, 21, 19), WHITE)])
SETTINGS = image(24, [(gear(12, 12, 10.5, 7.5, 3.5, 8), WHITE)])
# The product logo: a partial spectrum under an envelope line.
LOGO_SHAPES = []
for i, height in enumerate([150, 210, 170, 120, 90, 60]):
    left = 24 + i * 36
    LOGO_SHAPES.append((rect(left, 232 - height, left + 24, 232), BLUE))
LOGO_SHAPES += [(bar(16, 100, 80, 28, 6), WHITE), (bar(80, 28, 150, 80, 6), WHITE),
                (bar(150, 80, 240, 150, 6), WHITE)]
LOGO = image(256, LOGO_SHAPES)


def c_array(name, data, comment):
    lines = ['// %s' % comment, 'alignas(4) constexpr EmbeddedImage %s = {{0, 0}, {' % name]
    for at in range(0, len(data), 16):
        lines.append('    ' + ', '.join('0x%02X' % b for b in data[at:at + 16]) + ',')
    lines.append('}};')
    return '\n'.join(lines)


def main():
    logo = tga(256, LOGO)
    stream = rle_compress(logo)
    parts = [
        '// Generated by make_embedded_bitmaps.py; edit that script, not this file.',
        '',
        '// One embedded image: two bytes of padding put the pixels after the',
        '// 18-byte header on a 4-byte boundary, so they can be used in place.',
        'template <std::size_t N> struct EmbeddedImageOf {',
        '    unsigned char pad[2];',
        '    unsigned char data[N];',
        '};',
        'using EmbeddedImage = EmbeddedImageOf<18 + 24 * 24 * 4>;',
        '',
        c_array('kSplitImage', tga(24, SPLIT), 'A signal splitting in two, 24 x 24.'),
        c_array('kAdderImage', tga(24, ADDER), 'A summing point, 24 x 24.'),
        c_array('kEditImage', tga(24, EDIT), 'A pencil, 24 x 24 (tinted at use).'),
        c_array('kPresetsImage', tga(24, PRESETS), 'A list, 24 x 24 (tinted at use).'),
        c_array('kSettingsImage', tga(24, SETTINGS), 'A gear, 24 x 24 (tinted at use).'),
        '// The logo, 256 x 256, as an icon RLE stream of %d bytes.' % len(stream),
        'constexpr int kLogoStreamLength = %d;' % len(stream),
        'constexpr unsigned char kLogoStream[kLogoStreamLength] = {',
    ]
    for at in range(0, len(stream), 16):
        parts.append('    ' + ', '.join('0x%02X' % b for b in stream[at:at + 16]) + ',')
    parts.append('};')
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'EmbeddedBitmaps.inc'), 'w') as f:
        f.write('\n'.join(parts) + '\n')


if __name__ == '__main__':
    main()
