"""The mail position a user's profile remembers (its mailbox's newest SysID) follows deletions,
through the real server over TCP with the independent peer.

  mail_position_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

bob writes anne three messages while she is logged in; each delivery tells her (reply 54) and
her profile ("ENProf", read from the disk by the test) remembers the newest one. Deleting the
middle one (or bob deleting his sent copy) leaves the position; deleting the newest moves it
back to the newest one left, past the deleted one; deleting the last resets it to 0.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
from login_e2e import LIMIT, MAKER, Server, free_port, made_post_office  # noqa: E402
from mail_e2e import MAILBOX, MailPeer, add_users, name_id, stop  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
PASSWORDS = {'anne': 'Anne-pw1', 'bob': 'Bob-pw2'}
NEW_MAIL = 54
POSITION_AT = 4  # volume (16 bits), mailbox folder (32 bits), SysID (32 bits)


class Peer(MailPeer):
    def start(self, user):
        result, data = self.login(user, PASSWORDS[user])
        assert result == 0, (user, result)
        self.desktop, = struct.unpack_from('>h', data, 2)

    def delete(self, container, index):
        self.request(11, struct.pack('>hhh', container, 1, index))
        return self.result(11)

    def names(self):
        return {name: i for i, name, _ in self.list_items(MAILBOX)}


def main():
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write(''.join('ADD network "%s" "%s" "X" "%s" "" "%s" "" "" ""\n' % (u, u.title(), u.title(), p)
                        for u, p in PASSWORDS.items()))
    out, found = add_users(home, 'users.txt', 2)
    assert out.count("Add: Added '") == 2, out
    anne_id, anne_box = found['anne']
    profile = os.path.join(os.path.dirname(os.path.dirname(anne_box)), 'ENProf')

    def position():
        with open(profile, 'rb') as f:
            f.seek(POSITION_AT + 6)
            return struct.unpack('<I', f.read(4))[0]

    s = Server(home, free_port(), 2)
    anne = bob = None
    try:
        s.expect('started.')
        s.expect('> ')
        anne, bob = Peer(s.port, limit=LIMIT), Peer(s.port, limit=LIMIT)
        anne.start('anne')
        bob.start('bob')
        assert position() == 0
        sysids = []
        for subject in ('First', 'Second', 'Third'):
            assert bob.send_message(subject, [name_id('anne', anne_id)], b'For the position.\r') == 0
            anne.reply(NEW_MAIL)
            # The profile is written before the recipient hears of the mail.
            sysids.append(position())
            assert sysids[-1] > (sysids[-2] if len(sysids) > 1 else 0), (subject, sysids)
        first, second, third = sysids

        names = anne.names()
        assert set(names) == {'First', 'Second', 'Third'}, names
        # Not the newest: the position stays; nor does bob deleting his own sent copy move it.
        assert anne.delete(MAILBOX, names['Second']) == 0
        assert bob.delete(MAILBOX, bob.names()['Third']) == 0
        assert position() == third
        # The newest: back to the newest mail left (the deleted second one is passed over).
        assert anne.delete(MAILBOX, names['Third']) == 0
        assert position() == first
        # The last one: 0.
        assert anne.delete(MAILBOX, names['First']) == 0
        assert position() == 0
        for peer in (anne, bob):
            assert peer.logout()[0] == 0
    finally:
        for peer in (anne, bob):
            if peer:
                peer.sock.close()
        stop(s)
    print('mail position end to end: ok')


if __name__ == '__main__':
    main()
