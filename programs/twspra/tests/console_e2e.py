"""The server as a user runs it: in a pseudo-terminal, on a fresh post office.

  console_e2e.py <twspra> <twpomake> <scratch folder> <folder of fidstore.py>

Reads the banner, types console commands (aliases, history, a nested command
file), stops the server with QUIT, SIGTERM and SIGINT, checks the saved
tables and the volume's container with independent readers of the store,
finds a second server on the same store refused, a server killed without its
final save recovered at the next start, and the container and profile intact
across the restarts.
"""
import contextlib
import io
import os
import pty
import select
import shutil
import signal
import struct
import sys

SERVER, MAKER, SCRATCH, FIDSTORE = (os.path.abspath(a) for a in sys.argv[1:5])
sys.path.insert(0, FIDSTORE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'testsupport', 'python'))
import fidstore  # noqa: E402
import serverenv  # noqa: E402
import obj_records  # noqa: E402

LIMIT = 30.0  # seconds a step may take at most before the test gives up


class Server:
    def __init__(self, home):
        env = serverenv.server_env(home, TERM='dumb')
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(home)
            os.execve(SERVER, [SERVER], env)
        self.out = b''

    def expect(self, text):
        """Reads until text has been written; returns everything read so far."""
        want = text.encode()
        while want not in self.out:
            ready, _, _ = select.select([self.fd], [], [], LIMIT)
            if not ready:
                raise AssertionError('no %r in:\n%s' % (text, self.out.decode(errors='replace')))
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b''
            if not chunk:
                raise AssertionError('ended before %r:\n%s' % (text, self.out.decode(errors='replace')))
            self.out += chunk
        return self.out.decode(errors='replace')

    def type(self, line):
        os.write(self.fd, line.encode() + b'\r')

    def wait(self):
        """Reads the rest of the output and returns the exit code."""
        while True:
            ready, _, _ = select.select([self.fd], [], [], LIMIT)
            if not ready:
                os.kill(self.pid, signal.SIGKILL)
                raise AssertionError('server did not end:\n' + self.out.decode(errors='replace'))
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b''
            if not chunk:
                break
            self.out += chunk
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def text(self):
        # Lines the console wrapped at 80 columns are joined again.
        return self.out.decode(errors='replace').replace('\r\n', '\n')


def profile(po):
    with open(os.path.join(po, 'ConfMap'), 'rb') as f:
        prof = fidstore.scramble(f.read())
    assert struct.unpack_from('<H', prof, 1072)[0] == fidstore.checksum(prof), 'profile checksum'
    return prof


def starts(po):
    with open(os.path.join(po, 'Stats.Dir', 'Stats'), 'rb') as f:
        return struct.unpack_from('<H', f.read(), 234)[0]


def fid_records(po):
    """The live FID records of the store: (number, parent, flags, name)."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        fidstore.dump(po)
    recs = []
    for line in out.getvalue().splitlines():
        if line.startswith('rec '):
            _, number, parent, flags, name = line.split(' ', 4)
            if not int(flags) & 1:
                recs.append((int(number), int(parent), int(flags), name))
    return recs


def container(po):
    """The volume's container "C" in the post-office folder: its FID number and its
    information file's bytes, checked against the independent record layout."""
    recs = fid_records(po)
    office = [r[0] for r in recs if r[2] & 0x20]
    assert len(office) == 1, 'one post-office folder: %r' % recs
    c = [r[0] for r in recs if r[1] == office[0] and r[3] == 'C']
    assert len(c) == 1, 'one container C in the post-office folder: %r' % recs
    assert [r for r in recs if r[1] == c[0] and r[3] == 'ENInfo'], 'ENInfo in C'
    with open(os.path.join(po, 'C', 'ENInfo'), 'rb') as f:
        data = f.read()
    size, fields = obj_records.LAYOUTS['DirHeader']
    assert len(data) >= size, 'header length'
    h = {name: struct.unpack_from(fmt, data, off)[0] for name, off, fmt in fields}
    assert (h['version'], h['firstItem'], h['formatVersion'], h['objType']) == (1, 966, 0x40600000, 2), h
    assert h['flags559'] & 0x0F == 0x0A, h
    return c[0], data


def check(condition, message, server=None):
    if not condition:
        raise AssertionError(message + ('\n' + server.text() if server else ''))


