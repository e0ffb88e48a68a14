"""No user reaches another user's data, through the real server over TCP with two sessions of
the independent peer.

  access_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with alice and bob, the conference "Talk" linked into their desktops and the
administrator's.

- A closed desktop or mailbox is named no more: bob closes his desktop (request 12), and every
  request naming it (ObjID 0 or its ObjID) is refused with 1005, also after alice has logged in
  (whose session the closed block may go to); his mailbox, closed too, is named no more, and a
  message he writes in the conference, which would go there, is refused (1030). A login on a
  session logged in already is answered 1013.
- A resume is changed only by its owner: bob reads alice's by her name (request 52) and is
  refused every write; alice, opening hers so, writes it.
- A member changes only his own posts: bob may not rename, move or delete alice's document in
  the conference, nor write it (opened from the conference, or again by its own ObjID without
  it); his own he writes, renames and deletes, and alice finds hers as she wrote it and changes
  it herself.
- Who may use the conference is changed only with its change right: the administrator lists
  alice with every right; bob, a member, may read the list and is refused an entry added,
  alice's entry given rights 0 or taken out and a setting changed; alice does all of it.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import LIMIT, MAKER  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from rights_e2e import ACCESS_ENTRY, ALL, MAX_ITEMS, READ, READ_CREATE, WIRE_SHORT, RightsPeer  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
PASSWORDS = {'alice': 'Secret1', 'bob': 'Secret2'}
USERS = ['ADD network "alice" "Arden" "A" "Alice" "" "Secret1" "" "555-0001" ""',
         'ADD network "bob" "Barlow" "B" "Bob" "" "Secret2" "" "555-0002" ""',
         'NEW "" Talk "talk" Conference',
         'LINK User alice Talk', 'LINK User bob Talk', 'LINK User ADMIN Talk']
OPEN, CREATE, CLOSE, SUBSCRIBE, OPEN_RESUME, ACCESS_LIST, OPEN_ITEM, LIST = 7, 13, 12, 29, 52, 55, 63, 66
RESUME = 1  # the fixed ObjID of the user's own resume
RESUME_TEXT = b'Alice Arden, who writes the notes.'
NO_OBJECT, ALREADY_IN, NOT_ALLOWED, READ_ONLY, NO_WRITE = 1005, 1013, 1030, 1067, 1008
MESSAGE, FOLDER, DOCUMENT = 4, 2, 22
BODY = 6
# The open reply's flags at 30: the document may be written; its item may be deleted.
WRITE_DATA, DELETE_ITEM = 0x20, 0x04
ALICE_TEXT = b'What alice wrote, and nobody else.'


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


class Member(RightsPeer):
    """A user of the conference: its requests as rights_e2e's peer makes them, and the contents."""

    def login_as(self, user):
        self.desk = {name: i for i, name, _ in self.start(user, PASSWORDS[user], 2200)}
        return self

    def write(self, document, text, at=0):
        """Inserts text into the body at offset at (request 10): the answer."""
        return self.result_of(10, struct.pack('>hHhIH', document, BODY, 0, at, len(text)) + text)[0]

    def overwrite(self, document, text):
        """Writes text over the body from its start (request 9, kind 6): the answer."""
        return self.result_of(9, struct.pack('>hhhIH', document, BODY, 0, 0, len(text)) + text)[0]

    def cut(self, document, n):
        """Deletes n bytes of the body from its start (request 11, kind 6): the answer."""
        return self.result_of(11, struct.pack('>hhhI', document, BODY, n, 0))[0]

    def body(self, container, index):
        """The body of item index of container, opened and read to its end, then closed."""
        result, obj, _ = self.open(container, index)
        assert result == 0, result
        text = b''.join(d[10:10 + (struct.unpack_from('>H', d, 8)[0] & 0x7FFF)]
                        for t, _, d in self.data_replies(obj) if t == BODY)
        assert self.close(obj) == 0
        return text

    def open_talk(self):
        result, obj, items = self.open_items(self.desktop, self.desk['Talk'])
        assert result == 0, result
        return obj, items

    def post(self, talk, name, text):
        """A document named name made and written in the conference: its index there."""
        body = bytearray(32)
        body[0] = DOCUMENT
        n = name.encode('mac_roman')
        body[1:2 + len(n)] = bytes([len(n)]) + n
        struct.pack_into('>hhh', body, 26, talk, 5, 0)
        result, data = self.result_of(CREATE, bytes(body))
        assert result == 0, result
        doc, = struct.unpack_from('>h', data, 4)
        assert self.write(doc, text) == 0
        assert self.close(doc) == 0
        return self.list_names(talk)[name]

    def list_names(self, obj):
        return {name: i for i, name, _ in self.list_items(obj)}


