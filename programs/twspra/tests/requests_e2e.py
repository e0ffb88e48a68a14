"""Item requests through the real server over TCP: copies between containers, a
directory search through the user's address book, names selected from a list into a
message, a user's form opening that user's mailbox, form and directory entry, and the
system profile refused to users.

  requests_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with three users. anne, with twscript, copies a file and a message
from her mailbox into a folder and within the mailbox (the copies download and open
whole after the original is deleted), keeps an address book her rights do not let a
search use, selects names from a search and from a message into other messages, and
meets the error cases. The administrator keeps an address book that a search finds
and selects from, and opens anne's mailbox, her form filled afresh and her directory
entry through a user form naming her. bob,
through the independent peer (written from the protocol's text), searches for anne,
selects her into a message of his own, copies that message and is refused the system
profile and a form's target.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import LIMIT, MAKER, run  # noqa: E402
from postoffice import admin_post_office  # noqa: E402
from lists_e2e import peer_names  # noqa: E402
from objects_e2e import data_of, items, pascal, replies  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
NAME_ENTRY = 10
NAMES_TO, NAMES_CC = 4, 5
BODY = 6
MAILBOX = 11                 # the mailbox's ObjID after login
NAME_ID = 58
DIR_ENTRY = 11
USER_FORM = 125            # the form of a user's directory entry
ID_FIELD = 1006            # its field of the entry's id
SAMPLE = bytes(range(256)) * 9 + b'end'
TEXT = b'Plans for the week: ' + bytes(range(32, 127)) * 4
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""',
         'ADD network "bob" "Barlow" "B" "Bob" "" "Secret2" "" "555-0002" ""',
         'ADD network "carl" "Carver" "C" "Carl" "" "Secret3" "" "555-0003" ""']


def name_id(name):
    """A 58-byte name record naming its user by the user id text alone (id 0)."""
    b = bytearray(NAME_ID)
    n = name.encode('cp1252')
    b[0] = len(n)
    b[1:1 + len(n)] = n
    b[50] = 1
    return bytes(b)


def name_entries(path):
    """Name entries (data type 10) of a search: (index, flags, kind, name)."""
    return [(i, b[0], b[1], pascal(b, 3)) for t, i, _, b in replies(path) if t == NAME_ENTRY]


def names_in(path, kind):
    """The bytes of a message's name list replies of that data type."""
    return b''.join(b for t, _, _, b in replies(path) if t == kind)


class RequestPeer(twpeer.Peer):
    """The independent peer: requests laid out with their words most significant byte first;
    replies packed, their converted words so too and the others as the server wrote them."""

    def call(self, code, body, reply=None):
        self.request(code, body)
        _, data = self.reply(reply or code)
        return data

    def search(self, query):
        """Request 30 by name: the list's ObjID and its entries (index, flags, name)."""
        q = query.encode('mac_roman')
        return peer_names(self, 30, bytes(10) + bytes([len(q)]) + q)

    def new_message(self, subject):
        """Request 13: a message in the mailbox; its ObjID."""
        body = bytearray(40)
        s = subject.encode('mac_roman')
        body[0] = 4
        body[1] = len(s)
        body[2:2 + len(s)] = s
        struct.pack_into('>hh', body, 26, MAILBOX, 5)
        data = self.call(13, bytes(body))
        result, _, obj = struct.unpack_from('>hhh', data, 0)
        assert result == 0, data[:8]
        return obj


def book_lines(who, path):
    """A folder named as the address book on the desktop (its third item) with one entry,
    renamed; a search for it that asks for the book and one that does not."""
    return ['call 13 b0=2 s1=Address_Book w26=$desktop w28=5 expect 0',
            'call 7 w0=$desktop w2=2 expect 0 save BOOK 4', 'collect $BOOK %s' % path(who + '-book.bin'),
            'call 13 b0=17 s1=x w26=$BOOK w28=5 expect 0 save ENTRY 4', 'call 12 w0=$ENTRY expect 0',
            'call 20 w0=$BOOK w2=0 l4=1 l8=0 s16=Pat_Partner expect 0',
            'call 30 w2=1 s10=Pat expect 0 save INBOOK 2', 'collect $INBOOK %s' % path(who + '-inbook.bin'),
            'call 30 w2=0 s10=Pat expect 0 save NOBOOK 2', 'collect $NOBOOK %s' % path(who + '-nobook.bin')]


