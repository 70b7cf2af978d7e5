#!/usr/bin/python3
"""Reads and writes the saved-systems file (mysystems.dat), written from its
layout, never from client code. Little-endian: u32 version (3), u32
auto-connect (versions 3 on), u32 count, then per record: name and password
as strings (u32 header: bit 31 set = UTF-16LE bytes, bits 0-30 their count;
clear = that many 8-bit characters), u32 flags (versions 2 on; bit 0 =
password saved).

Usage:
  systems_file.py read <path>
      prints "<version> <auto-connect> <count>", then per record
      "<name-hex> <password-bytes> <flags>" (the name's characters as
      latin-1 or UTF-16 code units below 256, "-" when empty)
  systems_file.py write <path> <auto-connect> [<name-hex>:<password-hex>:<flags> ...]
      writes a version-3 file with 8-bit strings ("-" for an empty field)
"""

import struct
import sys


def read_string(data, offset):
    header, = struct.unpack_from("<I", data, offset)
    n = header & 0x7FFFFFFF
    raw = data[offset + 4:offset + 4 + n]
    if len(raw) != n:
        raise ValueError("string cut short at %d" % offset)
    text = raw.decode("utf-16-le") if header & 0x80000000 else raw.decode("latin-1")
    return text, n, offset + 4 + n


def read(path):
    data = open(path, "rb").read()
    version, auto, count = struct.unpack_from("<III", data, 0)
    print(version, auto, count)
    offset = 12
    for _ in range(count):
        name, _, offset = read_string(data, offset)
        _, password_bytes, offset = read_string(data, offset)
        flags, = struct.unpack_from("<I", data, offset)
        offset += 4
        print(name.encode("latin-1").hex() or "-", password_bytes, flags)
    if offset != len(data):
        raise ValueError("%d bytes after the last record" % (len(data) - offset))


def string8(hex_text):
    raw = b"" if hex_text == "-" else bytes.fromhex(hex_text)
    return struct.pack("<I", len(raw)) + raw


def write(path, auto, records):
    out = struct.pack("<III", 3, auto, len(records))
    for record in records:
        name, password, flags = record.split(":")
        out += string8(name) + string8(password) + struct.pack("<I", int(flags, 0))
    with open(path, "wb") as f:
        f.write(out)


def main(argv):
    if len(argv) >= 3 and argv[1] == "read":
        read(argv[2])
        return 0
    if len(argv) >= 4 and argv[1] == "write":
        write(argv[2], int(argv[3], 0), argv[4:])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
