#!/usr/bin/python3
"""Draws the pictures that dialogs show in their owner-drawn items, as 24-bit BMP files.

  /usr/bin/python3 gen_pictures.py   writes pictures/<id>.bmp

A dialog draws such a picture anded into the item's rectangle: white leaves the dialog's
face as it is, black and grey draw. Each picture is given in characters: '.' is white,
'k' black, 'g' grey.
"""
import os
import struct

COLOURS = {'.': (255, 255, 255), 'k': (0, 0, 0), 'g': (128, 128, 128)}

PICTURES = {
    # the console's broadcast and notice dialogs (item 19312): a loud-hailer
    19312: """
..............................
..............................
..............................
..............................
.....................kk.......
...................kkgk.......
.................kkggkk.......
...............kkgggkk....k...
.............kkggggkk......k..
...........kkgggggkk...k....k.
....kkkkkkkggggggkk.....k...k.
....kgggggggggggkk.......k...k
....kgggggggggggkk.......k...k
....kgggggggggggkk..kkk..k...k
..kkkgggggggggggkk..kkk..k...k
..kkkgggggggggggkk.......k...k
....kgggggggggggkk.......k...k
....kgggggggggggkk......k...k.
....kkkkkkkggggggkk....k....k.
......kk...kkgggggkk.......k..
......kk.....kkggggkk.....k...
......kk.......kkgggkk........
......kk.........kkggkk.......
.....kkkk..........kkgk.......
.....kkkk............kk.......
..............................
..............................
..............................
..............................
..............................
..............................
..............................""",
}


def bmp(rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = b''
    for row in reversed(rows):  # bottom-up
        line = b''.join(bytes(reversed(COLOURS[c])) for c in row)
        pixels += line + b'\0' * (stride - len(line))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(pixels), 0, 0, 54) + header + pixels


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'pictures')
    os.makedirs(folder, exist_ok=True)
    for ident, text in PICTURES.items():
        rows = text.strip('\n').split('\n')
        assert all(len(r) == len(rows[0]) for r in rows), ident
        with open(os.path.join(folder, '%d.bmp' % ident), 'wb') as f:
            f.write(bmp(rows))


if __name__ == '__main__':
    main()