def admin_lines(password, path):
    """The administrator's address book, found and selected into a message."""
    return (['login ADMIN %s expect 0' % password, 'collect $desktop %s' % path('admin-desktop.bin'),
             'call 13 b0=2 s1=Kept w26=$desktop w28=5 expect 0'] + book_lines('admin', path) +
            ['call 7 w0=$desktop w2=1 expect 0 save KEPT 4', 'collect $KEPT %s' % path('admin-kept.bin'),
             'call 13 b0=4 s1=ToPat w26=$KEPT w28=5 expect 0 save M 4',
             'call 34 w0=$INBOOK w2=1 w4=$M w6=5 expect 0',
             'call 12 w0=$M expect 0',
             'call 7 w0=$KEPT w2=0 expect 0 save R 4', 'collect $R %s' % path('admin-m.bin'),
             'logout expect 0'])


def form_lines(password, cid_file, path):
    """A user form for anne on the administrator's desktop (its fourth item, after the mailbox,
    Kept and the address book), and the mailbox it opens."""
    return ['login ADMIN %s expect 0' % password, 'collect $desktop %s' % path('admin-desktop2.bin'),
            'call 13 b0=17 s1=Anne w26=$desktop w28=5 w30=%d expect 0 save F 4' % USER_FORM,
            'call 10 w0=$F w2=%d l6=0 w10=6 f12=%s:0:6 expect 0' % (ID_FIELD, cid_file),
            'call 12 w0=$F expect 0',
            'call 57 w0=$desktop w2=3 b4=1 expect 0 save ANNEBOX 4', 'collect $ANNEBOX %s' % path('annebox.bin'),
            # Her form filled afresh from her entry and profile; closed unchanged, it changes nothing.
            'call 57 w0=$desktop w2=3 b4=0 expect 0 save ANNEFORM 4', 'collect $ANNEFORM %s' % path('anneform.bin'),
            'call 12 w0=$ANNEFORM expect 0',
            # Her directory entry as a list of one.
            'call 57 w0=$desktop w2=3 b4=2 expect 0 save ANNEDIR 4', 'collect $ANNEDIR %s' % path('annedir.bin'),
            # The mailbox item is no form; a user's form opens nothing else.
            'call 57 w0=$desktop w2=0 b4=1 expect 1014',
            'call 57 w0=$desktop w2=3 b4=3 expect 1017',
            'call 57 w0=$desktop w2=3 b4=255 expect 1017',
            'call 57 w0=$desktop w2=9 b4=1 expect 1020',
            'logout expect 0']


