"""Hostile requests through the real server over TCP, sent by the independent peer: for every
request that carries something, a message shorter than its fixed part, and messages whose
length, count or string-length fields claim more than arrived. Each is answered 1017 with the
reply that answers it (a notice, which has none, with nothing), nothing is stored and nothing
of an earlier request comes back: the peer first fills the server's buffers with a pattern of
its own and then reads the message, its body and its field, and the mailbox back. Update kind
16 marks an item and leaves its place; a login cut short is refused and the whole one then
logs in. The administrator's Disable refuses a user's login, Enable admits it again, and Audit
has the store audited.

  hostile_e2e.py <twspra> <twpomake> <twscript> <scratch folder>
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
from login_e2e import LIMIT, MAKER  # noqa: E402
from objects_e2e import ObjectPeer, pascal  # noqa: E402
from postoffice import admin_post_office  # noqa: E402

SERVER = os.path.abspath(sys.argv[1])
SCRATCH = os.path.abspath(sys.argv[4])
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""']
PATTERN = b'Z'          # what the peer fills the server's buffers with
TEXT = b'The body as it was written, and nothing else.'
SUBJECT = b'Kept'
FIELD = (1000, b'a field')
BAD = 1017


class HostilePeer(ObjectPeer):
    def call(self, code, body, reply=None):
        """The reply's result (most significant byte first, as every reply's) and body."""
        self.request(code, body)
        got, data = self.reply(reply or code)
        return struct.unpack_from('>h', data, 0)[0], data

    def fill(self):
        """Requests that leave the pattern in every byte of the server's receive buffers: a
        keep-alive of a whole message, answered by its echo."""
        for _ in range(3):
            assert self.call(48, PATTERN * twpeer.MAX_DATA)[0] == 0

    def nothing_pending(self):
        """True when the next reply is the answer to a keep-alive sent now: nothing came before it."""
        self.request(48)
        code, data = self.reply()
        return code == 48

    def items(self, box):
        """The mailbox's items: (index, name, flags, position) from its listing."""
        self.request(66, struct.pack('>hh', box, 1))
        code, data = self.reply(66)
        assert struct.unpack_from('>h', data, 0)[0] == 0, data[:4]
        out = []
        for t, i, d in self.data_replies(box):
            if t == 1:
                flags, position = struct.unpack_from('<HI', d, 8 + 5)
                out.append((i, pascal(d, 8 + 15), flags, position))
        return out

    def contents(self, box, index):
        """The message's parts as the server sends them: {data type: bytes after the head}."""
        self.request(7, struct.pack('>hhh', box, index, 0))
        code, data = self.reply(7)
        assert struct.unpack_from('>h', data, 0)[0] == 0, data[:8]
        obj, = struct.unpack_from('>h', data, 4)
        parts = {}
        for t, _, d in self.data_replies(obj):
            parts[t] = parts.get(t, b'') + d[8:]
        self.close_object(obj)
        return parts


def update(obj, kind, index=0):
    """The head of an update (9) as the link lays it out: ObjID, kind, index."""
    return struct.pack('>hHh', obj, kind, index)


