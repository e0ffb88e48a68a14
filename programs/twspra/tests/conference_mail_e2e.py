"""Conferences and mail lists made by batch and over the wire, and mail to them,
through the real server over TCP.

  conference_mail_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

- BATCH adds users, the conference "Projects" with its folder "Plans", and the
  mail list "Crew" (a form document of kind 23005), linked into the
  administrator's desktop and "Projects" into anne's.
- The administrator, with twscript, makes the conference "Launch" and a mail
  list in the desktop, puts dave and carol into the new list and bob and carol
  into "Crew", renames the new list "Team"; names in use and a user without the
  administrator's rights are refused.
- The directory, read by the independent reader after the server stops, names
  both conferences (kind 2) and both lists (kind 12) with consistent indexes.
- After a restart, anne writes to both conferences and both lists: bob, carol
  (in both lists, one item) and dave get it, both conferences hold it, anne gets
  no notice; the independent peer writes to "Launch"; the bodies read back byte
  for byte from the conferences.
- A size limit set over the wire (update kind 17): with action 0 a larger
  message gets a notice "too large"; with action 1 it is refused without a
  notice and the server logs the rejection.
- The administrator renames "Launch" and its directory entry follows; a name
  in use is refused, and so is a user renaming a conference's item.
"""
import os
import select
import shutil
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
import container_check  # noqa: E402
import orgdir  # noqa: E402
from login_e2e import LIMIT, Server, field, free_port, made_post_office, run  # noqa: E402
from mail_e2e import MailPeer, author_of, body_of, compose, name_id, read_item, stop  # noqa: E402
from objects_e2e import items  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
DESKTOP = 10
NAME_ID = 58
KIND_CONFERENCE = 2
KIND_LIST = 12


def directory_entries(po):
    """name -> (kind, cid, volume, folder) of every entry, read with the independent reader
    (which checks that the indexes agree)."""
    d = os.path.join(po, 'OrgDir')
    out = {}
    for e in orgdir.check(d):
        volume, folder = struct.unpack_from('<HI', e['raw'], 12 + 4)
        out[e['userid'].decode('cp1252')] = (e['kind'], e['cid'], volume, folder)
    return out


def folder_items(po, folder):
    """The live items of the item list "ENInfo" of a folder: (name, flags)."""
    rel = orgdir.fid_numbers(po)[folder].split('/')
    path = os.path.join(po, *rel[rel.index(os.path.basename(po)) + 1:], 'ENInfo')
    return [(i['name'], i['flags']) for i in container_check.container(path)['items'] if not i['flags'] & 0x10]


def desk_index(path, name):
    found = [i for i, n, _ in items(path) if n == name]
    assert len(found) == 1, (name, items(path))
    return found[0]


def until_listed(s, home, user, password, open_lines, obj, path, want):
    """Lists an object of user's (opened by open_lines, whose contents then come by themselves,
    or one opened at login) until its items' names include every name of want (a cap that
    fails loudly): the names."""
    deadline = time.monotonic() + LIMIT
    again = [] if open_lines else ['call 66 w0=%s w2=1 expect 0' % obj]
    while True:
        if os.path.exists(path):
            os.remove(path)
        run(s, home, 'list-%s.tw' % user, ['login %s %s expect 0' % (user, password)] + open_lines + again +
            ['collect %s %s' % (obj, path), 'logout expect 0', 'closed'])
        names = [n for _, n, _ in items(path)]
        if set(want) <= set(names):
            return names
        if time.monotonic() > deadline:
            raise AssertionError('%s never listed %r: %r\n%s' % (user, want, names, s.text()[-3000:]))


def wait_log(s, text):
    """Reads the server's console until it has written text since the last wait (a cap that
    fails loudly)."""
    deadline = time.monotonic() + LIMIT
    while text.encode() not in s.out[s.mark:]:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([s.fd], [], [], max(left, 0))
        if left <= 0 or not ready:
            raise AssertionError('the server never wrote %r:\n%s' % (text, s.text()[-4000:]))
        try:
            s.out += os.read(s.fd, 65536)
        except OSError:
            raise AssertionError('the server ended before writing %r' % text)
    s.mark = s.out.index(text.encode(), s.mark) + len(text)


