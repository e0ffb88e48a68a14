"""One user writes to another through the real server, with the scripted client on both sides.

  send_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with the users anne, bob and carol; the server runs in a pseudo-terminal on
a free TCP port. bob's client waits in his mailbox while anne's client writes to bob, with a copy
to carol, a message with plain, bold, italic and red text and sends it; a name the directory does
not know is refused when it is entered. bob hears of the new mail, finds it unread, reads the
same text and styles, and replies quoting part of it; anne reads the quotation and bob's words in
their styles. carol replies to all: the reply goes to anne and bob, not to carol. anne forwards
bob's reply to carol with its text; a blind copy reaches carol unseen. anne and bob chat. A link
cut under a client that is writing ends in an alert, never a hang.
"""
import glob
import os
import select
import shutil
import subprocess
import sys
import time

from clientlib import LIMIT, made_post_office, relay, start_server  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'directory', 'tests'))
import container_check  # noqa: E402
from chat_e2e import grant_chat  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])
USERS = {'anne': 'Secret1', 'bob': 'b0b', 'carol': 'c4rol'}
# carol's name has letters outside ASCII: the directory keeps them in Windows-1252, the wire in Mac Roman.
NAMES = {'anne': 'Anne A. Ashdown', 'bob': 'Bob B. Barlow', 'carol': 'Carol C. C\u00f4t\u00e9'}
# (start, face, size, red, green, blue) of the runs of the body "plain *bold* /italic/ #red# end"
STYLED = [(0, 0, 12, 0, 0, 0), (6, 1, 12, 0, 0, 0), (10, 0, 12, 0, 0, 0), (11, 2, 12, 0, 0, 0),
          (17, 0, 12, 0, 0, 0), (18, 0, 12, 255, 0, 0), (21, 0, 12, 0, 0, 0)]
QUOTED = 32  # the face bit of quoted text
ACCENTED = 'Gr\u00fc\u00dfe f\u00fcr Bob'  # a subject with letters outside ASCII


def post_office():
    """A fresh post office with the users, who may chat, and its server on a free TCP port:
    (home, server, port). The caller quits the server."""
    home, _ = made_post_office(SCRATCH, MAKER)
    users = list(USERS.items())
    with open(os.path.join(home, 'users.txt'), 'w', encoding='cp1252') as f:
        for i, (user, password) in enumerate(users):
            last, first = NAMES[user].split(' ')[2], NAMES[user].split(' ')[0]
            f.write('ADD network "%s" "%s" "%s" "%s" "" "%s" "" "555-000%d" ""\n' % (user, last, first[0], first,
                                                                                     password, i))
    server, _ = start_server(home, 6)
    try:
        server.command('BATCH users.txt', 'Batch Admin: Done.')
    finally:
        server.quit()
    # the chat right, in the users' own profiles while no server runs
    grant_chat(home, users, list(USERS))
    server, port = start_server(home, 6)
    return home, server, port


def settings(home, user, port, extra=''):
    with open(os.path.join(home, user + '.twp'), 'w') as f:
        f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n%s' % (port, extra))
    path = os.path.join(home, user + '.tws')
    with open(path, 'w') as f:
        f.write('CONNVIA "%s.twp"\nUSERID "%s"\nPASSWORD "%s"\n' % (user, user, USERS[user]))
    return path


