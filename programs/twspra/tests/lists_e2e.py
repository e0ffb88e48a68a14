"""Lists through the real server over TCP: who has a session, directory searches,
directory lists, the administrators' session list and a container's access list.

  lists_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with three users. bob, through the independent peer (written
from the protocol's text), stays logged in and asks who has a session; anne, with
twscript, asks the same, searches the directory, lists it by name and the privilege
groups, opens the session list (refused: she is no administrator), and edits her
mailbox's access list: bob added, read back after the list is opened again, removed; and
moves a file from her mailbox into a new folder, from which it downloads whole.
The administrator reads the session list with both sessions on it, and the console last.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import LIMIT, MAKER, run  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from objects_e2e import items, pascal, replies  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
NAME_ENTRY, DIR_ENTRY, SESSION_ENTRY = 10, 11, 26
MAIL_ONLY = 0x40  # a name entry's user whose session takes mail only
ONLINE = 0x80
SAMPLE = bytes(range(256)) * 9 + b'end'
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""',
         'ADD network "bob" "Barlow" "B" "Bob" "" "Secret2" "" "555-0002" ""',
         'ADD network "carl" "Carver" "C" "Carl" "" "Secret3" "" "555-0003" ""']


def body_at(b, offset):
    """A collected reply's bytes start after the head's first three words: body offset 8 is 0."""
    return offset - 8


def name_entries(path):
    """Name entries (data type 10): (index, flags, kind, name)."""
    return [(i, b[0], b[1], pascal(b, body_at(b, 11))) for t, i, _, b in replies(path) if t == NAME_ENTRY]


def dir_entries(path):
    """Directory entries (data type 11): (kind, id, user id, last name, first name, initials)."""
    out = []
    for t, _, _, b in replies(path):
        if t == DIR_ENTRY:
            kind, ident = struct.unpack_from('<HI', b, 0)
            out.append((kind, ident, pascal(b, 6), pascal(b, 35), pascal(b, 56), pascal(b, 78)))
    return out


def session_entries(path):
    """Session list entries (data type 26): (status, state, user name, open object types)."""
    out = []
    for t, _, _, b in replies(path):
        if t == SESSION_ENTRY:
            count = b[body_at(b, 90)]
            types = list(b[body_at(b, 91):body_at(b, 91) + count])
            out.append((b[0], b[1], pascal(b, body_at(b, 18)), types))
    return out


def peer_names(peer, code, body):
    """A list of name entries as the independent peer reads it: request code with body (its
    words most significant byte first), the reply's ObjID, then name entries until the end of
    data. The list's ObjID and its entries (index, flags, name)."""
    peer.request(code, body)
    _, data = peer.reply(code)
    result, obj = struct.unpack_from('>hh', data, 0)
    assert result == 0, data[:8]
    names = []
    while True:
        reply, data = peer.reply()
        if struct.unpack_from('>H', data, 0)[0] != obj:
            continue
        if reply == 24:
            return obj, names
        if reply == 8:
            kind, index = struct.unpack_from('>HH', data, 2)
            assert kind == NAME_ENTRY, kind
            names.append((index, data[8], pascal(data, 11)))


def peer_directory_entry(data):
    """A directory entry (data type 11) as the peer reads it: (index, kind, id, user id, last name)."""
    index, = struct.unpack_from('>H', data, 4)
    kind, ident = struct.unpack_from('<HI', data, 8)
    return index, kind, ident, pascal(data, 8 + 6), pascal(data, 8 + 35)


def peer_directory(peer):
    """The whole directory by name (request 41) as the independent peer reads it: the list's
    ObjID and its entries until the end of data."""
    body = bytearray(44)
    body[2], body[3] = 1, ord('*')
    peer.request(41, bytes(body))
    _, data = peer.reply(41)
    result, obj = struct.unpack_from('>hh', data, 0)
    assert result == 0, data[:8]
    entries = []
    while True:
        reply, data = peer.reply()
        if struct.unpack_from('>H', data, 0)[0] != obj:
            continue
        if reply == 24:
            return obj, entries
        if reply == 8:
            assert struct.unpack_from('>H', data, 2)[0] == DIR_ENTRY, data[:8]
            entries.append(peer_directory_entry(data))


