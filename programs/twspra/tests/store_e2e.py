"""The server's reports and its refusals of a damaged store, as a user meets them.

  store_e2e.py <twspra> <twpomake> <scratch folder> <folder of fidstore.py>

On a fresh post office in a pseudo-terminal: the sessions list, the statistics and
the open-file table print on the console, and trash collection writes "Stats.txt".
Then each damaged store (MASTER.FID empty, random or cut short, VOLUME.FID cut short,
ConfMap damaged) and a store another server holds: the server ends with the exit
status the README lists, names the file and what is wrong with it, and every file of
the post office is byte for byte as it was.
"""
import os
import random
import select
import shutil
import time

import console_e2e
from console_e2e import LIMIT, MAKER, SCRATCH, Server, check

# Exit statuses (README, "Exit status of the server").
DAMAGED_STORE, IN_USE, DAMAGED_PROFILE = 3, 4, 5


def make_office(home):
    os.makedirs(home)
    check(os.spawnv(os.P_WAIT, MAKER, [MAKER, home]) == 0, 'post office made in ' + home)
    console_e2e.serverenv.own_port(home)
    return os.path.join(home, 'PPO')


def snapshot(po):
    files = {}
    for folder, _, names in os.walk(po):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                files[os.path.relpath(path, po)] = f.read()
    return files


def flat(server):
    """The output with every line break taken out: lines the console wrapped read whole."""
    return server.out.decode(errors='replace').replace('\r', '').replace('\n', '')


def wait_for_file(server, path):
    """Reads the console until path exists; fails naming it after LIMIT seconds."""
    deadline = time.monotonic() + LIMIT
    while not os.path.exists(path):
        check(time.monotonic() < deadline, 'no %s after trash collection' % path, server)
        ready, _, _ = select.select([server.fd], [], [], 0.1)
        if ready:
            server.out += os.read(server.fd, 4096)


def reports(home):
    po = make_office(home)
    s = Server(home)
    s.expect('> ')
    s.type('CMD 10106')
    s.expect('Network sessions')
    check('Sessions:' in s.text(), 'sessions list', s)
    s.type('CMD 10107')
    s.expect('Total Deliveries  = 0')
    for line in ('Telecom statistics:', 'Network statistics:', 'CLUI statistics:', 'Server statistics:',
                 'Recoveries        = 0', ' Total Connect'):
        check(line in s.text(), 'statistics line %r' % line, s)
    s.type('CMD 10202')
    s.expect('Total Closes = ')
    check('Total Opens  = ' in s.text(), 'open-file totals', s)
    s.type('CMD 10102')
    stats = os.path.join(po, 'Stats.Dir', 'Stats.txt')
    wait_for_file(s, stats)
    s.type('QUIT')
    check(s.wait() == 0, 'exit status after QUIT', s)
    with open(stats, 'rb') as f:
        text = f.read()
    # A text file of the system volume: its Finder information says so.
    with open(stats + ':AFP_AfpInfo', 'rb') as f:
        check(f.read()[16:24] == b'TEXTttxt', 'Stats.txt has type TEXT and creator ttxt')
    for line in (b'Tarnwick Server Statistics\r\n', b'\r\nServer statistics:\r\n', b'Total Deliveries  = 0\r\n',
                 b'Total Closes = '):
        check(line in text, '%r in Stats.txt:\n%r' % (line, text))


def cut(name, size):
    def damage(po):
        with open(os.path.join(po, name), 'r+b') as f:
            f.truncate(size(os.path.getsize(os.path.join(po, name))))
    return damage


def replace(name, data):
    def damage(po):
        with open(os.path.join(po, name), 'r+b') as f:
            f.truncate(0)
            f.write(data)
    return damage


def overwrite(name, offset, data):
    def damage(po):
        with open(os.path.join(po, name), 'r+b') as f:
            f.seek(offset)
            f.write(data)
    return damage


CASES = [
    ('empty MASTER.FID', replace('MASTER.FID', b''), DAMAGED_STORE, 'PPO/MASTER.FID: empty'),
    ('random MASTER.FID', replace('MASTER.FID', random.Random(33).randbytes(288)), DAMAGED_STORE,
     'PPO/MASTER.FID: bad header'),
    ('MASTER.FID cut inside a record', cut('MASTER.FID', lambda n: n - 100), DAMAGED_STORE,
     'PPO/MASTER.FID: cut inside a record (188 bytes'),
    ('VOLUME.FID cut inside a record', cut('VOLUME.FID', lambda n: n - 20), DAMAGED_STORE,
     'PPO/VOLUME.FID: cut inside a record'),
    ('damaged ConfMap', overwrite('ConfMap', 500, b'XXXX'), DAMAGED_PROFILE,
     'PPO/ConfMap: its checksum does not match'),
]


def refusals():
    for n, (name, damage, status, line) in enumerate(CASES):
        home = os.path.join(SCRATCH, 'damaged%d' % n)
        po = make_office(home)
        damage(po)
        before = snapshot(po)
        s = Server(home)
        check(s.wait() == status, '%s: exit status %d' % (name, status), s)
        check(line in flat(s), '%s: the line %r' % (name, line), s)
        check('started.' not in s.text(), '%s: not started' % name, s)
        check(snapshot(po) == before, '%s: the post office is as it was' % name, s)

    # A store another server holds.
    home = os.path.join(SCRATCH, 'held')
    make_office(home)
    first = Server(home)
    first.expect('> ')
    second = Server(home)
    second.expect("The server's files are in use.")
    check(second.wait() == IN_USE, 'second server: exit status %d' % IN_USE, second)
    first.type('QUIT')
    check(first.wait() == 0, 'first server stopped', first)


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    reports(os.path.join(SCRATCH, 'fresh'))
    refusals()
    shutil.rmtree(SCRATCH, ignore_errors=True)
    print('store end to end: ok')


if __name__ == '__main__':
    assert console_e2e.SERVER
    main()