def cases(box, msg):
    """(what, request code, body, reply code or None when none answers): every request cut
    short of its fixed part, then the lengths, counts and strings that claim more than came."""
    short = {7: 4, 9: 6, 10: 12, 11: 6, 12: 4, 13: 32, 15: 8, 18: 2, 19: 4, 20: 17, 21: 64, 22: 12,
             24: 4, 25: 6, 26: 6, 29: 4, 30: 11, 33: 14, 34: 8, 39: 1, 41: 3, 42: 12, 43: 12, 52: 46,
             53: 2, 55: 4, 57: 5, 58: 5, 61: 5, 63: 4, 64: 12, 65: 12, 66: 4}
    replies = {39: None, 52: 7, 61: 7}
    out = []
    for code, fixed in sorted(short.items()):
        # The fields as they would be, with the message's ObjID first, one byte short.
        body = (struct.pack('>h', msg) + PATTERN * 64)[:fixed - 1]
        out.append(('%d cut to %d bytes' % (code, fixed - 1), code, body, replies.get(code, code)))
    claim = [
        ('update 6, 400 bytes claimed', 9, update(msg, 6) + struct.pack('>IH', 0, 400) + b'ab'),
        ('update 20, 300 bytes claimed', 9, update(msg, 20) + struct.pack('>IH', 0, 300)),
        ('update 32, 200 bytes claimed', 9, update(msg, 32) + struct.pack('>IH', 0, 200) + b'x'),
        ('update of a field, 300 bytes claimed', 9, update(msg, FIELD[0]) + struct.pack('>hH', 0, 300) + b'xy'),
        ('update of the subject, 80 characters claimed', 9, update(msg, 9) + bytes([80]) + b'short'),
        ('update of the header name, 20 claimed', 9, update(msg, 8010) + bytes([20]) + b'ab'),
        ('rename, 20 characters claimed', 9, update(box, 1) + bytes(2) + struct.pack('>I', 0) + bytes(10) +
         bytes([20]) + b'abc'),
        ('insert into the body, 400 bytes claimed', 10, struct.pack('>hHhIH', msg, 6, 0, 0, 400) + b'ab'),
        ('insert of a name, 58 bytes claimed', 10, struct.pack('>hHhIH', msg, 4, 0, 0, 58) + bytes(20)),
        ('file block, 300 bytes claimed', 10, struct.pack('>hHhH', msg, 12, 0, 0x8000 | 300) + b'ab'),
        ('access entry, 20 characters claimed', 10, struct.pack('>hHhIH', msg, 29, 0, 0, 21) + bytes([20]) + b'ab'),
        ('item operation, a name of 15 claimed', 20, struct.pack('>hhII', box, 0, 1, 0) + bytes(4) + bytes([15]) + b'a'),
        ('search, 40 characters claimed', 30, bytes(10) + bytes([40]) + b'Ash'),
        ('password, 12 characters claimed', 33, bytes([7]) + b'Secret1' + bytes(5) + bytes([12]) + b'new'),
        ('notice, 99 characters claimed', 39, bytes([99]) + b'hi'),
        ('directory list, 40 claimed', 41, bytes(2) + bytes([40]) + b'A'),
        ('gateway stop, a name of 20 claimed', 53, struct.pack('>h', 10) + bytes([20]) + b'gw'),
        ('force logoff, its arguments missing', 53, struct.pack('>hI', 5, 0)),
        ('chat text, 200 claimed', 58, struct.pack('>hh', msg, 0) + bytes([200]) + b'hi'),
        ('open by path, 50 claimed', 61, bytes(4) + bytes([50]) + b'P'),
    ]
    out += [(what, code, body, replies.get(code, code)) for what, code, body in claim]
    return out


def control(s, password):
    """The administrator's control requests: Disable (6) refuses a user's login as a system
    closed to users does (1053), Enable (7) admits it again, Audit (0) has the maintenance task
    audit the store; a user may send none of them."""
    user = HostilePeer(s.port, limit=LIMIT)
    assert user.login('anne', 'Secret1')[0] == 0
    assert user.call(53, struct.pack('>h', 6))[0] == 1029
    assert user.logout()[0] == 0
    user.close()
    admin = HostilePeer(s.port, limit=LIMIT)
    try:
        assert admin.login('ADMIN', password)[0] == 0
        assert admin.call(53, struct.pack('>h', 6))[0] == 0
        s.expect('Logins disabled')
        refused = HostilePeer(s.port, limit=LIMIT)
        assert refused.login('anne', 'Secret1')[0] == 1053
        refused.close()
        assert admin.call(53, struct.pack('>h', 7))[0] == 0
        s.expect('Logins enabled')
        user = HostilePeer(s.port, limit=LIMIT)
        assert user.login('anne', 'Secret1')[0] == 0
        assert user.logout()[0] == 0
        user.close()
        assert admin.call(53, struct.pack('>h', 0))[0] == 0
        s.expect('Trash collection started')
        s.expect('Trash collection ended')
        assert admin.logout()[0] == 0
    finally:
        admin.close()


