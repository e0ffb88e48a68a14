"""A moderator approves an item held in a conference, in the windowed client on an X server of its
own (Xvfb), driven by xdotool only.

  windows_approve_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

BATCH adds anne, bob and carl and the conference "Club", linked into their desktops. The
administrator (the independent peer) gives Club an access list (anne and carl all rights, bob all
rights and the right to post unheld) and turns on its delivery option 128: new items are held.
anne (the peer) writes to Club; her item arrives held. bob logs in to the windowed client, opens
Club from his desktop (its window is titled "Club"; the held item's row shows its sender, in
italics, and its subject, compared with reviewed pictures) and the held item from Club by double
clicks: the message's window is titled by its subject. He chooses Approve in the Message menu:
carl's listing (the peer) shows the item no longer held, no alert shows, the Message menu offers
Approve no more and, the message closed, Club's row shows the item released (no italics). anne's
second post is approved from Club's list: its row selected, Message > Approve; carl sees it
released and its row loses its italics. The screens are kept in the scratch folder for review.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'twspra', 'tests'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
import xscreen  # noqa: E402
from clientlib import settings  # noqa: E402
from login_e2e import Server, free_port  # noqa: E402
from mail_e2e import stop  # noqa: E402
from approve_e2e import ALL, HOLD_NEW_ITEMS, POST_UNHELD, made_club_office, session  # noqa: E402
from windows_e2e import FIRST_ROW, WindowedClient, finished, pixel  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
DATA = os.path.join(HERE, '..', '..', '..', 'client', 'tests', 'data')
PASSWORDS = {'anne': 'Secret1', 'bob': 'Secret2', 'carl': 'Secret3'}
SUBJECT = 'For approval'
SECOND = 'Also for approval'
# The Message menu's title in the menu bar, and its last item, Approve (its text's left end).
MESSAGE_MENU = (186, 41)
APPROVE_ITEM = (199, 532)
APPROVE_TEXT = (166, 526, 234, 539)
# Club's row on bob's desktop (below the mailbox's); the first row of Club's window (the second
# object window).
CLUB_ROW = (FIRST_ROW[0], FIRST_ROW[1] + 18)
HELD_ROW = (FIRST_ROW[0] + 30, FIRST_ROW[1] + 30)
# As ImageMagick crops: Club's title bar while in front; the held row's name, size and subject
# columns (the date, which changes, left out); the message window's title bar.
CLUB_TITLE = '200x20+100+155'
HELD_ROW_AREA = '366x16+122+201'
MESSAGE_TITLE = '360x20+130+185'
MESSAGE_CLOSE = (540, 195)
# Points of the message's body and of Club's list that the open Message menu covers.
MENU_CLOSED = (250, 450)
LIST_MENU_CLOSED = (300, 300)
# Club's second row: a point of it, and its name, size and subject columns as a crop.
SECOND_ROW = (HELD_ROW[0], HELD_ROW[1] + 18)
SECOND_ROW_AREA = '366x16+122+219'


def dark(screen, x, y, width=120, least=20):
    """Whether the row at (x, y) shows text: dark pixels in it."""
    return sum(1 for dx in range(width) for dy in range(-5, 6) if max(pixel(screen, x + dx, y + dy)) < 0x60) > least


def approve_shown(screen, enabled):
    """Whether the open Message menu shows Approve, in black while it may be chosen, else greyed."""
    x0, y0, x1, y1 = APPROVE_TEXT
    black = sum(1 for y in range(y0, y1) for x in range(x0, x1) if max(pixel(screen, x, y)) < 0x40)
    grey = sum(1 for y in range(y0, y1) for x in range(x0, x1) if 0x70 <= max(pixel(screen, x, y)) <= 0x90)
    return black > 40 if enabled else (black == 0 and grey > 40)


def main():
    home, admin_password, club_entry = made_club_office(SCRATCH, MAKER)

    s = Server(home, free_port(), 8)
    peers = []
    bob = None
    try:
        s.expect('started.')
        s.expect('> ')
        admin = session(s.port, 'ADMIN', admin_password)
        desk = {name: i for i, name, _ in admin.items_of_desktop}
        admin.give_list(admin.desktop, desk['Club'], [('anne', ALL), ('bob', ALL | POST_UNHELD), ('carl', ALL)])
        club = admin.club()
        assert admin.container_settings(club, 0, 0, HOLD_NEW_ITEMS) == 0
        admin.close(club)
        assert admin.logout()[0] == 0
        admin.sock.close()

        anne, carl = (session(s.port, u, PASSWORDS[u]) for u in ('anne', 'carl'))
        peers += [anne, carl]
        assert anne.send_message(SUBJECT, [club_entry], b'Please let this through.') == 0
        assert anne.send_message(SECOND, [club_entry], b'And this one.') == 0
        at_carl = carl.club()
        listed = carl.until(at_carl, lambda got: SUBJECT in got and SECOND in got, 'the posts in Club')
        assert listed[SUBJECT][1] and listed[SECOND][1], 'a post of one without the right arrives held'

        bob = WindowedClient(home, SCRATCH)
        xdo, click = bob.xdo, bob.click

        def golden(name, area):
            shot = os.path.join(SCRATCH, name)
            xscreen.until_golden(os.path.join(DATA, name), shot, area, bob.env, tolerance=20)
        bob.login(CLIENT, settings(home, 'bob', s.port, user='bob', password=PASSWORDS['bob']))
        frames = len(bob.windows('^Tarnwick$'))
        bob.until(lambda screen: dark(screen, *CLUB_ROW), 'Club on the desktop')
        click(CLUB_ROW, 2)
        bob.window(1, 'Club')
        bob.until(lambda screen: dark(screen, *HELD_ROW), 'the held item in Club')
        golden('approve-club-title.png', CLUB_TITLE)
        golden('approve-held-row.png', HELD_ROW_AREA)
        bob.screen.save('approve-held.png')
        click(HELD_ROW, 2)
        bob.window(2, 'held message')
        golden('approve-message-title.png', MESSAGE_TITLE)
        bob.screen.save('approve-message.png')
        click(MESSAGE_MENU)
        bob.until(lambda screen: approve_shown(screen, True), 'Approve offered in the Message menu')
        bob.screen.save('approve-menu.png')
        click(APPROVE_ITEM)
        carl.until(at_carl, lambda got: not got[SUBJECT][1], "carl's list showing the post approved")
        bob.screen.save('approve-done.png')
        assert len(bob.windows('^Tarnwick$')) == frames, 'an alert nobody expected'
        # approved once, the item is approved: the menu offers Approve no more
        click(MESSAGE_MENU)
        bob.until(lambda screen: approve_shown(screen, False), 'Approve greyed in the Message menu')
        bob.screen.save('approve-menu-after.png')
        xdo('key', 'Escape')
        # the message closed, Club's row shows the item released
        bob.until(lambda screen: pixel(screen, *MENU_CLOSED) == (255, 255, 255), 'the menu closed')
        click(MESSAGE_CLOSE)
        golden('approve-released-row.png', HELD_ROW_AREA)
        bob.screen.save('approve-released.png')
        assert len(bob.windows('^Tarnwick$')) == frames, 'an alert nobody expected'

        # the second post approved from the list: its row selected, Message > Approve
        click(SECOND_ROW)
        golden('approve-second-selected.png', SECOND_ROW_AREA)
        click(MESSAGE_MENU)
        bob.until(lambda screen: approve_shown(screen, True), 'Approve offered for the selected held row')
        bob.screen.save('approve-list-menu.png')
        click(APPROVE_ITEM)
        carl.until(at_carl, lambda got: not got[SECOND][1], "carl's list showing the second post approved")
        golden('approve-second-released.png', SECOND_ROW_AREA)
        bob.screen.save('approve-list-done.png')
        click(MESSAGE_MENU)
        bob.until(lambda screen: approve_shown(screen, False), 'Approve greyed for the released row')
        xdo('key', 'Escape')
        bob.until(lambda screen: pixel(screen, *LIST_MENU_CLOSED) == (255, 255, 255), 'the menu closed')
        assert len(bob.windows('^Tarnwick$')) == frames, 'an alert nobody expected'
        for p in peers:
            assert p.logout()[0] == 0
    finally:
        if bob:
            bob.stop(s)
        else:
            stop(s)
    finished(home, 'windows approve e2e')


if __name__ == '__main__':
    main()