def main():
    home, made = made_post_office(SCRATCH, MAKER)
    path = lambda name: os.path.join(home, name)  # noqa: E731
    admin = 'ADMIN ' + field(made, 'Administrator password:', 'password:')
    po = os.path.join(home, 'PPO')
    users = {'anne': 'Secret1', 'bob': 'b0b', 'carol': 'c4rol', 'dave': 'd4ve', 'erin': 'er1n'}
    setup = ['ADD network "%s" "%s" "X" "%s" "" "%s" "" "" ""' % (u, u.title(), u.title(), p) for u, p in users.items()]
    setup += ['NEW "" Projects "all projects" Conference',
              'NEW Projects Plans "" Folder',
              'NEW "" Crew "the crew" FormDoc 23005',
              'NEW "" Crew "" Conference',
              'LINK User ADMIN Crew',
              'LINK User anne Projects']
    with open(path('setup.txt'), 'w') as f:
        f.write('\n'.join(setup) + '\n')

    s = Server(home, free_port(), 8)
    try:
        s.expect('started.')
        s.expect('> ')
        out = s.command('BATCH setup.txt', 'Batch Admin: Done.')
        assert out.count("Add: Added '") == len(users), out
        # The list's name is in the directory: a conference may not take it.
        assert "New 'Crew' failed. Error = 1031" in out and out.count('failed') == 1, out
    finally:
        stop(s)
    ids = {u: e[1] for u, e in directory_entries(po).items() if u in users}
    for user, cid in ids.items():
        with open(path('to-%s.bin' % user), 'wb') as f:
            f.write(name_id(user, cid))

    # The administrator makes a conference and a mail list over the wire and fills the lists.
    s = Server(home, free_port(), 8)
    try:
        s.expect('started.')
        s.expect('> ')
        run(s, home, 'make.tw', ['login %s expect 0' % admin,
                                 'call 13 b0=1 s1=Launch w26=%d w28=1 expect 0' % DESKTOP,
                                 'call 13 b0=1 s1=launch w26=%d w28=2 expect 1033' % DESKTOP,
                                 'call 13 b0=1 s1=Crew w26=%d w28=3 expect 1033' % DESKTOP,
                                 'call 13 b0=17 w26=%d w28=4 w30=118 expect 0 save list 4' % DESKTOP,
                                 'call 10 w0=$list w2=4 l6=0 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-dave.bin'), NAME_ID),
                                 'call 10 w0=$list w2=4 l6=1 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-carol.bin'), NAME_ID),
                                 'call 12 w0=$list expect 0',
                                 'logout expect 0', 'closed'])
        run(s, home, 'desk.tw', ['login %s expect 0' % admin, 'collect %d %s' % (DESKTOP, path('desk1.bin')),
                                 'logout expect 0', 'closed'])
        names = [n for _, n, _ in items(path('desk1.bin'))]
        assert {'Launch', 'Crew', 'New Mail List'} <= set(names), names
        new, crew = desk_index(path('desk1.bin'), 'New Mail List'), desk_index(path('desk1.bin'), 'Crew')
        run(s, home, 'name.tw', ['login %s expect 0' % admin,
                                 'call 9 w0=%d w2=1 w4=%d s22=Crew expect 1080' % (DESKTOP, new),
                                 'call 9 w0=%d w2=1 w4=%d s22=Team expect 0' % (DESKTOP, new),
                                 'call 7 w0=%d w2=%d expect 0 save crew 4' % (DESKTOP, crew),
                                 'call 10 w0=$crew w2=4 l6=0 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-bob.bin'), NAME_ID),
                                 'call 10 w0=$crew w2=4 l6=1 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, path('to-carol.bin'), NAME_ID),
                                 'call 12 w0=$crew expect 0',
                                 'logout expect 0', 'closed'])
        # Mail lists are for administrators only.
        run(s, home, 'anne0.tw', ['login anne Secret1 expect 0',
                                  'call 13 b0=17 w26=%d w28=5 w30=118 expect 1030' % DESKTOP,
                                  'logout expect 0', 'closed'])
    finally:
        stop(s)

    entries = directory_entries(po)
    for name, kind in (('Projects', KIND_CONFERENCE), ('Launch', KIND_CONFERENCE), ('Crew', KIND_LIST),
                       ('Team', KIND_LIST)):
        assert name in entries and entries[name][0] == kind, (name, entries.get(name))
    assert 'New Mail List' not in entries, sorted(entries)
    # A list's entry names the folder it lies in and the id it is stored under.
    for name in ('Crew', 'Team'):
        kind, cid, volume, folder = entries[name]
        listed = [n for n, _ in folder_items(po, folder)]
        rel = orgdir.fid_numbers(po)[folder].split('/')
        stored = os.path.join(po, *rel[rel.index(os.path.basename(po)) + 1:], '%08X' % cid)
        assert os.path.exists(stored), (name, stored, os.listdir(os.path.dirname(stored)))
        assert name in listed, (name, listed)
    to = {name: name_id(name, entries[name][1], entries[name][0]) for name in ('Projects', 'Launch', 'Crew', 'Team')}
    to_cid = {name: entries[name][1] for name in to}
    for name, record in to.items():
        with open(path('to-%s.bin' % name), 'wb') as f:
            f.write(record)
    body = bytes((i * 7 + i // 253) % 256 for i in range(6000))
    with open(path('body.bin'), 'wb') as f:
        f.write(body)
    peer_body = bytes(range(256)) * 5
    big = b'x' * 3000
    with open(path('big.bin'), 'wb') as f:
        f.write(big)

    s = Server(home, free_port(), 8)
    try:
        s.expect('started.')
        s.expect('> ')
        # anne writes to both conferences and both lists.
        run(s, home, 'anne1.tw', ['login anne Secret1 expect 0'] +
            compose('msg', 'Hello_all', [path('to-%s.bin' % n) for n in ('Projects', 'Launch', 'Crew', 'Team')],
                    path('body.bin'), len(body)) + ['logout expect 0', 'closed'])
        for user in ('bob', 'carol', 'dave'):
            names = until_listed(s, home, user, users[user], [], 11, path('box-%s.bin' % user), ['Hello all'])
            assert names.count('Hello all') == 1, (user, names)
        # The independent peer writes to the conference the administrator made.
        peer = MailPeer(s.port)
        assert peer.login('erin', 'er1n')[0] == 0
        assert peer.send_message('From the peer', [to['Launch']], peer_body) == 0
        peer.logout()
        assert peer.closed()

        # Both conferences hold the message; the bodies read back byte for byte.
        launch = desk_index(path('desk1.bin'), 'Launch')
        open_launch = ['call 7 w0=%d w2=%d expect 0 save conf 4' % (DESKTOP, launch)]
        names = until_listed(s, home, 'ADMIN', admin.split()[1], open_launch, '$conf', path('launch.bin'),
                             ['Hello all', 'From the peer'])
        got = {}
        for k, name in enumerate(('Hello all', 'From the peer')):
            at = desk_index(path('launch.bin'), name)
            run(s, home, 'read.tw', ['login %s expect 0' % admin] + open_launch +
                ['call 7 w0=$conf w2=%d expect 0 save m 4' % at, 'collect $m %s' % path('m%d.bin' % k),
                 'logout expect 0', 'closed'])
            got[name] = (author_of(path('m%d.bin' % k)), body_of(path('m%d.bin' % k)))
        assert got == {'Hello all': ('Anne X. Anne', body), 'From the peer': ('Erin X. Erin', peer_body)}, \
            {k: (a, len(b)) for k, (a, b) in got.items()}
        run(s, home, 'anne-desk.tw', ['login anne Secret1 expect 0', 'collect %d %s' % (DESKTOP, path('anne-desk.bin')),
                                      'logout expect 0', 'closed'])
        open_projects = ['call 7 w0=%d w2=%d expect 0 save conf 4' % (DESKTOP, desk_index(path('anne-desk.bin'), 'Projects'))]
        names = until_listed(s, home, 'anne', 'Secret1', open_projects, '$conf', path('projects.bin'), ['Hello all'])
        assert sorted(names) == ['Hello all', 'Plans'], names

        # A size limit of 1 KB on "Launch": refused with a notice, then silently and logged.
        def limit(action):
            run(s, home, 'limit.tw', ['login %s expect 0' % admin] + open_launch +
                ['call 9 w0=$conf w2=17 l8=1 w14=%d expect 0' % action, 'logout expect 0', 'closed'])
        limit(0)
        run(s, home, 'anne2.tw', ['login anne Secret1 expect 0'] +
            compose('msg', 'Too_big', [path('to-Launch.bin')], path('big.bin'), len(big)) + ['logout expect 0', 'closed'])
        names = until_listed(s, home, 'anne', 'Secret1', [], 11, path('anne-box.bin'), ['NDN: Too big'])
        run(s, home, 'anne3.tw', ['login anne Secret1 expect 0'] +
            read_item(desk_index(path('anne-box.bin'), 'NDN: Too big'), 'n', path('ndn.bin')) +
            ['logout expect 0', 'closed'])
        ndn = body_of(path('ndn.bin')).decode('mac_roman')
        assert 'Launch [Conference] (Message was rejected because it was too large.)\r' in ndn, ndn
        limit(1)
        run(s, home, 'anne4.tw', ['login anne Secret1 expect 0'] +
            compose('msg', 'Too_big_again', [path('to-Launch.bin')], path('big.bin'), len(big)) +
            ['logout expect 0', 'closed'])
        # The console wraps its lines at 80 columns.
        wait_log(s, "MTA: Message 'Too big again' rejected by 'Launch' (Size > 1K")
        names = until_listed(s, home, 'anne', 'Secret1', [], 11, path('anne-box.bin'), ['Too big again'])
        assert [n for n in names if n.startswith('NDN')] == ['NDN: Too big'], names
        # Settings out of range are refused and leave the limit as it was; a member of a
        # conference changes none of its settings.
        run(s, home, 'range.tw', ['login %s expect 0' % admin] + open_launch +
            ['call 9 w0=$conf w2=17 l8=500 w14=8 expect 1020',
             'call 9 w0=$conf w2=17 l8=500 w14=%d expect 1020' % 0x100, 'logout expect 0', 'closed'])
        run(s, home, 'anne5.tw', ['login anne Secret1 expect 0'] + open_projects +
            ['call 9 w0=$conf w2=17 l8=500 w14=0 expect 1030', 'logout expect 0', 'closed'])
        # A conference's directory name follows its item's, for administrators only.
        run(s, home, 'rename.tw', ['login %s expect 0' % admin,
                                   'call 9 w0=%d w2=1 w4=%d s22=Projects expect 1033' % (DESKTOP, launch),
                                   'call 9 w0=%d w2=1 w4=%d s22=Rocket expect 0' % (DESKTOP, launch),
                                   'logout expect 0', 'closed'])
        run(s, home, 'anne6.tw', ['login anne Secret1 expect 0',
                                  'call 9 w0=%d w2=1 w4=%d s22=Mine expect 1030' %
                                  (DESKTOP, desk_index(path('anne-desk.bin'), 'Projects')),
                                  'logout expect 0', 'closed'])
    finally:
        stop(s)

    entries = directory_entries(po)
    assert 'Launch' not in entries and entries['Rocket'][:2] == (KIND_CONFERENCE, to_cid['Launch']), sorted(entries)
    assert entries['Projects'][0] == KIND_CONFERENCE, sorted(entries)
    launch_items = [n for n, _ in folder_items(po, entries['Rocket'][3])]
    assert sorted(launch_items) == ['From the peer', 'Hello all'], launch_items
    shutil.rmtree(home, ignore_errors=True)
    print('conferences and mail lists end to end: ok')


if __name__ == '__main__':
    main()
