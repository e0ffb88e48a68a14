"""No user reaches another user's data, through the real server over TCP with two sessions of
the independent peer.

  access_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with alice and bob, the conference "Talk" linked into both desktops.

- A closed desktop or mailbox is named no more: bob closes his desktop (request 12), and every
  request naming it (ObjID 0 or its ObjID) is refused with 1005, also after alice has logged in
  (whose session the closed block may go to); his mailbox, closed too, is named no more, and a
  message he writes in the conference, which would go there, is refused (1030). A login on a
  session logged in already is answered 1013.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import LIMIT, MAKER  # noqa: E402
from postoffice import admin_post_office  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
PASSWORDS = {'alice': 'Secret1', 'bob': 'Secret2'}
USERS = ['ADD network "alice" "Arden" "A" "Alice" "" "Secret1" "" "555-0001" ""',
         'ADD network "bob" "Barlow" "B" "Bob" "" "Secret2" "" "555-0002" ""',
         'NEW "" Talk "talk" Conference',
         'LINK User alice Talk', 'LINK User bob Talk']
OPEN, CREATE, CLOSE, SUBSCRIBE, ACCESS_LIST, OPEN_ITEM, LIST = 7, 13, 12, 29, 55, 63, 66
NO_OBJECT, ALREADY_IN, NOT_ALLOWED = 1005, 1013, 1030
MESSAGE, FOLDER = 4, 2


class Peer(twpeer.Peer):
    def call(self, code, body, reply=None):
        """The reply's result and body."""
        self.request(code, body)
        _, data = self.reply(reply or code)
        return struct.unpack_from('>h', data, 0)[0], data

    def start(self, user):
        result, data = self.login(user, PASSWORDS[user])
        assert result == 0, (user, result)
        self.desktop, = struct.unpack_from('>h', data, 2)
        self.items = self.contents(self.desktop)
        return self

    def contents(self, obj):
        """The names of the items the server sends for obj until its end of data: {name: index}."""
        items = {}
        while True:
            code, data = self.reply()
            if struct.unpack_from('>h', data, 0)[0] != obj:
                continue
            if code == 24:
                return items
            if code == 8 and struct.unpack_from('>H', data, 2)[0] == 1:
                n = data[8 + 15]
                items[data[8 + 16:8 + 16 + n].decode('mac_roman')] = struct.unpack_from('>H', data, 4)[0]

    def opened(self, container, index, code=OPEN):
        """Opens item index of container: (result, ObjID)."""
        result, data = self.call(code, struct.pack('>hhh', container, index, 0), OPEN if code == ACCESS_LIST else code)
        return result, struct.unpack_from('>h', data, 4)[0] if result == 0 else 0

    def create(self, container, type_, name):
        body = bytearray(32)
        body[0] = type_
        n = name.encode('mac_roman')
        body[1:2 + len(n)] = bytes([len(n)]) + n
        struct.pack_into('>hhh', body, 26, container, 5, 0)
        result, data = self.call(CREATE, bytes(body))
        return result, struct.unpack_from('>h', data, 4)[0]

    def close_obj(self, obj):
        return self.call(CLOSE, struct.pack('>hh', obj, 0))[0]


def closed_desktop_and_mailbox(s):
    """Item 1: bob's closed desktop and mailbox are refused, before and after alice logs in."""
    bob = Peer(s.port, limit=LIMIT).start('bob')
    alice = None
    try:
        mailbox = bob.items['MailBox']
        # The mailbox is the login's second object: the ObjID after the desktop's.
        mailbox_id = bob.desktop + 1
        result, talk = bob.opened(bob.desktop, bob.items['Talk'])
        assert result == 0, result
        bob.contents(talk)
        assert bob.close_obj(bob.desktop) == 0

        def refused(by_number):
            """ObjID 0 names nothing; nor does the desktop's number while no new object took it."""
            cases = [(OPEN, struct.pack('>hhh', 0, 0, 0), OPEN), (OPEN, struct.pack('>hhh', 0, mailbox, 0), OPEN),
                     (OPEN_ITEM, struct.pack('>hh', 0, 0), OPEN_ITEM), (SUBSCRIBE, struct.pack('>hh', 0, 0), SUBSCRIBE),
                     (ACCESS_LIST, struct.pack('>hhh', 0, 0, 0), ACCESS_LIST)]
            if by_number:
                cases += [(LIST, struct.pack('>hh', bob.desktop, 1), LIST),
                          (OPEN, struct.pack('>hhh', bob.desktop, 0, 0), OPEN)]
            for code, body, answer in cases:
                result, _ = bob.call(code, body, answer)
                assert result == NO_OBJECT, (code, body, result)
            if by_number:
                assert bob.create(bob.desktop, FOLDER, 'Left')[0] == NO_OBJECT
        refused(True)
        # alice's session takes the blocks bob's desktop left: his requests still name nothing.
        alice = Peer(s.port, limit=LIMIT).start('alice')
        refused(True)
        # His mailbox is still open: his own objects work; closed, a message that would go there
        # is refused and a second close names nothing.
        result, _ = bob.create(mailbox_id, FOLDER, 'Kept')
        assert result == 0, result
        assert bob.close_obj(mailbox_id) == 0
        assert bob.close_obj(mailbox_id) == NO_OBJECT
        assert bob.create(mailbox_id, MESSAGE, 'Lost')[0] == NO_OBJECT
        # A message written in the conference goes into the writer's mailbox, which is closed.
        assert bob.create(talk, MESSAGE, 'Lost')[0] == NOT_ALLOWED
        refused(False)
        # A login on a session logged in already is answered.
        result, _ = bob.login('bob', PASSWORDS['bob'])
        assert result == ALREADY_IN, result
        assert bob.logout()[0] == 0
        # alice, in her session all along, has her own desktop and mailbox.
        result, box = alice.opened(alice.desktop, alice.items['MailBox'])
        assert result == 0, result
        alice.contents(box)
        assert alice.logout()[0] == 0
    finally:
        for peer in (alice, bob):
            if peer:
                peer.close()


def main():
    home, s, _ = admin_post_office(SCRATCH, MAKER, USERS, 4)
    try:
        closed_desktop_and_mailbox(s)
    finally:
        s.quit()
    print('access: ok')


if __name__ == '__main__':
    main()