def peer_entries_after(peer, obj, want):
    """Directory entries of the list obj that come unasked, until want of them have come."""
    got = []
    while len(got) < want:
        reply, data = peer.reply(8)
        if struct.unpack_from('>HH', data, 0) == (obj, DIR_ENTRY):
            got.append(peer_directory_entry(data))
    return got


def peer_who(peer):
    """The users with a session now as the independent peer reads them (request 59)."""
    return peer_names(peer, 59, bytes(12))[1]


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 6)
    peer = None
    try:
        peer = twpeer.Peer(s.port, limit=LIMIT)
        assert peer.login('bob', 'Secret2')[0] == 0

        sample = os.path.join(home, 'sample.bin')
        with open(sample, 'wb') as f:
            f.write(SAMPLE)

        def path(leaf):
            p = os.path.join(home, leaf)
            if os.path.exists(p):
                os.remove(p)
            return p

        lines = ['login anne Secret1 expect 0', 'collect $desktop %s' % path('desktop.bin'),
                 # Who has a session, a search that finds one user and one that finds none.
                 'call 59 expect 0 save WHO 2', 'collect $WHO %s' % path('who.bin'),
                 'call 30 s10=Barlow expect 0 save FOUND 2', 'collect $FOUND %s' % path('found.bin'),
                 'call 30 s10=Nobody expect 0 save NONE 2', 'collect $NONE %s' % path('none.bin'),
                 # The directory by name, and the privilege groups.
                 'call 41 b0=0 s2=* expect 0 save DL 2', 'collect $DL %s' % path('dl.bin'),
                 'call 41 b0=1 s2=* expect 0 save GL 2', 'collect $GL %s' % path('groups.bin'),
                 # The session list is the administrators'.
                 'call 7 w0=8 w2=0 expect 1030',
                 # The mailbox's access list: empty, bob added, read back, removed.
                 'post 55 w0=$desktop w2=0', 'await 7 w0=0 b2=11 save ACL 4', 'collect $ACL %s' % path('acl0.bin'),
                 'call 10 w0=$ACL w2=29 w4=0 l6=1234 w10=4 s12=bob expect 0',
                 'call 10 w0=$ACL w2=29 w4=0 l6=1 w10=7 s12=nobody expect 1003',
                 'call 12 w0=$ACL w2=0 expect 0',
                 'post 55 w0=$desktop w2=0', 'await 7 w0=0 b2=11 save ACL 4',
                 'await 29 w0=$ACL w2=0 l10=1234 s16=bob', 'collect $ACL %s' % path('acl1.bin'),
                 'call 11 w0=$ACL w2=29 w4=0 expect 0',
                 'call 11 w0=$ACL w2=29 w4=0 expect 1020',
                 # Only containers have access lists; an index past the items names none.
                 'post 55 w0=$desktop w2=9', 'await 55 w0=1020',
                 # A file moved from the mailbox into a new folder of the desktop.
                 'call 13 b0=2 s1=Kept w26=$desktop w28=5 expect 0',
                 'call 7 w0=$desktop w2=0 expect 0 save BOX 4', 'collect $BOX %s' % path('box0.bin'),
                 'call 7 w0=$desktop w2=1 expect 0 save KEPT 4', 'collect $KEPT %s' % path('kept0.bin'),
                 'upload $BOX %s' % sample,
                 'call 15 w0=$BOX w2=0 w4=$KEPT w6=2 expect 1017',
                 'call 15 w0=$BOX w2=0 w4=$BOX w6=1 expect 1021',
                 'call 15 w0=$BOX w2=0 w4=$KEPT w6=1 expect 0',
                 'call 15 w0=$BOX w2=0 w4=$KEPT w6=1 expect 1005',
                 'call 66 w0=$BOX w2=1 expect 0', 'collect $BOX %s' % path('box1.bin'),
                 'call 66 w0=$KEPT w2=1 expect 0', 'collect $KEPT %s' % path('kept1.bin'),
                 'download $KEPT 0 %s' % path('copy.bin'),
                 'logout expect 0']
        run(s, home, 'anne.tw', lines)

        # The file left the mailbox and is whole in the folder.
        assert items(path_of(home, 'box1.bin')) == [], items(path_of(home, 'box1.bin'))
        kept = items(path_of(home, 'kept1.bin'))
        assert [(i, n) for i, n, _ in kept] == [(0, 'sample.bin')], kept
        assert open(path_of(home, 'copy.bin'), 'rb').read() == SAMPLE

        who = name_entries(path_of(home, 'who.bin'))
        names = sorted(n for _, _, _, n in who)
        assert len(who) == 2 and all(f & ONLINE for _, f, _, _ in who), who
        assert any('Ashdown' in n for n in names) and any('Barlow' in n for n in names), who
        assert [f & 0x0F for _, f, _, _ in who] == [2, 1], who      # more follow, then the last
        found = name_entries(path_of(home, 'found.bin'))
        # bob has no chat right: his session takes mail only (bit 6).
        assert len(found) == 1 and 'Barlow' in found[0][3] and found[0][1] == ONLINE | MAIL_ONLY | 1, found
        none = name_entries(path_of(home, 'none.bin'))
        assert none == [(1, 0, 0, '')], none

        entries = dir_entries(path_of(home, 'dl.bin'))
        users = {e[2]: e for e in entries if e[0] == 1}
        assert set(users) >= {'anne', 'bob', 'carl'}, entries
        assert users['carl'][3:] == ('Carver', 'Carl', 'C') and users['carl'][1] > 0, users['carl']
        groups = dir_entries(path_of(home, 'groups.bin'))
        assert groups and all(g[0] == 11 for g in groups), groups

        # The independent peer sees the same users, anne gone since she logged out.
        mine = peer_who(peer)
        assert [n for _, _, n in mine] and all(f & ONLINE for _, f, _ in mine), mine
        assert len(mine) == 1 and 'Barlow' in mine[0][2] and mine[0][1] == ONLINE | MAIL_ONLY | 1, mine

        # bob keeps the whole directory open: a user the console adds joins it at its end, and
        # a user the console changes comes again at its own place.
        obj, listed = peer_directory(peer)
        count = len(listed)
        assert count >= 3 and [i for i, *_ in listed] == list(range(count)), listed
        carl = [e for e in listed if e[3] == 'carl']
        assert len(carl) == 1, listed
        with open(os.path.join(home, 'more.txt'), 'w') as f:
            f.write('ADD network "dora" "Dunmore" "D" "Dora" "" "Secret4" "" "555-0004" ""\n'
                    'PGADD carl "Remote Users"\n')
        s.command('BATCH more.txt', 'Batch Admin: Done.')
        try:
            news = peer_entries_after(peer, obj, 2)
        except twpeer.LinkError as e:
            raise AssertionError('%s; server:\n%s' % (e, s.text()[-3000:]))
        dora = [e for e in news if e[3] == 'dora']
        assert len(dora) == 1 and dora[0][0] == count and dora[0][1] == 1 and dora[0][4] == 'Dunmore', news
        assert [e for e in news if e[3] == 'carl'] == carl, (news, carl)

        run(s, home, 'admin.tw', ['login ADMIN %s expect 0' % admin_password,
                                        'call 7 w0=8 w2=0 expect 0 save SL 4',
                                        'collect $SL %s' % path('sessions.bin'), 'logout expect 0'])
        sessions = session_entries(path_of(home, 'sessions.bin'))
        by_name = {name: (status, state, types) for status, state, name, types in sessions if name}
        assert set(by_name) == {'ADMIN', 'bob'}, sessions
        assert by_name['bob'][:2] == (6, 6), by_name                 # TCP, logged in
        assert 152 in by_name['bob'][2], by_name                     # the user's own mailbox is open
        assert len(sessions) >= 6, sessions                          # every session, idle ones too
        assert sessions[-1][:3] == (0, 6, 'ADMIN'), sessions[-1]     # and last the console
        assert peer.logout()[0] == 0
    finally:
        if peer:
            peer.close()
        s.quit()
    print('lists: ok')


def path_of(home, leaf):
    return os.path.join(home, leaf)


if __name__ == '__main__':
    main()