def members_posts(s):
    """Item 4: bob changes nothing of alice's post in the conference; each changes his own."""
    alice = Member(s.port, limit=LIMIT).login_as('alice')
    bob = Member(s.port, limit=LIMIT).login_as('bob')
    try:
        talk_a, _ = alice.open_talk()
        hers = alice.post(talk_a, 'Alice-note', ALICE_TEXT)
        talk_b, _ = bob.open_talk()
        mine = bob.post(talk_b, 'Bob-note', b'Bob was here.')
        box = bob.desk['MailBox']
        result, mailbox, _ = bob.open_items(bob.desktop, box)
        assert result == 0, result
        # Her item: renamed, moved, deleted; her document: written three ways, its subject set.
        assert bob.rename(talk_b, hers, 'Bob-took-it') == NOT_ALLOWED
        assert bob.move(talk_b, hers, mailbox) == NOT_ALLOWED
        assert bob.delete(talk_b, hers) == NOT_ALLOWED
        result, doc, flags = bob.open(talk_b, hers)
        assert result == 0 and not flags & (WRITE_DATA | DELETE_ITEM), (result, hex(flags))
        bob.data_replies(doc)
        for change in (lambda: bob.write(doc, b'X'), lambda: bob.overwrite(doc, b'XX'), lambda: bob.cut(doc, 3),
                       lambda: bob.set_subject(doc, 'Mine now')):
            assert change() in (READ_ONLY, NO_WRITE), change()
        # Opened again by its own ObjID without the conference open: still not his to write.
        assert bob.close(talk_b) == 0
        result, again, flags = bob.open(doc, -1)
        assert result == 0 and not flags & WRITE_DATA, (result, hex(flags))
        bob.data_replies(again)
        assert bob.write(again, b'Y') == NO_WRITE
        for obj in (doc, again):
            assert bob.close(obj) == 0
        # His own post: written, renamed, deleted.
        talk_b, items = bob.open_talk()
        result, doc, flags = bob.open(talk_b, mine)
        assert result == 0 and flags & WRITE_DATA, (result, hex(flags))
        bob.data_replies(doc)
        assert bob.write(doc, b'Still ') == 0
        assert bob.close(doc) == 0
        assert bob.rename(talk_b, mine, 'Bob-renamed') == 0
        assert bob.delete(talk_b, mine) == 0
        # alice finds hers as she wrote it, and changes it herself.
        assert alice.body(talk_a, hers) == ALICE_TEXT
        assert 'Alice-note' in alice.list_names(talk_a)
        result, doc, flags = alice.open(talk_a, hers)
        assert result == 0 and flags & WRITE_DATA, (result, hex(flags))
        alice.data_replies(doc)
        assert alice.write(doc, b'More. ', 0) == 0
        assert alice.close(doc) == 0
        assert alice.rename(talk_a, hers, 'Alice-renamed') == 0
        assert alice.body(talk_a, hers) == b'More. ' + ALICE_TEXT
        for peer in (alice, bob):
            assert peer.logout()[0] == 0
    finally:
        alice.sock.close()
        bob.sock.close()


def resume_by(name):
    """Request 52's body naming the user by name (the entry's OCB number -1: none)."""
    return (bytes([len(name)]) + name).ljust(42, b'\0') + struct.pack('>hh', -1, 0)


