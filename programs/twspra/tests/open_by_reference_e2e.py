"""Opens that name their object without an open container's item, through the real server over
TCP with the independent peer: a user's resume by the user's name, by a directory search's
entry and as the session's own user (request 52), and an object of the store by its path
(request 61).

  open_by_reference_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with two users and, made at the console, a folder "Projects" holding a
document "Notes". anne writes her resume (the fixed ObjID 1); bob reads it by her name and
through the entry of a search that found her, and meets a name nobody has and his own resume,
which he never wrote; reading a message of anne's, he opens the resume of its author. The administrator opens "Projects:Notes" by its path, and meets a missing
name and a path through a document; through the session list he opens the resume of anne, who
is logged in, and an entry nobody is logged in on names nobody (1043); anne may not open the
document, which is not hers. The multi-site object (ObjID 9) is the directory's sync conference,
made at the console; on this server without a sites' sync conference the administrator is given
his "Offline Conferences" folder, made once on his desktop, and anne nothing (1081).
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import LIMIT, MAKER, run  # noqa: E402
from mail_e2e import MAILBOX, compose, homes, name_id  # noqa: E402
from lists_e2e import peer_names  # noqa: E402
from postoffice import admin_post_office  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""',
         'ADD network "bob" "Barlow" "B" "Bob" "" "Secret2" "" "555-0002" ""',
         'NEW "" Projects "plans" Folder',
         'NEW "Projects" Notes "notes" Document',
         'NEW "" _TW_DirSync "sync posts" Conference',
         'NEW "" Talk "talk" Conference',
         'LINK User anne Talk', 'LINK User bob Talk', 'LINK User anne Projects']
OPEN, OPEN_RESUME, OPEN_PATH, CLOSE, INSERT = 7, 52, 61, 12, 10
ACCESS_LIST = 55     # opens the access list of a container item
ACL_ENTRY = 29       # the access list's entries (data type and reply), then its back links (30)
BACK_LINK = 30
HISTORY_ONLY = 0x0040  # the open request's flag: the item's history alone
RESUME = 1           # the fixed ObjID of the user's own resume
SELF = 3             # request 52's OCB number of the session's own user
BODY = 6
DOCUMENT = 22        # the told type of a document (clients of 1915 and later)
SESSION_LIST = 8     # the fixed ObjID of the administrators' session list
SESSION_ENTRY = 26   # its entries' data type
RESUME_TEXT = b'Anne Ashdown writes the release notes. ' * 20
MULTI_SITE = 9       # the reserved ObjID of the multi-site object
CONFERENCE, FOLDER = 1, 2
DESKTOP = 10         # the ObjID of the desktop, a login's first object


class ReferencePeer(twpeer.Peer):
    def call(self, code, body, reply=None):
        """The reply's result and body."""
        self.request(code, body)
        _, data = self.reply(reply or code)
        return struct.unpack_from('>h', data, 0)[0], data

    def opened(self, code, body):
        """An open request answered by reply 7: (result, told type, ObjID, index)."""
        result, data = self.call(code, body, OPEN)
        told, obj, index = struct.unpack_from('>HhH', data, 2)
        return result, told, obj, index

    def contents(self, obj):
        """The bytes of data type 6 the server sends for obj until its end of data."""
        out = b''
        while True:
            code, data = self.reply()
            if struct.unpack_from('>H', data, 0)[0] != obj:
                continue
            if code == 24:
                return out
            if code == 8 and struct.unpack_from('>H', data, 2)[0] == BODY:
                n, = struct.unpack_from('>H', data, 8)
                out += data[10:10 + (n & 0x7FFF)]

    def close_obj(self, obj):
        return self.call(CLOSE, struct.pack('>hh', obj, 0))[0]


def session_users(peer, obj):
    """One round of the session list obj as the peer reads it: the user name (wire text, empty
    for a session nobody is logged in on) by the entry's index."""
    users = {}
    while True:
        code, data = peer.reply()
        if struct.unpack_from('>H', data, 0)[0] != obj:
            continue
        if code == 24:
            return users
        if code == 8 and struct.unpack_from('>H', data, 2)[0] == SESSION_ENTRY:
            users[struct.unpack_from('>H', data, 4)[0]] = data[19:19 + data[18]]


