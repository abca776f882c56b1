#!/usr/bin/env python3
"""Writes the seeds of the host state chunk fuzz target: the sound-manager
records of the SoundManagerFuzz seeds (fuzz/engine/sound/corpus, written by
make_manager_seeds.py there), each framed as a state chunk: the magic 'Vaxo'
as a little-endian 32-bit integer whose first character is the most
significant byte (bytes 6F 78 61 56), the payload length as a signed 32-bit
little-endian integer, then the payload (the record, optionally followed by
preset metadata bytes).

Run from anywhere; it writes into StateChunkFuzz/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MANAGERS = os.path.join(HERE, "..", "..", "engine", "sound", "corpus", "SoundManagerFuzz")
OUT = os.path.join(HERE, "StateChunkFuzz")


def chunk(payload):
    magic = struct.pack("<I", int.from_bytes(b"Vaxo", "big"))
    return magic + struct.pack("<i", len(payload)) + payload


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {"empty_payload.bin": chunk(b"")}
    for name in ("empty_v2.bin", "one_v1.bin", "two_v2.bin"):
        with open(os.path.join(MANAGERS, name), "rb") as f:
            record = f.read()
        seeds["state_" + name] = chunk(record)
    with open(os.path.join(MANAGERS, "two_v2.bin"), "rb") as f:
        seeds["state_with_metadata.bin"] = chunk(f.read() + b"metadata\0")
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
