"""Mail among the users of one server, through the real server over TCP.

  mail_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

Users are added at the console by BATCH; their directory ids are read from the
directory's files by the independent reader. Then:
- anne writes a 20 KB message to bob, to an id nobody has and to carol, whose
  account was deleted, asking for a receipt; bob, logged in, hears of it at once
  (reply 54), finds it unread in his mailbox and reads it back byte for byte;
  anne hears of the receipt and of one non-delivery notice naming both failed
  recipients, and reads the notice;
- a second message reaches bob while he is logged out: after his next login the
  first one, which he marked read, is read and the second unread;
- 50 users, all logged in at once, each send a message to the users before and
  after them and read both back byte for byte;
- the independent peer writes and sends a message that bob reads with twscript;
- after the server stops, the mailboxes read with the independent container
  reader hold exactly what was delivered.
"""
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
import container_check  # noqa: E402
import peerlines  # noqa: E402
import orgdir  # noqa: E402
from login_e2e import LIMIT, Server, free_port, made_post_office, run  # noqa: E402
from objects_e2e import ObjectPeer, data_of, items, pascal, replies  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
MAILBOX = 11
MANY = 50
NAME_ID = 58
SENT = 26
UNKNOWN_ID = 0x7FFF0001  # an id the directory never hands out
SMALL = 3000             # the body length of the fifty users' messages
PEER_BODY = bytes(range(256)) * 9


def name_id(name, cid, kind=1):
    """The 58-byte recipient entry as a client sends it: the name in wire text (Mac Roman), the
    numbers least significant byte first as the server keeps them."""
    b = bytearray(NAME_ID)
    n = name.encode('mac_roman')[:39]
    b[0] = len(n)
    b[1:1 + len(n)] = n
    struct.pack_into('<HI', b, 40, 1, cid)
    b[50] = kind
    return bytes(b)


def compose(msg_var, subject, recipients, body_file, body_len, receipt=False):
    """twscript lines that write a message in the mailbox and send it."""
    lines = ['call 13 b0=4 s1=%s w26=%d expect 0 save %s 4' % (subject, MAILBOX, msg_var)]
    for at, path in enumerate(recipients):
        lines.append('call 10 w0=$%s w2=4 l6=%d w10=%d f12=%s:0:%d expect 0' % (msg_var, at, NAME_ID, path, NAME_ID))
    for at in range(0, body_len, 500):
        n = min(500, body_len - at)
        lines.append('call 9 w0=$%s w2=6 l6=%d w10=%d f12=%s:%d:%d expect 0' % (msg_var, at, n, body_file, at, n))
    if receipt:
        lines.append('call 9 w0=$%s w2=3 b6=2 expect 0' % msg_var)  # a receipt on delivery
    lines += ['call %d w0=$%s w2=-1 w4=0 expect 0' % (SENT, msg_var), 'call 12 w0=$%s expect 0' % msg_var]
    return lines


def read_item(index, var, path):
    return ['call 7 w0=%d w2=%d expect 0 save %s 4' % (MAILBOX, index, var), 'collect $%s %s' % (var, path),
            'call 12 w0=$%s expect 0' % var]


def list_box(path):
    return ['call 66 w0=%d w2=1 expect 0' % MAILBOX, 'collect %d %s' % (MAILBOX, path)]


def body_of(path):
    return data_of(replies(path), 6)


def author_of(path):
    envelope = [b for t, _, _, b in replies(path) if t == 3][0]
    return pascal(envelope, 10)


def stop(server):
    """QUIT at the console; waits, with a bound on the whole wait, until the server has ended
    and checks its exit status."""
    os.write(server.fd, b'QUIT\r')
    deadline = time.monotonic() + 2 * LIMIT
    while True:
        if time.monotonic() > deadline:
            os.kill(server.pid, signal.SIGKILL)
            raise AssertionError('the server did not end after QUIT:\n%s' % server.text()[-3000:])
        ready, _, _ = select.select([server.fd], [], [], 1.0)
        if not ready:
            continue
        try:
            chunk = os.read(server.fd, 65536)
        except OSError:
            chunk = b''
        if not chunk:
            break
        server.out += chunk
    _, status = os.waitpid(server.pid, 0)
    os.close(server.fd)
    assert 'Polite Shutdown Requested' in server.text(), server.text()[-3000:]
    assert os.waitstatus_to_exitcode(status) == 0, server.text()[-3000:]


