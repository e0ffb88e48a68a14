"""A message written with its options in the windowed client on an X server of its own (Xvfb),
driven by xdotool only.

  windows_compose_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne (who may ask for receipts) opens New Message from the Message menu, names bob, writes a
subject and a line, and chooses Priority > Urgent, Sensitivity > Private and Receipts > on Delivery
from the menu: each shows its check mark. She drops a picture on the body from another program's
window (a GTK window offering the file): the envelope lists it. She sends the message; in its
window Unsend is offered and taken back (bob's mailbox no longer lists it), she writes on and
sends it again. She closes it and opens it from her mailbox: its window offers Unsend too; taken
back, it opens to be written on, and she sends it a third time. bob (the scripted client) reads
it once, with the options she chose and the picture; its deliveries and his reading send her the
receipts (her own reading of her message sends none). He replies quoting her line; anne
opens the reply: its Date row is filled and the quotation is drawn in the quotation's colour. The
screens are kept in the scratch folder for review.
"""
import os
import subprocess
import sys

import send_e2e as se
from attach_e2e import picture
from clientlib import start_server
from windows_e2e import FIRST_ROW, TITLE, TITLE_COLOUR, WindowedClient, finished, pixel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
from chat_e2e import PROF_OWN_RIGHTS, PROF_TELEPHONE, user_homes  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'framework', 'tests',
                    'gtk_dnd_peer.py')
RECEIPT_RIGHT = 0x10  # the rights word's second byte: the user may ask for receipts
# The Message menu and its items (each 18 pixels high, separators 8); the three option submenus
# open beside it, their first item level with the item that opened them.
MESSAGE_MENU = (186, 41)
NEW_MESSAGE_ITEM = (233, 245)
UNSEND_ITEM = (233, 351)
SEND_ITEM = (233, 59)
PRIORITY, SENSITIVITY, RECEIPTS = (233, 477), (233, 495), (233, 513)
MENU_TEXT_X = 166  # where the Message menu's items' texts start
BULLET_X = 356  # the check mark of a submenu's item, left of its text
# A submenu's rows from its first: Priority Normal, Urgent, Bulk; Sensitivity Normal, Personal,
# Private, Company; Receipts on Read, on Delivery, on Route, Suppress NDN.
URGENT, PRIVATE, ON_DELIVERY = (400, 495), (400, 531), (400, 531)
# The new message's window opens at (60, 40) of the frame's client area: its title bar; its body,
# and the envelope's row below the subject where the files show once there are any.
NEW_TITLE = (600, TITLE[1])
NEW_CLOSE = (660, TITLE[1])
# The window a message taken back is written in again (the fourth object window): its close box.
REOPENED_CLOSE = (NEW_CLOSE[0] + 70, NEW_CLOSE[1] + 90)
NEW_BODY = (300, 450)
FILES_ROW = (74, 277)
# The GTK window offering the file, beside the new message's window.
PEER_AT = (720, 300)
SUBJECT = 'Options'
LINE = 'Lunch at noon.'
MORE = ' Bring a coat.'
# The reply (the fifth object window): the date in its Date row; the colour its quotation is
# drawn in.
REPLY_DATE = (408 + 60, TITLE[1] + 120 + 39)
QUOTED = (0x1F, 0x5A, 0x9E)


def grant_receipts(home, user):
    """Gives the user of the stopped server the right to ask for receipts, in the user's own
    profile (known by the telephone number the user was added with)."""
    phone = '555-000%d' % list(se.USERS).index(user)
    for leaf in user_homes(home):
        path = os.path.join(leaf, 'ENProf')
        if not os.path.exists(path):
            continue
        data = bytearray(open(path, 'rb').read())
        if bytes(data[PROF_TELEPHONE + 1:PROF_TELEPHONE + 1 + data[PROF_TELEPHONE]]).decode('latin-1') == phone:
            data[PROF_OWN_RIGHTS + 1] |= RECEIPT_RIGHT
            open(path, 'wb').write(bytes(data))
            return
    raise AssertionError('no profile of %s' % user)


