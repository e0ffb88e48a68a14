"""The font chooser of the windowed client on an X server of its own (Xvfb), driven by xdotool
only.

  windows_font_dialog_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob opens a new message and types into its body; Text > Font > Choose Font... shows the font
chooser with the installed families, the styles by name and the sizes listed, and OK and Cancel
labelled as such (its screen is kept in the scratch folder). He picks the style Bold and the size
24 with the keyboard and OK: the word he types next is drawn larger than the same word before it.
The toolbar's font box names the font of the text ("Arial", the program's default face); on a new
line he types a word, picks the font below it in the box's list, and types the word again: the box
names the new font, and the second word is drawn in another face than the first. The box's list
answers the keys as a dropped list does: its keys start at the current (bulleted) font; Escape
closes it and keeps the font; Down and Return choose the row below the current font; a typed
letter moves the marked row to a font that begins with it and leaves the list down, and Return
takes that font.
"""
import os
import sys

import send_e2e as se
from windows_e2e import TITLE_COLOUR, WindowedClient, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
TEXT_MENU = (120, 41)
# The Text menu's Font submenu and its Choose Font... item.
FONT_ITEM = (150, 175)
CHOOSE_FONT_ITEM = (330, 176)
# The new message's body: the first object window's place, below its envelope (To, Cc and the
# subject); the top of its first line.
BODY = (200, 330)
LINE = 258
# The main toolbar's font box: its text and its arrow; the rows of its list, 18 pixels apart below it.
FONT_BOX_TEXT = (503, 55, 604, 68)
FONT_BOX = (610, 61)
FONT_ROW = (560, 82)
# The list's rows: the top of the first, the step; a point of a row's left margin (the marked
# row's colour) and of its bullet (drawn in the current font's row); the list's left edge and colour.
LIST_TOP, LIST_STEP = 73, 18
LIST_EDGE, MARGIN_X, BULLET_X, BULLET_DY = 500, 504, 509, 8
MENU_GREY = (192, 192, 192)