def anne_lines(home, path):
    sample = os.path.join(home, 'sample.bin')
    with open(sample, 'wb') as f:
        f.write(SAMPLE)
    text = os.path.join(home, 'text.bin')
    with open(text, 'wb') as f:
        f.write(TEXT)
    bob = os.path.join(home, 'bob.nid')
    with open(bob, 'wb') as f:
        f.write(name_id('bob'))
    return [
        'login anne Secret1 expect 0', 'collect $desktop %s' % path('desktop.bin'),
        # A folder beside the mailbox; a file and a message in the mailbox.
        'call 13 b0=2 s1=Kept w26=$desktop w28=5 expect 0',
        'call 7 w0=$desktop w2=0 expect 0 save BOX 4', 'collect $BOX %s' % path('box0.bin'),
        'call 7 w0=$desktop w2=1 expect 0 save KEPT 4', 'collect $KEPT %s' % path('kept0.bin'),
        'upload $BOX %s' % sample,
        'call 13 b0=4 s1=Plans w26=$BOX w28=5 expect 0 save MSG 4',
        'call 10 w0=$MSG w2=4 l6=0 w10=%d f12=%s:0:%d expect 0' % (NAME_ID, bob, NAME_ID),
        'call 9 w0=$MSG w2=6 l6=0 w10=%d f12=%s:0:%d expect 0' % (len(TEXT), text, len(TEXT)),
        'call 12 w0=$MSG expect 0',
        # Copies: the file and the message into the folder, the file within the mailbox.
        'call 15 w0=$BOX w2=0 w4=$KEPT w6=0 expect 0',
        'call 15 w0=$BOX w2=1 w4=$KEPT w6=0 expect 0',
        'call 15 w0=$BOX w2=0 w4=$BOX w6=0 expect 0',
        # A folder is not copied, an operation must be known, the target must be open.
        'call 15 w0=$desktop w2=1 w4=$BOX w6=0 expect 1014',
        'call 15 w0=$BOX w2=0 w4=$KEPT w6=2 expect 1017',
        'call 15 w0=$BOX w2=0 w4=999 w6=0 expect 1005',
        # The original file goes; its copies stay whole.
        'call 11 w0=$BOX w2=1 w4=0 expect 0',
        'call 66 w0=$BOX w2=1 expect 0', 'collect $BOX %s' % path('box1.bin'),
        'call 66 w0=$KEPT w2=1 expect 0', 'collect $KEPT %s' % path('kept1.bin'),
        'download $KEPT 0 %s' % path('copy-kept.bin'),
        'download $BOX 2 %s' % path('copy-box.bin'),
        'call 7 w0=$KEPT w2=1 expect 0 save COPY 4', 'collect $COPY %s' % path('msgcopy.bin'),
        # An address book of her own, which her rights do not let a search use.
        ] + book_lines('anne', path) + [
        'call 30 w2=1 s10=Barlow expect 0 save FOUND 2', 'collect $FOUND %s' % path('found.bin'),
        # Names selected into new messages: from the search, from a message.
        'call 13 b0=4 s1=Hello w26=$BOX w28=5 expect 0 save M2 4',
        'call 13 b0=4 s1=Again w26=$BOX w28=5 expect 0 save M3 4',
        'call 34 w0=$FOUND w2=1 w4=$M2 w6=4 expect 0',
        'call 34 w0=$M2 w2=0 w4=$M3 w6=5 expect 0',
        'call 34 w0=$FOUND w2=1 w4=$M2 w6=9 expect 1023',
        'call 34 w0=$FOUND w2=2 w4=$M2 w6=4 expect 1020',
        # The entries count from 1 as they were sent: 0 names none.
        'call 34 w0=$FOUND w2=0 w4=$M2 w6=4 expect 1020',
        'call 34 w0=$BOX w2=0 w4=$M2 w6=4 expect 1014',
        'call 34 w0=$FOUND w2=1 w4=$BOX w6=4 expect 1014',
        'call 34 w0=$FOUND w2=1 w4=999 w6=4 expect 1005',
        'call 12 w0=$M2 expect 0', 'call 12 w0=$M3 expect 0',
        'call 66 w0=$BOX w2=1 expect 0', 'collect $BOX %s' % path('box2.bin'),
        'call 7 w0=$BOX w2=3 expect 0 save R2 4', 'collect $R2 %s' % path('m2.bin'),
        'call 7 w0=$BOX w2=4 expect 0 save R3 4', 'collect $R3 %s' % path('m3.bin'),
        # The system profile and the targets of forms are the administrators'.
        'call 46 expect 1030',
        'call 13 b0=17 s1=Form w26=$BOX w28=5 w30=%d expect 0' % USER_FORM,
        'call 57 w0=$BOX w2=5 b4=1 expect 1030',
        # A file kept in the mailbox's folder moves back into the mailbox from the folder.
        'call 15 w0=$KEPT w2=0 w4=$BOX w6=1 expect 0',
        'logout expect 0']