def dark(screen, x, y, width=120, least=20):
    """Whether the row at (x, y) shows text: dark pixels in it."""
    return sum(1 for dx in range(width) for dy in range(-5, 6) if max(pixel(screen, x + dx, y + dy)) < 0x60) > least


def main():
    home, s, port = se.post_office()
    s.quit()
    grant_receipts(home, 'anne')
    s, port = start_server(home, 6)
    anne = WindowedClient(home, SCRATCH)
    peer = None
    xdo, click = anne.xdo, anne.click

    def menu(item, then=None):
        """Chooses the Message menu's item (and the submenu's item `then`)."""
        click(MESSAGE_MENU)
        click(item)
        if then:
            click(then)

    def item_enabled(item, what):
        """Waits until the Message menu shows the item enabled (drawn in black), then closes it."""
        def probe():
            click(MESSAGE_MENU)
            screen = anne.screen.root()
            xdo('key', 'Escape')
            anne.alive()
            return dark(screen, MENU_TEXT_X, item[1], width=60, least=10)
        anne.screen.wait(what, probe)

    def checked(item, row, what, shot):
        """Opens the submenu of item and waits for its row's check mark (a dark bullet left of its
        text), the screen kept in shot; the menus closed again."""
        def probe():
            menu(item)
            screen = anne.screen.root()
            anne.screen.save(shot)
            xdo('key', 'Escape', 'Escape')
            anne.alive()
            return dark(screen, BULLET_X, row[1], width=8, least=3)
        anne.screen.wait(what, probe)

    try:
        sketch = picture(home, 'sketch.gif', '40x30')
        anne.login(CLIENT, se.settings(home, 'anne', port))
        click(FIRST_ROW, 2)
        anne.window(1, 'mailbox')
        menu(NEW_MESSAGE_ITEM)
        anne.until(lambda screen: pixel(screen, *NEW_TITLE) == TITLE_COLOUR, 'the new message')
        xdo('type', '--delay', '30', 'bob')
        xdo('key', 'Tab', 'Tab')
        xdo('type', '--delay', '30', SUBJECT)
        xdo('key', 'Tab')
        xdo('type', '--delay', '30', LINE)
        anne.until(lambda screen: dark(screen, 80, 282, width=100), 'the line written')

        # the options from the menus, each with its check mark
        menu(PRIORITY, URGENT)
        menu(SENSITIVITY, PRIVATE)
        menu(RECEIPTS, ON_DELIVERY)
        checked(PRIORITY, URGENT, 'Urgent checked', 'compose-priority.png')
        checked(SENSITIVITY, PRIVATE, 'Private checked', 'compose-sensitivity.png')
        checked(RECEIPTS, ON_DELIVERY, 'on Delivery checked', 'compose-receipts.png')

        # a file dragged from another program onto the body is attached: the envelope lists it
        env = dict(anne.env)
        peer = subprocess.Popen(['/usr/bin/python3', PEER, str(PEER_AT[0]), str(PEER_AT[1]), 'source-uris',
                                 'file://' + sketch], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=env)
        assert peer.stdout.readline().strip() == 'ready', 'the GTK window did not show'
        start = (PEER_AT[0] + 80, PEER_AT[1] + 60)
        xdo('mousemove', str(start[0]), str(start[1]), 'mousedown', '1', 'mousemove', str(start[0] - 20), str(start[1]),
            'mousemove', str(start[0] - 60), str(start[1]), 'mousemove', str(NEW_BODY[0]), str(NEW_BODY[1]),
            'sleep', '0.5', 'mousemove', str(NEW_BODY[0] + 5), str(NEW_BODY[1]), 'mouseup', '1')
        anne.until(lambda screen: dark(screen, *FILES_ROW, width=150), 'the dropped file listed')
        anne.screen.save('compose-dropped.png')

        # sent, unsent from the message's window, written on and sent again
        xdo('key', 'ctrl+e')
        se.run(home, 'bob', port, se.MAILBOX + ['wait-mail ' + SUBJECT])
        item_enabled(UNSEND_ITEM, 'Unsend offered in the sent message\'s window')
        anne.screen.save('compose-sent.png')
        menu(UNSEND_ITEM)
        item_enabled(SEND_ITEM, 'Send offered again once the message is taken back')
        listed = se.run(home, 'bob', port, se.MAILBOX + ['show'])
        assert not [line for line in listed if line.startswith('item ') and SUBJECT in line], listed
        click(NEW_BODY)
        xdo('key', 'ctrl+End')
        xdo('type', '--delay', '30', MORE)
        xdo('key', 'ctrl+e')
        se.run(home, 'bob', port, se.MAILBOX + ['wait-mail ' + SUBJECT])

        # closed and opened from her mailbox, her sent message's window offers Unsend; taken back,
        # it opens to be written on, and is sent again
        click(NEW_CLOSE)
        mailbox = (FIRST_ROW[0] + 30, FIRST_ROW[1] + 30)
        anne.until(lambda screen: pixel(screen, *NEW_TITLE) != TITLE_COLOUR, 'the new message closed')
        click(mailbox, 2)
        anne.window(2, 'her sent message')
        item_enabled(UNSEND_ITEM, 'Unsend offered in the window of her sent message')
        menu(UNSEND_ITEM)
        anne.window(3, 'the message taken back, to be written on')
        item_enabled(SEND_ITEM, 'Send offered in the window it is written in again')
        anne.screen.save('compose-taken-back.png')
        xdo('key', 'ctrl+e')
        item_enabled(UNSEND_ITEM, 'the message sent again')
        click(REOPENED_CLOSE)

        # bob reads it once, with its options and the picture; he replies quoting it
        out = se.run(home, 'bob', port, se.MAILBOX + ['wait-mail ' + SUBJECT, 'open-new', 'wait', 'show',
                                                      'reply quote', 'body Noon suits me.', 'command 152', 'close'])
        at = next(i for i, line in enumerate(out) if line.startswith('mail ' + SUBJECT))
        options = next(line for line in out[at:] if line.startswith('options '))
        # Urgent (1 in bits 7-5), Private (2 in bits 4-2), a receipt on delivery (bit 1)
        assert options == 'options %d 0' % (1 << 5 | 2 << 2 | 2), '\n'.join(out)
        body = next(line for line in out[at:] if line.startswith('body '))[len('body x '):]
        assert body.rstrip() == LINE + MORE, '\n'.join(out)
        attached = [line for line in out[at:] if line.startswith('attachment ')]
        assert len(attached) == 1 and attached[0].endswith(' sketch.gif'), '\n'.join(out)

        # anne has the receipts and the reply; the reply shows its date and its quotation marked
        anne.until(lambda screen: pixel(screen, REOPENED_CLOSE[0] - 60, REOPENED_CLOSE[1]) != TITLE_COLOUR and
                   dark(screen, mailbox[0], mailbox[1] + 5 * 18, width=200) and
                   not dark(screen, mailbox[0], mailbox[1] + 6 * 18, width=200, least=0),
                   'six rows in the mailbox: the message, four receipts (three deliveries, bob\'s reading; '
                   'hers of her own message sends none), the reply')
        anne.screen.save('compose-mailbox.png')
        click((mailbox[0], mailbox[1] + 5 * 18), 2)
        anne.window(4, 'reply')

        def quoted(screen):
            x0, y0 = TITLE[0] + 120, TITLE[1] + 120
            return sum(1 for y in range(y0, y0 + 280) for x in range(x0, x0 + 400) if pixel(screen, x, y) == QUOTED)
        anne.until(lambda screen: quoted(screen) > 20 and dark(screen, *REPLY_DATE, width=90),
                   'the reply\'s date and its quotation drawn in the quotation\'s colour')
        anne.screen.save('compose-reply.png')
    finally:
        if peer:
            peer.kill()
            peer.wait()
        anne.stop(s)
    finished(home, 'windows compose e2e')


if __name__ == '__main__':
    main()
