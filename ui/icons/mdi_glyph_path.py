#!/usr/bin/env python3
"""Prints the outline of Material Design Icons glyphs as SVG path data on the
24 x 24 view box of the icon templates (SVGIconTemplates.cpp).

The glyphs come from Debian's fonts-materialdesignicons-webfont (icons
CC BY 4.0, font SIL OFL 1.1), whose SVG font draws them on a 512-unit em
with y up and the ascent at 448: x' = x * 24 / 512, y' = (448 - y) * 24 / 512.

  python3 mdi_glyph_path.py arrow-down-bold plus
"""
import re
import sys

FONT = '/usr/share/fonts-materialdesignicons-webfont/fonts/materialdesignicons-webfont.svg'
SCALE = 24 / 512.0
ASCENT = 448
ARGUMENTS = {'M': 2, 'L': 2, 'C': 6, 'Q': 4, 'S': 4, 'T': 2, 'H': 1, 'V': 1, 'A': 7, 'Z': 0}


def glyphs():
    text = open(FONT).read()
    return {m.group(1): m.group(2)
            for m in re.finditer(r'<glyph glyph-name="([^"]+)"[^>]*?d="([^"]*)"', text, re.S)}


def number(v):
    s = ('%.2f' % v).rstrip('0').rstrip('.')
    return '0' if s == '-0' else s


def convert(d):
    tokens = re.findall(r'[A-Za-z]|-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?', d)
    out = ''
    command = None
    i = 0
    while i < len(tokens):
        if re.match('[A-Za-z]', tokens[i]):
            command = tokens[i]
            i += 1
            out += command
            if command in 'Zz':
                continue
        n = ARGUMENTS[command.upper()]
        args = [float(t) for t in tokens[i:i + n]]
        i += n
        relative = command.islower()
        kind = command.upper()

        def x(v):
            return v * SCALE

        def y(v):
            return -v * SCALE if relative else (ASCENT - v) * SCALE

        if kind in 'MLT':
            values = [number(x(args[0])), number(y(args[1]))]
        elif kind in 'CQS':
            values = [number(x(a) if k % 2 == 0 else y(a)) for k, a in enumerate(args)]
        elif kind == 'H':
            values = [number(x(args[0]))]
        elif kind == 'V':
            values = [number(y(args[0]))]
        else:  # A: radii scale; flipping y turns the rotation and the sweep
            values = [number(args[0] * SCALE), number(args[1] * SCALE), number(-args[2]),
                      str(int(args[3])), str(1 - int(args[4])), number(x(args[5])), number(y(args[6]))]
        if out and not re.match('[A-Za-z]', out[-1]):
            out += ' '
        out += ' '.join(values)
    return out


if __name__ == '__main__':
    table = glyphs()
    for name in sys.argv[1:]:
        print(name, convert(table[name]) if name in table else 'MISSING')
