"""Mouse-tracking loops wait for the mouse and serve the connection while a button is held.

  tracking_cpu_x.py <tw_track_demo> <scratch folder>

On an X server of its own (Xvfb) the demo window shows a spin button and a split bar; xdotool
presses and holds the left button on each. While held, the loop serves the application's
connection every round (the demo says "served N"), the spin button steps its field, and the
program uses under 5% of a core: its processor time (/proc/PID/stat) is taken at two "served"
lines a second or so apart. Released, the spin stops and the bar lands where the pointer went.
"""
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'programs', 'twspra',
                                'tests'))
import xscreen  # noqa: E402

DEMO, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:3])
LIMIT = 30.0
ROUNDS = 60          # served rounds measured over a hold (about a second of ticks)
MOST_OF_A_CORE = 0.05
TICKS = os.sysconf('SC_CLK_TCK')


class Demo:
    def __init__(self, env):
        self.process = subprocess.Popen([DEMO], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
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

    def cpu(self):
        """The demo's processor time so far, in seconds (user and system)."""
        with open('/proc/%d/stat' % self.process.pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS

    def held(self, what):
        """Waits for the first served round of a hold, then ROUNDS more: (share of a core, lines)."""
        self.until('the first round of the %s' % what, lambda t: t.startswith('served'))
        cpu0, wall0 = self.cpu(), time.monotonic()
        lines = []
        for _ in range(ROUNDS):
            _, skipped = self.until('a served round of the %s' % what, lambda t: t.startswith('served'))
            lines += skipped
        return (self.cpu() - cpu0) / (time.monotonic() - wall0), lines


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    screen = xscreen.Screen(SCRATCH, dict(os.environ), LIMIT)
    demo = None
    run = screen.run
    try:
        demo = Demo(screen.env)
        ready, _ = demo.until('the window', lambda t: t.startswith('ready'))
        sx, sy, bx, by = (int(v) for v in ready.split()[1:])

        run('xdotool', 'mousemove', str(sx), str(sy), 'mousedown', '1')
        share, lines = demo.held('spin button hold')
        steps = [t for t in lines if t == 'step 103']
        run('xdotool', 'mouseup', '1')
        assert steps, 'the held spin button did not step: %s' % lines[:10]
        assert share < MOST_OF_A_CORE, 'the held spin button took %.1f%% of a core' % (share * 100)
        print('spin button: %d steps, %.1f%% of a core' % (len(steps), share * 100))

        run('xdotool', 'mousemove', str(bx), str(by), 'mousedown', '1')
        run('xdotool', 'mousemove', str(bx), str(by + 30))
        share, _ = demo.held('split bar drag')
        run('xdotool', 'mouseup', '1')
        split, _ = demo.until('the bar to land', lambda t: t.startswith('split') and t != 'split 120')
        assert share < MOST_OF_A_CORE, 'the split bar drag took %.1f%% of a core' % (share * 100)
        assert abs(int(split.split()[1]) - 150) <= 2, split
        print('split bar: landed at %s, %.1f%% of a core' % (split.split()[1], share * 100))
    finally:
        if demo:
            demo.process.kill()
            demo.process.wait()
        screen.stop()
    print('tracking: the held loops waited and served the connection')


if __name__ == '__main__':
    main()
