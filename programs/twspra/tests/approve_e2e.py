"""Items held for approval in a conference, and their approval, through the real server over TCP
with the independent peer.

  approve_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

BATCH adds anne, bob and carl and the conference "Club", linked into their desktops. The
administrator gives Club an access list (anne and carl all rights, bob all rights and the right
to post unheld, 0x80) and turns on Club's delivery option 128: new items are held. anne writes to
Club: her item arrives held (item flag 0x02); bob's own post does not. carl may not approve it:
his opening of the item does not offer it (open flag 0x80 clear) and his send of it is refused
(1030). bob's opening offers it, and his send of the item approves it: the mark goes, carl's list
shows the item unheld, and a second approval is no approval (the item is no message to send, 1014).
"""
import os
import shutil
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
import orgdir  # noqa: E402
from login_e2e import LIMIT, Server, field, free_port, made_post_office  # noqa: E402
from mail_e2e import MailPeer, name_id, stop  # noqa: E402
from objects_e2e import ObjectPeer  # noqa: E402
from rights_e2e import ALL, RightsPeer  # noqa: E402
from twpeer import LinkError  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
PASSWORDS = {'anne': 'Secret1', 'bob': 'Secret2', 'carl': 'Secret3'}
KIND_CONFERENCE = 2
HELD, MAY_APPROVE, POST_UNHELD = 0x0002, 0x80, 0x80
HOLD_NEW_ITEMS = 128
SENT, NOT_ALLOWED, NOT_A_MESSAGE = 26, 1030, 1014


class ClubPeer(RightsPeer, MailPeer):
    def club(self):
        """Opens Club from the desktop: its ObjID."""
        desk = {name: i for i, name, _ in self.items_of_desktop}
        result, club, _ = self.open(self.desktop, desk['Club'])
        assert result == 0, result
        self.data_replies(club)
        return club

    def held(self, club):
        """Club's items as listed: {name: (index, held)}."""
        self.request(66, struct.pack('>hh', club, 1))
        assert self.result(66) == 0
        out = {}
        for t, i, d in self.data_replies(club):
            if t == 1:
                flags, = struct.unpack_from('<H', d, 8 + 5)
                n = d[8 + 15]
                out[d[8 + 16:8 + 16 + n].decode('mac_roman')] = (i, bool(flags & HELD))
        return out

    def until(self, club, test, what):
        """Club's listing once test holds: between listings, waits for the server to tell this
        session something of Club (an item delivered or changed), failing at the cap."""
        deadline = time.monotonic() + LIMIT
        while True:
            listed = self.held(club)
            if test(listed):
                return listed
            assert time.monotonic() < deadline, '%s: %r' % (what, listed)
            while True:
                try:
                    _, data = self.reply()
                except LinkError:
                    raise AssertionError('%s: nothing told of Club: %r' % (what, listed))
                if struct.unpack_from('>H', data, 0)[0] == club:
                    break

    def open_item_flags(self, container, index):
        """Opens item index with request 7 and reads its contents: (ObjID, the open flags)."""
        obj, flags, _ = ObjectPeer.open_document(self, container, index)
        self.data_replies(obj)
        return obj, flags

    def send_item(self, container, index):
        self.request(SENT, struct.pack('>hhH', container, index, 0))
        return self.result(SENT)


def session(port, user, password):
    p = ClubPeer(port, limit=LIMIT)
    p.items_of_desktop = p.start(user, password, 2200)
    return p


def made_club_office(scratch, maker):
    """A new post office with the users of PASSWORDS and the conference Club on every desktop
    (the administrator's too): its home, the administrator's password and Club's entry."""
    home, made = made_post_office(scratch, maker)
    admin_password = field(made, 'Administrator password:', 'password:')
    setup = ['ADD network "%s" "%s" "X" "%s" "" "%s" "" "" ""' % (u, u.title(), u.title(), p)
             for u, p in PASSWORDS.items()]
    setup += ['NEW "" Club "the club" Conference']
    setup += ['LINK User %s Club' % u for u in list(PASSWORDS) + ['ADMIN']]
    with open(os.path.join(home, 'setup.txt'), 'w') as f:
        f.write('\n'.join(setup) + '\n')
    s = Server(home, free_port(), 8)
    try:
        s.expect('started.')
        s.expect('> ')
        out = s.command('BATCH setup.txt', 'Batch Admin: Done.')
        assert 'failed' not in out and 'Error' not in out, out
    finally:
        stop(s)
    entries = {e['userid'].decode('cp1252'): e for e in orgdir.check(os.path.join(home, 'PPO', 'OrgDir'))}
    club_entry = name_id('Club', entries['Club']['cid'], KIND_CONFERENCE)
    return home, admin_password, club_entry


def main():
    home, admin_password, club_entry = made_club_office(SCRATCH, MAKER)

    s = Server(home, free_port(), 8)
    peers = []
    try:
        s.expect('started.')
        s.expect('> ')
        admin = session(s.port, 'ADMIN', admin_password)
        desk = {name: i for i, name, _ in admin.items_of_desktop}
        admin.give_list(admin.desktop, desk['Club'],
                        [('anne', ALL), ('bob', ALL | POST_UNHELD), ('carl', ALL)])
        club = admin.club()
        assert admin.container_settings(club, 0, 0, HOLD_NEW_ITEMS) == 0
        admin.close(club)
        assert admin.logout()[0] == 0
        admin.sock.close()

        anne, bob, carl = (session(s.port, u, PASSWORDS[u]) for u in ('anne', 'bob', 'carl'))
        peers += [anne, bob, carl]
        assert anne.send_message('For approval', [club_entry], b'Please let this through.') == 0
        assert bob.send_message('From the chair', [club_entry], b'Posted unheld.') == 0

        at_carl = carl.club()
        listed = carl.until(at_carl, lambda got: {'For approval', 'From the chair'} <= set(got), 'both posts in Club')
        index, held = listed['For approval']
        assert held, 'a post of one without the right arrives held'
        assert not listed['From the chair'][1], "the moderator's own post is not held"

        # carl may not approve: not offered, and refused.
        obj, flags = carl.open_item_flags(at_carl, index)
        assert not flags & MAY_APPROVE, hex(flags)
        carl.close(obj)
        got = carl.send_item(at_carl, index)
        assert got == NOT_ALLOWED, got
        assert carl.held(at_carl)['For approval'][1]

        # bob is offered it, and approves it.
        at_bob = bob.club()
        obj, flags = bob.open_item_flags(at_bob, index)
        assert flags & MAY_APPROVE, hex(flags)
        bob.close(obj)
        assert bob.send_item(at_bob, index) == 0
        assert not bob.held(at_bob)['For approval'][1]
        carl.until(at_carl, lambda got: not got['For approval'][1], "carl's list showing the post approved")
        # approved once: the item is not held any more, and a send of it is no approval
        assert bob.send_item(at_bob, index) == NOT_A_MESSAGE
        obj, flags = bob.open_item_flags(at_bob, index)
        assert not flags & MAY_APPROVE, hex(flags)
        bob.close(obj)
        for p in peers:
            assert p.logout()[0] == 0
    finally:
        stop(s)
    shutil.rmtree(home, ignore_errors=True)
    print('approve end to end: ok')


if __name__ == '__main__':
    main()
