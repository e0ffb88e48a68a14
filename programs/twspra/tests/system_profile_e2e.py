"""The system profile as the administrator edits it, through the real server.

  system_profile_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <kernel tests folder>

A fresh post office with one user. The user asking for the system profile is refused
(1030). The administrator's request opens form 122 unasked (reply 60, no reply 46): its
fields hold the running profile (the daily save's hour, the least free space, the time
warning), the version "3.5", the default volume, the closed flag off and the writable
volumes. A value given to a field that the profile keeps otherwise (a byte field given more
than a byte) comes back at once as the value it keeps. The administrator changes the save hour, the least free space, the time warning
to 270, the first option byte and the registration byte, and closes the system; closing the
form writes the profile, which the independent reader of the store files finds on disk with
a sound checksum: the new values, the time warning stored as 271, the closed flag set.
While the system is closed the user's login and a newcomer's registration are refused with
1053 and the administrator still logs in; opened again, the user logs in and a newcomer
registers. The first option byte asks for notice of auto-registrations: the administrator
finds a message from the newcomer in the mailbox, "Auto: " and the name as its subject, the
user id and password the newcomer got in its text. The newcomer, calling from the server's
own address, is a telecom user; a second one, whose connection comes from another address,
a network user.
"""
import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from login_e2e import LIMIT, MAKER, SCRIPT, field, run  # noqa: E402
from objects_e2e import ObjectPeer, data_of, items, replies  # noqa: E402
from objects_e2e import form_fields as fields  # noqa: E402
from postoffice import admin_post_office  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
sys.path.insert(0, os.path.abspath(sys.argv[5]))
import fidstore  # noqa: E402
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'directory', 'tests'))
import orgdir  # noqa: E402

FORM = 122
USERS = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""']
# Field ids of the form and where the profile keeps them (offset, struct format).
SAVE_HOUR, LEAST_FREE, TIME_WARNING, FIRST_OPTIONS, REGISTRATION = 1501, 1505, 1506, 1510, 1511
VERSION, DEFAULT_VOLUME, CLOSED, VOLUMES = 1541, 1542, 1543, 1544
AT = {SAVE_HOUR: (334, '<H'), 1502: (4, '<I'), 1503: (1116, '<I'), 1504: (1162, '<H'), LEAST_FREE: (998, '<I'),
      TIME_WARNING: (996, '<H'), 1507: (1124, 'B'), 1508: (1125, 'B'), 1509: (1122, '<H'),
      FIRST_OPTIONS: (1108, 'B'), REGISTRATION: (1099, 'B')}
CLOSED_AT = 1111
MAILBOX = 11


def admin_mail(server, home, password, subject):
    """The text of the message named subject in the administrator's mailbox, as the
    administrator's client reads it; waits, with a bound, for its delivery."""
    deadline = time.monotonic() + LIMIT
    box = os.path.join(home, 'adminbox.bin')
    while True:
        if os.path.exists(box):
            os.remove(box)
        run(server, home, 'box.tw', ['login ADMIN %s expect 0' % password, 'call 66 w0=%d w2=1 expect 0' % MAILBOX,
                                   'collect %d %s' % (MAILBOX, box), 'logout expect 0'])
        found = [i for i, name, _ in items(box) if name == subject]
        if found:
            break
        assert time.monotonic() < deadline, 'no %r in the mailbox: %r' % (subject, items(box))
        time.sleep(0.2)
    path = os.path.join(home, 'notice.bin')
    run(server, home, 'read.tw', ['login ADMIN %s expect 0' % password,
                                'call 7 w0=%d w2=%d expect 0 save M 4' % (MAILBOX, found[0]), 'collect $M %s' % path,
                                'call 12 w0=$M expect 0', 'logout expect 0'])
    return data_of(replies(path), 6).decode('mac_roman')
WIRE_SHORT, WIRE_LONG, WIRE_RAW, WIRE_TEXT = 6, 14, 80, 0