def desktop_names(peer):
    """The names of the items of the peer's desktop, listed anew (request 66)."""
    peer.request(66, struct.pack('>hh', DESKTOP, 1))
    _, data = peer.reply(66)
    assert struct.unpack_from('>h', data, 0)[0] == 0, data[:4]
    names = []
    while True:
        code, data = peer.reply()
        if code == 24 and struct.unpack_from('>h', data, 0)[0] == DESKTOP:
            return names
        if code == 8 and struct.unpack_from('>hh', data, 0) == (DESKTOP, 1):
            names.append(data[8 + 15 + 1:8 + 15 + 1 + data[8 + 15]].decode('mac_roman'))


def desktop_items(peer):
    """The items of the peer's desktop, listed anew: {name: index}."""
    peer.request(66, struct.pack('>hh', DESKTOP, 1))
    _, data = peer.reply(66)
    assert struct.unpack_from('>h', data, 0)[0] == 0, data[:4]
    items = {}
    while True:
        code, data = peer.reply()
        if code == 24 and struct.unpack_from('>h', data, 0)[0] == DESKTOP:
            return items
        if code == 8 and struct.unpack_from('>hh', data, 0) == (DESKTOP, 1):
            items[data[8 + 15 + 1:8 + 15 + 1 + data[8 + 15]].decode('mac_roman')] = struct.unpack_from('>H', data, 4)[0]


def access_entries(peer, index):
    """Opens the access list of the desktop's item index: (its ObjID, the names of its entries
    then its back links, in the order the list shows them)."""
    result, told, obj, _ = peer.opened(ACCESS_LIST, struct.pack('>hh', DESKTOP, index))
    assert result == 0, result
    names = []
    while True:
        code, data = peer.reply()
        if struct.unpack_from('>H', data, 0)[0] != obj:
            continue
        if code == 24:
            return obj, names
        if code in (ACL_ENTRY, BACK_LINK):
            names.append(data[17:17 + data[16]])


def resume_by(name=b'', obj=-1, index=0):
    """Request 52's body: the name at 0 (in a field of 42 bytes), the entry's OCB number and
    index at 42 and 44."""
    return (bytes([len(name)]) + name).ljust(42, b'\0') + struct.pack('>hh', obj, index)


