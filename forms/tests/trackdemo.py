"""The tracking demo (tw_track_demo) on an X server of its own, as the tracking test and the
tracking benchmark drive it: its lines read with a cap that fails loudly, and its served rounds
while xdotool holds the left button down."""
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'programs', 'twspra',
                                'tests'))
import xscreen  # noqa: E402

LIMIT = 30.0
TICKS = os.sysconf('SC_CLK_TCK')


class Demo:
    def __init__(self, program, env):
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.buffer = b''
        self.seen = []

    def line(self, what):
        """The next line the demo writes; fails naming what it waited for after the cap."""
        deadline = time.monotonic() + LIMIT
        while b'\n' not in self.buffer:
            left = deadline - time.monotonic()
            ready = select.select([self.process.stdout], [], [], max(left, 0))[0] if left > 0 else []
            chunk = os.read(self.process.stdout.fileno(), 4096) if ready else b''
            if not chunk:
                raise AssertionError('waited for %s (%s); the demo wrote:\n%s' % (
                    what, 'it ended' if ready else 'nothing in %d s' % LIMIT, '\n'.join(self.seen[-40:])))
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b'\n', 1)
        text = text.decode()
        self.seen.append(text)
        return text

    def until(self, what, test):
        """Lines until test(line) holds; that line and the lines before it."""
        before = []
        while True:
            text = self.line(what)
            if test(text):
                return text, before
            before.append(text)

    def served(self, what):
        """The next served round: (its number, the demo's waits so far), and the lines before it."""
        text, before = self.until(what, lambda t: t.startswith('served'))
        words = text.split()
        return (int(words[1]), int(words[3])), before

    def cpu(self):
        """The demo's processor time so far, in seconds (user and system)."""
        with open('/proc/%d/stat' % self.process.pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS

    def held(self, what, rounds, measure=None):
        """Waits for the first served round of a hold, then rounds more. Returns the served rounds
        counted, the waits the demo made meanwhile, the lines between, and what measure() gave at
        the first and at the last round."""
        (first, waits0), _ = self.served('the first round of the %s' % what)
        start = measure() if measure else None
        lines = []
        for _ in range(rounds):
            (last, waits), skipped = self.served('a served round of the %s' % what)
            lines += skipped
        end = measure() if measure else None
        return last - first, waits - waits0, lines, (start, end)


class Session:
    """Xvfb and the demo on it, its window shown: spin and bar are the screen points of the spin
    button's upper half and of the split bar."""

    def __init__(self, program, scratch):
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        self.screen = xscreen.Screen(scratch, dict(os.environ), LIMIT)
        self.demo = None
        try:
            self.demo = Demo(program, self.screen.env)
            ready, _ = self.demo.until('the window', lambda t: t.startswith('ready'))
            sx, sy, bx, by = (int(v) for v in ready.split()[1:])
            self.spin, self.bar = (sx, sy), (bx, by)
        except BaseException:
            self.stop()
            raise

    def run(self, *args):
        return self.screen.run(*args)

    def stop(self):
        if self.demo:
            self.demo.process.kill()
            self.demo.process.wait()
        self.screen.stop()
