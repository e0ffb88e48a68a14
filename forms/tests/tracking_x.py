"""Mouse-tracking loops wait for the mouse and serve the connection while a button is held.

  tracking_x.py <tw_track_demo> <scratch folder>

On an X server of its own (Xvfb) the demo window shows a spin button and a split bar; xdotool
presses and holds the left button on each. While held, the loop serves the application's
connection every round (the demo says "served N waits W"), the spin button steps its field, and
the loop waits for the mouse in the kernel instead of spinning: over the rounds of a hold the
demo's thread gave up the processor of its own accord at least once for every two rounds (a loop
that polls without waiting gives it up next to never). Released, the spin stops and the bar lands
where the pointer went. How much of a core a hold takes is measured by bench/forms/tracking_cpu.py.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trackdemo import Session  # noqa: E402

DEMO, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:3])
ROUNDS = 60


def waited(rounds, waits, what):
    assert rounds >= ROUNDS, '%s: %d rounds counted' % (what, rounds)
    assert 2 * waits >= rounds, '%s: %d rounds served with only %d waits: the loop spins' % (what, rounds, waits)


def main():
    session = Session(DEMO, SCRATCH)
    run = session.run
    demo = session.demo
    try:
        sx, sy = session.spin
        run('xdotool', 'mousemove', str(sx), str(sy), 'mousedown', '1')
        rounds, waits, lines, _ = demo.held('spin button hold', ROUNDS)
        steps = [t for t in lines if t == 'step 103']
        run('xdotool', 'mouseup', '1')
        waited(rounds, waits, 'the held spin button')
        assert steps, 'the held spin button did not step: %s' % lines[:10]
        print('spin button: %d steps, %d rounds, %d waits' % (len(steps), rounds, waits))

        bx, by = session.bar
        run('xdotool', 'mousemove', str(bx), str(by), 'mousedown', '1')
        run('xdotool', 'mousemove', str(bx), str(by + 30))
        rounds, waits, _, _ = demo.held('split bar drag', ROUNDS)
        run('xdotool', 'mouseup', '1')
        split, _ = demo.until('the bar to land', lambda t: t.startswith('split') and t != 'split 120')
        waited(rounds, waits, 'the split bar drag')
        assert abs(int(split.split()[1]) - 150) <= 2, split
        print('split bar: landed at %s, %d rounds, %d waits' % (split.split()[1], rounds, waits))
    finally:
        session.stop()
    print('tracking: the held loops waited and served the connection')


if __name__ == '__main__':
    main()
