"""Users chat through the real server over TCP.

  chat_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

A fresh post office with six users; five of them get the chat right in their
own profiles. anne (twscript) creates a chat and invites: an unknown name, fred
(not logged in), eve (logged in without the chat right, so in mail only mode, which
only an administrator may invite), dora (a client older than 1550), then bob (twscript) and carl
(the independent peer, written from the protocol's text). Each invitee is told
of its invitation, opens it and joins; a text from anne reaches everyone, bob's
answer comes back to him as to the others, a message of anne's own data type
reaches every member, and each member who leaves is announced to the rest.
eve, without the chat right, cannot make a chat.
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twpeer  # noqa: E402
import peerlines  # noqa: E402
from login_e2e import LIMIT, MAKER, SCRIPT, Server, free_port, made_post_office, user_homes  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
USERS = [('anne', 'Secret1'), ('bob', 'Secret2'), ('carl', 'Secret3'), ('dora', 'Secret4'), ('eve', 'Secret5'),
         ('fred', 'Secret6')]
CHATTERS = ('anne', 'bob', 'carl', 'dora', 'fred')
PROF_TELEPHONE, PROF_OWN_RIGHTS = 18, 852   # the telephone (Pascal) and the own rights' first byte
CHAT_RIGHT = 0x20
DATA, CHAT_EVENT, CHAT_NAME, INVITATION = 8, 22, 23, 25


def grant_chat(home, users, chatters):
    """Gives the chatters among users (name, password) the chat right in their own profiles; each
    user is known by the telephone number "555-000i" it was added with (add_line)."""
    phones = {'555-000%d' % i: name for i, (name, _) in enumerate(users)}
    granted = 0
    for leaf in user_homes(home):
        path = os.path.join(leaf, 'ENProf')
        if not os.path.exists(path):
            continue
        data = bytearray(open(path, 'rb').read())
        phone = bytes(data[PROF_TELEPHONE + 1:PROF_TELEPHONE + 1 + data[PROF_TELEPHONE]]).decode('latin-1')
        if phones.get(phone) in chatters:
            data[PROF_OWN_RIGHTS] |= CHAT_RIGHT
            open(path, 'wb').write(bytes(data))
            granted += 1
    assert granted == len(chatters), granted


def add_lines(users):
    """The batch lines that add the users (name, password)."""
    return ''.join('ADD network "%s" "%s" "X" "%s" "" "%s" "" "555-000%d" ""\n' % (name, name.title(), name.title(),
                                                                                   password, i)
                   for i, (name, password) in enumerate(users))


def chat_post_office(users, chatters):
    """A fresh post office in SCRATCH with the users (name, password) added at the console of
    a server run for it; the chatters among them get the chat right. Its home."""
    home, _ = made_post_office(SCRATCH, MAKER)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write(add_lines(users))
    s = Server(home, free_port(), 2)
    s.expect('started.')
    s.expect('> ')
    s.command('BATCH users.txt', 'Batch Admin: Done.')
    s.quit()
    grant_chat(home, users, chatters)
    return home


def script(home, name, lines):
    path = os.path.join(home, name)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return subprocess.Popen([SCRIPT, '-t', str(int(LIMIT)), '127.0.0.1', str(PORT[0]), path],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def read_until(proc, text):
    """Reads the script's output until a line holds text; the lines read."""
    return peerlines.read_until(proc.stdout, text, LIMIT, 'twscript to say %r' % text)


def finish(proc, server):
    out, _ = proc.communicate(timeout=LIMIT + 10)
    if proc.returncode != 0:
        raise AssertionError('twscript exit %d:\n%s\nserver:\n%s' % (proc.returncode, out, server.text()[-4000:]))
    return out


def chat_reply(peer, chat):
    """The next data reply of the chat: (data type, index, body after the head). The head
    travels big-endian, the body as the server holds it."""
    while True:
        _, data = peer.reply(DATA)
        obj, kind, index = struct.unpack_from('>HHH', data, 0)
        if obj == chat:
            return kind, index, data[8:]


def text_of(body, at):
    return bytes(body[at + 1:at + 1 + body[at]]).decode('mac_roman')


PORT = [0]


