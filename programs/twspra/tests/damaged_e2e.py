"""Damaged post offices: the server refuses to start with the exit status the README lists, or
repairs what is damaged and says so on its console; it never starts quietly without data.

  damaged_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

One post office is made, anne and bob are added at the console and the server stops (its
journal left empty). Each case works on a copy of it: a file is cut short, emptied or scrambled
(the directory's journal and page files, anne's desktop, mailbox and profile, the NetInfo's
ports), the server starts (and audits, for anne's files), and the case's console line or exit
status is the expected result; where the server starts, anne and bob log in afterwards. Then a
new post office's audit (no error for the free slots of the volume table), a journal cut inside
the record a kill left, and an account whose making a kill stopped: the audit removes its home,
which no entry names, and keeps every other.
"""
import glob
import os
import random
import select
import shutil
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import LIMIT, MAKER, SCRATCH, Server, made_post_office, run  # noqa: E402
import users_e2e  # noqa: E402  (the server at its console, without a NetInfo of its own)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'directory', 'tests'))
import orgdir  # noqa: E402
from serverenv import free_port  # noqa: E402

# Exit statuses (README, "Exit status of the server").
REFUSED, NO_LISTENER = 1, 9
USERS = [('anne', 'Secret1'), ('bob', 'b0b')]


def ended(server):
    """Reads the console to its end; the server's exit status."""
    deadline = time.monotonic() + LIMIT
    while True:
        try:
            ready, _, _ = select.select([server.fd], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(server.fd, 65536) if ready else None
        except OSError:
            chunk = b''
        if chunk is None:
            os.kill(server.pid, signal.SIGKILL)
            raise AssertionError('the server did not end:\n' + server.text()[-3000:])
        if not chunk:
            break
        server.out += chunk
    _, status = os.waitpid(server.pid, 0)
    os.close(server.fd)
    return os.waitstatus_to_exitcode(status)


def flat(server):
    """The console with the lines it wrapped at 80 columns read whole."""
    return server.text().replace('\r', '').replace('\n', '')


def logins(server, home, users=USERS):
    for user, password in users:
        run(server, home, 'login.tw', ['login %s %s expect 0' % (user, password), 'logout expect 0', 'closed'])


def base_office():
    """The post office every case copies: anne and bob added, the server stopped by QUIT."""
    home, _ = made_post_office(SCRATCH, MAKER, name='base')
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""\n'
                'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "555-0002" ""\n')
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')
    finally:
        s.quit()
    # A clean stop leaves the directory in its page files: nothing for the journal to replay.
    journal = os.path.join(home, 'PPO', 'OrgDir', 'Journal')
    assert not os.path.exists(journal) or os.path.getsize(journal) == 0, os.path.getsize(journal)
    return home


def copy_of(base, name):
    home = os.path.join(SCRATCH, '%s-%d' % (name, os.getpid()))
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(base, home, symlinks=True)
    return home


def largest_page(home, index):
    """The page file of index that holds the most (the one anne's and bob's entries are in)."""
    folder = os.path.join(home, 'PPO', 'OrgDir', index)
    pages = [os.path.join(folder, pd, n) for pd in os.listdir(folder) if pd.startswith('PD')
             for n in os.listdir(os.path.join(folder, pd))]
    return max(pages, key=os.path.getsize)


