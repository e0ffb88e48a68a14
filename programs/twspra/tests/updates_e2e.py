"""Updates (request 9) of the objects that are neither containers nor documents, through the
real server over TCP with the independent peer.

  updates_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

BATCH adds anne and bob (both with the chat right) and the conference "Club", linked into
every desktop. Then:
- access list: the administrator lists bob in Club's list with rights 0 and bob may not open
  Club; the administrator changes the entry's rights word (kind 29) to read, the list shows
  the new word and bob opens Club. Kind 18 makes an entry name another user or a privilege
  group and keeps its rights. An index past the list, another kind, and a second session
  of the administrator that only reads the list (told 1084) are refused.
- session list: the administrator places the window of the session list (fixed object 8,
  kind 17); reopened, the list tells the same rectangle. A rectangle that is none is refused.
- file comment: anne uploads a file of each stored kind into her mailbox and gives each a
  comment (kind 9): the type-35 file keeps it in the header of its stored file; a file of the
  host's own (type 6) has no header to keep one and answers 1008, as does a comment longer than
  81 characters with 1020; the file is left as it was.
- preferences (ObjID -3): anne turns the mail only setting (record 1102) on and bob's
  invitation to his chat is refused with 1059; turned off again, bob invites her. Each setting
  she leaves holds in her next session: logged in again after turning it on, she is refused.
"""
import glob
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chat_e2e import add_lines, grant_chat  # noqa: E402
from login_e2e import LIMIT, Server, free_port, run  # noqa: E402
from mail_e2e import stop  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from rights_e2e import RightsPeer, pstr  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
USERS = [('anne', 'Secret1'), ('bob', 'Secret2')]
UPDATE, INSERT, CREATE, CLOSE, OPEN = 9, 10, 13, 12, 7
ACCESS_RECORD, ACCESS_OWNER, FILE_COMMENT, PLACEMENT, MAIL_ONLY = 29, 18, 9, 17, 1102
PREFS = -3
SESSION_LIST = 8
READ = 0x600
MAIL_ONLY_REFUSED = 1059
FILE35_MAGIC = 0x5E7D3C9A


class UpdatePeer(RightsPeer):
    def update(self, obj, kind, index=0, data=b''):
        return self.result_of(UPDATE, struct.pack('>hHh', obj, kind, index) + data)[0]

    def access_rights(self, acl, index, rights):
        """Kind 29: entry index takes the rights word (at 8, most significant byte first)."""
        return self.update(acl, ACCESS_RECORD, index, b'\0\0' + struct.pack('>I', rights) + bytes(4))

    def access_owner(self, acl, index, user, group=None, flags=None):
        """Kind 18: entry index names user (an id), or with group the privilege group of that
        index: the flags byte at 6, the group's index at 7, the id at 8 as kind 29's rights."""
        if flags is None:
            flags = 1 if group is not None else 0
        return self.update(acl, ACCESS_OWNER, index, bytes([flags, group or 0]) + struct.pack('>I', user) + bytes(4))

    def list_records(self, container, index):
        """Opens the access list of item index and reads its access records (replies 29):
        [(user id, rights word)]; the list stays open: (its ObjID, the records)."""
        result, data = self.result_of(55, struct.pack('>hhh', container, index, 0), answer=OPEN)
        assert result == 0, result
        acl, = struct.unpack_from('>h', data, 4)
        records = []
        while True:
            code, data = self.reply()
            if code == 29 and struct.unpack_from('>h', data, 0)[0] == acl:
                # the head words go most significant byte first, the id and rights as the host
                # holds them
                records.append(struct.unpack_from('<II', data, 6))
            elif code == 24 and struct.unpack_from('>h', data, 0)[0] == acl:
                return acl, records

    def place_list(self, obj, rect):
        """Kind 17 on the session list: the rectangle (top, left, bottom, right) from 6, in the
        order the link gives an update (the words at 6 and 12 as the host holds them, bytes 8
        to 11 turned as one 32-bit field)."""
        top, left, bottom, right = rect
        return self.update(obj, PLACEMENT, 0, struct.pack('<h', top) + struct.pack('>hh', bottom, left) +
                           struct.pack('<h', right) + struct.pack('>h', 0))

    def open_session_list(self):
        """(result, ObjID, the rectangle at 18)."""
        result, data = self.result_of(OPEN, struct.pack('>hhh', SESSION_LIST, 0, 0))
        return result, struct.unpack_from('>h', data, 4)[0], struct.unpack_from('>4h', data, 18)

    def set_pref(self, record, value):
        return self.update(PREFS, record, 0, b'\0\0' + struct.pack('>H', len(value)) + value)

    def chat_invite(self, name):
        """Creates a chat and invites name (a name record into list 4): the invitation's result."""
        body = bytes([14]) + pstr('Team', 25) + struct.pack('>hhh', 0, 7, 5)
        result, data = self.result_of(CREATE, body)
        assert result == 0, result
        chat, = struct.unpack_from('>h', data, 4)
        record = pstr(name, 58)
        result = self.result_of(INSERT, struct.pack('>hHhIH', chat, 4, 0, 0, len(record)) + record)[0]
        assert self.close(chat) == 0
        return result


