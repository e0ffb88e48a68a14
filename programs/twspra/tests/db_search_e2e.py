"""The built-in search over TCP, through the real server: a search form (form 8000) stored in a
user's mailbox and opened there finds the messages whose subject, sender, recipients or body
hold the search text, and the client receives each hit as an item record of the result object
(told as type 19), newest first, with the result's own indexes.

  db_search_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

bob and hal (user id harbourmaster) write five messages to anne: one with the text in its subject, one from hal (whose
name holds it), one with it in the body across the search's 5120-byte chunks, one addressed to
hal as well, one with none. anne, who has the database right, writes the search form into her
mailbox and opens it with the independent peer; the hits come in the order the search walks
the mailbox: from its newest item down. Each hit locates (request 19) as the folder the search
found it in, named as anne sees it ("MailBox"), and its name.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import Server, free_port, made_post_office, run  # noqa: E402
from mail_e2e import MAILBOX, SENT, MailPeer, add_users, grant, name_id, stop  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
ITEM = 1
SEARCH_FORM = 8000
TEXT = 'harbour'
# The search text, then the options: content, sender names, recipient names (the subject is
# searched unasked).
SEARCH_TEXT, CONTENT, FROM_NAME, TO_COPY_NAMES = 1202, 1205, 1207, 1209


def field(fid, data):
    return struct.pack('>HH', fid, len(data)) + data


class SearchPeer(MailPeer):
    def write(self, subject, recipients, body):
        """Writes a message named and titled subject and sends it."""
        name = subject.encode('mac_roman')
        obj = self.create_message(name)
        self.request(9, struct.pack('>hHH', obj, 9, 0) + bytes([len(name)]) + name)
        assert self.result(9) == 0, subject
        for at, record in enumerate(recipients):
            self.request(10, struct.pack('>hHhIH', obj, 4, 0, at, len(record)) + record)
            assert self.result(10) == 0, subject
        # Parts of at most 255 bytes: a client of version 2200 sends the last-block flag in the
        # length word's high byte.
        for at in range(0, len(body), 200):
            part = body[at:at + 200]
            self.request(10, struct.pack('>hHhIH', obj, 6, 0, at, len(part)) + part)
            assert self.result(10) == 0, subject
        self.request(SENT, struct.pack('>hhH', obj, -1, 0))
        assert self.result(SENT) == 0, subject
        self.request(12, struct.pack('>hh', obj, 0))
        assert self.result(12) == 0, subject

    def mailbox_items(self):
        """The mailbox's items: {name: index}."""
        return {n: i for i, n, _ in self.list_items(MAILBOX)}


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    path = lambda name: os.path.join(home, name)  # noqa: E731
    with open(path('users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""\n'
                'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "" ""\n'
                'ADD network "harbourmaster" "Harbourne" "H" "Hal" "" "h4l" "" "" ""\n')
    added, found = add_users(home, 'users.txt', 4)
    assert added.count("Add: Added '") == 3, added[-3000:]
    ids = {u: cid for u, (cid, _) in found.items()}
    # anne gets the database right (bit 7 of her rights byte).
    grant(os.path.join(home, 'PPO'), 'anne', 0x80)

    to_anne = name_id('anne', ids['anne'])
    to_hal = name_id('harbourmaster', ids['harbourmaster'])
    plain = b'Nothing to find in here.\r' * 10
    # The text across the boundary of the first 5120-byte chunk, in other letter cases.
    across = b'.' * (5120 - 3) + b'HarBOUR wall' + b'.' * 100
    form = (field(SEARCH_TEXT, b'\0\0' + bytes([len(TEXT)]) + TEXT.encode()) + field(CONTENT, b'\0\1') +
            field(FROM_NAME, b'\0\1') + field(TO_COPY_NAMES, b'\0\1'))
    with open(path('form.bin'), 'wb') as f:
        f.write(form)

    s = Server(home, free_port(), 4)
    try:
        s.expect('started.')
        s.expect('> ')
        writers = {}
        for user, password in (('bob', 'b0b'), ('harbourmaster', 'h4l')):
            writers[user] = SearchPeer(s.port)
            assert writers[user].login(user, password)[0] == 0, user
        # Oldest first; each is delivered into anne's mailbox after the one before.
        writers['bob'].write('Harbour dues', [to_anne], plain)
        writers['harbourmaster'].write('Cargo', [to_anne], plain)
        writers['bob'].write('Tides', [to_anne], across)
        writers['bob'].write('Ropes', [to_anne, to_hal], plain)
        writers['bob'].write('Nothing', [to_anne], plain)
        for peer in writers.values():
            peer.logout()
            assert peer.closed()
        # anne stores the search form in her mailbox.
        run(s, home, 'form.tw', [
            'login anne Secret1 expect 0',
            'call 13 b0=17 s1=Search w26=%d w28=1 w30=%d expect 0 save f 4' % (MAILBOX, SEARCH_FORM),
            'call 9 w0=$f w2=20 l6=0 w10=%d f12=%s:0:%d expect 0' % (len(form), path('form.bin'), len(form)),
            'call 12 w0=$f expect 0', 'logout expect 0', 'closed'])

        anne = SearchPeer(s.port)
        assert anne.login('anne', 'Secret1')[0] == 0
        box = anne.mailbox_items()
        assert {'Harbour dues', 'Cargo', 'Tides', 'Ropes', 'Nothing', 'Search'} <= set(box), box
        obj, told = anne.open_item(MAILBOX, box['Search'])
        assert told == 19, told
        replies = anne.data_replies(obj)
        # The result's transaction lives as long as the object: a part sent to it after its last
        # part reaches the search, as an update and as inserted data alike; a kind below the
        # parts' that names no name list is refused, and so is a name changed into no name.
        anne.request(9, struct.pack('>hHhHH', obj, SEARCH_TEXT, 0, 0, 2) + b'\0\1')
        assert anne.result(9) == 0
        anne.request(10, struct.pack('>hHhIH', obj, SEARCH_TEXT, 0, 0, 0x8002) + b'\0\1')
        assert anne.result(10) == 0
        anne.request(9, struct.pack('>hHh', obj, 7, 0))
        assert anne.result(9) == 1017
        anne.request(9, struct.pack('>hHh', obj, 5, 0) + bytes(16 + 58))
        assert anne.result(9) == 1020
        # A hit downloads (request 22): the found message's body comes as the data fork; the
        # first hit (index 0) as the others. An index past the hits names none.
        bodies = {'Harbour dues': plain, 'Cargo': plain, 'Tides': across, 'Ropes': plain}
        for at, name in enumerate(sorted(bodies, key=lambda n: -box[n])):
            anne.request(22, struct.pack('>hhhhi', obj, at, 0, 0, 0))
            _, data = anne.reply(22)
            result, got = struct.unpack_from('>hh', data, 0)
            assert result == 0, (name, result)
            body = b''
            while True:
                code, data = anne.reply()
                if struct.unpack_from('>h', data, 0)[0] != got:
                    continue
                if code == 24:
                    break
                if code == 8 and struct.unpack_from('>H', data, 2)[0] == 12:
                    body += data[10:10 + (struct.unpack_from('>H', data, 8)[0] & 0x7FFF)]
            assert body == bodies[name], (name, len(body), body[:40])
        anne.request(22, struct.pack('>hhhhi', obj, 9, 0, 0, 0))
        assert anne.result(22) == 1068
        # Where each hit was found (request 19): the path of its folder as the search walked it,
        # then its name. An index past the hits names none.
        located = []
        for at in range(len(bodies)):
            anne.request(19, struct.pack('>hh', obj, at))
            _, data = anne.reply(19)
            result, = struct.unpack_from('>h', data, 0)
            assert result == 0, (at, result)
            located.append(data[35:35 + data[34]].decode('mac_roman'))
        anne.request(19, struct.pack('>hh', obj, 9))
        assert anne.result(19) == 1068
        anne.close_object(obj)
        # Closed, the result is gone with its transaction.
        anne.request(9, struct.pack('>hHhHH', obj, SEARCH_TEXT, 0, 0, 2) + b'\0\1')
        assert anne.result(9) == 1005
        anne.logout()
        assert anne.closed()
    finally:
        stop(s)

    hits = []
    for t, i, data in replies:
        if t == ITEM:
            # The wire item record after the head: its name at 15.
            name = data[8 + 16:8 + 16 + data[8 + 15]].decode('mac_roman')
            hits.append((i, name))
    newest_first = sorted(('Harbour dues', 'Cargo', 'Tides', 'Ropes'), key=lambda n: -box[n])
    assert [n for _, n in hits] == newest_first, (hits, box)
    assert [i for i, _ in hits] == list(range(len(newest_first))), hits
    assert located == ['MailBox:' + n for n in newest_first], located
    # The title (part 1900) names the mailbox; the last record carries the end flag.
    titles = [d[10:] for t, _, d in replies if t == 1900]
    assert any(b'MailBox' in d for d in titles) and not any(b'ENInfo' in d for d in titles), titles
    shutil.rmtree(home, ignore_errors=True)
    print('search end to end: ok')


if __name__ == '__main__':
    main()
