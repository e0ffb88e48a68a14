"""A picture attachment opened in the windowed client on an X server of its own (Xvfb), driven by
xdotool.

  windows_attach_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

bob's windowed client opens his mailbox by double clicks; anne (the scripted client) sends him a
message with a styled body and a GIF made by ImageMagick attached, which the open mailbox window
lists with the attachment mark in its row. bob opens the message by a double click: its envelope lists the attachment. A double click
on the attachment's row opens the picture in a window of its own; a second time through View
Attachment of the Message menu. The window shows the picture in a bordered picture pane. The screen,
captured with ImageMagick's import, holds the picture exactly as ImageMagick decodes the GIF, and
the picture window is compared with its reviewed picture.
"""
import os
import subprocess
import sys

import send_e2e as se
from attach_e2e import picture
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, finished, first_row_dark, pixel
from xscreen import until_golden

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
# The Message menu's title in the menu bar and its View Attachment item.
MESSAGE_MENU = (186, 41)
VIEW_ATTACHMENT_ITEM = (233, 227)
# The message window is the third object window; its envelope lists the attachment in its Files
# field, right below the subject (the hidden Cc and Bcc rows take no room).
ATTACHMENT_ROW = (FIRST_ROW[0] + 120, FIRST_ROW[1] + 115)
# The mailbox (the second object window): its first row's attachment mark.
ATTACHMENT_MARK = (FIRST_ROW[0] + 13, FIRST_ROW[1] + 30)
# The picture window opens at (80, 80) of the frame's client area, the next one 30 pixels on.
PICTURE_TITLE = (TITLE[0] + 40, TITLE[1] + 40)
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'client', 'tests', 'data',
                      'picture-window.png')
PICTURE_AREA = '168x86+86+162'


def rgb(path):
    """(width, height, RGB bytes) of the picture as ImageMagick decodes it, flattened on white."""
    size = subprocess.run(['identify', '-format', '%w %h', path + '[0]'], check=True, capture_output=True, text=True,
                          timeout=LIMIT).stdout.split()
    data = subprocess.run(['convert', path, '-background', 'white', '-layers', 'flatten', '-alpha', 'off', '-depth',
                           '8', 'rgb:-'], check=True, capture_output=True, timeout=LIMIT).stdout
    return int(size[0]), int(size[1]), data


def find(screen, width, height, data):
    """Where on the 1024-pixel-wide screen the picture stands pixel for pixel: (x, y) or None."""
    first = data[:width * 3]
    for y in range(0, 768 - height):
        row = screen[y * 1024 * 3:(y + 1) * 1024 * 3]
        at = row.find(first)
        while at >= 0:
            if at % 3 == 0:
                x = at // 3
                if all(screen[((y + j) * 1024 + x) * 3:((y + j) * 1024 + x + width) * 3] ==
                       data[j * width * 3:(j + 1) * width * 3] for j in range(height)):
                    return x, y
            at = row.find(first, at + 1)
    return None


def main():
    home, s, port = se.post_office()
    bob = WindowedClient(home, SCRATCH)
    # the client's temporary files go to the post office's folder
    env = bob.env
    env['TMPDIR'] = home

    def run(*args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT, env=env).stdout

    def window(k, what):
        return bob.window(k, what)

    click, until = bob.click, bob.until

    try:
        gif = picture(home, 'sketch.gif', '40x30')
        width, height, decoded = rgb(gif)
        bob.login(CLIENT, se.settings(home, 'bob', port))
        click(FIRST_ROW, 2)
        window(1, 'mailbox')
        out = se.run(home, 'anne', port, se.MAILBOX + ['create With a picture', 'to bob',
                                                       'body plain *bold* /italic/ #red# end', 'attach %s' % gif,
                                                       'command 152', 'close'])
        assert 'attached sketch.gif' in out, out
        until(first_row_dark(1), 'the new mail in the mailbox window')
        # its row carries the attachment mark, in the column right of the unread dot
        until(lambda screen: sum(1 for x in range(ATTACHMENT_MARK[0], ATTACHMENT_MARK[0] + 11)
                                 for y in range(ATTACHMENT_MARK[1] - 6, ATTACHMENT_MARK[1] + 6)
                                 if max(pixel(screen, x, y)) < 0x60) > 8, 'the attachment mark in the mail\'s row')
        bob.screen.save('attachment-mark.png')
        click((FIRST_ROW[0] + 30, FIRST_ROW[1] + 30), 2)
        window(2, 'message')
        subprocess.run(['import', '-window', 'root', os.path.join(SCRATCH, 'message.png')], timeout=LIMIT, env=env)

        # a double click on the attachment's row: the picture opens as ImageMagick decodes it
        click(ATTACHMENT_ROW, 2)
        until(lambda screen: pixel(screen, *PICTURE_TITLE) == TITLE_COLOUR, 'the picture window')
        until(lambda screen: find(screen, width, height, decoded), 'the picture drawn as ImageMagick draws it')
        subprocess.run(['import', '-window', 'root', os.path.join(SCRATCH, 'picture-root.png')], timeout=LIMIT, env=env)
        # the screens stay in the scratch folder for review
        until_golden(GOLDEN, os.path.join(SCRATCH, 'picture.png'), PICTURE_AREA, env, limit=LIMIT)

        # View Attachment of the Message menu, with the message window in front again (a click on its
        # Subject label, below the picture window)
        click((PICTURE_TITLE[0] + 20, PICTURE_TITLE[1] + 140))
        click(MESSAGE_MENU)
        click(VIEW_ATTACHMENT_ITEM)
        second = (PICTURE_TITLE[0] + 30, PICTURE_TITLE[1] + 30)
        until(lambda screen: pixel(screen, *second) == TITLE_COLOUR, 'the second picture window')
        spot = until(lambda screen: (find(screen, width, height, decoded) or (0, 0))[0] > PICTURE_TITLE[0],
                     'the second picture drawn')
        subprocess.run(['import', '-window', 'root', os.path.join(SCRATCH, 'pictures.png')], timeout=LIMIT, env=env)
        assert spot
        assert not [n for n in os.listdir(home) if n.startswith('tw-')], 'a temporary file stayed'
    finally:
        bob.stop(s)
    finished(home, 'windows attach e2e')


if __name__ == '__main__':
    main()