def session(port, user, password, version=2200):
    """A logged-in peer and its desktop's items {name: index}."""
    peer = UpdatePeer(port, limit=LIMIT)
    return peer, {name: i for i, name, _ in peer.start(user, password, version)}


def stored_file35(home, content):
    """The stored type-35 file whose data holds content: its header and data."""
    for path in glob.glob(os.path.join(home, 'PPO', '**', '*'), recursive=True):
        if not os.path.isfile(path) or os.path.getsize(path) < 1024 + len(content):
            continue
        data = open(path, 'rb').read()
        if struct.unpack_from('<HI', data, 0) == (1, FILE35_MAGIC) and data[1024:1024 + len(content)] == content:
            return data[:1024], data[1024:]
    raise AssertionError('no stored file holds the upload')


def main():
    setup = add_lines(USERS).splitlines() + ['NEW "" Club "the club" Conference']
    setup += ['LINK User %s Club' % u for u in ('anne', 'bob', 'ADMIN')]
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, setup, 2)
    # The chat right is granted in the profiles of the stopped server.
    s.quit()
    grant_chat(home, USERS, ('anne', 'bob'))

    contents = {6: bytes((i * 3 + 1) & 0xFF for i in range(1500)), 35: bytes((i * 7 + 2) & 0xFF for i in range(2500))}
    for kind, data in contents.items():
        with open(os.path.join(home, 'up%d.bin' % kind), 'wb') as f:
            f.write(data)

    s = Server(home, free_port(), 6)
    peers = []
    try:
        s.expect('started.')
        s.expect('> ')
        # Access list: bob listed with 0, then given the read right by kind 29.
        admin, desk = session(s.port, 'ADMIN', admin_password)
        bob, bob_desk = session(s.port, 'bob', 'Secret2')
        peers += [admin, bob]
        admin.give_list(admin.desktop, desk['Club'], [('bob', 0), ('anne', READ)])
        assert bob.open(bob.desktop, bob_desk['Club'])[0] == 1030
        acl, records = admin.list_records(admin.desktop, desk['Club'])
        assert [r for _, r in records] == [0, READ], records
        assert admin.access_rights(acl, 0, READ) == 0
        cases = [(lambda: admin.access_rights(acl, 5, READ), 1020),
                 (lambda: admin.update(acl, 30, 0), 1017)]
        # A second session of the administrator (a client that hears it) only reads the list.
        reader, reader_desk = session(s.port, 'ADMIN', admin_password, version=2402)
        peers.append(reader)
        reader.request(55, struct.pack('>hhh', reader.desktop, reader_desk['Club'], 0))
        code, data = reader.first_of((7, 55, 62))
        assert (code, struct.unpack_from('>h', data, 0)[0]) == (OPEN, 1084), (code, data[:6])
        read_only, = struct.unpack_from('>h', data, 4)
        cases.append((lambda: reader.access_rights(read_only, 0, 0), 1030))
        for step, expect in cases:
            assert step() == expect, expect
        assert reader.close(read_only) == 0
        assert admin.close(acl) == 0
        acl, records = admin.list_records(admin.desktop, desk['Club'])
        assert [r for _, r in records] == [READ, READ], records
        # Kind 18: the first entry names anne, then a privilege group, then bob again; its
        # rights stay. Nobody, a group that does not exist and unknown flag bits are refused.
        bob_id, anne_id = records[0][0], records[1][0]
        assert admin.access_owner(acl, 0, anne_id) == 0
        assert admin.access_owner(acl, 0, 0x7FFFFFF0) == 1003
        assert admin.access_owner(acl, 0, 0, group=250) == 1003
        assert admin.access_owner(acl, 0, bob_id, flags=4) == 1020
        assert admin.access_owner(acl, 7, bob_id) == 1020
        assert admin.close(acl) == 0
        acl, records = admin.list_records(admin.desktop, desk['Club'])
        assert records == [(anne_id, READ), (anne_id, READ)], records
        assert admin.access_owner(acl, 0, 0, group=0) == 0
        assert admin.close(acl) == 0
        acl, records = admin.list_records(admin.desktop, desk['Club'])
        assert records == [(0, READ), (anne_id, READ)], records
        assert admin.access_owner(acl, 0, bob_id) == 0
        assert admin.close(acl) == 0
        acl, records = admin.list_records(admin.desktop, desk['Club'])
        assert records == [(bob_id, READ), (anne_id, READ)], records
        assert admin.close(acl) == 0
        result, club, _ = bob.open_items(bob.desktop, bob_desk['Club'])
        assert result == 0, result
        assert bob.close(club) == 0

        # The session list's window.
        result, sessions, rect = admin.open_session_list()
        assert (result, rect) == (0, (0, 0, 0, 0)), (result, rect)
        assert admin.place_list(sessions, (40, 30, 400, 620)) == 0
        assert admin.place_list(sessions, (400, 30, 40, 620)) == 1020
        assert admin.close(sessions) == 0
        result, sessions, rect = admin.open_session_list()
        assert (result, rect) == (0, (40, 30, 400, 620)), (result, rect)
        assert admin.close(sessions) == 0
        assert bob.open_session_list()[0] == 1030

        # File comments: anne uploads one file of each stored kind.
        run(s, home, 'up.tw', ['login anne Secret1 expect 0', 'call 7 w0=$desktop w2=0 expect 0 save box 4'] +
            ['upload $box %s type %d expect 0' % (os.path.join(home, 'up%d.bin' % k), k) for k in contents] +
            ['logout expect 0'])
        anne, anne_desk = session(s.port, 'anne', 'Secret1')
        peers.append(anne)
        result, box, items = anne.open_items(anne.desktop, anne_desk['MailBox'])
        assert result == 0 and {'up6.bin', 'up35.bin'} <= set(items), (result, items)
        comment = 'Figures for the harbour board, March'
        files = {}
        for kind in contents:
            result, files[kind] = anne.open_document(box, items['up%d.bin' % kind])
            assert result == 0, result
        enc = comment.encode('mac_roman')
        assert anne.update(files[35], FILE_COMMENT, 0, bytes([len(enc)]) + enc) == 0
        assert anne.update(files[35], FILE_COMMENT, 0, bytes([82]) + b'x' * 82) == 1020
        assert anne.update(files[6], FILE_COMMENT, 0, bytes([len(enc)]) + enc) == 1008
        assert anne.update(files[35], 6, 0, bytes(6)) == 1017
        for obj in files.values():
            assert anne.close(obj) == 0
        header, data = stored_file35(home, contents[35])
        assert header[8:9 + len(enc)] == bytes([len(enc)]) + enc, header[8:90]
        assert data[:len(contents[35])] == contents[35]

        # Preferences: mail only on, then off again.
        assert bob.chat_invite('anne') == 0
        assert anne.set_pref(MAIL_ONLY, b'\1') == 0
        assert bob.chat_invite('anne') == MAIL_ONLY_REFUSED
        assert anne.set_pref(MAIL_ONLY, b'\0') == 0
        assert bob.chat_invite('anne') == 0
        assert anne.set_pref(12, b'\0') == 1017
        assert anne.update(PREFS, MAIL_ONLY, 0, b'\0\0' + struct.pack('>H', 403) + bytes(403)) == 1020
        # Kept for the next login: the setting anne leaves holds in her next session.
        for value, invited in ((b'\1', MAIL_ONLY_REFUSED), (b'\0', 0)):
            assert anne.set_pref(MAIL_ONLY, value) == 0
            assert anne.logout()[0] == 0
            peers.remove(anne)
            anne.sock.close()
            anne, _ = session(s.port, 'anne', 'Secret1')
            peers.append(anne)
            assert bob.chat_invite('anne') == invited, value
        for peer in peers:
            assert peer.logout()[0] == 0
    finally:
        for peer in peers:
            peer.sock.close()
        stop(s)
    shutil.rmtree(home, ignore_errors=True)
    print('updates end to end: ok')


if __name__ == '__main__':
    main()