def main():
    home = chat_post_office(USERS, CHATTERS)
    PORT[0] = free_port()
    s = Server(home, PORT[0], 8)
    peers = []
    try:
        s.expect('started.')
        s.expect('> ')
        bob = script(home, 'bob.tw', [
            'login bob Secret2 expect 0',
            'await 60 w2=15 save INV 4',
            'call 7 w0=$INV w2=0 expect 0 save CHAT 4',
            'await 8 w0=$CHAT w2=22 s12=hello_all',
            'post 58 w0=$CHAT w2=0 s4=hi_anne',
            'await 8 w0=$CHAT w2=22 s12=hi_anne',
            'await 8 w0=$CHAT w2=1001 w4=3',
            'call 12 w0=$CHAT w2=0 expect 0',
            'logout expect 0'])
        read_until(bob, 'reply 4 rc 0')
        carl, dora = twpeer.Peer(PORT[0], limit=LIMIT), twpeer.Peer(PORT[0], limit=LIMIT)
        peers += [carl, dora]
        assert carl.login('carl', 'Secret3')[0] == 0
        assert dora.login('dora', 'Secret4', version=1500)[0] == 0
        # eve, without the chat right, is in mail only mode: only an administrator invites her.
        eve = twpeer.Peer(PORT[0], limit=LIMIT)
        peers.append(eve)
        assert eve.login('eve', 'Secret5')[0] == 0

        anne = script(home, 'anne.tw', [
            'login anne Secret1 expect 0',
            'call 13 b0=14 s1=Team w28=7 w30=5 expect 0 save CHAT 4',
            'await 8 w0=$CHAT w2=22 w8=1',
            'call 10 w0=$CHAT w2=4 w10=58 s12=nobody expect 1003',
            'call 10 w0=$CHAT w2=4 w10=58 s12=fred expect 1051',
            'call 10 w0=$CHAT w2=4 w10=58 s12=eve expect 1059',
            'call 10 w0=$CHAT w2=4 w10=58 s12=dora expect 1052',
            'call 10 w0=$CHAT w2=4 w10=58 s12=bob expect 0',
            'call 10 w0=$CHAT w2=4 w10=58 s12=carl expect 0',
            'await 8 w0=$CHAT w2=22 w8=1',
            'await 8 w0=$CHAT w2=22 w8=1',
            'post 58 w0=$CHAT w2=0 s4=hello_all',
            'await 8 w0=$CHAT w2=22 s12=hi_anne',
            'post 10 w0=$CHAT w2=1001 w4=3 w10=4 b12=112 b13=105 b14=110 b15=103',
            'await 8 w0=$CHAT w2=1001 w4=3',
            'await 8 w0=$CHAT w2=22 w8=2',
            'await 8 w0=$CHAT w2=22 w8=2',
            'logout expect 0'])

        # carl: told of the invitation (reply 60, kind 15), its details, then opens it.
        _, data = carl.reply(60)
        result, kind, invitation = struct.unpack_from('>hHH', data, 0)
        assert (result, kind) == (0, 15), data[:8]
        # the chat's kind, given as the form of its creation, comes with the invitation
        assert struct.unpack_from('>I', data, 30)[0] == 5, data[:36]
        kind, _, body = chat_reply(carl, invitation)
        assert kind == INVITATION and text_of(body, 0) == 'anne' and text_of(body, 24) == 'Team', body[:60]
        # opened with the kind as its index, the open reply names the kind again (so a client
        # knows which extension serves the chat)
        carl.request(7, struct.pack('>hhh', invitation, 5, 0))
        _, data = carl.reply(7)
        result, chat = struct.unpack_from('>h', data, 0)[0], struct.unpack_from('>H', data, 4)[0]
        assert result == 0 and data[2:4] == b'\x00\x0e', data[:8]  # a chat
        assert struct.unpack_from('>h', data, 6)[0] == 5, data[:8]
        names, texts, message = set(), [], None
        while message is None or len(texts) < 2:
            try:
                kind, index, body = chat_reply(carl, chat)
            except twpeer.LinkError as e:
                for proc in (anne, bob):
                    proc.kill()
                raise AssertionError('carl: %s after names %r, texts %r, message %r\nanne:\n%s\nbob:\n%s\n'
                                     'server:\n%s' % (e, names, texts, message, anne.communicate()[0][-3000:],
                                                       bob.communicate()[0][-3000:], s.text()[-3000:])) from None
            if kind == CHAT_NAME:
                names.add(text_of(body, 0))
            elif kind == CHAT_EVENT:
                operation, = struct.unpack_from('<H', body, 0)
                if operation == 0:
                    texts.append(text_of(body, 4))
            elif kind == 1001:
                length, = struct.unpack_from('>H', body, 0)
                message = (index, bytes(body[2:2 + length]))
        assert 'anne' in names and 'carl' in names, names
        assert texts == ['hello all', 'hi anne'], texts
        assert message == (3, b'ping'), message
        # Leaving: after bob's, every remaining member hears of it with an empty text.
        while True:
            kind, _, body = chat_reply(carl, chat)
            if kind == CHAT_EVENT and struct.unpack_from('<H', body, 0)[0] == 2:
                assert body[4] == 0, body[:8]
                break
        carl.request(12, struct.pack('>hh', chat, 0))
        assert struct.unpack_from('>h', carl.reply(12)[1], 0)[0] == 0
        finish(bob, s)
        out = finish(anne, s)
        assert 'reply 13 rc 0' in out, out
        for p in peers:
            assert p.logout()[0] == 0
        # A user without the chat right makes no chat.
        eve = script(home, 'eve.tw', ['login eve Secret5 expect 0', 'call 13 b0=14 s1=Mine w28=5 expect 1030',
                                      'logout expect 0'])
        finish(eve, s)
    finally:
        for p in peers:
            p.close()
        s.quit()
    shutil.rmtree(home, ignore_errors=True)
    print('chat end to end: ok')


if __name__ == '__main__':
    main()
