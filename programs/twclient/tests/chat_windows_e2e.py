"""Two windowed clients chat through the real server, each on an X server of its own (Xvfb),
driven by xdotool.

  chat_windows_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

anne starts a chat "Team" from the Server menu (New Chat) and invites carol (the scripted client)
and bob through Invite to Chat. bob's client rings (sound 132, played into a file through ALSA's
file device) and shows the invitation; he joins with the Join button. anne and bob type their
lines into their chat windows; carol hears both, each with its author. bob closes his chat
window and so leaves; anne's window, its transcript showing the joins, the lines and bob
leaving, is compared with its reviewed picture. Then the relay that carries anne's link is
cut: her client closes the chat and says that the server closed the connection, and stays responsive.
"""
import os
import shutil
import subprocess
import sys
import time
import wave

import send_e2e as se
from clientlib import relay
from windows_e2e import TITLE, TITLE_COLOUR, pixel
from xscreen import root, start_xvfb, until_golden

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = se.LIMIT
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, '..', '..', '..', 'client', 'tests', 'data', 'chat-window.png')
INVITE_WAV = os.path.join(HERE, '..', '..', '..', 'resources', 'sounds', 'invite.wav')
# A chat window's title bar on the screen: the second object window (after the desktop), which
# the chat windows' own stagger places 20 pixels right of and below the desktop's first place.
CHAT_TITLE = (TITLE[0] + 20, TITLE[1] + 20)
# anne's chat window on the screen, from its title bar down.
CHAT_AREA = '468x326+66+143'


class Screen:
    """One X server with one windowed client on it."""

    def __init__(self, home, user, port, settings=None):
        """settings: the settings file the client starts with (the user's own by default)."""
        self.xvfb, self.display = start_xvfb()
        self.user = user
        self.home = os.path.join(home, 'x-' + user)
        os.makedirs(self.home, exist_ok=True)
        # what the client plays lands in played.wav: ALSA's default device is a file here
        with open(os.path.join(self.home, '.asoundrc'), 'w') as f:
            f.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n'
                    % os.path.join(self.home, 'played.raw'))
        self.env = dict(os.environ, TW_HOME=home, DISPLAY=self.display, HOME=self.home)
        self.log = os.path.join(self.home, 'client.log')
        with open(self.log, 'w') as log:
            self.client = subprocess.Popen([CLIENT, settings or se.settings(home, user, port)], cwd=home, env=self.env,
                                           stdout=log, stderr=subprocess.STDOUT)

    def run(self, *args):
        return subprocess.run(list(args), capture_output=True, text=True, timeout=LIMIT, env=self.env).stdout

    def keys(self, *keys):
        self.run('xdotool', 'key', '--delay', '60', *keys)

    def type(self, text):
        self.run('xdotool', 'type', '--delay', '40', text)

    def shot(self, name):
        path = os.path.join(SCRATCH, '%s-%s.png' % (self.user, name))
        subprocess.run(['import', '-window', 'root', path], timeout=LIMIT, env=self.env)
        return path

    def until(self, what, done):
        """Waits until done() holds; fails loudly on the cap or when the client ends, the screen
        kept in the scratch folder."""
        deadline = time.monotonic() + LIMIT
        while True:
            if self.client.poll() is not None:
                with open(self.log) as f:
                    raise AssertionError('%s: the client ended (%d) waiting for %s:\n%s'
                                         % (self.user, self.client.returncode, what, f.read()[-3000:]))
            value = done()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError('%s: waited for %s; the screen is in %s' % (self.user, what, self.shot('failed')))
            time.sleep(0.05)

    def shown_windows(self, name):
        """The X windows of the program's own with that title that are shown."""
        return self.run('xdotool', 'search', '--onlyvisible', '--name', '^%s$' % name).split()

    def top_window(self, name, before=()):
        """Waits for a shown window with that title (a dialog or a box) that is not one of before;
        (its title, its id)."""
        found = self.until('the window "%s"' % name,
                           lambda: [w for w in self.shown_windows(name) if w not in before])
        return name, found[0]

    def window_gone(self, window):
        name, xid = window
        self.until('the window "%s" to go' % name, lambda: xid not in self.shown_windows(name))

    def title_at(self, point):
        self.until('a window title at %r' % (point,), lambda: pixel(root(self.env), *point) == TITLE_COLOUR)

    def stop(self):
        self.client.kill()
        self.client.wait()
        self.xvfb.terminate()
        self.xvfb.wait()


