"""An administrator grants a right from the windows, through the real server: two windowed
clients, each on an X server of its own (Xvfb), driven by xdotool keys and clicks only.

  windows_entry_forms_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with anne and bob, who may not chat, and the privilege group "Chatters",
made with no rights, anne in it. bob logs in; asked for a new chat, he is refused. The administrator opens
Administration > Privilege Groups, opens Chatters' form with a double click on its row, gives
the group the chat right (its "More rights:" 32) and closes the form; then Server > Directory,
Return on bob's row opens bob's form, where "Chatters" is typed into the Groups list; closing
the form applies it. bob, still logged in, starts a chat: anne (the scripted client) is invited
(logged in once her group may chat) and joins, and hears what bob says. The screens stay in the scratch folder for review.
"""
import os
import shutil
import struct
import sys
import time

import send_e2e as se
from chat_windows_e2e import CHAT_TITLE, Screen, dialog_answer
from clientlib import settings, start_server
from login_e2e import made_post_office
from rights_e2e import FORM_DOCUMENT, GROUP_FORM, pstr, session
from windows_e2e import TITLE, TITLE_COLOUR, pixel
from xscreen import root

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
ADMIN_PASSWORD = 'Adm1n'
GROUP = 'Chatters'
GROUP_NAME_FIELD = 1301
CHAT_RIGHT = 32
# The object windows: each next one 30 pixels right of and below the one before.
STAGGER = 30


def title(k):
    """Where the k-th object window's title bar shows (the desktop's is the 0th)."""
    return TITLE[0] + STAGGER * k, TITLE[1] + STAGGER * k


def post_office():
    """The post office with anne and bob (who may not chat) and the group Chatters, made with no
    rights; its server: (home, server)."""
    home, _ = made_post_office(SCRATCH, MAKER, maker_args=['--admin-password', ADMIN_PASSWORD])
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        for i, user in enumerate(('anne', 'bob')):
            f.write('ADD network "%s" "%s" "X" "%s" "" "%s" "" "555-000%d" ""\n'
                    % (user, user.title(), user.title(), se.USERS[user], i))
    s, _ = start_server(home, 6)
    try:
        s.command('BATCH users.txt', 'Batch Admin: Done.')
        admin, _ = session(s.port, 'ADMIN', ADMIN_PASSWORD)
        body = bytearray(32)
        body[0] = FORM_DOCUMENT
        body[1:1 + 25] = pstr(GROUP, 25)
        struct.pack_into('>hhh', body, 26, admin.desktop, 5, GROUP_FORM)
        result, data = admin.result_of(13, bytes(body))
        assert result == 0, result
        form, = struct.unpack_from('>h', data, 4)
        value = GROUP.encode('mac_roman')
        field = struct.pack('>HHH', GROUP_NAME_FIELD, 3 + len(value), 0) + bytes([len(value)]) + value
        result, _ = admin.result_of(9, struct.pack('>hhhIH', form, 20, 0, 0, len(field)) + field)
        assert result == 0, result
        assert admin.close(form) == 0
        assert admin.logout()[0] == 0
        admin.sock.close()
        # anne is in the group from the start
        with open(os.path.join(home, 'groups.txt'), 'w') as f:
            f.write('PGADD anne %s\n' % GROUP)
        out = s.command('BATCH groups.txt', 'Batch Admin: Done.')
        assert "User 'anne' updated" in out, out
    except BaseException:
        s.quit()
        raise
    return home, s


def click(screen, point, times=1):
    screen.run('xdotool', 'mousemove', str(point[0]), str(point[1]), 'click', '--repeat', str(times), '--delay',
               '80', '1')


def row(k, i):
    """A point on the i-th row of the k-th object window when it is a list window."""
    x, y = title(k)
    return x + 80, y + 21 + 13 * i


def on_form(k, point):
    """A point of the form shown in the k-th object window, in the form's own coordinates."""
    x, y = title(k)
    return x - 20 + point[0], y + 17 + point[1]


def new_chat(bob, name):
    """bob asks for a new chat: True when its window opens, False when an alert refuses it (the
    alert answered)."""
    untitled = bob.shown_windows('')
    bob.keys('alt+s', 'c')
    dialog_answer(bob, 'New Chat', name)

    def outcome():
        if pixel(root(bob.env), *CHAT_TITLE) == TITLE_COLOUR:
            return 'opened'
        return 'refused' if [w for w in bob.shown_windows('') if w not in untitled] else None
    if bob.until('the chat or its refusal', outcome) == 'opened':
        return True
    alert = bob.top_window('', untitled)
    bob.keys('Return')
    bob.window_gone(alert)
    return False


def main():
    home, s = post_office()
    screens = []
    anne = None
    try:
        bob = Screen(home, 'bob', s.port)
        screens.append(bob)
        bob.title_at(title(0))
        # bob may not chat yet: New Chat is refused with an alert
        assert not new_chat(bob, 'Refused')

        admin = Screen(home, 'admin', s.port, settings(home, 'admin', s.port, user='ADMIN', password=ADMIN_PASSWORD))
        screens.append(admin)
        admin.title_at(title(0))
        admin.keys('alt+a', 'p')
        admin.title_at(title(1))
        admin.shot('groups')
        # Chatters, the first row, by a double click
        click(admin, row(1, 0), 2)
        admin.title_at(title(2))
        # the chat right: More rights (field 1303) 32
        click(admin, on_form(2, (150, 104)))
        admin.keys('ctrl+a')
        admin.type(str(CHAT_RIGHT))
        admin.keys('Tab')
        admin.shot('group-form')
        admin.keys('ctrl+F4')
        # Server > Directory
        admin.keys('alt+s', 'd')
        admin.title_at(title(3))
        admin.shot('directory')
        # bob's row (the third: the administrator, anne, bob), then Return
        click(admin, row(3, 2))
        admin.keys('Return')
        admin.title_at(title(4))
        # Chatters into the Groups list (field 9, list 4 of the form), then the form closes
        click(admin, on_form(4, (140, 260)))
        admin.type(GROUP)
        admin.keys('Tab')
        admin.shot('user-form')
        admin.keys('ctrl+F4')
        admin.until('bob\'s form to close', lambda: pixel(root(admin.env), *title(4)) != TITLE_COLOUR)
        admin.shot('closed')

        # bob, logged in all along, may chat now: his session takes his entry again with the
        # next request it handles, so a New Chat asked before that is refused once more
        deadline = time.monotonic() + se.LIMIT
        while not new_chat(bob, 'Lunch'):
            assert time.monotonic() < deadline, 'bob was never given the chat right'
        # anne logs in now that her group lets her chat
        anne = se.Client(home, 'anne', s.port, ['wait-invitation', 'join', 'wait-say hi anne', 'close'])
        anne.expect('mailbox ')
        bob.keys('alt+s', 'i')
        dialog_answer(bob, 'Invite to Chat', 'anne')
        assert anne.expect('invitation from ') == 'invitation from bob', anne.lines
        anne.expect('joined ')
        bob.type('hi anne')
        bob.keys('Return')
        assert anne.expect('heard ') == 'heard bob: hi anne', anne.lines
        bob.shot('chat')
        out = anne.finish()
        assert not [line for line in out if ' failed ' in line], out
    finally:
        if anne and anne.p.poll() is None:
            anne.p.kill()
        for screen in screens:
            screen.stop()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('windows entry forms e2e: ok')


if __name__ == '__main__':
    main()
