"""What the client's end-to-end tests share: a post office with one user and its server,
and the settings file that logs the user in."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
from login_e2e import LIMIT, Server, free_port  # noqa: E402,F401
from postoffice import admin_post_office  # noqa: E402

USER, PASSWORD = 'erin', 'Pw123'


def post_office(scratch, maker):
    """A fresh post office in scratch with the user added, and its server running on a free TCP
    port: (home, server, port). The caller quits the server."""
    user = 'ADD network "%s" "Evans" "E" "Erin" "" "%s" "" "555-0005" ""' % (USER, PASSWORD)
    home, server, _ = admin_post_office(scratch, maker, [user], 4)
    return home, server, server.port


def settings(home, name, port, extra='', user=USER, password=PASSWORD):
    """A settings file naming a connection document to port (with extra keys) that logs user
    in; its path."""
    with open(os.path.join(home, name + '.twp'), 'w') as f:
        f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n%s' % (port, extra))
    path = os.path.join(home, name + '.tws')
    with open(path, 'w') as f:
        f.write('CONNVIA "%s.twp"\nUSERID "%s"\nPASSWORD "%s"\n' % (name, user, password))
    return path


class Screen:
    """The screen of an X server of the test's own (1024 pixels a row), read with ImageMagick's
    import, with the object windows the client staggers inside its frame: window k's title bar
    at title + 30 k."""

    def __init__(self, env, scratch, title, title_colour):
        self.env, self.scratch, self.title, self.title_colour = env, scratch, title, title_colour

    def root(self):
        """The screen as RGB bytes."""
        return subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], check=True, capture_output=True,
                              timeout=LIMIT, env=self.env).stdout

    def save(self, leaf):
        """Keeps the screen as a PNG in the scratch folder for review."""
        subprocess.run(['import', '-window', 'root', os.path.join(self.scratch, leaf)], timeout=LIMIT, env=self.env)

    @staticmethod
    def pixel(rgb, x, y):
        i = (y * 1024 + x) * 3
        return rgb[i], rgb[i + 1], rgb[i + 2]

    def window(self, k, what, client, log):
        """Waits until the k-th object window's title bar shows; the screen then. A client that
        ends meanwhile, or a wait past the limit, fails with the client's log."""
        x, y = self.title[0] + 30 * k, self.title[1] + 30 * k
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            if client.poll() is not None:
                with open(log) as f:
                    raise AssertionError('the client ended (%d):\n%s' % (client.returncode, f.read()[-3000:]))
            screen = self.root()
            if self.pixel(screen, x, y) == self.title_colour:
                return screen
            time.sleep(0.05)
        self.save('root.png')
        with open(log) as f:
            raise AssertionError('waited for the %s window; the screen is in root.png; the client said:\n%s'
                                 % (what, f.read()[-3000:]))
