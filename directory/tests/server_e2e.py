"""A new post office's directory through the server: twpomake makes the
directory with the built-in groups and the administrator; the server starts on
it, lists the privilege groups (console command CMD 10236) and stops with
QUIT; the independent reader then finds the same entries. With a database
extension given, the extension lies in the post office's "DBEXT" folder and the
server loads it at start.

  server_e2e.py <twspra> <twpomake> <scratch folder> [<extension.so>]
"""
import os
import pty
import select
import shutil
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'testsupport', 'python'))
import orgdir  # noqa: E402
import serverenv  # noqa: E402

SERVER, MAKER, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:4])
EXTENSION = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
LIMIT = 60.0  # seconds a step may take at most before the test gives up
GROUPS = ['Everyone', 'Network Users', 'Telecom Users', 'Remote Users', 'Connection Kind 1',
          'Connection Kind 2', 'Connection Kind 3', 'Connection Kind 4', 'Connection Kind 8']


def read_until(fd, out, text, pid):
    while text.encode() not in out:
        ready, _, _ = select.select([fd], [], [], LIMIT)
        chunk = b''
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                pass
        if not chunk:
            os.kill(pid, signal.SIGKILL)
            raise AssertionError('waited for %r:\n%s' % (text, out.decode(errors='replace')))
        out += chunk
    return out


def main():
    home, _ = serverenv.made_post_office(SCRATCH, MAKER)
    directory = os.path.join(home, 'PPO', 'OrgDir')
    before = orgdir.check(directory)
    made = sorted((e['cid'], e['kind'], e['userid'].decode('cp1252')) for e in before)
    assert [m[2] for m in made if m[1] == 11] == GROUPS, made
    assert [m[2] for m in made if m[1] == 1] == ['ADMIN'], made

    if EXTENSION:
        os.makedirs(os.path.join(home, 'PPO', 'DBEXT'))
        shutil.copy(EXTENSION, os.path.join(home, 'PPO', 'DBEXT'))

    env = serverenv.server_env(home, TERM='dumb')
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(home)
        os.execve(SERVER, [SERVER], env)
    out = b''
    if EXTENSION:
        out = read_until(fd, out, 'Loading DB extension: %s\r\n  [DBAPI 2.0]' % os.path.basename(EXTENSION), pid)
    out = read_until(fd, out, 'started.', pid)
    out = read_until(fd, out, '> ', pid)
    # Typed at once and longer than the console's type-ahead: the line still runs whole.
    os.write(fd, b'CMD 10236' + b' ' * 190 + b'\r')
    out = read_until(fd, out, 'PG: Connection Kind 8', pid)
    os.write(fd, b'QUIT\r')
    out = read_until(fd, out, 'Polite Shutdown Requested', pid)
    while True:
        ready, _, _ = select.select([fd], [], [], LIMIT)
        if not ready:
            os.kill(pid, signal.SIGKILL)
            raise AssertionError('the server did not end')
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            chunk = b''
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    text = out.decode(errors='replace').replace('\r\n', '\n')
    assert os.waitstatus_to_exitcode(status) == 0, text
    listed = [line.split('PG: ', 1)[1][:23].rstrip() for line in text.split('\n') if 'PG: ' in line]
    assert listed == GROUPS, (listed, text)
    assert 'Not available yet: directory' not in text, text

    after = orgdir.check(directory)
    assert sorted((e['cid'], e['kind'], e['userid'].decode('cp1252')) for e in after) == made
    shutil.rmtree(home, ignore_errors=True)
    print('ok')


if __name__ == '__main__':
    main()
