"""The real server killed with SIGKILL while clients send mail: every message it
answered 0 to reaches each recipient exactly once after the restart.

  mail_crash_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <fidstore.py> [batch]

USERS users, added by BATCH, log in with twscript and each send a burst of
messages to all the others. Once a random number of sends were answered, the
server is killed with SIGKILL; it starts again on the same store (its journal
of accepted messages replayed), the next round sends more, and so on. After a
last polite shutdown the mailboxes are read with the independent container
reader: each message answered 0 is in every mailbox once (the sender's own
copy included), none is anywhere twice, and the store's files still read.

With `batch`, one client sends each message to ten recipients, and the kill comes
while a delivery batch is open: once its first items are in the recipients'
mailboxes, after a random part of the time the batch waits for more messages and
syncs its files. After the restarts each answered message is in all ten mailboxes
exactly once.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import peerlines  # noqa: E402
from login_e2e import LIMIT, Server, free_port, made_post_office  # noqa: E402
from mail_e2e import SCRIPT, add_users, compose, homes, mailbox, name_id, stop  # noqa: E402

MAKER, SCRATCH, FIDSTORE = (os.path.abspath(a) for a in (sys.argv[2], sys.argv[4], sys.argv[5]))
USERS = 12
PER_CLIENT = 8
ROUNDS = 3
BATCH_RECIPIENTS = 10
SENT = re.compile(r'^client (\d+): reply 26 rc 0$')


def burst(server, home, round_no, clients, recipients, due):
    """Runs a round of sends, each client's messages to its recipients (files of name records,
    %d the client), and kills the server once due(answered) says so; the subjects answered 0."""
    path = lambda name: os.path.join(home, name)  # noqa: E731
    lines = ['login u%d p%d expect 0', 'sync']
    for j in range(PER_CLIENT):
        lines += compose('m', 'R%d_C%%d_M%d' % (round_no, j), recipients, path('body.bin'), 700)
    lines += ['logout expect 0', 'closed']
    script = path('round%d.tw' % round_no)
    with open(script, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    p = subprocess.Popen([SCRIPT, '-n', str(clients), '-t', str(int(LIMIT)), '127.0.0.1', str(server.port), script],
                         stdout=subprocess.PIPE, text=True)
    counts = {}
    answered = []
    deadline = time.monotonic() + LIMIT
    # A full queue refuses a send with 1024 and that client stops: the kill then comes when
    # every client has stopped.
    seen = []
    while not due(answered):
        try:
            line = peerlines.next_line(p.stdout, deadline)
        except TimeoutError:
            line = None
        seen.append(line or '')
        if line == '':
            break
        if line is None:
            p.kill()
            raise AssertionError('round %d: only %d sends answered, the kill not yet due:\n%s\nserver:\n%s' %
                                 (round_no, len(answered), ''.join(seen[-20:]), server.text()[-3000:]))
        m = SENT.match(line.strip())
        if m:
            c = int(m.group(1))
            answered.append('R%d C%d M%d' % (round_no, c, counts.get(c, 0)))
            counts[c] = counts.get(c, 0) + 1
    os.kill(server.pid, signal.SIGKILL)
    os.waitpid(server.pid, 0)
    # Answers already on their way were sent before the kill.
    rest = peerlines.rest(p.stdout, LIMIT)
    p.wait(timeout=LIMIT)
    # Before the kill a client stops only at a full queue.
    wrong = [x for x in seen if 'FAILED' in x and 'result 1024, expected 0' not in x]
    assert not wrong, 'round %d: %s\nserver:\n%s' % (round_no, ''.join(wrong), server.text()[-3000:])
    for line in rest.splitlines():
        m = SENT.match(line.strip())
        if m:
            c = int(m.group(1))
            answered.append('R%d C%d M%d' % (round_no, c, counts.get(c, 0)))
            counts[c] = counts.get(c, 0) + 1
    os.close(server.fd)
    return answered


def held_items(box):
    """The live items of a mailbox the running server may be writing: None for a torn read."""
    try:
        return len(mailbox(box))
    except Exception:  # noqa: BLE001 - a list caught half written counts as not known
        return None


def main():
    seed = int(os.environ.get('TW_CRASH_SEED', str(os.getpid())))
    rng = random.Random(seed)
    batch = len(sys.argv) > 6 and sys.argv[6] == 'batch'
    home, _ = made_post_office(SCRATCH, MAKER)
    path = lambda name: os.path.join(home, name)  # noqa: E731
    with open(path('users.txt'), 'w') as f:
        f.write('\n'.join('ADD network "u%d" "User%d" "U" "Many" "" "p%d" "" "" ""' % (i, i, i)
                          for i in range(1, USERS + 1)) + '\n')
    _, found = add_users(home, 'users.txt', USERS + 2)
    po = os.path.join(home, 'PPO')
    for k in range(1, USERS + 1):
        others = [u for u in range(1, USERS + 1) if u != k]
        for at, u in enumerate(others):
            with open(path('others-%d-%d.bin' % (k, at)), 'wb') as f:
                f.write(name_id('u%d' % u, found['u%d' % u][0]))
    with open(path('body.bin'), 'wb') as f:
        f.write(bytes(i % 251 for i in range(700)))
    if batch:
        # u1 sends, each message to u2 to u11; its own copy is no recipient here.
        clients, receivers = 1, ['u%d' % k for k in range(2, 2 + BATCH_RECIPIENTS)]
        recipients = [path('others-%%d-%d.bin' % k) for k in range(BATCH_RECIPIENTS)]
    else:
        clients, receivers = USERS, ['u%d' % k for k in range(1, USERS + 1)]
        recipients = [path('others-%%d-%d.bin' % k) for k in range(USERS - 1)]

    answered = []
    outstanding = 0
    for round_no in range(ROUNDS):
        s = Server(home, free_port(), USERS + 2)
        s.expect('started.')
        if batch:
            boxes = [b for u, (_, b) in homes(po).items() if u in receivers]
            base = [held_items(b) for b in boxes]
            kill_at = []

            def due(done):
                # Once an answered message's first items are in: a batch is open. The kill comes
                # a random part of its linger and sync later.
                if not kill_at and done and any(held_items(b) not in (None, n) for b, n in zip(boxes, base)):
                    kill_at.append(time.monotonic() + rng.uniform(0.0, 0.25))
                return bool(kill_at) and time.monotonic() >= kill_at[0]
        else:
            kill_after = rng.randint(USERS, USERS * PER_CLIENT // 2)

            def due(done):
                return len(done) >= kill_after
        now = burst(s, home, round_no, clients, recipients, due)
        answered += now
        # What the kill left undelivered (the journal's work at the next start).
        have = {(u, n) for u, (_, box) in homes(po).items() for n, _ in mailbox(box)}
        outstanding += sum(1 for m in now for u in receivers if (u, m) not in have)
    # A last start takes up the journal; the polite shutdown delivers what is still queued.
    s = Server(home, free_port(), USERS + 2)
    try:
        s.expect('started.')
        s.expect('> ')
    finally:
        stop(s)

    held = {}
    for user, (_, box) in homes(po).items():
        for name, _ in mailbox(box):
            key = (user, name.replace('_', ' '))
            held[key] = held.get(key, 0) + 1
    twice = {k: n for k, n in held.items() if n > 1}
    assert not twice, 'seed %d: items twice: %s' % (seed, sorted(twice.items())[:10])
    missing = [(u, m) for m in answered for u in receivers if (u, m) not in held]
    assert not missing, 'seed %d: answered messages missing: %s' % (seed, missing[:10])
    assert len(answered) >= ROUNDS, len(answered)
    out = subprocess.run(['/usr/bin/python3', FIDSTORE, 'dump', po], capture_output=True, text=True, timeout=LIMIT)
    assert out.returncode == 0, out.stdout + out.stderr
    shutil.rmtree(home, ignore_errors=True)
    print('%d messages answered over %d kills (%d deliveries left to the restarts); each in all %d mailboxes once' %
          (len(answered), ROUNDS, outstanding, len(receivers)))


if __name__ == '__main__':
    main()
