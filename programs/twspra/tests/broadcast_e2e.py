"""Sessions see what other sessions do to a container they have open: the
independent peer, logged in as a user, lists the system folder; the
administrator, with twscript, makes a message in it, renames it and deletes
it; the peer receives the new item record, the renamed one and the removal
(reply 11) unasked, each with its own decoding.

  broadcast_e2e.py <twspra> <twpomake> <twscript> <scratch folder>
"""
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from login_e2e import field, post_office, run  # noqa: E402
from objects_e2e import ObjectPeer, pascal  # noqa: E402

SYSTEM_FOLDER = 4   # the fixed ObjID of the system's "ENInfo" folder


def unasked(peer, obj):
    """The next reply about obj that nobody asked for: ('item', index, name) or ('removed', index)."""
    while True:
        code, data = peer.reply()
        if code == 8 and struct.unpack_from('>H', data, 0)[0] == obj:
            t, i = struct.unpack_from('>HH', data, 2)
            assert t == 1, (t, data[:16])
            return 'item', i, pascal(data, 8 + 15)
        if code == 11:
            result, got, index = struct.unpack_from('>hhh', data, 0)
            assert result == 0 and got == obj, data[:8]
            return 'removed', index


def main():
    home, s, made = post_office(['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""'])
    admin = field(made, 'Administrator password:', 'password:')
    try:
        p = ObjectPeer(s.port)
        result, reply = p.login('anne', 'Secret1')
        assert result == 0, result
        desktop, = struct.unpack_from('>h', reply, 2)
        p.items_of(desktop)
        p.request(7, struct.pack('>hhh', SYSTEM_FOLDER, 0, 0))
        code, data = p.reply(7)
        assert struct.unpack_from('>h', data, 0)[0] == 0, data[:8]
        folder, = struct.unpack_from('>H', data, 4)
        before = p.items_of(folder)
        assert all(name != 'news' for _, name, _ in before), before

        login = ['login ADMIN %s expect 0' % admin, 'collect $desktop /dev/null',
                 'call 7 w0=%d w2=0 expect 0 save sys 4' % SYSTEM_FOLDER, 'collect $sys /dev/null']
        run(s, home, 'make.tw', login + ['call 13 b0=4 s1=news w26=$sys w28=5 expect 0 save news 4',
                                         'call 12 w0=$news expect 0', 'logout expect 0', 'closed'])
        kind, index, name = unasked(p, folder)
        assert kind == 'item' and name == 'news' and index >= len(before), (kind, index, name)
        run(s, home, 'change.tw', login + ['call 9 w0=$sys w2=1 w4=%d l8=0 s22=renamed expect 0' % index,
                                           'call 11 w0=$sys w2=1 w4=%d expect 0' % index,
                                           'logout expect 0', 'closed'])
        assert unasked(p, folder) == ('item', index, 'renamed')
        assert unasked(p, folder) == ('removed', index)
        # The listing agrees: the item is gone.
        assert p.list_items(folder) == before, p.list_items(folder)
        p.logout()
        assert p.closed()
    finally:
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('broadcast end to end: ok')


if __name__ == '__main__':
    main()