def by_path(path, index=0):
    p = path.encode('mac_roman')
    return struct.pack('>hh', 0, index) + bytes([len(p)]) + p


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 6)
    anne = bob = admin = None
    try:
        # anne writes her resume.
        anne = ReferencePeer(s.port, limit=LIMIT)
        assert anne.login('anne', 'Secret1')[0] == 0
        result, told, obj, _ = anne.opened(OPEN, struct.pack('>hh', RESUME, 0))
        assert result == 0 and told == DOCUMENT, (result, told)
        anne.contents(obj)
        for at in range(0, len(RESUME_TEXT), 200):
            part = RESUME_TEXT[at:at + 200]
            result, _ = anne.call(INSERT, struct.pack('>hHhIH', obj, BODY, 0, at, len(part)) + part)
            assert result == 0, result
        assert anne.close_obj(obj) == 0

        # A container names the users whose homes hold the folders of its conference items:
        # her own mailbox and her desktop name herself, which is no entry to resolve; a
        # conference of the store names nobody; a folder item no user; nothing past the items.
        items = desktop_items(anne)
        cases = [(items['MailBox'], 1043), (-1, 1043), (items['Talk'], 1043), (items['Projects'], 1014),
                 (len(items) + 5, 1020)]
        for index, expect in cases:
            result = anne.opened(OPEN_RESUME, resume_by(b'', DESKTOP, index))[0]
            assert result == expect, (index, result, expect)
        # An access list names its entries' users, then those of its back links, as it lists
        # them: bob added to her mailbox's (his resume: he never wrote one), and the two users
        # whose desktops link Talk. Reading them adds nothing to either list.
        acl, names = access_entries(anne, items['MailBox'])
        assert names == [], names
        result, _ = anne.call(INSERT, struct.pack('>hhhIh', acl, ACL_ENTRY, 0, 1234, 4) + bytes([3]) + b'bob')
        assert result == 0, result
        assert anne.opened(OPEN_RESUME, resume_by(b'', acl, 1))[0] == 1048
        for index in (0, 2):
            assert anne.opened(OPEN_RESUME, resume_by(b'', acl, index))[0] == 1020, index
        assert anne.close_obj(acl) == 0
        talk, names = access_entries(anne, items['Talk'])
        assert sorted(names) == [b'anne', b'bob'], names
        for at, who in enumerate(names, 1):
            result, told, obj, _ = anne.opened(OPEN_RESUME, resume_by(b'', talk, at))
            if who == b'anne':
                assert (result, told) == (0, DOCUMENT), (result, told)
                assert anne.contents(obj) == RESUME_TEXT
                assert anne.close_obj(obj) == 0
            else:
                assert result == 1048, result
        assert anne.opened(OPEN_RESUME, resume_by(b'', talk, len(names) + 1))[0] == 1020
        assert anne.close_obj(talk) == 0
        for index, expect in ((items['MailBox'], [b'bob']), (items['Talk'], names)):
            obj, again = access_entries(anne, index)
            assert again == expect, (index, again, expect)
            assert anne.close_obj(obj) == 0

        # bob reads it by her name, then through the entry of a search that found her.
        bob = ReferencePeer(s.port, limit=LIMIT)
        assert bob.login('bob', 'Secret2')[0] == 0
        result, told, obj, index = bob.opened(OPEN_RESUME, resume_by(b'anne', -1, 5))
        assert (result, told, index) == (0, DOCUMENT, 5), (result, told, index)
        got = bob.contents(obj)
        assert got == RESUME_TEXT, (len(got), got[:60])
        assert bob.close_obj(obj) == 0
        q = b'Ashdown'
        found, names = peer_names(bob, 30, bytes(10) + bytes([len(q)]) + q)
        assert len(names) == 1 and 'Ashdown' in names[0][2], names
        result, told, obj, _ = bob.opened(OPEN_RESUME, resume_by(b'', found, names[0][0]))
        assert result == 0 and told == DOCUMENT, (result, told)
        assert bob.contents(obj) == RESUME_TEXT
        assert bob.close_obj(obj) == 0
        # Refusals: nobody of that name, an entry past the search's end, an ObjID the session has
        # no object of, and his own resume, which he never wrote (the store has no such file).
        cases = [(resume_by(b'nobody', -1), 1043), (resume_by(b'', found, 9), 1020),
                 (resume_by(b'', 40, 1), 1005), (resume_by(b'', SELF), 1048)]
        for body, expect in cases:
            result = bob.opened(OPEN_RESUME, body)[0]
            assert result == expect, (body[:8], body[42:], result, expect)
        assert bob.logout()[0] == 0

        # The administrator opens the document by its path; the path's faults are refused.
        admin = ReferencePeer(s.port, limit=LIMIT)
        assert admin.login('ADMIN', admin_password)[0] == 0
        result, told, obj, index = admin.opened(OPEN_PATH, by_path('Projects:Notes', 3))
        assert (result, told, index) == (0, DOCUMENT, 3), (result, told, index)
        admin.contents(obj)
        assert admin.close_obj(obj) == 0
        for path, expect in (('Projects:Nothing', 1081), ('Projects:Notes:More', 1014), ('', 1081)):
            result = admin.opened(OPEN_PATH, by_path(path))[0]
            assert result == expect, (path, result, expect)
        # The session list names the users logged in: the administrator opens the resume of the
        # user on an entry; an entry nobody is logged in on names nobody.
        result, told, sessions, _ = admin.opened(OPEN, struct.pack('>hh', SESSION_LIST, 0))
        assert result == 0, result
        entries = session_users(admin, sessions)
        assert b'anne' in entries.values(), entries
        at = next(i for i, n in entries.items() if n == b'anne')
        result, told, obj, _ = admin.opened(OPEN_RESUME, resume_by(b'', sessions, at))
        assert result == 0 and told == DOCUMENT, (result, told)
        assert admin.contents(obj) == RESUME_TEXT
        assert admin.close_obj(obj) == 0
        idle = next(i for i, n in entries.items() if n == b'')
        assert admin.opened(OPEN_RESUME, resume_by(b'', sessions, idle))[0] == 1043
        assert admin.close_obj(sessions) == 0
        # The multi-site object (ObjID 9, the index naming which): the directory's sync
        # conference; for the sites', which the directory does not name, the "Offline
        # Conferences" folder of the administrator's desktop, made once; another which is 1020.
        result, told, obj, _ = admin.opened(OPEN, struct.pack('>hh', MULTI_SITE, 1))
        assert (result, told) == (0, CONFERENCE), (result, told)
        assert admin.close_obj(obj) == 0
        for _ in range(2):
            result, told, obj, _ = admin.opened(OPEN, struct.pack('>hh', MULTI_SITE, 2))
            assert (result, told) == (0, FOLDER), (result, told)
            assert admin.close_obj(obj) == 0
        desk = desktop_names(admin)
        assert desk.count('Offline Conferences') == 1, desk
        assert admin.opened(OPEN, struct.pack('>hh', MULTI_SITE, 3))[0] == 1020
        assert admin.logout()[0] == 0
        # A user is handed a configured sync conference alone.
        assert anne.opened(OPEN, struct.pack('>hh', MULTI_SITE, 2))[0] == 1081
        # anne may open no document of the store that is not hers.
        assert anne.opened(OPEN_PATH, by_path('Projects:Notes'))[0] == 1030
        assert anne.logout()[0] == 0

        # A message names its users: anne writes bob a message; bob, reading it, opens the
        # resume of its author (entry 0), meets his own as its recipient (entry 1: he never
        # wrote one) and nothing past its lists.
        po = os.path.join(home, 'PPO')
        to_bob, text = os.path.join(home, 'to-bob.bin'), os.path.join(home, 'text.bin')
        with open(to_bob, 'wb') as f:
            f.write(name_id('bob', homes(po)['bob'][0]))
        with open(text, 'wb') as f:
            f.write(b'About the notes.')
        run(s, home, 'send.tw', ['login anne Secret1 expect 0'] + compose('m', 'Notes', [to_bob], text, 16) +
            ['logout expect 0'])
        bob = ReferencePeer(s.port, limit=LIMIT)
        assert bob.login('bob', 'Secret2')[0] == 0
        result, told, message, _ = bob.opened(OPEN, struct.pack('>hh', MAILBOX, 0))
        assert result == 0, result
        # read to its end: his reading is in its history
        bob.contents(message)
        result, told, obj, _ = bob.opened(OPEN_RESUME, resume_by(b'', message, 0))
        assert result == 0 and told == DOCUMENT, (result, told)
        assert bob.contents(obj) == RESUME_TEXT
        assert bob.close_obj(obj) == 0
        for index, expect in ((1, 1048), (2, 1020)):
            result = bob.opened(OPEN_RESUME, resume_by(b'', message, index))[0]
            assert result == expect, (index, result, expect)
        # Its history names its users too: entries 0 and 1 its author, then the records (his
        # reading: his own resume, which he never wrote), nothing past them.
        result, told, history, _ = bob.opened(OPEN, struct.pack('>hhH', MAILBOX, 0, HISTORY_ONLY))
        assert result == 0, result
        result, told, obj, _ = bob.opened(OPEN_RESUME, resume_by(b'', history, 0))
        assert result == 0 and told == DOCUMENT, (result, told)
        assert bob.contents(obj) == RESUME_TEXT
        assert bob.close_obj(obj) == 0
        for index, expect in ((2, 1048), (3, 1020)):
            result = bob.opened(OPEN_RESUME, resume_by(b'', history, index))[0]
            assert result == expect, (index, result, expect)
        assert bob.logout()[0] == 0
    finally:
        for peer in (anne, bob, admin):
            if peer:
                peer.close()
        s.quit()
    print('open by reference: ok')


if __name__ == '__main__':
    main()
