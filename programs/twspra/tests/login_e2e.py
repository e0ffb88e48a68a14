"""Users of the directory log in through the real server with their passwords.

  login_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office; the server runs in a pseudo-terminal, its console's BATCH
adds users with passwords; then twscript logs in with the right password (the
session-start record of the reply, a poll, the logout with its times), 40
times in a row each right after the last one's end, with the wrong one, an empty one and an unknown user; the administrator logs in with the
password the post-office tool made up; the independent peer logs in,
holds its session while a second login of the same user is refused, and logs
out; peers naming platforms a new post office does not admit are refused; 50 twscript clients log in and out as 50 users at once; a user logs in
over a serial session on a socat pty pair, is refused once with a wrong
password and stays connected to try again. After QUIT the profiles of those who
logged in carry their last login and connect time. The console logs a wrong password as such,
and warns that the standard port 510 is not in use only when the settings do not ask for it.
"""
import glob
import os
import shutil
import socket
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
import peerlines  # noqa: E402
from lines_e2e import start_pair  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'directory', 'tests'))
import users_e2e  # noqa: E402  (the server at its console)
from serverenv import free_port, made_post_office  # noqa: E402,F401  (for the tests that take them from here)

SERVER, MAKER, SCRIPT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
LIMIT = 60.0  # seconds a step may take at most before the test gives up
MANY = 50
BACK_TO_BACK = 40  # logins each right after the last one's end
# Profile fields login and logout keep (little-endian u32).
PROF_LAST_LOGIN, PROF_USED_TODAY, PROF_CONNECTED = 896, 904, 908
PROF_TELEPHONE, PROF_FAX = 18, 98  # Pascal strings


class Server(users_e2e.Server):
    """The server in a pseudo-terminal, as an administrator runs it, on the TCP port and the
    serial lines given."""

    def __init__(self, home, port, sessions, serial=(), extra=''):
        for number, device in enumerate(serial, 1):
            with open(os.path.join(home, 'PPO', 'Ports', 'LINE%d.ses' % number), 'w') as f:
                f.write('SESSID %d PORT "%s" CONNTYPE 4 MODEM 0 CONFIG 115200\n' % (number, device))
        with open(os.path.join(home, 'PPO', 'NetInfo'), 'w') as f:
            f.write('TCPGUIPORT %d\nTCPCLUIPORT 0\nNETSESSIONS %d\n%s' % (port, sessions, extra))
        self.port = port
        super().__init__(home)

    def command(self, line, done):
        """Types a console line and reads until done; the text read meanwhile."""
        os.write(self.fd, line.encode() + b'\r')
        return self.expect(done)

    def expect_all(self, text, count):
        """Reads until text has been written count more times; the text read meanwhile."""
        return ''.join(self.expect(text) for _ in range(count))

    def text(self):
        return self.out.decode('cp1252', errors='replace')


def post_office(users, sessions=4, extra='', maker_args=()):
    """A fresh post office in a folder of this process under the scratch folder, the users
    (ADD lines) added at the console of its server, started on a free port with that many
    network sessions: (home, server, the post-office tool's output)."""
    home, made = made_post_office(SCRATCH, MAKER, maker_args)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write(''.join(line + '\n' for line in users))
    s = Server(home, free_port(), sessions, extra=extra)
    s.expect('started.')
    s.expect('> ')
    s.command('BATCH users.txt', 'Batch Admin: Done.')
    return home, s, made


def user_homes(home):
    """The users' home folders of the post office: in the numbered folders of "U", and those
    of older post offices in "UserDir"."""
    po = os.path.join(home, 'PPO')
    return sorted(p for p in glob.glob(os.path.join(po, 'U', '*', '*')) + glob.glob(os.path.join(po, 'UserDir', '*'))
                  if os.path.isdir(p))


def run(server, home, name, lines, clients=1, ok=True, line=None):
    """Runs twscript on the server's TCP port, or with line on that line (-l KIND KEYS)."""
    path = os.path.join(home, name)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    where = ['-l', str(line[0]), line[1]] if line else ['127.0.0.1', str(server.port)]
    r = subprocess.run([SCRIPT, '-n', str(clients), '-t', str(int(LIMIT))] + where + [path],
                       capture_output=True, text=True, timeout=LIMIT + 10)
    if (r.returncode == 0) != ok:
        raise AssertionError('twscript exit %d:\n%s%s\nserver:\n%s' % (r.returncode, r.stdout, r.stderr, server.text()[-4000:]))
    return r.stdout


def field(out, line_start, name):
    """The value after name on the first output line that starts with line_start."""
    for line in out.splitlines():
        if line.startswith(line_start):
            words = line.split()
            return words[words.index(name) + 1]
    raise AssertionError('no %r line in:\n%s' % (line_start, out))


