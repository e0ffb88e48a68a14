#!/usr/bin/python3
"""Independent helpers for the forms tests, written from the record layouts.

  crc HEX            binascii.crc_hqx of the bytes from 0, XOR 0x4F3E, in decimal
  v2 NAME            a version-2 form resource (record file) as hex
  date SECONDS...    1904-based seconds as "Y M D h m s" lines
  ppm W H            a busy binary PPM image on stdout
"""
import binascii
import datetime
import struct
import sys


def rec(rtype, data, first=False):
    out = struct.pack(">hH", rtype, len(data)) + data
    if not first and len(data) % 2:
        out += b"\0"
    return out


def pstr(text):
    b = text.encode("cp1252")
    return bytes([len(b)]) + b


def header(number=7, name="Old form", checksum=b"\x12\x34", rect=(0, 0, 215, 314), divider=51):
    h = struct.pack(">h", 0) + pstr(name).ljust(32, b"\0") + struct.pack(">hh", 0, 0) + checksum
    h += b"\0" * 10 + struct.pack(">h", 0) + struct.pack(">hhhh", *rect)
    h += bytes([divider, 0]) + struct.pack(">h", number) + b"\0\0"  # two bytes past the last field
    assert len(h) == 66
    return rec(1, h)


def box(bid, v2type, rect, flags=0, res=0, font=0, size=0):
    lo, hi = flags & 0xFFFF, flags >> 16
    b = struct.pack(">hBB", bid, v2type, 0) + struct.pack(">hhhh", *rect) + b"\0" * 4
    b += struct.pack(">Hhhh", lo, res, font, size) + b"\0" * 8 + struct.pack(">HHh", hi, 0, 0)
    assert len(b) == 38
    return rec(2, b)


def data(v16=0, v32=0):
    return rec(3, struct.pack(">hhi", 0, v16, v32) + b"\0" * 8)


def text(t):
    return rec(4, pstr(t))


def font(number, face):
    return rec(5, struct.pack(">h", number) + pstr(face))


def extra(kind, payload):
    return rec(6, b"\0" * 4 + struct.pack(">h", kind) + payload)


START = rec(0, b"SRS!", first=True)
END = rec(-1, b"")

FIXTURES = {
    # A string field with its text, a numeric field, a string field whose data record is followed by
    # a box record (so it takes the 32-bit value), a check box with font size 9 and form font 1.
    "basic": START + header() + font(5, "Courier") +
        box(1, 0, (0, 0, 18, 72), flags=0x0800 | 0x2000 | 0x80) + data(v32=99) + text("Hello") +
        box(2, 14, (36, 0, 54, 72), font=5, size=12) + data(v32=-42) +
        extra(3, struct.pack(">hiiii", 0, -10, 100, 1, 5)) +
        box(3, 0, (72, 0, 90, 72)) + data(v32=77) +
        box(4, 6, (90, 0, 108, 72), size=9, font=1) + data(v32=1) + text("Tick") + END,
    # An array of three string rows, then an element the factory cannot make with its data.
    "array": START + header() +
        box(10, 0, (0, 0, 54, 144), flags=0x0400 | 0x0800) + data() + text("one") + data() + text("two") +
        data() + text("three") +
        box(11, 3, (60, 0, 70, 10)) + data(v32=5) + extra(0, pstr("x")) +
        box(12, 7, (80, 0, 98, 72)) + extra(0, pstr("Low;High=10")) + data(v32=10) + END,
    # A box record cut short: the build fails.
    "short": START + header() + rec(2, b"\0" * 20) + END,
    # A data record at the very end: the build fails.
    "dangling": START + header() + box(1, 0, (0, 0, 18, 72)) + rec(3, b"\0" * 16),
    # No header after the signature.
    "noheader": START + box(1, 0, (0, 0, 18, 72)) + END,
}


def main():
    cmd = sys.argv[1]
    if cmd == "crc":
        print(binascii.crc_hqx(bytes.fromhex(sys.argv[2]), 0) ^ 0x4F3E)
    elif cmd == "v2":
        print(FIXTURES[sys.argv[2]].hex())
    elif cmd == "ppm":
        w, h = int(sys.argv[2]), int(sys.argv[3])
        px = bytes(((x * 7 + y * 13) % 251 if c == 0 else (x * y) % 253 if c == 1 else (x ^ y) & 255)
                   for y in range(h) for x in range(w) for c in range(3))
        sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h) + px)
    elif cmd == "date":
        base = datetime.datetime(1904, 1, 1)
        for s in sys.argv[2:]:
            d = base + datetime.timedelta(seconds=int(s))
            print(d.year, d.month, d.day, d.hour, d.minute, d.second)


main()
