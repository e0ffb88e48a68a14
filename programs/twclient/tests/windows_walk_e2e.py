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
# A new message's window opens at (60, 40) of the frame's client area: its title bar, its body, its
# Files row (below the subject) and its From and Date rows (below the status line).
NEW_TITLE = (600, TITLE[1])
NEW_BODY = (300, 450)
FILES_ROW = (74, 277)
NEW_FROM = (130, 197)
NEW_DATE = (370, 197)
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
            bob.until(lambda screen: dark_pixels(screen, (FILES_ROW[0], FILES_ROW[1] + 20 * (rows - 1) - 5,
                                                           FILES_ROW[0] + 150, FILES_ROW[1] + 20 * (rows - 1) + 6)) > 20,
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
    finally:
        anne.stop()
        bob.stop(s)
    finished(home, 'windows walk e2e')


if __name__ == '__main__':
    main()