def main():
    home, made = made_post_office(SCRATCH, MAKER)
    admin_password = field(made, 'Administrator password:', 'password:')
    assert 0 < len(admin_password) <= 12, made
    users = ['ADD network "anne" "Ashdown" "A" "Anne" "" "Secret1" "" "555-0001" ""',
             'ADD network "bob" "Barlow" "B" "Bob" "" "b0b" "" "555-0002" ""']
    users += ['ADD network "u%d" "User%d" "U" "Many" "" "p%d" "" "" ""' % (i, i, i) for i in range(1, MANY + 1)]
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('\n'.join(users) + '\n')

    # Port names hold at most 39 characters: the pty pairs live in short folders. Each
    # serial connection below has a line of its own that has waited since start-up.
    ptys = [subprocess.check_output(['mktemp', '-d', '/tmp/twlgXXXXXX'], text=True).strip() for _ in range(3)]
    socats = [start_pair(folder) for folder in ptys]
    serial = [(4, 'PORT "%s/b" MODEM 0 CONFIG 115200' % folder) for folder in ptys]
    s = Server(home, free_port(), MANY + 4, serial=[folder + '/a' for folder in ptys])
    try:
        # Settings without the standard port: the start-up warns once that it is not in use.
        started = s.expect('started.')
        assert started.count('TWP: Warning: Standard TWP/TCP port 510 is not in use') == 1, started
        s.expect('> ')
        added = s.command('BATCH users.txt', 'Batch Admin: Done.')
        assert added.count("Add: Added '") == MANY + 2, added[-4000:]

        # The right password: the session-start record, a poll, the logout with its times.
        # The account came with its desktop and mailbox: the first login adds nothing to the
        # store's file table.
        table = os.path.join(home, 'PPO', 'VOLUME.FID')
        before = open(table, 'rb').read()
        out = run(s, home, 'good.tw', ['login anne Secret1 expect 0', 'request 48 expect 0', 'logout expect 0',
                                       'closed'])
        after = open(table, 'rb').read()
        changed = [after[at:at + 64] for at in range(32, len(after), 64) if after[at:at + 64] != before[at:at + 64]]
        assert after[32:] == before[32:], 'the first login changed the file table: %r' % changed
        assert field(out, 'client 1: reply 4', 'ui') == '13', out
        assert field(out, 'client 1: reply 4', 'server') == '3500', out
        assert field(out, 'client 1: reply 4', 'previous') == '0', out  # never logged in before
        assert field(out, 'client 1: reply 4', 'admin') == '0', out
        # The everyone group's login and item rights, the user record's top bit; not the administrator.
        assert field(out, 'client 1: reply 4', 'rights') == '8000001f', out
        assert int(field(out, 'client 1: reply 4', 'seconds')) > 0, out
        assert field(out, 'client 1: reply 5', 'rc') == '0', out

        # The administrator of the new post office logs in with the password the tool made
        # up: a full administrator, whose desktop lists its mailbox.
        out = run(s, home, 'admin.tw', ['login ADMIN %s expect 0' % admin_password, 'collect $desktop /dev/null',
                                        'call 7 w0=$desktop w2=0 expect 0', 'logout expect 0', 'closed'])
        assert field(out, 'client 1: reply 4', 'admin') == '1', out
        assert field(out, 'client 1: reply 7', 'rc') == '0', out
        out = run(s, home, 'badadmin.tw', ['login ADMIN x%s expect 1003' % admin_password, 'closed'])
        s.expect('Login by user ADMIN')

        # A second login: the previous one is reported.
        out = run(s, home, 'again.tw', ['login anne Secret1 expect 0', 'logout expect 0', 'closed'])
        assert int(field(out, 'client 1: reply 4', 'previous')) > 0, out

        # Logins one right after the other's end: each caller's first packets come as soon as
        # the parameters are answered, and each logout's reply comes just before the end of
        # the line; every one logs in, and every logout is answered.
        for n in range(BACK_TO_BACK):
            out = run(s, home, 'next.tw', ['login anne Secret1 expect 0', 'logout expect 0', 'closed'])
            assert field(out, 'client 1: reply 5', 'rc') == '0', (n, out)

        # Refusals: the wrong password, an empty one, another user's, an unknown user: all
        # 1003 and the end of the line; the log names the user and the real reason, never
        # the password.
        for name, password in (('anne', 'Guess9'), ('anne', '-'), ('anne', 'b0b'), ('nobody', 'Secret1')):
            out = run(s, home, 'bad.tw', ['login %s %s expect 1003' % (name, password), 'closed'])
            assert field(out, 'client 1: reply 4', 'rc') == '1003', out
        logged = s.expect_all('Error 1035 - The password is wrong', 3) + s.expect('Login by user nobody')
        assert logged.count('Login by user anne') == 3, logged
        for word in ('Guess9', 'b0b', 'Secret1'):
            assert word not in logged, logged

        # The independent peer logs in and holds its session; a second login of the same
        # user is refused with 1013; the peer's logout carries its times.
        p = twpeer.Peer(s.port)
        result, data = p.login('bob', 'b0b')
        assert result == 0, result
        assert struct.unpack_from('>hhhI', data, 0)[2] == 0  # not the full administrator
        assert struct.unpack_from('>hh', data, 20) == (13, 3500), data[:70]
        assert struct.unpack_from('>h', data, 32)[0] == 0  # no auto-registration offered
        # A new post office admits the system's own client, a Windows client: the reply names
        # that connection kind (the top 5 bits of byte 25) and the admission bit (64 of byte 24).
        assert data[25] >> 3 == 3 and data[24] & 0x40, data[24:26]
        out = run(s, home, 'twice.tw', ['login bob b0b expect 1013', 'closed'])
        result, session, total, remaining = p.logout()
        assert result == 0 and total >= session >= 0, (result, session, total, remaining)
        assert p.closed()

        # Peers of the platforms a new post office does not admit are refused, whatever the
        # Windows bit says, and the network line ends.
        for platform in (0, 1, 4, 5, 7, 0x20 | 5):
            p = twpeer.Peer(s.port)
            result, data = p.login('bob', 'b0b', flags=platform)
            assert result == 1073, (platform, result)
            assert p.closed()

        # 50 users at once, each with its own password.
        out = run(s, home, 'many.tw', ['login u%d p%d expect 0', 'request 48 expect 0', 'logout expect 0', 'closed'],
                  clients=MANY)
        assert '%d of %d clients ran the script' % (MANY, MANY) in out, out
        s.expect_all('Accepted by Session', MANY)

        # A serial line: a wrong password leaves the line held for another try (a client
        # before 2200 is offered no auto-registration), then the user logs in and out.
        out = run(s, home, 'serial.tw', ['login anne wrong version 2100 expect 1003', 'login anne Secret1 expect 0',
                                         'request 48 expect 0', 'logout expect 0'],
                  line=serial[0])
        assert field(out, 'client 1: reply 4 rc 0', 'rights') == '8000001f', out
        s.expect('Login by user anne')

        # Auto-registration, offered on serial lines by a new post office: an unknown user
        # registers, the server makes up the id and the password, and the new user logs in.
        out = run(s, home, 'register.tw', ['login newcomer x expect 1003',
                                           'register Newman Nora tel 555_0100 fax +1_555_0199 expect 0',
                                           'logout expect 0'], line=serial[1])
        assert field(out, 'client 1: reply 4', 'autoregister') == '1', out
        user, password = field(out, 'client 1: reply 50', 'user'), field(out, 'client 1: reply 50', 'password')
        assert user == 'NNewman' and len(password) >= 2, out
        out = run(s, home, 'newcomer.tw', ['login %s %s expect 0' % (user, password), 'logout expect 0'],
                  line=serial[2])
        assert field(out, 'client 1: reply 4', 'rights') == '8000001f', out
    finally:
        s.quit()
        for socat, folder in zip(socats, ptys):
            peerlines.stop(socat, LIMIT, 'socat')
            shutil.rmtree(folder, ignore_errors=True)

    # Everyone who logged in has a last login in the profile; bob's session counted.
    logged = 0
    registered = []
    for leaf in user_homes(home):
        profile = open(os.path.join(leaf, 'ENProf'), 'rb').read()
        telephone, fax = (profile[at + 1:at + 1 + profile[at]] for at in (PROF_TELEPHONE, PROF_FAX))
        if telephone or fax:
            registered.append((telephone, fax))
        assert len(profile) >= 940, leaf
        last, used, connected = (struct.unpack_from('<I', profile, at)[0]
                                 for at in (PROF_LAST_LOGIN, PROF_USED_TODAY, PROF_CONNECTED))
        if last:
            logged += 1
            assert connected >= used, leaf
    assert logged == MANY + 4, logged  # the administrator and the newcomer too
    # The newcomer's telephone and fax came with the registration.
    assert (b'555 0100', b'+1 555 0199') in registered, registered

    # Settings that ask for the standard port: no warning that it is not in use, also when it
    # cannot be opened, which is said on its own. Here another program holds it (or, where this
    # one may not take it, neither may the server).
    holder = socket.socket()
    try:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(('', 510))
        holder.listen(1)
    except OSError:
        pass
    s = Server(home, free_port(), 2, extra='TCPGUIPORT2 510\n')
    try:
        started = s.expect('started.')
        s.expect('> ')
    finally:
        s.quit()
        holder.close()
    assert 'Could not open TCP port 510' in started and 'is not in use' not in started, started
    shutil.rmtree(home, ignore_errors=True)
    print('logins end to end: ok')


if __name__ == '__main__':
    main()