def number(f, fid):
    wire, value = f[fid]
    assert wire in (WIRE_SHORT, WIRE_LONG), (fid, wire)
    return struct.unpack('>h' if wire == WIRE_SHORT else '>I', value[:2 if wire == WIRE_SHORT else 4])[0]


def stored_profile(home):
    with open(os.path.join(home, 'PPO', 'ConfMap'), 'rb') as f:
        prof = fidstore.scramble(f.read())
    assert len(prof) == 1194, len(prof)
    assert struct.unpack_from('<H', prof, 1072)[0] == fidstore.checksum(prof), 'profile checksum'
    return prof


def value_file(home, name, wire, value):
    path = os.path.join(home, name)
    with open(path, 'wb') as f:
        f.write(struct.pack('>HI' if wire == WIRE_LONG else '>HH', wire, value))
    return path


def open_form(password, path):
    """The administrator's request 46, answered by the form itself."""
    return ['login ADMIN %s expect 0' % password, 'post 46', 'await 60 w10=%d save F 4' % FORM,
            'collect $F %s' % path]


def change(home, name, fid, wire, value):
    f = value_file(home, name, wire, value)
    n = 6 if wire == WIRE_LONG else 4
    return 'call 9 w0=$F w2=%d w8=%d f10=%s:0:%d expect 0' % (fid, n, f, n)


