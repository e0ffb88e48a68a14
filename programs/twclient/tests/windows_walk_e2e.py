"""Pictures, a forward and a message to oneself between two windowed clients, each on an X server
of its own (Xvfb), driven by xdotool only.

  windows_walk_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob writes anne a New Message and attaches a GIF and a BMP through Attach File (the open dialog),
then sends it. anne's TWCLIENT.INI asks for the extensions' debugging windows. She opens the
message from her mailbox and each attachment by a double click on its row: the picture shows in a
window of its own, and the extension's debugging window shows the hex dump of the picture. With
the picture's window in front, File > Save As writes the attachment where she types, byte for
byte; the GIF's File > Save is the viewer extension's own save (offering "Untitled.gif"), byte for
byte too. She forwards bob's message back to him with a note: the forward opens with an empty
first line for the note, above the forwarded text drawn as a quotation; bob opens it and sees the
note on a line of its own above the quotation. She writes a message to herself: once sent, its
window shows From and Date, and her mailbox shows one new row for it. The screens are kept in the
scratch folder for review.
"""
import os
import subprocess
import sys

import send_e2e as se
from attach_e2e import picture
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, dark_pixels, finished, first_row_dark, pixel

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
# A new message's window opens at (60, 40) of the frame's client area: its title bar, its body and
# its Files row (below the subject).
NEW_TITLE = (600, TITLE[1])
NEW_BODY = (300, 450)
FILES_ROW = (74, 277)
# The message window (the third object window: desktop, mailbox, message): its title bar, its
# attachment rows (the first right below the subject), the first line of its body.
MESSAGE_TITLE = (TITLE[0] + 60, TITLE[1] + 60)
GIF_ROW = (FIRST_ROW[0] + 120, FIRST_ROW[1] + 115)
BMP_ROW = (GIF_ROW[0], GIF_ROW[1] + 20)
# A picture's window opens at (80, 80) of the frame's client area, the next one 30 pixels on.
PICTURE_TITLE = (TITLE[0] + 40, TITLE[1] + 40)
# The extensions' debugging windows, the next one 24 pixels on: where the dump's text shows (beside
# the picture's window) and the close box.
DUMP_TEXT = (560, 215, 700, 355)
DUMP_CLOSE = (824, 199)
DUMP_STEP = 24
# The colour quotations are drawn in.
QUOTED = (0x1F, 0x5A, 0x9E)
NOTE = 'See below.'
# The forward's window (the fourth object window): its title bar and its body.
FORWARD_TITLE = (NEW_TITLE[0] + 70, NEW_TITLE[1] + 90)
FORWARD_BODY = (160, 400, 680, 640)
FORWARD_CLOSE = (730, FORWARD_TITLE[1])


# The forward's From and Date once sent; bob's new message window's close box and his mailbox's
# second row; the first line of the forward bob reads (the note) and the line below it.
FORWARD_FROM = (205, 263)
FORWARD_DATE = (435, 263)
NEW_CLOSE = (660, TITLE[1])
BOB_SECOND_ROW = (FIRST_ROW[0] + 30, FIRST_ROW[1] + 48)
READ_NOTE = (118, 344)
READ_QUOTED = (118, 358)
# anne's message to herself: its From and Date once sent; her mailbox's title bar and rows.
SELF_SUBJECT = 'Note to self'
NEW_FROM = (135, 173)
NEW_DATE = (365, 173)
MAILBOX_TITLE = (400, TITLE[1] + 30)


def mailbox_row(k):
    return FIRST_ROW[0] + 30, FIRST_ROW[1] + 30 + 18 * k


def unread_mark(k):
    """The box of the unread mark of the mailbox's row k, right of the row's icon."""
    y = mailbox_row(k)[1]
    return 102, y - 4, 111, y + 4


def row_box(point, width):
    """The box of a row of text from point, width pixels wide."""
    return point[0], point[1] - 5, point[0] + width, point[1] + 6