def add_users(home, batch, sessions):
    """Runs the BATCH file at the console of a server started for it alone; what the batch
    printed, and the users' ids and mailboxes as the stopped server left them."""
    s = Server(home, free_port(), sessions)
    try:
        s.expect('started.')
        s.expect('> ')
        out = s.command('BATCH ' + batch, 'Batch Admin: Done.')
    finally:
        stop(s)
    return out, homes(os.path.join(home, 'PPO'))


class MailPeer(ObjectPeer):
    """The independent peer writing mail: requests go with their head words most significant
    byte first, name records as the server keeps them."""

    def result(self, code):
        return struct.unpack_from('>h', self.reply(code)[1], 0)[0]

    def create_message(self, name):
        """Creates a message named name (bytes) in the mailbox: its object id."""
        create = bytearray(32)
        create[0] = 4
        create[1] = len(name)
        create[2:2 + len(name)] = name
        struct.pack_into('>hhH', create, 26, MAILBOX, 7, 0)
        self.request(13, bytes(create))
        code, data = self.reply(13)
        result, tag, obj = struct.unpack_from('>hhh', data, 0)
        assert result == 0 and tag == 7, data[:6]
        return obj

    def send_message(self, subject, recipients, body):
        """Creates a message in the mailbox, addresses and fills it, sends and closes it: the
        send's result."""
        obj = self.create_message(subject.encode('mac_roman')[:23])
        for at, record in enumerate(recipients):
            self.request(10, struct.pack('>hHhIH', obj, 4, 0, at, len(record)) + record)
            assert self.result(10) == 0
        # Parts of at most 255 bytes: a client of version 2200 sends the last-block flag in the
        # length word's high byte.
        for at in range(0, len(body), 200):
            part = body[at:at + 200]
            self.request(10, struct.pack('>hHhIH', obj, 6, 0, at, len(part)) + part)
            assert self.result(10) == 0
        self.request(SENT, struct.pack('>hhH', obj, -1, 0))
        sent = self.result(SENT)
        self.request(12, struct.pack('>hh', obj, 0))
        assert self.result(12) == 0
        return sent


