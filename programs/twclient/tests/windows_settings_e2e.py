"""The client's connection settings edited in its keyword dialog, on an X server of its own (Xvfb),
driven by xdotool.

  windows_settings_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

The program's folder (TW_APP_FOLDER, one for this run) holds two connection documents in its
"TWP" folder: closed.twp names a port nobody listens on, office.twp the server's. The user's
settings file has no sections, names closed.twp and the password, and no user id, so the client
starts with its Log In dialog, which is cancelled. File > Connection Settings... opens the
settings in a dialog titled by the file's name: the connection is a choice of the documents of
"TWP" (and none), on closed.twp. The user chooses office.twp, types the user id and the retries,
and saves with File > Save. The file keeps its comments and password and gains the values, with
no section; Python's reader of the client's keywords reads them back. File > Log In then logs in
with the saved settings at once: the desktop's window opens and the server records the login.
The settings also hold a ";" comment line naming another user id, which neither the dialog nor the
client takes, and a line with two keys (the password, then the connection), both of which the
dialog and the client take.
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'twspra', 'tests'))
SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
sys.argv = sys.argv[:1] + [SERVER, MAKER, CLIENT, SCRATCH]
from clientlib import PASSWORD, USER, free_port, post_office  # noqa: E402
from login_e2e import PROF_LAST_LOGIN, user_homes  # noqa: E402
from windows_e2e import WindowedClient, finished  # noqa: E402

COMMENT = "/ Erin's settings: no sections"
OLD_USER = "; USERID mallory RETRIES 7"


def last_login(home):
    """The latest last login of the users' profiles (0 when nobody logged in)."""
    found = 0
    for leaf in user_homes(home):
        with open(os.path.join(leaf, 'ENProf'), 'rb') as f:
            found = max(found, struct.unpack_from('<I', f.read(), PROF_LAST_LOGIN)[0])
    return found


def keywords(path):
    """The keyword = value pairs of a settings text as the client reads them: keys without case,
    several to a line, a value on its keyword's line after blanks and any '=', quoted or up to the
    end of its word; where a keyword is due ';', '#' and '/' open a comment to the end of the
    line, and '/*' one that ends at '*/'."""
    out = {}
    with open(path, 'rb') as f:
        text = f.read().decode('cp1252')
    text = re.sub(r'/\*.*?(\*/|$)', ' ', text, flags=re.S)
    token = re.compile(r'[ \t]*(?:"([^"\r\n]*)"?|\'([^\'\r\n]*)\'?|([^ \t\r\n=]+))')
    value = re.compile(r'[ \t=]*(?:"([^"\r\n]*)"?|\'([^\'\r\n]*)\'?|([^ \t\r\n]+))?')
    for line in text.splitlines():
        assert not line.strip().startswith('['), 'a section in %r' % text
        at = 0
        while True:
            while at < len(line) and line[at] in ' \t':
                at += 1
            if at == len(line) or line[at] in ';#/':
                break
            key = token.match(line, at)
            val = value.match(line, key.end())
            out[next(g for g in key.groups() if g is not None).upper()] = next(
                (g for g in val.groups() if g is not None), '')
            at = val.end()
    return out


# The settings dialog, centred in the frame: a point of its title bar, and its fields' inner
# area of the user id.
DIALOG_TITLE = (420, 356)
TITLE_COLOUR = (0, 0, 128)
USER_ID = [(x, y) for x in range(452, 670) for y in range(412, 424)]


