"""A call through a modem line of the real server.

  modem_line_e2e.py <twspra> <twpomake> <twscript> <scratch folder>

The post office's "Ports" folder holds a session file for a line with a modem;
the modem is a script (modem_answer.py) that answers the server's commands.
The server sets the modem up and waits for a call; the modem rings, the server
answers, and twscript, the caller, logs in, lists the mailbox, chats and logs
out; the server takes the modem back and sets it up again, and a second call
logs in and out. A third caller goes without a word while logged in and the modem
loses the carrier: the server reads the modem's NO CARRIER, ends the session and
sets the modem up again. While it waits, the modem reports NO CARRIER (set up again
at once, no failure logged) and BUSY (the set-up failure logged with its text). With
the link statistics on, a fourth call's end prints the link's packet counters.
"""
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chat_e2e import chat_post_office  # noqa: E402
from login_e2e import LIMIT, SCRIPT, Server, free_port  # noqa: E402

SCRATCH = os.path.abspath(sys.argv[4])
USERS = [('anne', 'Secret1')]


class Modem:
    def __init__(self):
        self.proc = subprocess.Popen(['/usr/bin/python3', os.path.join(os.path.dirname(__file__), 'modem_answer.py')],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.out = self.proc.stdout.fileno()
        self.buffer = ''
        self.seen = []
        self.line = self.wait('LINE ')[5:]
        self.caller = self.wait('CALLER ')[7:]

    def wait(self, start):
        """Reads the modem's report until a line starts with start; that line."""
        deadline = time.monotonic() + LIMIT
        while True:
            while '\n' in self.buffer:
                got, self.buffer = self.buffer.split('\n', 1)
                self.seen.append(got)
                if got.startswith(start):
                    return got
            ready, _, _ = select.select([self.out], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(self.out, 4096).decode() if ready else ''
            if not chunk:
                raise AssertionError('the modem never reported %r; it saw:\n%s' % (start, '\n'.join(self.seen)))
            self.buffer += chunk

    def set_up(self):
        """Waits until the server has reset and set up the modem: reset, initialisation, options."""
        self.wait('CMD ATZ')
        self.wait('CMD AT&F')
        self.wait('CMD AT')

    def order(self, what):
        self.proc.stdin.write(what + '\n')
        self.proc.stdin.flush()

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=LIMIT)


def call(server, home, name, lines, modem):
    path = os.path.join(home, name)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    r = subprocess.run([SCRIPT, '-t', str(int(LIMIT)), '-l', '4', 'PORT "%s" MODEM 0 CONFIG 38400' % modem.caller,
                        path], capture_output=True, text=True, timeout=LIMIT + 10)
    if r.returncode != 0:
        raise AssertionError('twscript exit %d:\n%s\nmodem:\n%s\nserver:\n%s' % (
            r.returncode, r.stdout, '\n'.join(modem.seen), server.text()[-4000:]))
    return r.stdout


def main():
    home = chat_post_office(USERS, ('anne',))

    modem = Modem()
    with open(os.path.join(home, 'PPO', 'Ports', 'MODEM1.SES'), 'w') as f:
        # Modem 2: the built-in Hayes commands.
        f.write('SESSID 1 PORT "%s" CONNTYPE 4 MODEM 2 CONFIG 38400\n' % modem.line)
    s = Server(home, free_port(), 2)
    try:
        s.expect('Session 1: %s' % modem.line)
        s.expect('started.')
        # Set up, the modem waits for a call; the server answers the ring.
        modem.set_up()
        modem.order('RING')
        modem.wait('CONNECTED')
        listing = os.path.join(home, 'mailbox.bin')
        out = call(s, home, 'first.tw', [
            'login anne Secret1 expect 0',
            'call 66 w0=11 w2=1 expect 0',
            'collect 11 %s' % listing,
            'call 13 b0=14 s1=Modem w28=1 expect 0 save CHAT 4',
            'await 8 w0=$CHAT w2=22 w8=1',
            'post 58 w0=$CHAT w2=0 s4=over_the_modem',
            'await 8 w0=$CHAT w2=22 s12=over_the_modem',
            'logout expect 0'], modem)
        assert 'client 1: reply 4 rc 0' in out, out
        # The server takes the modem back (the escape) and sets it up for the next call.
        modem.set_up()
        modem.order('RING')
        modem.wait('CONNECTED')
        out = call(s, home, 'second.tw', ['login anne Secret1 expect 0', 'logout expect 0'], modem)
        assert 'client 1: reply 5 rc 0' in out, out
        # The server takes the modem back (the escape) and sets it up for the next call.
        modem.set_up()
        # A third call loses its carrier while logged in: the caller goes without a word, the
        # modem reports NO CARRIER, and the server ends the session and sets the modem up again.
        modem.order('RING')
        modem.wait('CONNECTED')
        out = call(s, home, 'third.tw', ['login anne Secret1 expect 0', 'drop'], modem)
        assert 'client 1: reply 4 rc 0' in out, out
        modem.order('DROP')
        modem.wait('DROPPED')
        s.expect('Carrier Lost')
        modem.set_up()
        # While it waits for a call, the modem reports NO CARRIER: the peer hung up normally,
        # so the server sets the modem up again at once, with no failure in its log. Then it
        # reports BUSY: a failed set-up, logged with its text and the modem's own words.
        before = len(s.text())
        modem.order('SAY NO CARRIER')
        modem.wait('SAID')
        modem.set_up()
        modem.order('SAY BUSY')
        modem.wait('SAID')
        s.expect('Connection setup: The line is busy (BUSY)')
        s.expect('Init session')
        modem.set_up()
        logged = s.text()[before:]
        assert logged.count('Connection setup:') == 1 and logged.count('Init session') == 1, logged
        # With the link statistics on (the sixth trace category), a line that drops prints
        # the link's packet counters.
        s.command('CMD 10215', '> ')
        modem.order('RING')
        modem.wait('CONNECTED')
        call(s, home, 'fourth.tw', ['login anne Secret1 expect 0', 'logout expect 0'], modem)
        s.expect('oos')
        counters = s.text().rsplit('Pkt: ', 1)[1].split('oos', 1)[0].split()
        assert counters[1::2] == ['tx', 'to', 'nak', 'rx', 'err', 'dup'], counters
        assert int(counters[0]) > 0 and int(counters[6]) > 0, counters
        modem.set_up()
    finally:
        s.quit()
        modem.stop()
    shutil.rmtree(home, ignore_errors=True)
    print('a modem line end to end: ok')


if __name__ == '__main__':
    main()
