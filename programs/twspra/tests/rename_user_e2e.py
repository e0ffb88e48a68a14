"""Renaming the user behind a mailbox item, through the real server over TCP with the independent
peer.

  rename_user_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

Batch LINK puts erin's mailbox ("~erin") on the administrator's desktop and on frank's; a link to
a user nobody has is refused by name. frank writes erin a message. Then:
- frank, no administrator, may not rename erin through his link (1030), nor his own mailbox item;
- the administrator may not rename his own mailbox item; renaming erin to a name the directory
  holds (gina's) is refused with 1033, a login name of 16 characters with 1028, each changing
  nothing; erin's own name is a success that changes nothing;
- the administrator renames erin to "erika" while she is logged in: her session tells her new
  name, the session log has the user's change line, the old name no longer logs in, the new one
  does with the old password, and her mailbox still holds frank's message;
- after the server stops, the directory's files read by the independent reader hold "erika"
  under erin's id, and no "erin".
"""
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
import orgdir  # noqa: E402
from login_e2e import LIMIT, MAKER, Server, field, free_port, made_post_office  # noqa: E402
from mail_e2e import MailPeer, add_users, homes, name_id, stop  # noqa: E402
from rename_e2e import RenamePeer  # noqa: E402
from rights_e2e import raw_fields  # noqa: E402
from session_log_e2e import daily_names, log_lines, settings_record  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
NOT_ALLOWED, BAD_NAME, NAME_IN_USE, UNKNOWN_USER = 1030, 1028, 1033, 1003
CHANGE_USER = 1018
IDENTITY, IDENTITY_PART, IDENTITY_NAME = -3, 20, 1004
PASSWORDS = {'erin': 'Erin-pw1', 'frank': 'Frank-pw2', 'gina': 'Gina-pw3'}
SUBJECT = 'Before the rename'


class Peer(RenamePeer, MailPeer):
    def identity_name(self):
        """The login name the session's identity (ObjID -3, data type 20) tells."""
        self.request(7, struct.pack('>hhh', IDENTITY, IDENTITY_PART, 0))
        replies = []
        while True:
            code, data = self.reply()
            if code == 7:
                break
            if code == 8 and struct.unpack_from('>h', data, 0)[0] == IDENTITY:
                replies.append((struct.unpack_from('>H', data, 2)[0], 0, data))
        assert struct.unpack_from('>h', data, 0)[0] == 0, data[:8]
        value = raw_fields(replies)[IDENTITY_NAME]
        return value[3:3 + value[2]].decode('mac_roman')


def login(port, user, password):
    peer = Peer(port, limit=LIMIT)
    peer.start(user, password, 2200)
    return peer


def refused_login(port, user, password):
    peer = Peer(port, limit=LIMIT)
    try:
        return peer.login(user, password)[0]
    finally:
        peer.sock.close()


def main():
    home, made = made_post_office(SCRATCH, MAKER)
    po = os.path.join(home, 'PPO')
    admin_password = field(made, 'Administrator password:', 'password:')
    with open(os.path.join(po, 'Server', 'SessLog'), 'wb') as f:
        f.write(settings_record('SESSION.LOG', 1, ';', (CHANGE_USER,)))
    names = daily_names()
    batch = ['ADD network "%s" "%s" "X" "%s" "" "%s" "" "" ""' % (u, u.title() + 'son', u.title(), p)
             for u, p in PASSWORDS.items()]
    batch += ['LINK User ADMIN ~erin', 'LINK User frank ~erin', 'LINK User ADMIN ~nobody']
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('\n'.join(batch) + '\n')
    out, found = add_users(home, 'users.txt', 4)
    assert out.count("Add: Added '") == 3, out
    assert "Could not find '~nobody'" in out and out.count('Link failed') == 1, out
    erin_id = found['erin'][0]
    with open(os.path.join(home, 'to-erin.bin'), 'wb') as f:
        f.write(name_id('erin', erin_id))

    s = Server(home, free_port(), 4)
    peers = []
    try:
        s.expect('started.')
        s.expect('> ')
        frank = login(s.port, 'frank', PASSWORDS['frank'])
        peers.append(frank)
        assert frank.send_message(SUBJECT, [name_id('erin', erin_id)], b'Kept through the rename.\r') == 0
        desk = frank.items(frank.desktop)
        assert 'erin' in desk and 'MailBox' in desk, desk
        for item, name in (('erin', 'erika'), ('MailBox', 'Inbox')):
            assert frank.rename(frank.desktop, desk[item][0], name) == NOT_ALLOWED, item
        assert set(frank.items(frank.desktop)) == set(desk)

        erin = login(s.port, 'erin', PASSWORDS['erin'])
        peers.append(erin)
        assert erin.identity_name() == 'erin'

        admin = login(s.port, 'ADMIN', admin_password)
        peers.append(admin)
        desk = admin.items(admin.desktop)
        assert 'erin' in desk and 'MailBox' in desk, desk
        cases = [('MailBox', 'Inbox', NOT_ALLOWED), ('erin', 'gina', NAME_IN_USE), ('erin', 'GINA', NAME_IN_USE),
                 ('erin', 'e' * 16, BAD_NAME), ('erin', 'erin', 0)]
        for item, name, expected in cases:
            assert admin.rename(admin.desktop, desk[item][0], name) == expected, (item, name)
        assert admin.items(admin.desktop) == desk
        assert erin.identity_name() == 'erin'
        assert not any(';ChangeUser;' in line for line in log_lines(po, names))

        assert admin.rename(admin.desktop, desk['erin'][0], 'erika') == 0
        now = admin.items(admin.desktop)
        assert 'erika' in now and 'erin' not in now and now['erika'][0] == desk['erin'][0], now
        changes = [line for line in log_lines(po, names) if ';ChangeUser;' in line]
        assert len(changes) == 1 and changes[0].split(';')[2] == 'ADMIN' and \
            changes[0].split(';')[4:7] == ['erika', 'Erinson', 'Erin'], changes

        # erin's session is told between two of her requests: her next one or the one after.
        deadline = time.monotonic() + LIMIT
        while erin.identity_name() != 'erika':
            assert time.monotonic() < deadline, 'the renamed session kept its old name'
        assert erin.logout()[0] == 0

        assert refused_login(s.port, 'erin', PASSWORDS['erin']) == UNKNOWN_USER
        erika = login(s.port, 'erika', PASSWORDS['erin'])
        peers.append(erika)
        assert erika.identity_name() == 'erika'
        box = {n: i for i, n, _ in erika.list_items(11)}
        assert SUBJECT in box, box
        # The rename is the administrators': erika keeps her own mailbox item's name.
        mine = erika.items(erika.desktop)
        assert erika.rename(erika.desktop, mine['MailBox'][0], 'Inbox') == NOT_ALLOWED
        for peer in (erika, admin, frank):
            assert peer.logout()[0] == 0
    finally:
        for peer in peers:
            peer.sock.close()
        stop(s)

    entries = {e['userid'].decode('cp1252'): e for e in orgdir.check(os.path.join(po, 'OrgDir'))}
    assert 'erin' not in entries, sorted(entries)
    assert entries['erika']['cid'] == erin_id and entries['erika']['kind'] == 1, entries['erika']
    assert 'gina' in entries and 'frank' in entries
    print('rename user end to end: ok')


if __name__ == '__main__':
    main()