def dialog_answer(screen, title, text):
    """Waits for the dialog, types text into its field and presses OK (Return)."""
    window = screen.top_window(title)
    if text is not None:
        screen.run('xdotool', 'key', '--delay', '40', 'ctrl+a', 'BackSpace')
        screen.type(text)
    screen.keys('Return')
    screen.window_gone(window)


def main():
    home, s, port = se.post_office()
    cut, cut_port = relay(port)
    screens = []
    carol = None
    try:
        anne = Screen(home, 'anne', cut_port)
        screens.append(anne)
        bob = Screen(home, 'bob', port)
        screens.append(bob)
        for screen in (anne, bob):
            screen.title_at(TITLE)  # logged in: the desktop's window
        carol = se.Client(home, 'carol', port, ['wait-invitation', 'join', 'wait-say hello bob',
                                                'wait-say hi anne', 'wait-say bye all', 'close'])

        # anne: Server, New Chat, named Team
        anne.keys('alt+s', 'c')
        dialog_answer(anne, 'New Chat', 'Team')
        anne.title_at(CHAT_TITLE)
        # carol first, then bob: the joins come in that order
        anne.keys('alt+s', 'i')
        dialog_answer(anne, 'Invite to Chat', 'carol')
        assert carol.expect('invitation from ') == 'invitation from anne', carol.lines
        carol.expect('joined ')
        anne.keys('alt+s', 'i')
        dialog_answer(anne, 'Invite to Chat', 'bob')

        # bob: the invitation rings and asks; Join opens the chat
        box = bob.top_window('Invitation to Chat')
        with wave.open(INVITE_WAV) as w:
            rung = w.readframes(w.getnframes())
        played = os.path.join(bob.home, 'played.raw')
        bob.until('the invitation sound', lambda: os.path.exists(played) and os.path.getsize(played) >= len(rung))
        with open(played, 'rb') as f:
            assert f.read(len(rung)) == rung, 'the invitation did not play sound 132'
        bob.shot('invitation')
        bob.keys('Return')
        bob.window_gone(box)
        bob.title_at(CHAT_TITLE)

        anne.type('hello bob')
        anne.keys('Return')
        assert carol.expect('heard ') == 'heard anne: hello bob', carol.lines
        bob.type('hi anne')
        bob.keys('Return')
        assert carol.expect('heard ') == 'heard bob: hi anne', carol.lines
        bob.shot('chat')
        # bob leaves by closing his chat window
        bob.keys('ctrl+F4')

        # anne's window: the joins, the two lines and bob leaving, as reviewed
        # the caret may blink: a few pixels may differ from the reviewed picture
        until_golden(GOLDEN, os.path.join(SCRATCH, 'anne-chat.png'), CHAT_AREA, anne.env, tolerance=39, limit=LIMIT)
        anne.type('bye all')
        anne.keys('Return')
        out = carol.finish()
        assert not [line for line in out if ' failed ' in line], out

        # the link under anne is cut: her chat closes and a box tells her that the server closed
        # the connection; she can answer it
        titled = anne.shown_windows('Tarnwick')
        cut.kill()
        cut.wait()
        alert = anne.top_window('Tarnwick', titled)
        anne.shot('cut')
        anne.keys('Return')
        anne.window_gone(alert)
        assert anne.client.poll() is None, 'the client ended after the cut'
    finally:
        if carol and carol.p.poll() is None:
            carol.p.kill()
        for screen in screens:
            screen.stop()
        if cut.poll() is None:
            cut.kill()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('chat windows e2e: ok')


if __name__ == '__main__':
    main()
