#!/usr/bin/env python3
"""An independent reader of preset files: parses the 'A100'/'B100'
containers of a file (tag, raw length, packed length, one zlib stream), the
'PRST' and old 'Prst' records inside them and the property list of each
record (the object record layout: item count; per item the 'Data' magic,
the type, the payload and the name, or the older layout type, name,
payload; then the preference record count and a closing word), and prints
what it found as one line of JSON with sorted keys and no spaces.

Words are native little-endian; four-character codes are integers whose
first character is the top byte. Uses nothing but the standard library.

Usage: decode_vaxo.py FILE
Exit status 0 when the whole file was understood, 1 otherwise.
"""
import json
import struct
import sys
import zlib


def code(text):
    return int.from_bytes(text.encode("ascii"), "big")


def name_of(value):
    try:
        return value.to_bytes(4, "big").decode("ascii")
    except UnicodeDecodeError:
        return "0x%08X" % value


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def u32(self):
        if self.left() < 4:
            raise ValueError("word cut short at %d" % self.pos)
        (value,) = struct.unpack_from("<I", self.data, self.pos)
        self.pos += 4
        return value

    def u64(self):
        if self.left() < 8:
            raise ValueError("long word cut short at %d" % self.pos)
        (value,) = struct.unpack_from("<Q", self.data, self.pos)
        self.pos += 8
        return value

    def text(self):
        end = self.data.find(b"\0", self.pos)
        if end < 0:
            raise ValueError("text without end at %d" % self.pos)
        value = self.data[self.pos:end].decode("utf-8")
        self.pos = end + 1
        return value

    def take(self, count):
        if count > self.left():
            raise ValueError("%d bytes wanted, %d left" % (count, self.left()))
        value = self.data[self.pos:self.pos + count]
        self.pos += count
        return value


def payload(reader, type_name):
    if type_name in ("LONG",):
        return struct.unpack("<i", struct.pack("<I", reader.u32()))[0]
    if type_name in ("ULNG",):
        return reader.u32()
    if type_name in ("FLOT",):
        return struct.unpack("<f", struct.pack("<I", reader.u32()))[0]
    if type_name == "LLNG":
        return struct.unpack("<q", struct.pack("<Q", reader.u64()))[0]
    if type_name == "ULLG":
        return reader.u64()
    if type_name == "PSTR":
        return reader.text()
    if type_name in ("ANYT", "CHAR", "PNTR", "STRU"):
        return None
    raise ValueError("unknown item type %s" % type_name)


def property_list(reader):
    count = reader.u32()
    properties = {}
    order = []
    for _ in range(count):
        first = reader.u32()
        if first == code("Data"):
            type_name = name_of(reader.u32())
            value = payload(reader, type_name)
            name = reader.text()
        else:
            type_name = name_of(first)
            name = reader.text()
            value = payload(reader, type_name)
        properties[name] = {"type": type_name, "value": value}
        order.append(name)
    if reader.u32() != 0:
        raise ValueError("a property list carries no preference records")
    if reader.u32() != 0:
        raise ValueError("closing word is not 0")
    return properties, order


def record(reader):
    tag = reader.u32()
    result = {"tag": name_of(tag)}
    if tag == code("PRST"):
        result["metadata_length"] = reader.u32()
        result["data_length"] = reader.u32()
        start = reader.pos
        result["properties"], result["order"] = property_list(reader)
        result["metadata_length_matches"] = reader.pos - start == result["metadata_length"]
        result["data_hex"] = reader.take(result["data_length"]).hex()
    elif tag == code("Prst"):
        result["properties"], result["order"] = property_list(reader)
        result["data_hex"] = reader.take(reader.left()).hex()
    else:
        raise ValueError("unknown record tag %s" % name_of(tag))
    return result


def containers(data):
    reader = Reader(data)
    found = []
    while reader.left() > 0:
        tag = reader.u32()
        if tag not in (code("A100"), code("B100")):
            raise ValueError("unknown container tag %s" % name_of(tag))
        raw_length = reader.u32()
        packed_length = reader.u32()
        content = zlib.decompress(reader.take(packed_length))
        if len(content) != raw_length:
            raise ValueError("raw length %d, content %d" % (raw_length, len(content)))
        inner = Reader(content)
        records = []
        while inner.left() > 0:
            records.append(record(inner))
        found.append({"tag": name_of(tag), "raw_length": raw_length,
                      "packed_length": packed_length, "records": records})
    return found


def main():
    if len(sys.argv) != 2:
        print("usage: decode_vaxo.py FILE", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        result = {"containers": containers(data)}
    except (ValueError, zlib.error, UnicodeDecodeError) as error:
        print(json.dumps({"error": str(error)}, sort_keys=True, separators=(",", ":")))
        return 1
    print(json.dumps(result, sort_keys=True, separators=(",", ":")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
