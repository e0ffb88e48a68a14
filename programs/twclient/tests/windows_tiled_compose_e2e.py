"""A new message's window tiled beside the desktop, in the windowed client on an X server of its own
(Xvfb), driven by xdotool only.

  windows_tiled_compose_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

The user opens New Message from the Message menu and tiles the windows (the toolbar's Tile): the
new message's window takes the right half of the frame, narrower than its envelope's template.
The To field (typed into first) ends left of the names list beside the envelope, its right end and
frame shown, not running under the list, as do Cc and the subject below it. The screen is kept in the scratch folder for review.
"""
import os
import sys

from clientlib import post_office, settings as settings_file
from windows_e2e import TITLE, TITLE_COLOUR, WindowedClient, finished, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
NEW_TITLE = (600, TITLE[1])
TILE = (792, 77)
# Tiled, the new message's window is the right one of two: a point of its title bar, and the
# row of its To field, searched from the left of the fields' column.
TILED_TITLE = (700, 118)
TO_ROW = 178
COLUMN = 600
WHITE, FACE, BLACK = (255, 255, 255), (192, 192, 192), (0, 0, 0)


def main():
    home, s, port = post_office(SCRATCH, MAKER)
    desk = None
    try:
        desk = WindowedClient(home, SCRATCH)
        desk.login(CLIENT, settings_file(home, 'w', port))
        desk.click(MESSAGE_MENU)
        desk.click(NEW_MESSAGE_ITEM)
        desk.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the new message')
        desk.click(TILE)
        screen = desk.until(lambda screen: pixel(screen, *TILED_TITLE) == TITLE_COLOUR and
                            pixel(screen, *NEW_TITLE) != TITLE_COLOUR, 'the new message tiled')

        def names_left(screen):
            # the names list's frame: the first black pixel right of the fields' column on To's row
            return next((x for x in range(COLUMN, 1024) if pixel(screen, x, TO_ROW) == BLACK), None)

        def to_ends_before_names(screen):
            # the field's white inside ends, then the envelope's face shows before the list
            left = names_left(screen)
            return left is not None and pixel(screen, COLUMN, TO_ROW) == WHITE and \
                pixel(screen, left - 6, TO_ROW) == FACE
        screen = desk.until(to_ends_before_names, 'the To field ending left of the names list')
        desk.screen.save('tiled-compose.png')
        assert names_left(screen) > 800, names_left(screen)
    finally:
        if desk:
            desk.stop()
        s.quit()
    finished(home, 'windows tiled compose e2e')


if __name__ == '__main__':
    main()
