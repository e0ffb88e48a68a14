"""A message's history opened on its own (request 7 with open flag bit 6), through the real server
over TCP with the independent peer.

  history_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

anne writes a message to bob. bob asks for its history before reading it: the open is told as a
history object (type 13), only history records (data type 21) follow, then the end of data; the
first record is its making by anne, no record says bob read it, and the message still lists
unread for him. bob then reads the message: its history now holds his reading. A container's item has no history (1014); the open with bit 7 still sends the whole
message and its history after it.
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import Server, free_port, made_post_office  # noqa: E402
from mail_e2e import MAILBOX, add_users, name_id, stop  # noqa: E402
from unsend_e2e import UNREAD, Peer  # noqa: E402

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
OPEN, WITH_HISTORY, HISTORY_ONLY = 7, 0x0080, 0x0040
HISTORY_OBJECT, HISTORY = 13, 21
MADE, READ = 0, 2
NO_HISTORY = 1014


def pascal(data, at):
    return data[at + 1:at + 1 + data[at]].decode('mac_roman')


class HistoryPeer(Peer):
    def names(self, obj, index):
        """The names of list 4 of the message at mailbox item index, as it opens: [name]."""
        self.request(OPEN, struct.pack('>hhH', MAILBOX, index, 0))
        _, data = self.reply(OPEN)
        result, _, opened = struct.unpack_from('>hHh', data, 0)
        assert result == 0, result
        out = []
        for t, _, d in self.data_replies(opened):
            if t == 4:
                count, at = struct.unpack_from('<H', d, 8)[0], 10  # as the server keeps it
                for _ in range(count):
                    out.append(pascal(d, at + 2))
                    at += 2 + 1 + d[at + 2]
        self.close_object(opened)
        return out

    def replace_name(self, obj, position, record):
        """Update kind 4: the name at position becomes record (from 22): the result."""
        self.request(9, struct.pack('>hHh', obj, 4, position) + bytes(16) + record)
        return self.result(9)

    def open_flagged(self, container, index, flags):
        """Request 7 with the open flags word at 4: (result, told type, ObjID, [(data type, bytes)]
        up to the end of data)."""
        self.request(OPEN, struct.pack('>hhH', container, index, flags))
        _, data = self.reply(OPEN)
        result, told, obj = struct.unpack_from('>hHh', data, 0)
        if result != 0:
            return result, told, 0, []
        parts = [(t, d) for t, _, d in self.data_replies(obj)]
        self.request(12, struct.pack('>hh', obj, 0))
        assert self.result(12) == 0
        return result, told, obj, parts

    def history(self, index):
        """The history of mailbox item index as its own object: [(kind, name)]."""
        result, told, _, parts = self.open_flagged(MAILBOX, index, HISTORY_ONLY)
        assert result == 0, result
        assert told == HISTORY_OBJECT, told
        assert parts and all(t == HISTORY for t, _ in parts), [t for t, _ in parts]
        return [(d[8], pascal(d, 14)) for _, d in parts]


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "" ""\n'
                'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "" ""\n')
    added, found = add_users(home, 'users.txt', 8)
    assert added.count("Add: Added '") == 2, added[-3000:]
    ids = {u: cid for u, (cid, _) in found.items()}
    s = Server(home, free_port(), 8)
    try:
        s.expect('started.')
        s.expect('> ')
        anne, bob = HistoryPeer(s.port), HistoryPeer(s.port)
        assert anne.login('anne', 'Secret1')[0] == 0
        result, data = bob.login('bob', 'b0b')
        assert result == 0
        desktop, = struct.unpack_from('>h', data, 2)

        # A recipient changed in place.
        obj = anne.write('Changed', [name_id('carol', ids['bob']), name_id('bob', ids['bob'])], b'Words.')
        assert anne.replace_name(obj, 0, name_id('anne', ids['anne'])) == 0
        assert anne.replace_name(obj, 2, name_id('anne', ids['anne'])) == 1020
        anne.close_object(obj)
        at_anne = anne.listing()['Changed'][0]
        names = anne.names(obj, at_anne)
        assert len(names) == 2 and 'anne' in names[0] and 'bob' in names[1], names

        assert anne.send_message('Looked at', [name_id('bob', ids['bob'])], b'Only looked at.') == 0
        at = bob.until(lambda listed: 'Looked at' in listed, 'delivered to bob')['Looked at'][0]
        assert bob.listing()['Looked at'][1] & UNREAD

        # The history alone: made by anne, and nobody read it; the message stays unread.
        records = bob.history(at)
        assert records[0][0] == MADE, records
        assert not [r for r in records if r[0] == READ], records
        assert bob.listing()['Looked at'][1] & UNREAD, 'the history read the message'

        # Read, the history tells it.
        bob.read(MAILBOX, at)
        records = bob.history(at)
        assert [r for r in records if r[0] == READ], records

        # A conference or folder has no history of its own.
        result, _, _, _ = bob.open_flagged(desktop, 0, HISTORY_ONLY)
        assert result == NO_HISTORY, result

        # The whole message with its history after it, as before.
        result, told, _, parts = bob.open_flagged(MAILBOX, at, WITH_HISTORY)
        assert result == 0 and told != HISTORY_OBJECT, (result, told)
        types = [t for t, _ in parts]
        assert 3 in types and types[-1] == HISTORY, types
        for p in (anne, bob):
            p.logout()
    finally:
        stop(s)
    shutil.rmtree(home, ignore_errors=True)
    print('history end to end: ok')


if __name__ == '__main__':
    main()
