"""How much of a core a held button takes: the tracking demo's spin button held, and its split
bar dragged and held, on an X server of its own (Xvfb), driven by xdotool.

  tracking_cpu.py <tw_track_demo> <scratch folder> [rounds]

For each hold it prints the demo's processor time (/proc/PID/stat) over the given number of
served rounds (default 60, about a second of ticks) as a share of the time that passed, beside
the goal of under 5% of a core. A loop that waits for the mouse meets it with room to spare; the
share follows the machine's load, so the goal is reported, not enforced.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'forms', 'tests'))
from trackdemo import Session  # noqa: E402

DEMO, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:3])
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 60
GOAL = 0.05


def share(session, what):
    demo = session.demo
    rounds, _, _, (start, end) = demo.held(what, ROUNDS, lambda: (demo.cpu(), time.monotonic()))
    return rounds, (end[0] - start[0]) / (end[1] - start[1])


def main():
    session = Session(DEMO, SCRATCH)
    run = session.run
    try:
        sx, sy = session.spin
        run('xdotool', 'mousemove', str(sx), str(sy), 'mousedown', '1')
        results = [('spin button hold',) + share(session, 'spin button hold')]
        run('xdotool', 'mouseup', '1')
        bx, by = session.bar
        run('xdotool', 'mousemove', str(bx), str(by), 'mousedown', '1')
        run('xdotool', 'mousemove', str(bx), str(by + 30))
        results.append(('split bar drag',) + share(session, 'split bar drag'))
        run('xdotool', 'mouseup', '1')
    finally:
        session.stop()
    load = os.getloadavg()[0]
    for what, rounds, part in results:
        print('%s: %d rounds, %.1f%% of a core (goal under %.0f%%: %s), load %.1f' % (
            what, rounds, part * 100, GOAL * 100, 'met' if part < GOAL else 'missed', load))


if __name__ == '__main__':
    main()