def main():
    home, s, password = admin_post_office(SCRATCH, MAKER, USERS, 4)
    try:
        at = lambda leaf: os.path.join(home, leaf)  # noqa: E731
        before = stored_profile(home)
        # A user may not; the refusal is reply 46.
        run(s, home, 'anne.tw', ['login anne Secret1 expect 0', 'call 46 expect 1030', 'logout expect 0'])

        # The form as it opens: the running profile and the values beside it.
        run(s, home, 'open.tw', open_form(password, at('form1.bin')) + ['call 12 w0=$F expect 0', 'logout expect 0'])
        f = fields(at('form1.bin'))
        # The running profile is the stored one but for the priority, which the server raises
        # once it has started.
        for fid, (off, fmt) in AT.items():
            if fid != 1509:
                assert number(f, fid) == struct.unpack_from(fmt, before, off)[0], (fid, f.get(fid))
        assert f[VERSION] == (WIRE_TEXT, b'\x033.5'), f.get(VERSION)
        assert number(f, DEFAULT_VOLUME) == 1, f.get(DEFAULT_VOLUME)
        assert number(f, CLOSED) == 0, f.get(CLOSED)
        wire, volumes = f[VOLUMES]
        assert wire == WIRE_RAW and volumes.endswith(b'=1'), f.get(VOLUMES)
        # Closed unchanged, it wrote the running profile: each field as the form showed it, and
        # nothing else moved but the id counters and the last save's time, which the server
        # moves on its own, and the checksum.
        now = stored_profile(home)
        for fid, (off, fmt) in AT.items():
            assert struct.unpack_from(fmt, now, off)[0] == number(f, fid), (fid, struct.unpack_from(fmt, now, off))
        kept = set(range(338, 350)) | {1072, 1073} | {off + i for off, fmt in AT.values() for i in range(struct.calcsize(fmt))}
        moved = [at for at in range(1194) if now[at] != before[at] and at not in kept]
        assert not moved, 'the unchanged form changed the profile at %s: %s' % (moved, [(before[at], now[at]) for at in moved])

        # A value the profile cannot keep as sent comes back at once as the value it keeps: a
        # byte field given its value plus 256 keeps its value (so the profile stays as it is); a
        # value kept as sent is not sent back.
        peer = ObjectPeer(s.port)
        assert peer.login('ADMIN', password)[0] == 0
        peer.request(46)
        _, data = peer.reply(60)
        form, = struct.unpack_from('>h', data, 4)
        peer.data_replies(form)
        echoes = []
        for fid, value in ((1507, number(f, 1507) + 256), (1508, number(f, 1508))):
            peer.request(9, struct.pack('>hHhHHHh', form, fid, 0, 0, 4, WIRE_SHORT, value))
            while True:
                code, d = peer.reply()
                if code == 9:
                    assert struct.unpack_from('>h', d, 0)[0] == 0, (fid, d[:2])
                    break
                if code == 8 and struct.unpack_from('>h', d, 0)[0] == form:
                    t, n = struct.unpack_from('>H', d, 2)[0], struct.unpack_from('>H', d, 8)[0]
                    echoes.append((t, n & 0x8000 != 0, d[10:10 + (n & 0x7FFF)]))
        assert echoes == [(1507, True, struct.pack('>Hh', WIRE_SHORT, number(f, 1507)))], echoes
        peer.close_object(form)
        peer.logout()
        assert peer.closed()

        # Changed and closed: written at once.
        options = 0xA7   # every client platform and gateways, and option bit 2
        lines = open_form(password, at('form2.bin')) + [
            change(home, 'hour.bin', SAVE_HOUR, WIRE_SHORT, 5),
            change(home, 'free.bin', LEAST_FREE, WIRE_LONG, 250000),
            change(home, 'warn.bin', TIME_WARNING, WIRE_SHORT, 270),
            change(home, 'opts.bin', FIRST_OPTIONS, WIRE_SHORT, options),
            change(home, 'reg.bin', REGISTRATION, WIRE_SHORT, 0x40),
            change(home, 'closed.bin', CLOSED, WIRE_SHORT, 1),
            'call 12 w0=$F expect 0', 'logout expect 0']
        run(s, home, 'change.tw', lines)
        prof = stored_profile(home)
        want = {SAVE_HOUR: 5, LEAST_FREE: 250000, TIME_WARNING: 271, FIRST_OPTIONS: options, REGISTRATION: 0x40}
        for fid, value in want.items():
            off, fmt = AT[fid]
            assert struct.unpack_from(fmt, prof, off)[0] == value, (fid, struct.unpack_from(fmt, prof, off)[0])
        assert prof[CLOSED_AT] == 1, prof[CLOSED_AT]

        # Closed: the user and a newcomer are refused, the administrator is not, and sees it closed.
        run(s, home, 'closed.tw', ['login anne Secret1 expect 1053'])
        run(s, home, 'register1.tw', ['register Newcomer Nina expect 1053'])
        run(s, home, 'reopen.tw', open_form(password, at('form3.bin')) + [
            change(home, 'open.bin', CLOSED, WIRE_SHORT, 0), 'call 12 w0=$F expect 0', 'logout expect 0'])
        f = fields(at('form3.bin'))
        assert number(f, CLOSED) == 1 and number(f, TIME_WARNING) == 271, f
        assert stored_profile(home)[CLOSED_AT] == 0
        run(s, home, 'again.tw', ['login anne Secret1 expect 0', 'logout expect 0'])
        out = run(s, home, 'register2.tw', ['register Newcomer Nina expect 0'])
        user, secret = field(out, 'client 1: reply 50', 'user'), field(out, 'client 1: reply 50', 'password')
        assert options & 0x20
        text = admin_mail(s, home, password, 'Auto: Nina Newcomer')
        assert text.startswith('Nina Newcomer auto-registered.\r\rUserID: %s\rPassword: %s\r' % (user, secret)), text
        # A newcomer whose connection comes from the server's own address (its two ends hold
        # one address) is registered as a telecom user (5); one that comes from another
        # address as a network user (1). Called at 127.0.0.2, the connection comes from
        # 127.0.0.1.
        other = os.path.join(home, 'other.tw')
        with open(other, 'w') as f:
            f.write('register Farcomer Olga expect 0\n')
        r = subprocess.run([SCRIPT, '-t', str(int(LIMIT)), '127.0.0.2', str(s.port), other], capture_output=True,
                           text=True, timeout=LIMIT + 10)
        assert r.returncode == 0, r.stdout + r.stderr
        kinds = {e['last']: e['kind'] for e in orgdir.check(os.path.join(home, 'PPO', 'OrgDir'))}
        assert kinds.get(b'Newcomer') == 5 and kinds.get(b'Farcomer') == 1, kinds
    finally:
        s.quit()


if __name__ == '__main__':
    main()