def quoted(screen, box):
    """How many pixels of the box are drawn in the quotation's colour."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixel(screen, x, y) == QUOTED)


def bmp(home, name, size):
    """A 24-bit Windows bitmap (40-byte header) made by ImageMagick: green with a yellow bar."""
    path = os.path.join(home, name)
    subprocess.run(['convert', '-size', size, 'xc:green', '-fill', 'yellow', '-draw', 'rectangle 2,4 20,8',
                    'BMP3:' + path], check=True, timeout=LIMIT)
    return path


def main():
    home, s, port = se.post_office()
    with open(os.path.join(home, 'TWCLIENT.INI'), 'a') as f:
        f.write('\n[Extensions]\nDumpWindow=1\n')
    bob = WindowedClient(home, SCRATCH, name='bob')
    anne = WindowedClient(home, SCRATCH, name='anne')
    # the clients' temporary files go to the post office's folder
    for c in (bob, anne):
        c.env['TMPDIR'] = home
    saved = os.path.join(home, 'saved')
    os.makedirs(saved)

    def dialog(who, title, text):
        """Waits for the dialog, types text (a path) into its name field and presses Return; then
        waits for it to go."""
        window = who.screen.wait('the %s dialog' % title, who.found('^%s$' % title))
        who.xdo('type', '--delay', '20', text)
        who.xdo('key', 'Return')
        who.screen.wait('the %s dialog closed' % title,
                        lambda: window not in who.windows('^%s$' % title) or None)

    def same_file(path, data, what):
        anne.screen.wait(what, lambda: os.path.exists(path) and open(path, 'rb').read() == data)

    try:
        gif = picture(home, 'sketch.gif', '40x30')
        bitmap = bmp(home, 'bar.bmp', '30x12')
        gif_bytes, bmp_bytes = open(gif, 'rb').read(), open(bitmap, 'rb').read()
        bob.login(CLIENT, se.settings(home, 'bob', port))
        anne.login(CLIENT, se.settings(home, 'anne', port))
        for c in (bob, anne):
            c.click(FIRST_ROW, 2)
            c.window(1, 'mailbox')

        # bob writes to anne and attaches both pictures through the open dialog
        bob.xdo('key', 'alt+m', 'n')
        bob.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the new message')
        bob.xdo('type', '--delay', '30', 'anne')
        bob.xdo('key', 'Tab', 'Tab')
        bob.xdo('type', '--delay', '30', 'Pictures')
        bob.xdo('key', 'Tab')
        bob.xdo('type', '--delay', '30', 'Two pictures for you.')
        for path, rows in ((gif, 1), (bitmap, 2)):
            bob.xdo('key', 'ctrl+t')
            dialog(bob, 'Open', path)
            bob.until(lambda screen: dark_pixels(screen, row_box((FILES_ROW[0], FILES_ROW[1] + 20 * (rows - 1)), 150)) > 20,
                      'attachment %d listed' % rows)
        bob.screen.save('walk-bob-attached.png')
        bob.xdo('key', 'ctrl+e')

        # anne opens it, and each picture in its window with the extension's debugging window
        anne.until(first_row_dark(1), 'bob\'s mail in anne\'s mailbox')
        anne.click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        anne.window(2, 'message')
        anne.screen.save('walk-message.png')
        for k, (row, data, shot) in enumerate(((GIF_ROW, gif_bytes, 'gif'), (BMP_ROW, bmp_bytes, 'bmp'))):
            anne.click(row, 2)
            title = (PICTURE_TITLE[0] + 30 * k, PICTURE_TITLE[1] + 30 * k)
            dump = [v + DUMP_STEP * k for v in DUMP_TEXT]
            anne.until(lambda screen: pixel(screen, *title) == TITLE_COLOUR and dark_pixels(screen, dump) > 300,
                       'the %s\'s window in front of its extension\'s debugging window' % shot)
            anne.screen.save('walk-%s.png' % shot)
            anne.xdo('key', 'alt+f', 'a')
            target = os.path.join(saved, 'as-' + shot)
            dialog(anne, 'Save As', target)
            same_file(target, data, 'the %s saved through Save As' % shot)
            # the debugging window closed by its close box: the message window shows again
            anne.click((DUMP_CLOSE[0] + DUMP_STEP * k, DUMP_CLOSE[1] + DUMP_STEP * k))
            anne.until(lambda screen: dark_pixels(screen, dump) == 0, 'the %s\'s debugging window closed' % shot)
        # the GIF's own save: the extension offers Untitled.gif
        anne.click(PICTURE_TITLE)
        anne.until(lambda screen: pixel(screen, *PICTURE_TITLE) == TITLE_COLOUR, 'the GIF\'s window in front')
        anne.xdo('key', 'alt+f', 's')
        target = os.path.join(saved, 'own.gif')
        dialog(anne, 'Save As', target)
        same_file(target, gif_bytes, 'the GIF saved by the extension')

        # anne forwards the message to bob with a note above the forwarded text
        anne.click((MESSAGE_TITLE[0] + 150, MESSAGE_TITLE[1] + 250))
        anne.xdo('key', 'alt+m', 'f')
        anne.until(lambda screen: pixel(screen, *FORWARD_TITLE) == TITLE_COLOUR, 'the forward')
        anne.xdo('type', '--delay', '30', 'bob')
        anne.xdo('key', 'Tab', 'Tab', 'Tab')
        anne.xdo('type', '--delay', '30', NOTE)
        anne.until(lambda screen: quoted(screen, FORWARD_BODY) > 20, 'the forwarded text drawn as a quotation')
        anne.screen.save('walk-forward.png')
        anne.xdo('key', 'ctrl+e')
        # sent: its window shows From and Date as the server has them
        anne.until(lambda screen: dark_pixels(screen, row_box(FORWARD_FROM, 120)) > 20 and
                   dark_pixels(screen, row_box(FORWARD_DATE, 100)) > 20, 'the forward\'s From and Date')
        anne.screen.save('walk-forward-sent.png')

        # bob reads it: the note on a line of its own above the quotation
        bob.click(NEW_CLOSE)
        bob.until(lambda screen: dark_pixels(screen, row_box(BOB_SECOND_ROW, 150)) > 20,
                  'the forward in bob\'s mailbox')
        bob.click(BOB_SECOND_ROW, 2)
        bob.window(2, 'forward')
        bob.until(lambda screen: dark_pixels(screen, row_box(READ_NOTE, 60)) > 20 and
                  not quoted(screen, row_box(READ_NOTE, 60)) and quoted(screen, row_box(READ_QUOTED, 150)) > 20,
                  'the note above the forwarded text drawn as a quotation')
        bob.screen.save('walk-forward-read.png')

        # anne writes to herself: once sent, its window shows From and Date, and her mailbox one
        # new row for it
        anne.xdo('key', 'alt+m', 'n')
        anne.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the new message to herself')
        anne.xdo('type', '--delay', '30', 'anne')
        anne.xdo('key', 'Tab', 'Tab')
        anne.xdo('type', '--delay', '30', SELF_SUBJECT)
        anne.xdo('key', 'Tab')
        anne.xdo('type', '--delay', '30', 'Remember the pictures.')
        anne.xdo('key', 'ctrl+e')
        anne.until(lambda screen: dark_pixels(screen, row_box(NEW_FROM, 120)) > 20 and
                   dark_pixels(screen, row_box(NEW_DATE, 100)) > 20, 'the From and Date of her message to herself')
        anne.screen.save('walk-self-sent.png')
        # the two messages written closed (sent, nothing asked), the mailbox in front
        anne.click(NEW_CLOSE)
        anne.click(FORWARD_CLOSE)
        anne.until(lambda screen: pixel(screen, *FORWARD_TITLE) != TITLE_COLOUR and
                   pixel(screen, *NEW_TITLE) != TITLE_COLOUR, 'the messages written closed')
        anne.click(MAILBOX_TITLE)
        # the one row of her message to herself has the unread mark; no row follows it
        anne.until(lambda screen: all(dark_pixels(screen, row_box(mailbox_row(k), 150)) > 20 for k in range(3)) and
                   dark_pixels(screen, unread_mark(2)) > 3 and dark_pixels(screen, row_box(mailbox_row(3), 150)) == 0,
                   'three rows in her mailbox: bob\'s message, her forward, her message to herself unread')
        anne.screen.save('walk-self-mailbox.png')
    finally:
        anne.stop()
        bob.stop(s)
    finished(home, 'windows walk e2e')


if __name__ == '__main__':
    main()
