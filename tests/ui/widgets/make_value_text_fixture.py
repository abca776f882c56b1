#!/usr/bin/env python3
"""Writes the value-text fixtures from the note-name and decibel rules,
independently of the code under test.

- notes.txt: one MIDI note per line: number, name with sharps, name with
  flats (pitch class followed directly by the octave number // 12 - 1).
- decibels.txt: gain, floor, the decibels 20 log10(gain) held at the floor
  (the floor also for gains of 0 and below), and the gain back from those
  decibels (10^(dB/20) above the floor, else 0).
- decibel_texts.txt: a decibel value rounded to single precision (as the
  controls hold it), the text of the format "%0dB dB" for it (one decimal,
  or a minus sign and U+221E at or below -60) and the value that text reads
  back as (the printed number, or -100 for the minus-infinity sign).

Columns are separated by tabs. Run from anywhere; it writes into
tests/fixtures/valuetext.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "fixtures", "valuetext")

SHARPS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLATS = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def notes():
    for n in range(128):
        octave = n // 12 - 1
        yield f"{n}\t{SHARPS[n % 12]}{octave}\t{FLATS[n % 12]}{octave}\n"


def decibels():
    gains = [1, 2, 0.5, 0.25, 0.1, 10, 0.001, 0.0001, 1e-6, 0.000001234, 3.5, 0, -1]
    for floor in (-100, -60, -120):
        for gain in gains:
            g = f32(gain)
            db = 20 * math.log10(g) if g > 0 else -math.inf
            if db != floor and abs(db - floor) < 1e-3:
                continue  # single precision may fall on either side
            db = db if db > floor else floor
            back = 10 ** (db / 20) if db > floor else 0
            yield f"{g!r}\t{floor}\t{db!r}\t{back!r}\n"


def decibel_texts():
    values = [0, -12.5, 6.02, 12.345, -0.04, -59.96, -59.94, -60, -60.01, -75, -100, 24, -3.01]
    for value in values:
        v = f32(value)
        if v <= -60:
            text, read = "-\u221e dB", -100.0
        else:
            number = f"{v:.1f}"
            text, read = number + " dB", f32(float(number))
        yield f"{v!r}\t{text}\t{read!r}\n"


def write(name, lines):
    with open(os.path.join(OUT, name), "w", encoding="utf-8", newline="\n") as out:
        out.writelines(lines)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write("notes.txt", notes())
    write("decibels.txt", decibels())
    write("decibel_texts.txt", decibel_texts())
