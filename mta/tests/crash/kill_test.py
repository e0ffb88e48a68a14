"""Kills the mail core with SIGKILL while it takes and delivers messages, starts
it again and checks that every message it accepted reached every mailbox exactly
once, that none reached one twice, and that the store's files still read.

  kill_test.py MAIL_CRASH FIDSTORE_PY
"""
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

USERS = 25
ROUNDS = 6
PER_ROUND = 40
LIMIT = 120  # seconds for any one step, generous: a step that hangs fails loudly


def run(tool, home, *args):
    out = subprocess.run([tool, home, *map(str, args)], capture_output=True, text=True, timeout=LIMIT)
    if out.returncode != 0:
        raise AssertionError('%s %s failed (%d):\n%s%s' % (tool, args, out.returncode, out.stdout, out.stderr))
    return out.stdout


def send_and_kill(tool, home, first, count, kill_after, rng):
    """Starts a sending run and kills it once kill_after messages were accepted, a
    random moment later; returns the numbers it acknowledged."""
    p = subprocess.Popen([tool, home, 'send', str(first), str(count), str(USERS)], stdout=subprocess.PIPE)
    acked, buf = [], b''
    deadline = time.monotonic() + LIMIT
    killed = False
    while True:
        if time.monotonic() > deadline:
            p.kill()
            raise AssertionError('the sending run did not reach %d acknowledgements' % kill_after)
        ready, _, _ = select.select([p.stdout], [], [], 1.0)
        if not ready:
            continue
        chunk = os.read(p.stdout.fileno(), 4096)
        if not chunk:
            break
        buf += chunk
        while b'\n' in buf:
            line, buf = buf.split(b'\n', 1)
            if line.startswith(b'ACK '):
                acked.append(int(line[4:]))
            elif line.startswith(b'FAIL'):
                raise AssertionError(line.decode())
        if not killed and len(acked) >= kill_after:
            # A little more work goes on: the kill lands inside a delivery or a submission.
            spin = rng.randint(0, 3000)
            for _ in range(spin):
                pass
            os.kill(p.pid, signal.SIGKILL)
            killed = True
    p.wait(timeout=LIMIT)
    # What the pipe still held was written before the kill.
    for line in buf.split(b'\n'):
        if line.startswith(b'ACK '):
            acked.append(int(line[4:]))
    return acked


def main():
    tool, fidstore = sys.argv[1], sys.argv[2]
    rng = random.Random(int(os.environ.get('TW_CRASH_SEED', '21')))
    home = tempfile.mkdtemp(prefix='twmail-crash-')
    try:
        run(tool, home, 'make', USERS)
        accepted = set()
        first = 1
        for _ in range(ROUNDS):
            accepted.update(send_and_kill(tool, home, first, PER_ROUND, rng.randint(1, PER_ROUND - 5), rng))
            first += PER_ROUND
        report = run(tool, home, 'check', USERS)
        counts = {}
        for line in report.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1].startswith('M'):
                counts[(int(parts[0]), int(parts[1][1:]))] = int(parts[2])
        assert 'CHECKED' in report, report
        doubled = {k: v for k, v in counts.items() if v != 1}
        assert not doubled, 'items doubled: %s' % sorted(doubled.items())[:10]
        missing = [(u, m) for m in sorted(accepted) for u in range(1, USERS + 1) if (u, m) not in counts]
        assert not missing, 'accepted messages missing: %s' % missing[:10]
        # A message accepted is in every mailbox; one not yet accepted in all or none.
        for m in {m for (_, m) in counts}:
            holders = sum(1 for u in range(1, USERS + 1) if (u, m) in counts)
            assert holders == USERS, 'message %d reached %d of %d mailboxes' % (m, holders, USERS)
        assert len(accepted) >= ROUNDS, 'too few acknowledgements: %d' % len(accepted)
        # The store's own files read back with the independent reader.
        out = subprocess.run(['/usr/bin/python3', fidstore, 'dump', os.path.join(home, 'PPO')],
                             capture_output=True, text=True, timeout=LIMIT)
        assert out.returncode == 0, out.stdout + out.stderr
        print('accepted %d messages over %d kills; every one in all %d mailboxes once' %
              (len(accepted), ROUNDS, USERS))
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == '__main__':
    main()