def main():
    home, s, password = admin_post_office(SCRATCH, MAKER, USERS, 4)
    peer = None
    try:
        peer = HostilePeer(s.port, limit=LIMIT)
        # A login cut short is refused and the session waits for a whole one.
        for cut in (b'\x04anne', bytes([4]) + b'anne' + bytes(29)):
            peer.request(4, cut)
            code, data = peer.reply(4)
            assert struct.unpack_from('>h', data, 0)[0] == BAD, (len(cut), data[:4])
        result, reply = peer.login('anne', 'Secret1')
        assert result == 0, result
        desktop, = struct.unpack_from('>h', reply, 2)
        box, _ = peer.open_item(desktop, 0)

        # A message with a body, a subject and a field, read back as written.
        create = bytearray(40)
        create[0] = 4
        create[1] = len(b'Victim')
        create[2:8] = b'Victim'
        struct.pack_into('>hh', create, 26, box, 5)
        result, data = peer.call(13, bytes(create))
        assert result == 0, data[:6]
        msg, = struct.unpack_from('>h', data, 4)
        assert peer.call(9, update(msg, 6) + struct.pack('>IH', 0, len(TEXT)) + TEXT)[0] == 0
        assert peer.call(9, update(msg, 9) + bytes([len(SUBJECT)]) + SUBJECT)[0] == 0
        assert peer.call(9, update(msg, FIELD[0]) + struct.pack('>hH', 0, len(FIELD[1])) + FIELD[1])[0] == 0
        before = peer.items(box)

        failures = []
        for what, code, body, answer in cases(box, msg):
            peer.fill()
            if answer is None:
                peer.request(code, body)
                if not peer.nothing_pending():
                    failures.append((what, 'answered'))
                continue
            result, data = peer.call(code, body, answer)
            if result != BAD:
                failures.append((what, result))
            if PATTERN * 8 in data:
                failures.append((what, 'the pattern came back'))
        assert not failures, failures

        # Nothing was stored: the message and the mailbox read back as they were.
        assert peer.items(box) == before, (peer.items(box), before)
        peer.close_object(msg)
        parts = peer.contents(box, 0)
        body, = struct.unpack_from('>H', parts[6], 0)
        assert parts[6][2:2 + (body & 0x7FFF)] == TEXT, parts[6][:80]
        assert FIELD[1] in parts.get(FIELD[0], b''), sorted(parts)
        assert not any(PATTERN * 8 in p for p in parts.values()), [t for t, p in parts.items() if PATTERN * 8 in p]

        # Kind 16 marks the item and leaves its place; kind 1 moved it there first.
        place = 0x00280014
        rename = update(box, 1) + bytes(2) + struct.pack('>I', place) + bytes(10) + bytes([6]) + b'Victim' + bytes(1)
        assert peer.call(9, rename)[0] == 0
        (_, name, flags, position), = peer.items(box)
        assert (name, position, flags & 0x0002) == ('Victim', place, 0), (name, hex(position), hex(flags))
        assert peer.call(9, update(box, 16) + bytes(2))[0] == 0
        (_, name, flags, position), = peer.items(box)
        assert (name, position, flags & 0x0002) == ('Victim', place, 0x0002), (name, hex(position), hex(flags))
        assert peer.logout()[0] == 0
        peer.close()
        peer = None
        control(s, password)
    finally:
        if peer:
            peer.close()
        s.quit()
    print('hostile requests: ok')


if __name__ == '__main__':
    main()