class Follower:
    """twscript running in the background, followed line by line."""

    def __init__(self, server, home, name, lines):
        path = os.path.join(home, name)
        with open(path, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        self.server = server
        self.p = subprocess.Popen([SCRIPT, '-t', str(int(LIMIT)), '127.0.0.1', str(server.port), path],
                                  stdout=subprocess.PIPE, text=True)
        self.out = ''

    def until(self, text):
        deadline = time.monotonic() + LIMIT
        while text not in self.out:
            try:
                line = peerlines.next_line(self.p.stdout, deadline)
            except TimeoutError:
                line = ''
            if not line:
                raise AssertionError('twscript never printed %r:\n%s\nserver:\n%s' %
                                     (text, self.out, self.server.text()[-3000:]))
            self.out += line

    def finish(self):
        rest = peerlines.rest(self.p.stdout, LIMIT + 10)
        self.p.wait(timeout=LIMIT)
        self.out += rest
        assert self.p.returncode == 0, 'twscript exit %d:\n%s' % (self.p.returncode, self.out)
        return self.out


def homes(po):
    """userid -> (cid, path of the item list of the home's "MailBox" folder) from the directory and the FID file."""
    paths = orgdir.fid_numbers(po)
    out = {}
    directory = os.path.join(po, 'OrgDir')
    for e in orgdir.check(directory):
        if e['kind'] != 1:
            continue
        volume, folder = struct.unpack_from('<HI', e['raw'], 12 + 4)
        if folder not in paths:
            continue  # the administrator's entry has no home folder of its own
        # The FID file's root node is named by the volume's own path.
        rel = paths[folder].split('/')
        at = rel.index(os.path.basename(po)) + 1
        out[e['userid'].decode('cp1252')] = (e['cid'], os.path.join(po, *rel[at:], 'MailBox', 'ENInfo'))
    return out


def grant(po, user, bits):
    """Gives a user of the stopped server the rights bits in the rights word at 852 of the
    profile, as an administrator grants them."""
    prof = os.path.join(os.path.dirname(os.path.dirname(homes(po)[user][1])), 'ENProf')
    with open(prof, 'r+b') as f:
        f.seek(852)
        word, = struct.unpack('<I', f.read(4))
        f.seek(852)
        f.write(struct.pack('<I', word | bits))


def newest_sysid(path):
    """The highest SysID (u32 at 136 of each 184-byte item record) of a mailbox's item list."""
    data = open(path, 'rb').read()
    first, = struct.unpack_from('<I', data, 2)
    count = sum(struct.unpack_from('<HH', data, 12))
    return max(struct.unpack_from('<I', data, first + 184 * i + 136)[0] for i in range(count))


def mailbox(path):
    """The live items of a mailbox's item list: (name, unread) in order."""
    if not os.path.exists(path):
        return []
    return [(i['name'], i['flags']) for i in container_check.container(path)['items'] if not i['flags'] & 0x10]


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    path = lambda name: os.path.join(home, name)  # noqa: E731
    # anne's last name has a letter outside ASCII: the batch file and the directory hold it in
    # Windows-1252, the wire carries it in Mac Roman.
    users = ['ADD network "anne" "Ashd\u00f6wn" "A" "Anne" "" "Secret1" "" "" ""',
             'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "" ""',
             'ADD network "carol" "Cole" "C" "Carol" "" "c4rol" "" "" ""']
    users += ['ADD network "u%d" "User%d" "U" "Many" "" "p%d" "" "" ""' % (i, i, i) for i in range(1, MANY + 1)]
    with open(path('users.txt'), 'w', encoding='cp1252') as f:
        f.write('\n'.join(users) + '\n')
    with open(path('gone.txt'), 'w') as f:
        f.write('DEL "carol"\n')

    # The users, and their ids as the directory's files hold them.
    added, found = add_users(home, 'users.txt', MANY + 4)
    assert added.count("Add: Added '") == MANY + 3, added[-3000:]
    po = os.path.join(home, 'PPO')
    ids = {u: cid for u, (cid, _) in found.items()}
    # anne may ask for receipts: the right in her own settings (second byte bit 4).
    grant(po, 'anne', 0x1000)
    for user, cid in ids.items():
        with open(path('to-%s.bin' % user), 'wb') as f:
            f.write(name_id(user, cid))
    with open(path('to-nobody.bin'), 'wb') as f:
        f.write(name_id('nobody', UNKNOWN_ID))
    bodies = {}
    for k in range(1, MANY + 1):
        shutil.copy(path('to-u%d.bin' % (k % MANY + 1)), path('next-%d.bin' % k))
        shutil.copy(path('to-u%d.bin' % ((k - 2) % MANY + 1)), path('prev-%d.bin' % k))
        bodies[k] = bytes((k * 31 + i * 7 + i // 256) % 256 for i in range(SMALL))
        with open(path('body-%d.bin' % k), 'wb') as f:
            f.write(bodies[k])
    body = bytes((i * 13 + i // 256) % 256 for i in range(20 * 1024))
    with open(path('body.bin'), 'wb') as f:
        f.write(body)
    second = b'A second message, read after the next login.\r' * 3
    with open(path('second.bin'), 'wb') as f:
        f.write(second)

    s = Server(home, free_port(), MANY + 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH gone.txt', 'Batch Admin: Done.')

        # bob waits for new mail; anne writes to him, to an unknown id and to the deleted carol.
        bob = Follower(s, home, 'bob.tw', ['login bob b0b expect 0', 'sync', 'wait 54'] + list_box(path('bob1.bin')) +
                       read_item(0, 'm', path('bob-m.bin')) + ['call 9 w0=%d w2=15 w4=0 expect 0' % MAILBOX,
                                                                'logout expect 0', 'closed'])
        bob.until('client 1: reply 4 rc 0')
        anne = compose('msg', 'Greetings', [path('to-bob.bin'), path('to-nobody.bin'), path('to-carol.bin')],
                       path('body.bin'), len(body), receipt=True)
        # The receipt asked for comes on delivery and again when bob first reads the message.
        out = run(s, home, 'anne.tw', ['login anne Secret1 expect 0'] + anne + ['wait 54', 'wait 54', 'wait 54'] +
                  list_box(path('anne1.bin')) + ['logout expect 0', 'closed'])
        told = sorted(line.split(' item ', 1)[1] for line in out.splitlines() if 'reply 54 item' in line)
        assert len(told) == 3 and told[0].startswith('NDN: Greetings') and \
            all(t.startswith('Receipt: Greetings') for t in told[1:]), out
        out = bob.finish()
        assert 'reply 54 item Greetings' in out, out
        assert items(path('bob1.bin')) == [(0, 'Greetings', True)], items(path('bob1.bin'))
        assert body_of(path('bob-m.bin')) == body, 'the body bob read differs'
        assert author_of(path('bob-m.bin')) == 'Anne A. Ashd\u00f6wn', author_of(path('bob-m.bin'))

        # The notice names both failed recipients with the reason; the receipts name bob.
        listed = items(path('anne1.bin'))
        names = {n: i for i, n, _ in listed}
        assert set(names) == {'Greetings', 'NDN: Greetings', 'Receipt: Greetings'}, names
        receipts = [i for i, n, _ in listed if n == 'Receipt: Greetings']
        assert len(receipts) == 2, listed
        run(s, home, 'anne2.tw', ['login anne Secret1 expect 0'] + read_item(names['NDN: Greetings'], 'n', path('ndn.bin')) +
            read_item(receipts[0], 'r', path('receipt.bin')) + read_item(receipts[1], 'q', path('receipt2.bin')) +
            ['logout expect 0', 'closed'])
        ndn = body_of(path('ndn.bin')).decode('mac_roman')
        assert ndn.startswith('Sorry. Your message could not be delivered to:\r\r'), ndn
        gone = 'Mailbox has been deleted. Try re-entering the address.'
        assert 'nobody (%s)\r' % gone in ndn and 'carol (%s)\r' % gone in ndn and 'bob' not in ndn, ndn
        said = sorted(body_of(path(leaf)).decode('mac_roman') for leaf in ('receipt.bin', 'receipt2.bin'))
        assert said[0].startswith('Message was delivered to bob on ') and said[1].startswith('Message was read by bob on '), said
        assert author_of(path('ndn.bin')) == 'Tarnwick Personal', author_of(path('ndn.bin'))
        for leaf in ('receipt.bin', 'receipt2.bin'):
            assert author_of(path(leaf)) == 'Receipt Office', author_of(path(leaf))

        # A message that comes while bob is away is unread at his next login; the first is read.
        run(s, home, 'anne3.tw', ['login anne Secret1 expect 0'] +
            compose('msg', 'Second', [path('to-bob.bin')], path('second.bin'), len(second)) +
            ['logout expect 0', 'closed'])
        deadline = time.monotonic() + LIMIT
        while True:
            run(s, home, 'bob2.tw', ['login bob b0b expect 0'] + list_box(path('bob2.bin')) + ['logout expect 0', 'closed'])
            listed = items(path('bob2.bin'))
            if len(listed) == 2 or time.monotonic() > deadline:
                break
        assert listed == [(0, 'Greetings', False), (1, 'Second', True)], listed

        # Fifty users at once, each writing to the users before and after and reading what came.
        many = (['login u%d p%d expect 0', 'sync'] +
                compose('msg', 'From_u%d', [path('next-%d.bin'), path('prev-%d.bin')], path('body-%d.bin'), SMALL) +
                ['wait 54', 'wait 54', 'sync'] + list_box(path('list-%d.bin')) +
                read_item(0, 'a', path('a-%d.bin')) + read_item(1, 'b', path('b-%d.bin')) +
                read_item(2, 'c', path('c-%d.bin')) + ['logout expect 0', 'closed'])
        run(s, home, 'many.tw', many, clients=MANY)
        for k in range(1, MANY + 1):
            before, after = (k - 2) % MANY + 1, k % MANY + 1
            listed = items(path('list-%d.bin' % k))
            assert sorted(n for _, n, _ in listed) == sorted('From u%d' % u for u in {k, before, after}), (k, listed)
            assert [u for _, n, u in listed if n != 'From u%d' % k] == [True, True], (k, listed)
            got = {author_of(path('%s-%d.bin' % (x, k))): body_of(path('%s-%d.bin' % (x, k))) for x in 'abc'}
            assert got == {'Many U. User%d' % u: bodies[u] for u in (k, before, after)}, (k, sorted(got))

        # The independent peer writes a message to bob; bob reads it with twscript.
        peer = MailPeer(s.port)
        assert peer.login('u1', 'p1')[0] == 0
        assert peer.send_message('From the peer', [name_id('bob', ids['bob'])], PEER_BODY) == 0
        peer.logout()
        assert peer.closed()
        deadline = time.monotonic() + LIMIT
        while True:
            run(s, home, 'bob3.tw', ['login bob b0b expect 0'] + list_box(path('bob3.bin')) + ['logout expect 0', 'closed'])
            names = {n: i for i, n, _ in items(path('bob3.bin'))}
            if 'From the peer' in names or time.monotonic() > deadline:
                break
        run(s, home, 'bob4.tw', ['login bob b0b expect 0'] + read_item(names['From the peer'], 'p', path('bob-p.bin')) +
            ['logout expect 0', 'closed'])
        assert body_of(path('bob-p.bin')) == PEER_BODY
        assert author_of(path('bob-p.bin')) == 'Many U. User1'
    finally:
        stop(s)

    # The stored mailboxes, read with the independent reader: each message once.
    boxes = {u: mailbox(p) for u, (_, p) in homes(po).items()}
    assert [n for n, _ in boxes['bob']] == ['Greetings', 'Second', 'From the peer'], boxes['bob']
    assert sorted(n for n, _ in boxes['anne']) == ['Greetings', 'NDN: Greetings', 'Receipt: Greetings',
                                                    'Receipt: Greetings', 'Second'], boxes['anne']
    # Each delivery wrote the mailbox and its newest SysID into the recipient's profile: bob's
    # items all came by delivery; u7's own message may be newer than what was delivered.
    for user in ('bob', 'u7'):
        box = homes(po)[user][1]
        with open(os.path.join(os.path.dirname(os.path.dirname(box)), 'ENProf'), 'rb') as f:
            volume, folder, sysid = struct.unpack_from('<HII', f.read(), 4)
        assert volume == 1 and orgdir.fid_numbers(po)[folder].endswith(os.path.basename(os.path.dirname(box)))
        assert sysid == newest_sysid(box) or user == 'u7' and 0 < sysid < newest_sysid(box), (user, sysid)
    for k in range(1, MANY + 1):
        names = sorted(n for n, _ in boxes['u%d' % k])
        want = sorted(['From u%d' % u for u in {k, (k - 2) % MANY + 1, k % MANY + 1}] +
                      (['From the peer'] if k == 1 else []))  # the peer wrote its message as u1
        assert names == want, (k, names)
    shutil.rmtree(home, ignore_errors=True)
    print('mail end to end: ok')


if __name__ == '__main__':
    main()