def cut(path):
    with open(path, 'r+b') as f:
        f.truncate(os.path.getsize(path) // 2)


def empty(path):
    open(path, 'wb').close()


def scramble(path):
    """Random bytes over the file's middle half; an empty file gets 64 of them."""
    size = os.path.getsize(path)
    with open(path, 'r+b') as f:
        f.seek(size // 4)
        f.write(random.Random(size).randbytes(size // 2 if size else 64))


def flip_header(path):
    """The header's first 22 bytes (version, first item, format, type, counts) inverted."""
    with open(path, 'r+b') as f:
        head = f.read(22)
        f.seek(0)
        f.write(bytes(b ^ 0xFF for b in head))


def anne_home(home):
    return next(h for h in glob.glob(os.path.join(home, 'PPO', 'U', '*', 'anne')))


def journal(home):
    return os.path.join(home, 'PPO', 'OrgDir', 'Journal')


def page(index):
    return lambda home: largest_page(home, index)


def rel(home, path):
    return os.path.relpath(path, os.path.join(home, 'PPO', 'OrgDir'))


# (name, the file, the damage, the console line expected; "{file}" is the file's path in OrgDir)
DIRECTORY_CASES = [
    ('scrambled journal', journal, scramble, 'OrgDir: Journal damaged at byte 0: 64 bytes dropped after 0 records'),
    ('cut journal', journal, cut, None),  # a clean stop left nothing in it to cut
] + [
    ('%s %s page' % (how, index), page(index), damage, 'OrgDir: page file {file} was damaged')
    for index in ('NameIdx', 'UserIdx', 'CIDIdx')
    for how, damage in (('cut', cut), ('emptied', empty), ('scrambled', scramble))
]


def cut_to(size):
    def damage(path):
        with open(path, 'r+b') as f:
            f.truncate(size)
    return damage


def flip_format(path):
    with open(path, 'r+b') as f:
        head = f.read(4)
        f.seek(0)
        f.write(bytes(b ^ 0xFF for b in head))


# (the file in anne's home, how it is damaged, the damage, the audit's line, whether anne's
# password still opens her account afterwards)
HOME_CASES = [(leaf, how, damage, "Audit: User anne's %s was damaged" % what, True)
              for what, leaf in (('desktop', 'ENInfo'), ('mailbox', os.path.join('MailBox', 'ENInfo')))
              for how, damage in (('cut', cut), ('emptied', empty), ('inverted header', flip_header))] + [
    ('ENProf', 'cut after the password', cut_to(700),
     "Audit: User anne's profile was damaged (cut short): made again, its password kept", True),
    ('ENProf', 'inverted format word', flip_format,
     "Audit: User anne's profile was damaged (bad format word): made again, its password kept", True),
    ('ENProf', 'emptied', empty, "Audit: User anne's profile was damaged (empty): made again with a new password", False),
]


def home_cases(base):
    """A damaged desktop, mailbox or profile keeps anne out until the audit makes it again and
    says so; then she logs in and opens her mailbox (unless her password was lost with the
    profile), and bob was never touched."""
    for n, (leaf, how, damage, line, opens) in enumerate(HOME_CASES):
        name = '%s %s' % (how, leaf)
        home = copy_of(base, 'home%d' % n)
        damage(os.path.join(anne_home(home), leaf))
        s = Server(home, free_port(), 4)
        try:
            s.expect('started.')
            s.expect('> ')
            text = s.command('CMD 10102', 'Trash collection ended')
            assert line in text, '%s: no %r in:\n%s' % (name, line, text)
            assert "User bob's" not in text, '%s:\n%s' % (name, text)
            if opens:
                run(s, home, 'box.tw', ['login anne Secret1 expect 0', 'collect $desktop /dev/null',
                                        'call 7 w0=$desktop w2=0 expect 0', 'logout expect 0', 'closed'])
            else:
                run(s, home, 'box.tw', ['login anne Secret1 expect 1003', 'closed'])
            logins(s, home, USERS[1:])
            # Made again once: the next audit finds nothing to make.
            text = s.command('CMD 10102', 'Trash collection ended')
            assert 'was damaged' not in text, '%s: second audit:\n%s' % (name, text)
        finally:
            s.quit()
        shutil.rmtree(home, ignore_errors=True)
        print('%s: ok' % name)


def directory_cases(base):
    for n, (name, where, damage, line) in enumerate(DIRECTORY_CASES):
        home = copy_of(base, 'case%d' % n)
        path = where(home)
        if not os.path.exists(path):
            open(path, 'wb').close()
        damage(path)
        s = Server(home, free_port(), 4)
        try:
            text = s.expect('started.')
            if line:
                want = line.replace('{file}', rel(home, path))
                assert want in flat(s), '%s: no %r in:\n%s' % (name, want, text)
            else:
                assert 'OrgDir:' not in text, '%s:\n%s' % (name, text)
            s.expect('> ')
            logins(s, home)
        finally:
            s.quit()
        # The next start finds the directory sound.
        s = Server(home, free_port(), 4)
        try:
            text = s.expect('started.')
            assert 'OrgDir:' not in text, '%s: second start:\n%s' % (name, text)
            s.expect('> ')
            logins(s, home)
        finally:
            s.quit()
        shutil.rmtree(home, ignore_errors=True)
        print('%s: ok' % name)


def torn_journal(base):
    """A kill after an ADD leaves its record in the journal; cut short, it is reported with the
    entry it held, and the users added before log in."""
    home = copy_of(base, 'torn')
    with open(os.path.join(home, 'carl.txt'), 'w') as f:
        f.write('ADD network "carl" "Carver" "C" "Carl" "" "c4rl" "" "" ""\n')
    s = Server(home, free_port(), 4)
    s.expect('started.')
    s.expect('> ')
    s.command('BATCH carl.txt', 'Batch Admin: Done.')
    os.kill(s.pid, signal.SIGKILL)
    ended(s)
    size = os.path.getsize(journal(home))
    assert size > 0
    with open(journal(home), 'r+b') as f:
        f.truncate(size - 7)
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        text = flat(s)
        want = 'OrgDir: Journal ends in a write cut short: %d bytes dropped after 0 records' % (size - 7)
        assert want in text, text
        assert "OrgDir: Journal: the entry of 'carl'" in text, text
        s.expect('> ')
        logins(s, home)
        run(s, home, 'carl.tw', ['login carl c4rl expect 1003', 'closed'])
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('torn journal: ok')


def held_port():
    """A loopback port this process listens on: nobody else can bind it."""
    port = free_port()
    s = socket.socket()
    s.bind(('0.0.0.0', port))
    s.listen(1)
    return port, s


class NetInfoServer(Server):
    """The server with the NetInfo text given; port: the TCP port its clients use."""

    def __init__(self, home, text, port=0):
        with open(os.path.join(home, 'PPO', 'NetInfo'), 'w') as f:
            f.write(text)
        self.port = port
        users_e2e.Server.__init__(self, home)


def ports(base):
    """A TCP port that is taken is an error on the console and is not listed; with every port
    taken and no other network, the start is refused."""
    (a, hold_a), (b, hold_b) = held_port(), held_port()
    free = free_port()
    home = copy_of(base, 'ports')
    try:
        s = NetInfoServer(home, 'TCPGUIPORT %d\nTCPCLUIPORT %d\nNETSESSIONS 2\nAPPLETALK 0\nIPX 0\n' % (a, free), free)
        try:
            text = s.expect('started.')
            assert 'TW/TCP: Could not open TCP port %d' % a in text, text
            assert '[Ports: %d]' % free in text, text
        finally:
            s.quit()
        s = NetInfoServer(home, 'TCPGUIPORT %d\nTCPCLUIPORT %d\nNETSESSIONS 2\nAPPLETALK 0\nIPX 0\n' % (a, b))
        status = ended(s)
        text = flat(s)
        assert status == NO_LISTENER, (status, text[-3000:])
        for port in (a, b):
            assert 'TW/TCP: Could not open TCP port %d' % port in text, text
        assert 'No network port could be opened' in text and 'started.' not in text, text
    finally:
        hold_a.close()
        hold_b.close()
    shutil.rmtree(home, ignore_errors=True)
    print('ports: ok')


def new_office_audit():
    """The audit of a new post office reports nothing: the volume table's free slots are no
    volumes."""
    home, _ = made_post_office(SCRATCH, MAKER, name='fresh')
    s = Server(home, free_port(), 2)
    try:
        s.expect('started.')
        s.expect('> ')
        text = s.command('CMD 10102', 'Trash collection ended')
        assert 'Auditting DUL' not in text and 'Error' not in text, text
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('new post office audit: ok')


def homes_on_disk(home):
    """{'U/n/leaf'} of every home folder of the post office."""
    u = os.path.join(home, 'PPO', 'U')
    return {'U/%s/%s' % (n, leaf) for n in os.listdir(u) if n.isdigit() for leaf in os.listdir(os.path.join(u, n))}


def user_ids(home):
    return {e['userid'].decode('cp1252') for e in orgdir.check(os.path.join(home, 'PPO', 'OrgDir'))}


def stray_home(base):
    """A kill while BATCH adds accounts; where it stopped one between its home and its entry,
    the audit of the next (recovered) start removes that home, and only that one; the account
    added again logs in. A home that names no user but holds items is kept and reported."""
    for attempt in range(20):
        home = copy_of(base, 'stray')
        names = ['x%03d' % i for i in range(300)]
        with open(os.path.join(home, 'many.txt'), 'w') as f:
            f.write(''.join('ADD network "%s" "Extra" "X" "Xan" "" "p%s" "" "" ""\n' % (n, n) for n in names))
        s = Server(home, free_port(), 4)
        s.expect('started.')
        s.expect('> ')
        os.write(s.fd, b'BATCH many.txt\r')
        s.expect_all("Add: Added '", 10 + attempt)
        os.kill(s.pid, signal.SIGKILL)
        ended(s)
        ids = user_ids(home)
        stray = sorted(h for h in homes_on_disk(home) if h.rsplit('/', 1)[1] not in ids)
        if stray:
            break
        shutil.rmtree(home, ignore_errors=True)
    else:
        # The window between a home and its entry is short; a slower build may never be
        # killed inside it. Say so rather than pass on a case that was not reached.
        print('stray home: NOT CHECKED, no kill of 20 stopped an account between its home and its entry')
        return
    assert len(stray) == 1, stray
    lost = stray[0].rsplit('/', 1)[1]
    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        text = s.expect('Trash collection ended')
        assert 'Audit: Removed home folder %s that no user names' % stray[0] in text, text
        assert text.count('Audit: Removed home folder') == 1, text
        with open(os.path.join(home, 'again.txt'), 'w') as f:
            f.write('ADD network "%s" "Extra" "X" "Xan" "" "p%s" "" "" ""\n' % (lost, lost))
        s.command('BATCH again.txt', 'Batch Admin: Done.')
        logins(s, home, USERS + [(lost, 'p' + lost)])
    finally:
        s.quit()
    ids = user_ids(home)
    assert lost in ids
    assert all(h.rsplit('/', 1)[1] in ids for h in homes_on_disk(home)), sorted(homes_on_disk(home))
    shutil.rmtree(home, ignore_errors=True)
    print('stray home: ok')


def main():
    base = base_office()
    new_office_audit()
    ports(base)
    torn_journal(base)
    stray_home(base)
    directory_cases(base)
    home_cases(base)
    shutil.rmtree(base, ignore_errors=True)
    print('damaged post offices: ok')


if __name__ == '__main__':
    main()
