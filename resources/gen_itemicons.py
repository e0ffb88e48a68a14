#!/usr/bin/python3
"""Draws the item list's icons as 32 x 32 PNGs with transparency.

  /usr/bin/python3 gen_itemicons.py   writes icons/<id>.png for the icon ids the
                                      server gives its items (a negative id is
                                      drawn with its absolute value), and
                                      icons/<id + 1000>.png, the 16 x 16 icon
                                      of the list's rows

Each icon is built from a few filled and outlined rectangles and lines on a
grid of colour letters ('.' transparent), the letters of gen_icons.py.
"""
import os

from gen_icons import png


def canvas():
    return [['.'] * 32 for _ in range(32)]


def fill(c, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            c[y][x] = colour


def box(c, x0, y0, x1, y1, inside, edge='k'):
    fill(c, x0, y0, x1, y1, edge)
    if x1 - x0 > 1 and y1 - y0 > 1:
        fill(c, x0 + 1, y0 + 1, x1 - 1, y1 - 1, inside)


def line(c, x0, y0, x1, y1, colour='k'):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        c[round(y0 + (y1 - y0) * i / steps)][round(x0 + (x1 - x0) * i / steps)] = colour


def page(c, lines=True):
    box(c, 6, 2, 25, 29, 'w')
    fill(c, 21, 2, 25, 6, '.')
    line(c, 21, 2, 21, 6)
    line(c, 21, 6, 25, 6)
    line(c, 21, 2, 25, 6)
    if lines:
        for y in range(10, 27, 4):
            line(c, 9, y, 22, y, 'g')


def message(c):
    box(c, 2, 7, 29, 24, 'w')
    line(c, 2, 7, 15, 17)
    line(c, 29, 7, 16, 17)
    fill(c, 23, 10, 26, 13, 'r')


def text_file(c):
    page(c)


def folder(c):
    box(c, 2, 6, 13, 10, 'y')
    box(c, 2, 9, 29, 26, 'y')
    line(c, 3, 12, 28, 12, 'n')


def mailbox(c):
    box(c, 4, 8, 27, 26, 'b')
    box(c, 8, 12, 23, 18, 'w')
    fill(c, 25, 3, 26, 12, 'k')
    box(c, 26, 3, 30, 6, 'r')


def address_book(c):
    box(c, 5, 3, 26, 29, 'n')
    box(c, 8, 5, 24, 27, 'w')
    for y in range(9, 25, 5):
        line(c, 10, y, 22, y, 'g')
    fill(c, 3, 8, 6, 9, 'k')
    fill(c, 3, 16, 6, 17, 'k')
    fill(c, 3, 24, 6, 25, 'k')


def conference_item(c):
    page(c, False)
    fill(c, 7, 7, 20, 9, 'c')
    for y in range(13, 27, 4):
        line(c, 9, y, 22, y, 'g')


def conference(c):
    box(c, 2, 4, 21, 17, 'c')
    line(c, 6, 17, 4, 21)
    box(c, 11, 13, 29, 25, 'w')
    line(c, 25, 25, 27, 29)
    for y in (17, 21):
        line(c, 14, y, 26, y, 'g')


def form(c):
    page(c, False)
    for y in (9, 15, 21):
        line(c, 9, y + 1, 12, y + 1, 'k')
        box(c, 14, y, 22, y + 3, 'w', 'b')


def chat(c):
    box(c, 2, 3, 19, 14, 'y')
    line(c, 5, 14, 3, 19)
    box(c, 12, 15, 29, 26, 'c')
    line(c, 26, 26, 28, 30)


ICONS = {
    23032: message, 17044: text_file, 26093: folder, 23016: mailbox, 23014: address_book,
    9471: conference_item, 8: conference, 7014: form, 150: chat,
    # The administrators' forms: privilege group, user, mail list, gateway.
    23015: form, 23007: form, 23005: form, 23003: form, 23001: form,
}


def small(c):
    """Halves the picture: a black pixel of a 2 x 2 block wins, else its commonest colour."""
    out = []
    for y in range(0, 32, 2):
        row = ''
        for x in range(0, 32, 2):
            block = [c[y][x], c[y][x + 1], c[y + 1][x], c[y + 1][x + 1]]
            opaque = [p for p in block if p != '.']
            if not opaque:
                row += '.'
            elif 'k' in opaque:
                row += 'k'
            else:
                row += max(set(opaque), key=opaque.count)
        out.append(row)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for ident, draw in ICONS.items():
        c = canvas()
        draw(c)
        with open(os.path.join(here, 'icons', '%d.png' % ident), 'wb') as f:
            f.write(png([''.join(r) for r in c]))
        with open(os.path.join(here, 'icons', '%d.png' % (ident + 1000)), 'wb') as f:
            f.write(png(small(c)))


if __name__ == '__main__':
    main()