def main():
    home, s, admin_password = admin_post_office(SCRATCH, MAKER, USERS, 6)
    peer = None
    try:
        def path(leaf):
            p = os.path.join(home, leaf)
            if os.path.exists(p):
                os.remove(p)
            return p

        run(s, home, 'anne.tw', anne_lines(home, path))
        run(s, home, 'admin.tw', admin_lines(admin_password, path))
        # anne's id, as a directory list tells it, into a user form whose target opens.
        run(s, home, 'who.tw', ['login ADMIN %s expect 0' % admin_password, 'call 41 b0=0 s2=Ashdown expect 0 save DL 2',
                                'collect $DL %s' % path('anne-entry.bin'), 'logout expect 0'])
        ids = [struct.unpack_from('<HI', b, 0) for t, _, _, b in replies(os.path.join(home, 'anne-entry.bin'))
               if t == DIR_ENTRY]
        assert len(ids) == 1 and ids[0][0] == 1, ids
        cid_file = os.path.join(home, 'cid.bin')
        with open(cid_file, 'wb') as f:
            f.write(struct.pack('>HI', 14, ids[0][1]))   # a 32-bit number as a form stores it
        run(s, home, 'form.tw', form_lines(admin_password, cid_file, path))
        at = lambda leaf: os.path.join(home, leaf)  # noqa: E731

        # Copies: the mailbox lost the original file, keeps the message and the file's copy.
        box = [n for _, n, _ in items(at('box1.bin'))]
        assert box == ['Plans', 'sample.bin'], box
        kept = [n for _, n, _ in items(at('kept1.bin'))]
        assert kept == ['sample.bin', 'Plans'], kept
        for leaf in ('copy-kept.bin', 'copy-box.bin'):
            assert open(at(leaf), 'rb').read() == SAMPLE, leaf
        copy = replies(at('msgcopy.bin'))
        assert data_of(copy, BODY) == TEXT, data_of(copy, BODY)[:40]
        assert b'Barlow' in names_in(at('msgcopy.bin'), NAMES_TO), copy[:3]

        # The address book's entry is found only when the search asks for the book and the
        # user may use one; anne may not, and her search goes to the directory alone.
        none = [(1, 0, 0, '')]
        inbook = name_entries(at('admin-inbook.bin'))
        assert [(f & 0x0F, k, n) for _, f, k, n in inbook] == [(1, 12, 'Pat Partner')], inbook
        for leaf in ('admin-nobook.bin', 'anne-inbook.bin', 'anne-nobook.bin'):
            assert name_entries(at(leaf)) == none, (leaf, name_entries(at(leaf)))
        assert b'Pat Partner' in names_in(at('admin-m.bin'), NAMES_CC), replies(at('admin-m.bin'))[:4]
        found = name_entries(at('found.bin'))
        assert len(found) == 1 and 'Barlow' in found[0][3], found

        # Selected names: bob from the search into Hello, bob again from Hello's first list into
        # Again's second.
        assert b'Barlow' in names_in(at('m2.bin'), NAMES_TO), replies(at('m2.bin'))[:4]
        assert b'Barlow' in names_in(at('m3.bin'), NAMES_CC), replies(at('m3.bin'))[:4]
        assert names_in(at('m3.bin'), NAMES_TO).count(b'Barlow') == 0

        # The administrator's form of anne opened her mailbox.
        annebox = [n for _, n, _ in items(at('annebox.bin'))]
        assert 'Plans' in annebox and 'Hello' in annebox, annebox
        # Her form as it now stands: her names from the entry, her telephone from the profile.
        form = b''.join(b for _, _, _, b in replies(at('anneform.bin')))
        for field in (b'Ashdown', b'Anne', b'555-0001'):
            assert field in form, (field, form[:200])
        # Her entry alone, with her id, in the directory list; and the user still logs in as before.
        entries = [struct.unpack_from('<HI', b, 0) for t, _, _, b in replies(at('annedir.bin')) if t == DIR_ENTRY]
        assert entries == [(1, ids[0][1])], entries
        run(s, home, 'anne-again.tw', ['login anne Secret1 expect 0', 'logout expect 0'])

        # The independent peer: a search, a selection into its own message, a copy of that
        # message within its mailbox, and the system profile refused.
        peer = RequestPeer(s.port, limit=LIMIT)
        assert peer.login('bob', 'Secret2')[0] == 0
        found, names = peer.search('Ashdown')
        assert len(names) == 1 and 'Ashdown' in names[0][2], names
        msg = peer.new_message('Hi')
        data = peer.call(34, struct.pack('>hhhh', found, names[0][0], msg, NAMES_TO))
        result, = struct.unpack_from('>h', data, 0)
        target, position = struct.unpack_from('<hh', data, 2)
        assert (result, target, position) == (0, msg, 0), data[:8]
        assert 'Ashdown' in pascal(data, 6), data[6:50]
        data = peer.call(34, struct.pack('>hhhh', found, 7, msg, NAMES_TO))
        assert struct.unpack_from('>h', data, 0)[0] == 1020, data[:8]
        assert struct.unpack_from('>h', peer.call(12, struct.pack('>hh', msg, 0)), 0)[0] == 0
        data = peer.call(15, struct.pack('>hhhhhhh', MAILBOX, 0, MAILBOX, 0, 0, 0, 0))
        result, to, index = struct.unpack_from('>hhh', data, 0)
        assert (result, to, index) == (0, MAILBOX, 1), data[:8]
        assert struct.unpack_from('>h', peer.call(46, b''), 0)[0] == 1030
        # A message is no form whose target could open; nor would bob's rights open one.
        assert struct.unpack_from('>h', peer.call(57, struct.pack('>hhB', MAILBOX, 0, 1)), 0)[0] == 1014
        assert peer.logout()[0] == 0
    finally:
        if peer:
            peer.close()
        s.quit()
    print('requests: ok')


if __name__ == '__main__':
    main()
