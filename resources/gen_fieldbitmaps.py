#!/usr/bin/python3
"""Writes the images that form fields draw, as 24-bit bitmap files in fields/:
check boxes (9120 3-D, 9180 plain), radio buttons (9140), each state 0, 1, 2
released then pressed at id + 2 * state (+ 1 pressed); the spin buttons
9160-9162 (idle, upper pressed, lower pressed); the drop-down arrow 135.

    /usr/bin/python3 gen_fieldbitmaps.py     (run in this folder)
"""
import os
import struct

WHITE, BLACK, GREY, DARK, FACE = (255, 255, 255), (0, 0, 0), (192, 192, 192), (128, 128, 128), (212, 208, 200)


def bmp(path, rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = b""
    for row in reversed(rows):
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        data += line + b"\0" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 54) + header + data)


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def check(state, pressed, look3d):
    size = 14 if look3d else 16
    c = canvas(size, size, GREY if pressed else WHITE)
    if not look3d:
        for i in range(size):
            c[0][i] = c[size - 1][i] = c[i][0] = c[i][size - 1] = BLACK
    mark = BLACK if state == 1 else DARK
    if state in (1, 2):
        # a tick from the lower left to the upper right
        points = [(3, 7), (4, 8), (5, 9), (6, 8), (7, 7), (8, 6), (9, 5), (10, 4)]
        for x, y in points:
            for dy in (0, 1, 2):
                c[y + dy - 1][x] = mark
    return c


def radio(state, pressed):
    c = canvas(16, 16, FACE)
    for y in range(16):
        for x in range(16):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d <= 36:
                c[y][x] = GREY if pressed else WHITE
            elif d <= 56:
                c[y][x] = DARK
            if state and d <= 6:
                c[y][x] = BLACK if state == 1 else DARK
    return c


def arrow(c, x0, y0, up, colour=BLACK):
    for i in range(4):
        y = y0 + (3 - i if up else i)
        for x in range(x0 + i, x0 + 7 - i):
            c[y][x] = colour


def spin(state):
    c = canvas(16, 16, FACE)
    for half, top in ((1, 0), (2, 8)):
        colour = DARK if state == half else FACE
        for y in range(top, top + 8):
            for x in range(16):
                if y in (top, top + 7) or x in (0, 15):
                    c[y][x] = BLACK
                elif state == half:
                    c[y][x] = colour
        arrow(c, 4, top + 2, half == 1)
    return c


def main():
    os.makedirs("fields", exist_ok=True)
    for base, make in ((9120, lambda s, p: check(s, p, True)), (9180, lambda s, p: check(s, p, False)),
                       (9140, radio)):
        for state in range(3):
            for pressed in range(2):
                bmp("fields/%d.bmp" % (base + 2 * state + pressed), make(state, pressed))
    for state in range(3):
        bmp("fields/%d.bmp" % (9160 + state), spin(state))
    a = canvas(12, 12, FACE)
    arrow(a, 2, 4, False)
    bmp("fields/135.bmp", a)


main()