def resumes(s):
    """Item 2: bob reads alice's resume and changes nothing of it; alice writes hers."""
    alice = Member(s.port, limit=LIMIT).login_as('alice')
    bob = Member(s.port, limit=LIMIT).login_as('bob')
    try:
        result, obj, _ = alice.open(RESUME, 0)
        assert result == 0, result
        alice.data_replies(obj)
        assert alice.write(obj, RESUME_TEXT) == 0
        assert alice.close(obj) == 0
        for peer, may in ((bob, False), (alice, True)):
            result, data = peer.result_of(OPEN_RESUME, resume_by(b'alice'), answer=OPEN)
            obj, = struct.unpack_from('>h', data, 4)
            flags, = struct.unpack_from('>I', data, 30)
            assert result == 0 and bool(flags & WRITE_DATA) == may, (result, hex(flags))
            peer.data_replies(obj)
            if may:
                assert peer.write(obj, b'Again. ') == 0
            else:
                for change in (lambda: peer.write(obj, b'X'), lambda: peer.overwrite(obj, b'XX'),
                               lambda: peer.cut(obj, 3), lambda: peer.set_subject(obj, 'Mine now')):
                    assert change() in (READ_ONLY, NO_WRITE), change()
            assert peer.close(obj) == 0
        assert alice.body(RESUME, 0) == b'Again. ' + RESUME_TEXT
        for peer in (alice, bob):
            assert peer.logout()[0] == 0
    finally:
        alice.sock.close()
        bob.sock.close()


def access_entries(peer, acl):
    """The names of the access list's entries as its open sends them (replies 29)."""
    names = []
    while True:
        code, data = peer.reply()
        if struct.unpack_from('>h', data, 0)[0] != acl:
            continue
        if code == 24:
            return names
        if code == ACCESS_ENTRY:
            names.append(data[17:17 + data[16]].decode('mac_roman'))


def access_list(s, admin_password):
    """Item 3: only one with the change right changes who may use the conference."""
    admin = Member(s.port, limit=LIMIT)
    admin.desk = {name: i for i, name, _ in admin.start('ADMIN', admin_password, 2200)}
    admin.give_list(admin.desktop, admin.desk['Talk'], [('alice', ALL)])
    assert admin.logout()[0] == 0
    admin.sock.close()
    alice = Member(s.port, limit=LIMIT).login_as('alice')
    bob = Member(s.port, limit=LIMIT).login_as('bob')
    try:
        # bob may see the list, and change nothing of it: no entry added, alice's neither given
        # rights 0 nor taken out, no setting of the conference changed.
        result, data = bob.result_of(ACCESS_LIST, struct.pack('>hhh', bob.desktop, bob.desk['Talk'], 0), answer=OPEN)
        assert result == 0, result
        acl, = struct.unpack_from('>h', data, 4)
        assert access_entries(bob, acl) == ['alice']
        assert bob.enter(acl, 1, 'bob', ALL) == NOT_ALLOWED
        assert bob.result_of(9, struct.pack('>hhhhI', acl, ACCESS_ENTRY, 0, 0, 0))[0] == NOT_ALLOWED
        assert bob.result_of(11, struct.pack('>hhh', acl, ACCESS_ENTRY, 0))[0] == NOT_ALLOWED
        assert bob.set_field(acl, MAX_ITEMS, WIRE_SHORT, 5) == NOT_ALLOWED
        assert bob.close(acl) == 0
        # alice, whom the list gives every right, changes it.
        result, data = alice.result_of(ACCESS_LIST, struct.pack('>hhh', alice.desktop, alice.desk['Talk'], 0),
                                       answer=OPEN)
        assert result == 0, result
        acl, = struct.unpack_from('>h', data, 4)
        assert access_entries(alice, acl) == ['alice']
        assert alice.enter(acl, 1, 'bob', READ) == 0
        assert alice.result_of(9, struct.pack('>hhhhI', acl, ACCESS_ENTRY, 1, 0, READ_CREATE))[0] == 0
        assert alice.result_of(11, struct.pack('>hhh', acl, ACCESS_ENTRY, 1))[0] == 0
        assert alice.close(acl) == 0
        result, talk, _ = alice.open_items(alice.desktop, alice.desk['Talk'])
        assert result == 0, result
        for peer in (alice, bob):
            assert peer.logout()[0] == 0
    finally:
        alice.sock.close()
        bob.sock.close()


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 4)
    try:
        closed_desktop_and_mailbox(s)
        resumes(s)
        members_posts(s)
        access_list(s, admin_password)
    finally:
        s.quit()
    print('access: ok')


if __name__ == '__main__':
    main()