def main():
    home = os.path.join(SCRATCH, 'home')
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(home)
    po = os.path.join(home, 'PPO')

    # Without a post office the server says so and ends.
    s = Server(home)
    s.expect('Tarnwick has not been installed on this drive')
    check(s.wait() == 2, 'exit code without a post office', s)

    check(os.spawnv(os.P_WAIT, MAKER, [MAKER, home]) == 0, 'post office made')
    serverenv.own_port(home)
    with open(os.path.join(home, 'outer.cmd'), 'w') as f:
        f.write('WRITELN outer begins\nRUN inner.cmd\nWRITELN outer ends\n')
    with open(os.path.join(home, 'inner.cmd'), 'w') as f:
        f.write('WRITELN inner runs\nEXIT\nWRITELN inner never\n')

    s = Server(home)
    s.expect('Tarnwick\u00ae Personal Version 3.5')
    s.expect('Personal 3.5 started.')
    s.expect('> ')
    check('Not available yet:' not in s.text(), 'no stand-ins left', s)
    check('TWP: TCP/IP Protocol Module v1.12 [Ports:' in s.text(), 'the TCP module started', s)
    s.type('ALIAS hi WRITELN hello from the console')
    s.type('hi')
    s.expect('hello from the console')
    s.type('RUN outer.cmd')
    s.expect('outer ends')
    check('outer begins\ninner runs\nouter ends' in s.text().replace('\r', ''), 'nested files in order', s)
    check('inner never' not in s.text(), 'EXIT ended the inner file', s)
    s.type('HISTORY')
    s.expect('  3  RUN outer.cmd')
    check('  1  ALIAS hi WRITELN hello from the console' in s.text(), 'history kept', s)
    check(struct.unpack_from('<H', profile(po), 350)[0] == 1, 'running flag set while running', s)

    # A second server on the same store is refused.
    second = Server(home)
    second.expect("The server's files are in use.")
    check(second.wait() == 4, 'second server refused with its own exit code', second)

    s.type('QUIT')
    s.expect('Polite Shutdown Requested')
    check(s.wait() == 0, 'exit code after QUIT', s)
    check('Server Terminated.' in s.text(), 'terminated', s)
    prof = profile(po)
    check(struct.unpack_from('<H', prof, 350)[0] == 0, 'running flag cleared by the final save', s)
    check(prof[1101] & 0x60 == 0x60, 'volume-table and upgrade bits kept', s)
    check(struct.unpack_from('<H', prof, 1050)[0] == 45, 'no-response time-out stored', s)
    fidstore.sysdump(po)
    first_starts = starts(po)
    made = container(po)

    # SIGTERM: the polite shutdown with the final save; the start was counted.
    s = Server(home)
    s.expect('started.')
    s.expect('> ')
    check('Server Recovered' not in s.text(), 'clean stop needs no recovery', s)
    os.kill(s.pid, signal.SIGTERM)
    s.expect('Polite Shutdown Requested')
    check(s.wait() == 0, 'exit code after SIGTERM', s)
    check('Server Terminated.' in s.text(), 'terminated after SIGTERM', s)
    check(starts(po) == first_starts + 1, 'statistics count the starts', s)
    check(container(po) == made, 'the container is found again, not made anew', s)
    kept = profile(po)

    # Killed without a final save: the next start recovers; SIGINT is the fast shutdown.
    s = Server(home)
    s.expect('> ')
    os.kill(s.pid, signal.SIGKILL)
    s.wait()
    check(struct.unpack_from('<H', profile(po), 350)[0] == 1, 'running flag left by a killed server')
    s = Server(home)
    s.expect('Server Recovered')
    s.expect('> ')
    os.kill(s.pid, signal.SIGINT)
    s.expect('Fast Shutdown Requested')
    check(s.wait() == 0, 'exit code after SIGINT', s)
    check(struct.unpack_from('<H', profile(po), 350)[0] == 0, 'running flag cleared after recovery', s)
    check(container(po) == made, 'the container is intact after the recovery', s)
    # The profile is as the clean stop left it, apart from the last-save time that the
    # recovery's table save stamps and the counters the starts moved on.
    now = bytearray(profile(po))
    for off, n in ((338, 4), (342, 4), (346, 4), (1072, 2)):
        now[off:off + n] = kept[off:off + n]
    check(bytes(now) == kept, 'profile intact across the restarts', s)

    # A post office configured under another name: the tool stores the server's default
    # name in the post-office record, as the server itself would, and the server runs on it.
    other = os.path.join(SCRATCH, 'other')
    os.makedirs(other)
    with open(os.path.join(other, 'TWSERVER.INI'), 'w') as f:
        f.write('[TWSetup]\r\nTWPO=OFFICE\r\n')
    check(os.spawnv(os.P_WAIT, MAKER, [MAKER, other]) == 0, 'post office OFFICE made')
    serverenv.own_port(other, 'OFFICE')
    office = os.path.join(other, 'OFFICE')
    check([r[3] for r in fid_records(office) if r[2] & 0x20] == ['PPO'], 'default name stored')
    s = Server(other)
    s.expect('> ')
    s.type('QUIT')
    check(s.wait() == 0 and 'Server Terminated.' in s.text(), 'server on OFFICE', s)
    container(office)
    shutil.rmtree(SCRATCH, ignore_errors=True)
    print('console end to end: ok')


if __name__ == '__main__':
    main()