class Client:
    """A headless client running a script, read line by line."""

    def __init__(self, home, user, port, lines, extra=''):
        script = os.path.join(home, '%s-%d.txt' % (user, time.monotonic_ns()))
        with open(script, 'w', encoding='cp1252') as f:  # the client reads host text
            f.write('\n'.join(lines) + '\n')
        self.user = user
        self.lines = []
        self.partial = b''
        self.p = subprocess.Popen([CLIENT, '--headless', settings(home, user, port, extra), '--script', script],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=home,
                                  env=dict(os.environ, TW_HOME=home))

    def expect(self, prefix):
        """Reads lines until one starts with prefix; that line (fails loudly on the cap or the end)."""
        deadline = time.monotonic() + LIMIT
        while True:
            for line in self.lines:
                if line.startswith(prefix):
                    self.lines.remove(line)
                    return line
            ready, _, _ = select.select([self.p.stdout], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(self.p.stdout.fileno(), 65536) if ready else b''
            if not chunk:
                self.p.kill()
                raise AssertionError('%s: waited for %r, got:\n%s' % (self.user, prefix, '\n'.join(self.lines)))
            self.partial += chunk
            *done, self.partial = self.partial.split(b'\n')
            self.lines += [d.decode('utf-8') for d in done]  # the client's terminal edge writes UTF-8

    def finish(self):
        """Waits for the end; all the output lines. The client must end well."""
        out, _ = self.p.communicate(timeout=LIMIT * 3)
        self.lines += (self.partial + out).decode('utf-8').splitlines()
        text = '\n'.join(self.lines)
        assert self.p.returncode == 0, '%s: exit %d\n%s' % (self.user, self.p.returncode, text)
        return self.lines


def run(home, user, port, lines, ok=True):
    """Runs a script to its end; its output lines, with no step failed when ok."""
    out = Client(home, user, port, lines).finish()
    assert not ok or not [line for line in out if ' failed ' in line], '\n'.join(out)
    return out


def shown(out, after):
    """The first "show" of a message printed after the line starting with `after`: its author,
    names {list: [name]}, body text and runs."""
    at = next(i for i, line in enumerate(out) if line.startswith(after))
    at = next(i for i in range(at, len(out)) if out[i].startswith('author '))
    lines = []
    for line in out[at:]:
        if line.split(' ')[0] not in ('author', 'date', 'options', 'name', 'field', 'attachments', 'body', 'run'):
            break
        lines.append(line)
    names = {}
    for line in lines:
        if line.startswith('name '):
            _, lst, name = line.split(' ', 2)
            names.setdefault(int(lst), []).append(name)
    body = next(line for line in lines if line.startswith('body '))[len('body x '):]
    runs = [tuple(int(w) for w in line.split()[1:]) for line in lines if line.startswith('run ')]
    return lines[0][len('author '):], names, body, runs


def dated(out, after):
    """The date (seconds from 1904) of the first "show" of a message printed after the line
    starting with `after`; 0 when its envelope has none."""
    at = next(i for i, line in enumerate(out) if line.startswith(after))
    return int(next(line for line in out[at:] if line.startswith('date ')).split()[1])


MAILBOX = ['desktop', 'open-item MailBox', 'wait']


def cut_link(home, port, lines, cut_after):
    """anne runs lines after opening her mailbox through a relay that is killed once she printed
    a line starting with cut_after: her output lines, which must end the session with an alert."""
    cutter, relay_port = relay(port)
    try:
        # the relay takes one connection; until it listens the client retries
        cut = Client(home, 'anne', relay_port, MAILBOX + lines, 'RETRIES 50 RETRYDELAY 1\n')
        cut.expect(cut_after)
    finally:
        cutter.kill()
        cutter.wait()
    out = cut.finish()
    ended = [line for line in out if line.startswith('session ended')]
    assert ended and not ended[0].endswith(' alert 0'), out
    return out


def main():
    home, s, port = post_office()
    try:
        # bob waits in his mailbox; anne writes to him with a copy to carol
        bob = Client(home, 'bob', port, MAILBOX + ['show', 'wait-mail Hello Bob', 'open-new', 'wait',
                                                   'show', 'select 6 16', 'reply quote', 'show',
                                                   'body and *thanks*', 'command 152', 'close'])
        bob.expect('items ')
        out = run(home, 'anne', port, MAILBOX + ['create Hello Bob', 'to bob', 'cc carol', 'show'])
        assert shown(out, 'cc carol')[1] == {4: ['bob'], 5: ['carol']}, out
        # a name nobody has is refused as it is entered, and the message keeps its other names
        c = Client(home, 'anne', port, MAILBOX + ['create Hello Bob', 'to bob', 'cc carol', 'to nobody',
                                                  'body plain *bold* /italic/ #red# end', 'command 152', 'close'])
        out = c.finish()
        assert 'to failed 1003' in out and [line for line in out if ' failed ' in line] == ['to failed 1003'], out
        assert 'command 152 done' in out, out

        # bob heard of it, finds it unread, and reads what anne wrote
        out = bob.finish()
        assert not [line for line in out if ' failed ' in line], '\n'.join(out)
        mail = next(line for line in out if line.startswith('mail Hello Bob '))
        assert mail.endswith('unread notices 1'), mail
        author, names, body, runs = shown(out, 'mail Hello Bob')
        assert author == NAMES['anne'] and names == {4: [NAMES['bob']], 5: [NAMES['carol']]}, (author, names)
        assert dated(out, 'mail Hello Bob') > 0, out
        assert body == 'plain bold italic red end' and runs == STYLED, (body, runs)
        # his reply goes to anne and starts with the quotation of the selection
        _, names, body, runs = shown(out, 'replied ')
        header = NAMES['anne'] + ' writes:'
        h = len(header) + 1  # the lines end in a carriage return, shown as a blank
        assert names == {4: [NAMES['anne']]} and body == header + ' bold itali ', (names, body)
        quotation = [(0, QUOTED, 12, 0, 0, 0), (h, 1 | QUOTED, 12, 0, 0, 0), (h + 4, QUOTED, 12, 0, 0, 0),
                     (h + 5, 2 | QUOTED, 12, 0, 0, 0), (h + 10, 0, 12, 0, 0, 0)]
        assert runs == quotation, runs

        # anne reads bob's reply: the quotation, then his words in their styles
        out = run(home, 'anne', port, MAILBOX + ['wait-mail Re: Hello Bob', 'open-new', 'wait',
                                                 'show'])
        author, _, body, runs = shown(out, 'mail Re: Hello Bob')
        assert author == NAMES['bob'] and body == header + ' bold itali and thanks', (author, body)
        # a reply carries its date as any message does
        assert dated(out, 'mail Re: Hello Bob') > 0, out
        assert runs == quotation + [(h + 15, 1, 12, 0, 0, 0)], runs

        # carol replies to all: to anne, with bob as a copy, and not to herself
        out = run(home, 'carol', port, MAILBOX + ['wait-mail Hello Bob', 'open-new', 'wait', 'reply all', 'show', 'body Me too',
                                                  'command 152', 'close'])
        assert shown(out, 'replied ')[1] == {4: [NAMES['anne'], NAMES['bob']]}, out
        # anne forwards bob's reply to carol, its text and styles with it (she has read it: it is
        # no longer new, and carol's answer came after it)
        out = run(home, 'anne', port, MAILBOX + ['open-item Re: Hello Bob', 'wait',
                                                 'forward', 'to carol', 'command 152', 'close'])
        out = run(home, 'bob', port, MAILBOX + ['wait-mail Re: Hello Bob', 'open-new', 'wait', 'show'])
        author, names, body, _ = shown(out, 'mail Re: Hello Bob')
        assert author == NAMES['carol'] and body == 'Me too', (author, body)
        out = run(home, 'carol', port, MAILBOX + ['wait-mail Fwd: Re: Hello Bob', 'open-new',
                                                  'wait', 'show'])
        author, names, body, runs = shown(out, 'mail Fwd: Re: Hello Bob')
        assert dated(out, 'mail Fwd: Re: Hello Bob') > 0, out
        assert author == NAMES['anne'] and body == header + ' bold itali and thanks', (author, body)
        assert runs == quotation + [(h + 15, 1, 12, 0, 0, 0)], runs

        # a blind copy reaches carol, and neither she nor bob sees her name on the message
        run(home, 'anne', port, MAILBOX + ['create Secret copy', 'to bob', 'bcc carol', 'body hi', 'command 152',
                                           'close'])
        for user in ('carol', 'bob'):
            out = run(home, user, port, MAILBOX + ['wait-mail Secret copy', 'open-new', 'wait', 'show'])
            assert shown(out, 'mail Secret copy')[1] == {4: [NAMES['bob']]}, out

        # a subject with letters outside ASCII: anne's client sends it in Mac Roman, the server keeps
        # it in Windows-1252 and lists bob's new item in Mac Roman, and bob's client shows it as written
        run(home, 'anne', port, MAILBOX + ['create ' + ACCENTED, 'to bob', 'body hi', 'command 152', 'close'])
        out = run(home, 'bob', port, MAILBOX + ['wait-mail ' + ACCENTED, 'open-new', 'wait', 'show'])
        assert shown(out, 'mail %s unread' % ACCENTED)[2] == 'hi', out

        # anne and bob chat; carol, not logged in, and a name nobody has cannot be invited
        bob = Client(home, 'bob', port, ['wait-invitation', 'join', 'say hello anne', 'wait-say bye', 'close'])
        bob.expect('logged in')
        out = run(home, 'anne', port, ['chat Lunch', 'invite nobody', 'invite carol', 'invite bob',
                                       'wait-say hello anne', 'say bye', 'wait-say bye', 'close'], ok=False)
        assert [line for line in out if ' failed ' in line] == ['invite failed 1003', 'invite failed 1051'], out
        assert 'heard bob: hello anne' in out and 'heard anne: bye' in out, out
        out = bob.finish()
        assert 'invitation from anne' in out and 'heard anne: bye' in out, out
        assert not [line for line in out if ' failed ' in line], out

        # the link cut while anne writes: the client ends the session with an alert
        out = cut_link(home, port, ['create Cut short', 'to bob', 'wait-mail Never'], 'to bob')
        assert 'wait-mail failed 4037' in out, out
    finally:
        s.quit()
    # bob's mailbox as stored, read by the independent reader: the subject in Windows-1252
    box = glob.glob(os.path.join(home, 'PPO', 'U', '*', 'bob', 'MailBox', 'ENInfo'))
    assert len(box) == 1, box
    assert ACCENTED in [i['name'] for i in container_check.container(box[0])['items']], box
    shutil.rmtree(home, ignore_errors=True)
    print('send e2e: ok')


if __name__ == '__main__':
    main()
