"""What the tests on an X server of their own (Xvfb) share: the server started on a display
number it picks itself, commands run on that display, and waits for what the screen shows with
a cap that fails loudly, the screen then kept for review."""
import os
import select
import subprocess
import time

LIMIT = 30.0  # seconds a step may take at most before the test gives up


def start_xvfb(limit=LIMIT, size='1024x768'):
    """Xvfb, 1024 x 768 (or size) x 24, once it takes clients: (process, ':n')."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', size + 'x24', '-nolisten', 'tcp',
                             '-noreset'], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b''
    deadline = time.monotonic() + limit
    try:
        while not number.endswith(b'\n'):
            ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError('Xvfb did not say its display number in %d s' % limit)
            chunk = os.read(r, 16)
            if not chunk:
                raise AssertionError('Xvfb ended before it said its display number')
            number += chunk
    except BaseException:
        xvfb.kill()
        xvfb.wait()
        raise
    finally:
        os.close(r)
    return xvfb, ':' + number.decode().strip()


def wait_for(what, probe, limit=LIMIT, shown=None):
    """probe's first true answer, asked again until the cap (seconds). Past the cap it fails
    naming what it waited for (a text, or a function that gives it) and what shown() tells."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            said = what() if callable(what) else what
            raise AssertionError('waited %d s for %s%s' % (limit, said, '; ' + shown() if shown else ''))
        time.sleep(0.05)


def until_golden(golden, shot, area, env, tolerance=0, limit=LIMIT):
    """Takes the screen's area (ImageMagick geometry, WxH+X+Y) of env's DISPLAY into shot until at
    most tolerance pixels of it differ from the reviewed picture golden; past the cap it fails
    naming how many pixels of shot (kept for review) differ."""
    differ = ['nothing compared']

    def same():
        subprocess.run(['import', '-window', 'root', '-crop', area, '+repage', shot], check=True, timeout=limit,
                       env=env)
        r = subprocess.run(['compare', '-metric', 'AE', golden, shot, 'null:'], capture_output=True, text=True,
                           timeout=limit, env=env)
        differ[0] = (r.stderr.strip() or r.stdout.strip() or '?').split()[0]
        try:
            return float(differ[0]) <= tolerance
        except ValueError:   # pictures of other sizes: compare says so instead of a count
            return False

    return wait_for(lambda: '%s to equal %s (%s pixels differ)' % (shot, golden, differ[0]), same, limit)


def root(env, limit=LIMIT):
    """The screen of env's DISPLAY as RGB bytes, 1024 pixels a row."""
    return subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], check=True, capture_output=True,
                          timeout=limit, env=env).stdout


class Screen:
    """An Xvfb of the test's own and the commands run on its display (env gets DISPLAY); the
    screens kept in the scratch folder. stop() ends the X server."""

    def __init__(self, scratch, env, limit=LIMIT, size='1024x768'):
        self.scratch, self.limit = scratch, limit
        self.xvfb, self.display = start_xvfb(limit, size)
        self.env = dict(env, DISPLAY=self.display)

    def run(self, *args):
        """A command's output as text (line ends kept as they came), run on the display."""
        return subprocess.run(list(args), capture_output=True, timeout=self.limit,
                              env=self.env).stdout.decode(errors='replace')

    def root(self):
        """The screen as RGB bytes, 1024 pixels a row."""
        return root(self.env, self.limit)

    def save(self, leaf):
        """The screen kept as the picture leaf in the scratch folder."""
        subprocess.run(['import', '-window', 'root', os.path.join(self.scratch, leaf)], timeout=self.limit,
                       env=self.env)

    def wait(self, what, probe):
        """wait_for on this screen: past the cap the screen is kept in root.png."""
        return wait_for(what, probe, self.limit, lambda: self.save('root.png') or 'the screen is in root.png')

    def stop(self):
        self.xvfb.terminate()
        self.xvfb.wait()
