#!/usr/bin/env python3
# Writes the seeds of ColorTableFuzz: colour tables as settings and theme
# files hold them. V4cs: the magic "V4cs", then little-endian pairs
# {token, value}; a token of entry number 0 ends the table. Legacy: 12-byte
# records {token, unused, colour} without a magic or a terminator.
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'ColorTableFuzz')


def v4cs(pairs):
    return b'V4cs' + b''.join(struct.pack('<II', token, value) for token, value in pairs)


def legacy(records):
    return b''.join(struct.pack('<III', token, 0, colour) for token, colour in records)


seeds = {
    'globals.v4cs': v4cs([(0xF00000, 0xFF2F2F2F), (0xF10000, 0xFF089EFD),
                          (0xF30000, 0xFFFFFFFF), (0xFD0000, 0xFF104372)]),
    'indirections_and_sizes.v4cs': v4cs([(0xF60000, 0x00F00000), (0xE00000, 0x00F0024E),
                                         (0xB3FFFF, 4), (0x87FFFF, 5), (0xE50000, 0x00F10000)]),
    'new_entries.v4cs': v4cs([(0x010000, 0xFF806040), (0x3E0000, 0x00F00120),
                              (0x770000, 0xFF010101)]),
    'cycle.v4cs': v4cs([(0xF00000, 0x00F10000), (0xF10000, 0x00F00000),
                        (0x700000, 0x00700134)]),
    'terminated.v4cs': v4cs([(0xF00000, 0xFF112233), (0x001234, 0xFF0000FF),
                             (0xF30000, 0xFF445566)]),
    'magic_only.v4cs': v4cs([]),
    'partial_pair.v4cs': v4cs([(0xF00000, 0xFF112233)]) + b'\x00\x00\xf3',
    'records.legacy': legacy([(0xF00000, 0xFF010203), (0xF30000, 0xFF040506),
                              (0x770000, 0xFF070809)]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