def dark_box(screen, x0, y0, x1, y1):
    """The bounding box (x0, y0, x1, y1) of the dark pixels in the area, or None."""
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if max(pixel(screen, x, y)) < 0x60:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)

    xdo, click = bob.xdo, bob.click

    def windows(name):
        return bob.windows('^%s$' % name)

    def wait_windows(name, what, present):
        def probe():
            bob.alive()
            return bool(windows(name)) == present
        bob.screen.wait(what, probe)

    try:
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(MESSAGE_MENU)
        click(NEW_MESSAGE_ITEM)
        bob.window(0, 'new message')
        click(BODY)
        xdo('type', '--delay', '30', 'Wm ')
        click(TEXT_MENU)
        click(FONT_ITEM)
        click(CHOOSE_FONT_ITEM)
        wait_windows('Font', 'the font chooser', True)
        bob.screen.save('font-chooser.png')
        # Tab: the families, the styles (Home is Regular, Down Bold), the underline check, the
        # size field, the sizes (End is 72, Up five times 24)
        xdo('key', 'Tab', 'Tab', 'Home', 'Down', 'Tab', 'Tab', 'Tab', 'End', 'Up', 'Up', 'Up', 'Up', 'Up')
        bob.screen.save('font-chooser-chosen.png')
        xdo('key', 'Return')
        wait_windows('Font', 'the font chooser closed', False)
        xdo('type', '--delay', '30', 'Wm')
        # the second word (from x 101 on) is taller than the first
        def larger(screen):
            first = dark_box(screen, 76, LINE, 101, LINE + 43)
            second = dark_box(screen, 101, LINE, 660, LINE + 43)
            return first and second and (second[3] - second[1]) > 1.5 * (first[3] - first[1])
        bob.until(larger, 'the word typed after the chooser drawn larger')
        bob.screen.save('font-chosen-text.png')

        # the toolbar's font box names the text's font
        def box_text(screen):
            return [pixel(screen, x, y) for y in range(FONT_BOX_TEXT[1], FONT_BOX_TEXT[3])
                    for x in range(FONT_BOX_TEXT[0], FONT_BOX_TEXT[2])]
        named = bob.until(lambda screen: dark_box(screen, *FONT_BOX_TEXT), 'the font box naming a font')
        xdo('key', 'Return')
        xdo('type', '--delay', '30', 'Wm ')
        click(FONT_BOX)
        # the list drops below the box, the text's font marked; the next row is another font
        bob.until(lambda screen: dark_box(screen, FONT_ROW[0], FONT_ROW[1] + 12, FONT_ROW[0] + 80, FONT_ROW[1] + 24),
                  "the font box's list")
        bob.screen.save('font-box-list.png')
        click((FONT_ROW[0], FONT_ROW[1] + 18))
        bob.until(lambda screen: box_text(screen) != box_text(named), 'the font box naming the font chosen')
        # a space after it keeps the caret apart from the word
        xdo('type', '--delay', '30', 'Wm ')

        def words(screen):
            """The dark pixels of each word of the second line, each from its own left edge."""
            top, bottom = LINE + 24, LINE + 78
            columns = [x for x in range(76, 660) if any(max(pixel(screen, x, y)) < 0x60 for y in range(top, bottom))]
            groups = []
            for x in columns:
                if groups and x - groups[-1][-1] <= 4:
                    groups[-1].append(x)
                else:
                    groups.append([x])
            return [frozenset((x - g[0], y) for x in g for y in range(top, bottom) if max(pixel(screen, x, y)) < 0x60)
                    for g in groups]

        def another_face(screen):
            w = words(screen)
            return len(w) >= 2 and w[0] != w[1]
        bob.until(another_face, 'the word typed after the font box drawn in another face')
        bob.screen.save('font-box-chosen.png')

        # the keys in the box's list: Escape closes it and keeps the font; Down and Return choose
        # a row of it (another font than the one named)
        def list_down(screen):
            """The list's left edge: a dark line down from below the box (any row may be marked)."""
            return all(max(pixel(screen, LIST_EDGE, y)) < 0x60 for y in range(LIST_TOP + 4, LIST_TOP + 12 * LIST_STEP, 6))
        chosen = bob.screen.root()
        click(FONT_BOX)
        bob.until(list_down, "the font box's list again")
        xdo('key', 'Escape')
        closed = bob.until(lambda screen: not list_down(screen), "the font box's list closed by Escape")
        assert box_text(closed) == box_text(chosen), 'Escape keeps the font'

        def rows(screen):
            """(the marked row, the bulleted row) of the dropped list, each None when none shows."""
            marked = bullet = None
            for k in range((768 - LIST_TOP) // LIST_STEP):
                y = LIST_TOP + LIST_STEP * k
                if max(pixel(screen, LIST_EDGE, y + BULLET_DY)) >= 0x60:
                    break  # past the list's last row
                if pixel(screen, MARGIN_X, y + 2) == TITLE_COLOUR:
                    marked = k
                if pixel(screen, BULLET_X, y + BULLET_DY) not in (MENU_GREY, TITLE_COLOUR):
                    bullet = k
            return marked, bullet

        def dropped(what):
            """Drops the box's list; (marked, bulleted) once it shows with a row marked."""
            click(FONT_BOX)
            screen = bob.until(lambda screen: list_down(screen) and rows(screen)[0] is not None, what)
            return rows(screen)

        # the keys start at the current font: the font chosen below the first row
        marked, current = dropped("the font box's list for the keys")
        bob.screen.save('font-box-current.png')
        assert current == 1 and marked == current, 'the keys start at the current font (%s, %s)' % (marked, current)
        xdo('key', 'Down', 'Return')
        bob.until(lambda screen: not list_down(screen) and box_text(screen) != box_text(chosen),
                  'the font box naming another font after Down and Return')
        bob.screen.save('font-box-keys.png')
        marked, now = dropped("the font box's list after Down and Return")
        assert now == current + 1 and marked == now, 'Down chose the row below the current font (%s, %s)' % (marked, now)

        # a typed letter marks a font beginning with it; the list stays down until Return
        before = bob.screen.root()
        xdo('key', 'n')
        moved = bob.until(lambda screen: list_down(screen) and rows(screen)[0] not in (None, now),
                          'the marked row moved by a typed letter, the list down')
        bob.screen.save('font-box-letter.png')
        assert box_text(moved) == box_text(before), 'a typed letter does not choose the font by itself'
        lettered = rows(moved)[0]
        xdo('key', 'Return')
        bob.until(lambda screen: not list_down(screen) and box_text(screen) != box_text(before),
                  'the font box naming the font the letter marked')
        marked, now = dropped("the font box's list after a letter and Return")
        assert now == lettered and marked == now, 'Return took the font the letter marked (%s, %s)' % (marked, now)
        xdo('key', 'Escape')
        bob.until(lambda screen: not list_down(screen), "the font box's list closed")
    finally:
        bob.stop(s)
    finished(home, 'windows font dialog e2e')


if __name__ == '__main__':
    main()