def pixel(rgb, x, y):
    i = (y * 1024 + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def dialog_open(screen):
    return pixel(screen, *DIALOG_TITLE) == TITLE_COLOUR


def field_open(screen):
    """Whether the user id's edit is open: its ground is white."""
    return sum(1 for p in USER_ID if pixel(screen, *p) == (255, 255, 255)) > len(USER_ID) // 3


def dark(screen, points):
    return sum(1 for p in points if max(pixel(screen, *p)) < 0x60)


def main():
    home, s, port = post_office(SCRATCH, MAKER)
    desk = None
    try:
        app = os.path.join(home, 'app')
        os.makedirs(os.path.join(app, 'TWP'))
        with open(os.path.join(app, 'TWP', 'office.twp'), 'w') as f:
            f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n' % port)
        with open(os.path.join(app, 'TWP', 'closed.twp'), 'w') as f:
            f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n' % free_port())
        with open(os.path.join(app, 'TWP', 'notes.txt'), 'w') as f:
            f.write('not a connection document\n')
        settings = os.path.join(home, 'erin.tws')
        with open(settings, 'wb') as f:
            f.write(('%s\r\n%s\r\nPASSWORD "%s" CONNVIA "closed.twp"\r\n' % (COMMENT, OLD_USER, PASSWORD)).encode())
        assert keywords(settings) == {'PASSWORD': PASSWORD, 'CONNVIA': 'closed.twp'}, keywords(settings)

        desk = WindowedClient(home, SCRATCH)
        desk.env['TW_APP_FOLDER'] = app
        run = desk.screen.run

        window = desk.found

        # No user id: the Log In dialog asks; cancelled, it closes.
        desk.start(CLIENT, settings)
        login = desk.screen.wait('the Log In dialog', window('^Log In$'))
        run('xdotool', 'key', '--window', login, 'Escape')
        desk.screen.wait('the Log In dialog to close', lambda: window('^Log In$')() is None or None)

        # File > Connection Settings... (Alt+F, N): the dialog, titled by the file's name, opens in
        # the middle of the frame with the user id's field open for typing.
        run('xdotool', 'key', 'alt+f')
        run('xdotool', 'key', 'n')
        opened = desk.until(lambda screen: dialog_open(screen) and field_open(screen), 'the settings dialog')
        desk.screen.save('settings-opened.png')
        # the user id of the ";" comment is not shown
        assert dark(opened, USER_ID) == 0, 'the user id field shows %d dark points' % dark(opened, USER_ID)
        # Shift+Tab goes back to the connection: Space opens its list on closed.twp, Down goes to
        # office.twp, Return chooses it. Then, a Tab each, the user id, the retries and the delay.
        for keys in (['key', 'shift+Tab'], ['key', 'space'], ['key', 'Down'], ['key', 'Return'], ['key', 'Tab'],
                     ['type', '--delay', '20', USER], ['key', 'Tab'], ['type', '2'], ['key', 'Tab'], ['type', '1'],
                     ['key', 'Tab']):
            run('xdotool', *keys)
        desk.until(lambda screen: dark(screen, USER_ID) > 10 and not field_open(screen), 'the user id typed')
        desk.screen.save('settings-filled.png')
        # File > Save (Alt+F, S) saves and closes the dialog.
        run('xdotool', 'key', 'alt+f')
        run('xdotool', 'key', 's')
        desk.until(lambda screen: not dialog_open(screen), 'the settings dialog to close')

        with open(settings, 'rb') as f:
            text = f.read().decode('cp1252')
        assert text.startswith(COMMENT + '\r\n' + OLD_USER + '\r\n'), text
        assert '[' not in text, text
        found = keywords(settings)
        assert found == {'CONNVIA': 'office.twp', 'PASSWORD': PASSWORD, 'USERID': USER, 'RETRIES': '2',
                         'RETRYDELAY': '1'}, (found, text)
        assert not [n for n in os.listdir(home) if n.startswith('erin.tws') and n != 'erin.tws'], os.listdir(home)

        # File > Log In (Alt+F, L): the saved settings log erin in without asking.
        assert last_login(home) == 0
        run('xdotool', 'key', 'alt+f')
        run('xdotool', 'key', 'l')
        desk.window(0, 'desktop')
        assert window('^Log In$')() is None, 'the Log In dialog asked again'
        desk.screen.wait('the login in the user\'s profile', lambda: last_login(home) != 0 or None)
        desk.screen.save('logged-in.png')
    finally:
        if desk:
            desk.stop()
        s.quit()
    finished(home, 'windows settings e2e')


if __name__ == '__main__':
    main()
