"""The sent mark, taking a message back and marking mail unread again, through the real server over
TCP with the independent peer.

  unsend_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

anne writes a message to bob and carol. Her item of it is outgoing and unmarked until the server
takes the send; then it carries the sent mark, and a second send is refused. bob may not take
back anne's message, nor send it (1078: it is not his to send). anne takes it back while nobody has read it: it leaves bob's and carol's
mailboxes, her item loses the sent mark, a second unsend is refused as not sent, and she changes
the message and sends it again. Once bob has read it, anne's unsend is refused and bob keeps it.
bob marks the read message unread again: it lists unread, also after his next login, until he
marks it read.
"""
import os
import shutil
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import LIMIT, Server, free_port, made_post_office  # noqa: E402
from mail_e2e import MAILBOX, SENT, MailPeer, add_users, name_id, stop  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
OUTGOING, SENT_MARK, UNREAD = 0x0008, 0x0020, 0x8000
NOT_SENT, READ_ALREADY, NO_RIGHT, ALREADY_SENT, NOT_SENDABLE = 1087, 1088, 1030, 1026, 1078


class Peer(MailPeer):
    def listing(self):
        """The mailbox's items as the server lists them: {name: (index, flags)}."""
        self.request(66, struct.pack('>hh', MAILBOX, 1))
        assert self.result(66) == 0
        out = {}
        for t, i, d in self.data_replies(MAILBOX):
            if t == 1:
                flags, = struct.unpack_from('<H', d, 8 + 5)
                out[d[8 + 16:8 + 16 + d[8 + 15]].decode('mac_roman')] = (i, flags)
        return out

    def until(self, test, what):
        """Lists the mailbox until test(listing) holds: that listing (fails loudly on the cap)."""
        deadline = time.monotonic() + LIMIT
        while True:
            listed = self.listing()
            if test(listed):
                return listed
            assert time.monotonic() < deadline, '%s: %r' % (what, listed)
            time.sleep(0.05)

    def send_item(self, index, flag):
        """Request 26 on item index of the mailbox: send (flag 0) or unsend (1); the result."""
        self.request(SENT, struct.pack('>hhH', MAILBOX, index, flag))
        return self.result(SENT)

    def mark(self, index, unread):
        """Update 15 on item index of the mailbox, word 6 (as the host holds it) 1 for unread."""
        self.request(9, struct.pack('>hhh', MAILBOX, 15, index) + struct.pack('<h', 1 if unread else 0))
        return self.result(9)

    def write(self, subject, recipients, body):
        """A new message in the mailbox, addressed and with its body, left open: its ObjID."""
        obj = self.create_message(subject.encode('mac_roman'))
        for at, record in enumerate(recipients):
            self.request(10, struct.pack('>hHhIH', obj, 4, 0, at, len(record)) + record)
            assert self.result(10) == 0
        self.request(10, struct.pack('>hHhIH', obj, 6, 0, 0, len(body)) + body)
        assert self.result(10) == 0
        return obj


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""\n'
                'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "" ""\n'
                'ADD network "carol" "Cole" "C" "Carol" "" "c4rol" "" "" ""\n')
    added, found = add_users(home, 'users.txt', 8)
    assert added.count("Add: Added '") == 3, added[-3000:]
    ids = {u: cid for u, (cid, _) in found.items()}
    s = Server(home, free_port(), 8)
    peers = []

    def login(user, password):
        p = Peer(s.port)
        assert p.login(user, password)[0] == 0
        peers.append(p)
        return p

    try:
        s.expect('started.')
        s.expect('> ')
        anne, bob, carol = login('anne', 'Secret1'), login('bob', 'b0b'), login('carol', 'c4rol')

        # Written and not sent: outgoing, without the sent mark.
        obj = anne.write('Take back', [name_id('bob', ids['bob']), name_id('carol', ids['carol'])], b'First words.')
        index, flags = anne.listing()['Take back']
        assert flags & OUTGOING and not flags & SENT_MARK, hex(flags)
        anne.close_object(obj)
        assert anne.send_item(index, 0) == 0
        _, flags = anne.listing()['Take back']
        assert flags & SENT_MARK, 'the sent mark after the send: %#x' % flags
        assert anne.send_item(index, 0) == ALREADY_SENT

        # Delivered to both; bob may not take anne's message back, nor send it as his.
        at_bob = bob.until(lambda listed: 'Take back' in listed, 'delivered to bob')['Take back'][0]
        carol.until(lambda listed: 'Take back' in listed, 'delivered to carol')
        assert bob.send_item(at_bob, 1) == NO_RIGHT
        assert bob.send_item(at_bob, 0) == NOT_SENDABLE
        assert 'Take back' in bob.listing()

        # Nobody read it: anne takes it back; it leaves both mailboxes and loses its mark.
        assert anne.send_item(index, 1) == 0
        _, flags = anne.listing()['Take back']
        assert not flags & SENT_MARK and flags & OUTGOING, hex(flags)
        bob.until(lambda listed: 'Take back' not in listed, 'taken out of bob\'s mailbox')
        carol.until(lambda listed: 'Take back' not in listed, 'taken out of carol\'s mailbox')
        assert anne.send_item(index, 1) == NOT_SENT

        # Writable again: anne changes the body and sends it again; bob reads it.
        obj, _, _ = anne.open_document(MAILBOX, index)
        anne.request(10, struct.pack('>hHhIH', obj, 6, 0, 0, 13) + b'Better words.')
        assert anne.result(10) == 0
        anne.close_object(obj)
        assert anne.send_item(index, 0) == 0
        at_bob = bob.until(lambda listed: 'Take back' in listed, 'sent again to bob')['Take back'][0]
        assert bob.listing()['Take back'][1] & UNREAD
        _, _, _, _, body = bob.read(MAILBOX, at_bob)
        assert body.startswith(b'Better words.'), body

        # Read once, it stays: the unsend is refused and bob keeps his item.
        assert anne.send_item(index, 1) == READ_ALREADY
        assert anne.listing()['Take back'][1] & SENT_MARK
        assert bob.mark(at_bob, False) == 0  # as his client does once he has read it
        assert not bob.listing()['Take back'][1] & UNREAD

        # bob marks it unread again: it lists unread, also after his next login, until read.
        assert bob.mark(at_bob, True) == 0
        assert bob.listing()['Take back'][1] & UNREAD
        bob.logout()
        assert bob.closed()
        bob = login('bob', 'b0b')
        assert bob.listing()['Take back'][1] & UNREAD, 'unread after the next login'
        assert bob.mark(at_bob, False) == 0
        assert not bob.listing()['Take back'][1] & UNREAD
        assert bob.mark(999, True) == 1020
        for p in (anne, bob, carol):
            p.logout()
    finally:
        stop(s)
    shutil.rmtree(home, ignore_errors=True)
    print('unsend end to end: ok')


if __name__ == '__main__':
    main()
