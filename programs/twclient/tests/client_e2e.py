"""The client logs in through the real server.

  client_e2e.py <twspra> <twpomake> <twclient> <scratch folder>

A fresh post office with a user added by the console's BATCH; the server runs in
a pseudo-terminal on a free TCP port. The headless client, started with a
settings file that names a connection document, logs in, opens the desktop and
logs off; a wrong password and an unknown user are refused with the server's
code; with no server listening the login fails with "no connection" after the
retries the document asks for.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'twspra', 'tests'))
from login_e2e import LIMIT, Server, free_port  # noqa: E402

SERVER, MAKER, CLIENT, SCRATCH = (os.path.abspath(a) for a in sys.argv[1:5])


def client(home, name, port, user, password, extra=''):
    """Runs the headless client with a settings file naming a connection document."""
    with open(os.path.join(home, name + '.twp'), 'w') as f:
        f.write('CONNTYPE 8\nSERVER 127.0.0.1 TCPREMPORT %d MODEM 0\n%s' % (port, extra))
    settings = os.path.join(home, name + '.tws')
    with open(settings, 'w') as f:
        f.write('CONNVIA "%s.twp"\nUSERID "%s"\nPASSWORD "%s"\n' % (name, user, password))
    r = subprocess.run([CLIENT, '--headless', settings], capture_output=True, text=True,
                       timeout=LIMIT * 3, cwd=home, env=dict(os.environ, TW_HOME=home))
    return r.returncode, r.stdout + r.stderr


def main():
    home = os.path.join(SCRATCH, 'home-%d' % os.getpid())
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    subprocess.run([MAKER, home], check=True, stdout=subprocess.DEVNULL, timeout=LIMIT)
    with open(os.path.join(home, 'users.txt'), 'w') as f:
        f.write('ADD network "erin" "Evans" "E" "Erin" "" "Pw123" "" "555-0005" ""\n')
    port = free_port()
    s = Server(home, port, 4)
    try:
        s.expect('started.')
        s.expect('> ')
        s.command('BATCH users.txt', 'Batch Admin: Done.')

        rc, out = client(home, 'good', port, 'erin', 'Pw123')
        assert rc == 0, 'client exit %d:\n%s\nserver:\n%s' % (rc, out, s.text()[-3000:])
        assert 'logged in' in out and 'logged off, state 0' in out, out
        assert 'desktop' in out, out

        rc, out = client(home, 'wrongpw', port, 'erin', 'nope')
        assert rc == 1 and 'login failed 1003' in out, out

        rc, out = client(home, 'nouser', port, 'nobody', 'x')
        assert rc == 1 and 'login failed 1003' in out, out
    finally:
        s.quit()

    # Nobody listens any more: the connection is refused, twice retried a second apart.
    rc, out = client(home, 'down', port, 'erin', 'Pw123', 'RETRIES 2 RETRYDELAY 1\n')
    assert rc == 1 and 'login failed 1044' in out, out
    shutil.rmtree(home, ignore_errors=True)
    print('client_e2e: all passed')


if __name__ == '__main__':
    main()
