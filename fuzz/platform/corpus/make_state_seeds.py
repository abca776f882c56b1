#!/usr/bin/env python3
# Writes the seeds of IPlugStateFuzz: kit state chunks as the test plug-in
# saves them (little-endian): magic 'ipkc' as a 32-bit word, version 1,
# parameter count, the values as doubles, then the plug-in's magic 'TST1'
# and a 32-bit sound number.
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'IPlugStateFuzz')


def fourcc(code):
    return struct.unpack('>I', code.encode('ascii'))[0]


def chunk(values, sound):
    data = struct.pack('<Iii', fourcc('ipkc'), 1, len(values))
    data += b''.join(struct.pack('<d', v) for v in values)
    data += struct.pack('<Ii', fourcc('TST1'), sound)
    return data


seeds = {
    'default.state': chunk([100.0, 1.0], 1),
    'changed.state': chunk([250.0, 2.0], 42),
    'older.state': chunk([300.0], 7),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
