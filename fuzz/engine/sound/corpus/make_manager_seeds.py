#!/usr/bin/env python3
"""Writes the seeds of the sound-manager ('SMgr') and sound-channel ('SChn')
fuzz targets from their published layouts, independently of the code under
test: little-endian values, tags as 32-bit integers whose first character is
the most significant byte ('SMgr' is stored as the bytes 72 67 4D 53).

The sounds inside are the 'Pres' records of the sound fixtures
(tests/fixtures/sound, written by make_sound_records.py there).

Run from anywhere; it writes into SoundManagerFuzz/ and SoundChannelFuzz/
beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SOUNDS = os.path.join(HERE, "..", "..", "..", "..", "tests", "fixtures", "sound")


def tag(text):
    return struct.pack("<I", int.from_bytes(text.encode("ascii"), "big"))


def sound(name):
    with open(os.path.join(SOUNDS, name), "rb") as f:
        return f.read()


def tuning():
    out = tag("Tuni") + struct.pack("<iif", 2, 0, 440.0) + b"Equal Temperament\0"
    return out + bytes([0]) + struct.pack("<I", 12) + struct.pack("<12f", *([0.0] * 12))


def channel(byte, record):
    return tag("SChn") + struct.pack("<i", 1) + bytes([byte]) + record


def manager(version, channels, index=0):
    out = tag("SMgr") + struct.pack("<iffi", version, 0.5, 120.0, index)
    if version >= 2:
        out += struct.pack("<ffII", 0.5, 0.0, 0, 0)
    return out + tuning() + struct.pack("<I", len(channels)) + b"".join(channels)


def write(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def main():
    write("SoundManagerFuzz", "empty_v2.bin", manager(2, []))
    write("SoundManagerFuzz", "one_v1.bin", manager(1, [channel(0, sound("free_v6.bin"))]))
    write("SoundManagerFuzz", "two_v2.bin",
          manager(2, [channel(0, sound("sound_v6.bin")), channel(3, sound("sound_v5.bin"))], 1))
    write("SoundChannelFuzz", "free_v6.bin", channel(0, sound("free_v6.bin")))
    write("SoundChannelFuzz", "sound_v6.bin", channel(5, sound("sound_v6.bin")))
    write("SoundChannelFuzz", "sound_v1.bin", channel(9, sound("sound_v1.bin")))


if __name__ == "__main__":
    main()
